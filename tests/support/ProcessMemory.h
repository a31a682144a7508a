#pragma once

// The process's own memory as the kernel counts it (/proc/self/status), for tests that check what
// a piece of work keeps after it ends.

#include <QFile>
#include <QString>

namespace ostrel::test {

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM", "RssAnon"); 0 when it is not there.
inline double processStatusKiB(const QString& field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    const QByteArray prefix = field.toLatin1() + ':';
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(prefix)) return line.mid(prefix.size()).trimmed().split(' ').value(0).toDouble();
    return 0;
}

inline double processStatusMiB(const QString& field) { return processStatusKiB(field) / 1024; }

// Starts the peak resident set (VmHWM) afresh from what the process holds now.
inline bool resetPeakResident() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

} // namespace ostrel::test

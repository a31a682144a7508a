#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

namespace ostrel {

// One line of a device's activity log.
struct ActivityEntry {
    enum class Kind { read, write, notify, info, error };

    QUuid id = QUuid::createUuid();
    QDateTime timestamp = QDateTime::currentDateTimeUtc();
    Kind kind = Kind::info;
    QString characteristicUuid;
    std::optional<QByteArray> data;   // the value read, notified or written
    std::optional<QString> message;   // a human-readable line
    // A write that failed (the stack or the device refused it, or the link went): its bytes are
    // not the characteristic's value. Its error entry follows it.
    bool failed = false;

    friend bool operator==(const ActivityEntry&, const ActivityEntry&) = default;
};

} // namespace ostrel

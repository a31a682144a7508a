#include "ui/workspace/WorkspaceTexts.h"

#include <QLocale>
#include <QRegularExpression>

#include <array>

namespace ostrel::workspaceTexts {

QString displayTitle(const std::optional<QString>& fileURL) {
    if (!fileURL) return QStringLiteral("Untitled");
    QString path = *fileURL;
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    // Only the last extension goes: "Flow.v2.ostrel" is "Flow.v2"; a leading dot is a name.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}

QString windowTitle(const std::optional<QString>& activeTitle) {
    return activeTitle.value_or(QStringLiteral("Workspace"));
}

QString windowSubtitle(const std::optional<QString>& activeTitle, qsizetype savedCount) {
    if (activeTitle) return QStringLiteral("Editing · ") + *activeTitle;
    return QStringLiteral("Visual BLE automation · %1 saved workflow%2")
        .arg(savedCount)
        .arg(savedCount == 1 ? QString() : QStringLiteral("s"));
}

// A count of one takes the singular: "1 file", "1 node".
QString fileCountText(qsizetype count) {
    return count == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(count);
}

QString conflictBannerCount(qsizetype count) {
    return QStringLiteral("%1 sync conflict%2").arg(count).arg(count == 1 ? QString() : QStringLiteral("s"));
}

QString nodeCountText(qsizetype count) {
    return count == 1 ? QStringLiteral("1 node") : QStringLiteral("%1 nodes").arg(count);
}

QString selectionTitle(qsizetype selected) {
    return selected == 0 ? QStringLiteral("Select workflows") : QStringLiteral("%1 selected").arg(selected);
}

QString deleteButtonTitle(qsizetype selected) {
    return selected == 0 ? QStringLiteral("Delete") : QStringLiteral("Delete %1").arg(selected);
}

QString selectAllTitle(bool allSelected) {
    return allSelected ? QStringLiteral("Deselect All") : QStringLiteral("Select All");
}

QString shortRelativeTime(const QDateTime& date, const QDateTime& now) {
    struct Unit {
        qint64 seconds;
        const char* name;
    };
    static constexpr std::array<Unit, 7> units{{{31536000, "yr."},
                                                {2629746, "mo."},
                                                {604800, "wk."},
                                                {86400, "day"},
                                                {3600, "hr."},
                                                {60, "min."},
                                                {1, "sec."}}};
    qint64 delta = now.toSecsSinceEpoch() - date.toSecsSinceEpoch();
    // A file written this very second, or stamped a little ahead by a file system whose clock
    // runs apart from ours (a copy just made, say), was not changed in the future: it reads as
    // just now. Only a date a minute or more ahead says "in …".
    if (delta <= 0 && delta > -60) delta = 0;
    const bool past = delta >= 0;
    const qint64 magnitude = past ? delta : -delta;
    Unit chosen = units.back();
    for (const Unit& unit : units) {
        if (magnitude >= unit.seconds) {
            chosen = unit;
            break;
        }
    }
    const qint64 count = magnitude / chosen.seconds;
    QString name = QString::fromLatin1(chosen.name);
    if (name == QLatin1String("day") && count != 1) name += QLatin1Char('s');
    const QString amount = QStringLiteral("%1 %2").arg(count).arg(name);
    return past ? amount + QStringLiteral(" ago") : QStringLiteral("in ") + amount;
}

QString conflictCountSentence(qsizetype count) {
    if (count == 0) return QStringLiteral("All conflicts resolved.");
    return QStringLiteral("%1 file%2 edited on both this computer and Drive — pick a version.")
        .arg(count)
        .arg(count == 1 ? QStringLiteral(" was") : QStringLiteral("s were"));
}

QString conflictDisplayName(const QString& localName) {
    const qsizetype dot = localName.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? localName.left(dot) : localName;
}

QString conflictDateText(const QDateTime& date) {
    const QLocale locale;
    // The locale's long date without its weekday and with abbreviated months: "Mar 4, 2025".
    QString format = locale.dateFormat(QLocale::LongFormat);
    format.remove(QRegularExpression(QStringLiteral("d{4}[,.]?\\s*")));
    format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    const QDateTime local = date.toLocalTime();
    return locale.toString(local.date(), format.trimmed()) + QStringLiteral(", ") +
           locale.toString(local.time(), QLocale::ShortFormat);
}

} // namespace ostrel::workspaceTexts

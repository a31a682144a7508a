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

    friend bool operator==(const ActivityEntry&, const ActivityEntry&) = default;
};

} // namespace ostrel

#pragma once

#include "rx/Error.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace ostrel {

// The Payload Parser's field list: one field per line, "name offset length type [BE|LE]",
// blank lines and "#" comments skipped. Types are those of the value formats (hex, utf8, ascii,
// uint8, int8, uint16, int16, uint32, int32, float32, float64), matched without regard to case;
// an unknown type gives the empty text.
struct WorkflowPayloadParser {
    struct Field {
        QString name;
        QString text;
        friend bool operator==(const Field&, const Field&) = default;
    };

    // The fields decoded before the first bad line, in line order, and that line's failure when
    // there is one. Fields before a bad line are still meant to be stored.
    QList<Field> fields;
    std::optional<Error> failure;

    static WorkflowPayloadParser parse(const QByteArray& payload, const QString& fieldsText);

    // "battery=87, temp=21.5", or a short note when no line held a field.
    QString resultText() const;
};

} // namespace ostrel

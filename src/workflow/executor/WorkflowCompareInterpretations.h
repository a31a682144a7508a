#pragma once

// One operand of an If, Switch or Assert comparison, read four ways: as trimmed text, as the
// bytes it spells in hex, as the UTF-8 text those bytes spell, and as a number. Two operands
// match when any reading agrees, so "0x0A", "0A" and "10" all compare equal.

#include "workflow/executor/WorkflowExecutor.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace ostrel {

struct WorkflowExecutor::CompareInterpretations {
    explicit CompareInterpretations(const QString& text);

    QString raw;
    std::optional<QByteArray> bytes;
    std::optional<QString> utf8;
    std::optional<double> number;

    bool matches(const CompareInterpretations& right) const;
    bool contains(const CompareInterpretations& right) const;
    bool startsWith(const CompareInterpretations& right) const;
};

// The whole text as a C-locale floating-point number (decimal, C hex "0x1A", "inf", "nan"),
// whatever the user's locale; none unless every character is part of it.
std::optional<double> parseCNumber(const QString& text);

} // namespace ostrel

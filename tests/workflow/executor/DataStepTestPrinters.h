/*
 * GoogleTest finds PrintTo by argument-dependent lookup, so each overload must sit in the
 * namespace of the type it prints.
 */
#pragma once

// Readable failure output for the texts these tests compare.

#include "workflow/executor/WorkflowDataOutput.h"
#include "workflow/executor/WorkflowPayloadParser.h"

#include <QString>

#include <ostream>

// Qt can be built inside a namespace of its own; these macros keep the overload beside QString
// then too.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE

namespace ostrel {
inline void PrintTo(const WorkflowDataOutput& out, std::ostream* os) {
    *os << "{value \"" << out.value.toStdString() << "\", result \"" << out.resultText.toStdString() << "\"}";
}
inline void PrintTo(const WorkflowPayloadParser::Field& field, std::ostream* os) {
    *os << field.name.toStdString() << "=\"" << field.text.toStdString() << '"';
}
} // namespace ostrel

#pragma once

#include "workflow/executor/WorkflowDataOutput.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace ostrel {

// Picks one value out of a JSON document by a dotted path and renders it as text.
struct WorkflowJsonExtract {
    // numberTooBig: the text is JSON, but the first fault met is a number beyond a double's range.
    enum class Status { found, invalidJson, notFound, numberTooBig };
    Status status = Status::notFound;
    QString text; // the rendered value when found; where the number stands when one is too big

    // Any JSON value may stand at the top, bare scalars included, with white space around it.
    // Path segments are separated by "."; empty segments are dropped; a segment names an object
    // member exactly, or an array index in decimal (optional sign, leading zeros allowed).
    // Integers keep every digit; objects and arrays render as compact JSON in document order.
    static WorkflowJsonExtract extract(QStringView json, QStringView path);
};

// The JSON Extract step: `input` is the value of the variable named `inputName`, nothing when
// there is no such variable. The result text names the output variable, or the path without one.
WorkflowDataResult runJsonExtract(const QString& inputName, const std::optional<QString>& input, const QString& path,
                                  const QString& outputName);

} // namespace ostrel

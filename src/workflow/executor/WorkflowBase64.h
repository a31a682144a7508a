#pragma once

#include "workflow/executor/WorkflowDataOutput.h"
#include "workflow/model/WorkflowStepOptions.h"

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace ostrel {

// Standard Base64 (RFC 4648 section 4) with "=" padding and no line breaks.
QByteArray encodeBase64(const QByteArray& bytes);

// Strict decoding: only the standard alphabet, the length a multiple of four, and at most two
// "=" at the very end. Any other character (a blank or line break inside the text included) and
// missing padding make the text invalid. Empty text decodes to no bytes.
std::optional<QByteArray> decodeBase64Strict(QByteArrayView text);

// The Base64 step. Encode takes the hex bytes of `input` (payload hex) or its UTF-8 bytes as they
// are (payload text); decode trims blanks and line breaks at both ends, decodes strictly, and
// gives hex text (payload hex) or UTF-8 text with U+FFFD for invalid sequences (payload text).
WorkflowDataResult runBase64(WorkflowBase64Mode mode, WorkflowBase64Payload payload, const QString& input,
                             const QString& inputName);

} // namespace ostrel

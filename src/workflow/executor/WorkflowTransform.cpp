/*
 * Converts one text into another by the chosen operation. Text to hex is answered first; the other
 * operations parse the input as hex into bytes, then read a number, decode text or cut a slice. A
 * path ends either in an output whose two fields hold the same text or in a failure that names the
 * operation.
 */
#include "workflow/executor/WorkflowTransform.h"

#include "ble/BLEValueFormat.h"

#include <QStringDecoder>

#include <algorithm>

namespace ostrel {

namespace {

WorkflowDataResult tooFewBytes(WorkflowTransformOp op) {
    return workflowDataFailure(QStringLiteral("Transform: input doesn't have enough bytes for %1.").arg(transformTitle(op)));
}

// Bytes that are all there but do not spell UTF-8 text: saying they are too few would send the
// user looking for a short read that never happened.
WorkflowDataResult notUtf8(WorkflowTransformOp op) {
    return workflowDataFailure(QStringLiteral("Transform: input isn't valid UTF-8 for %1.").arg(transformTitle(op)));
}

bool isTrimmedFromUtf8Text(QChar c) {
    return c.isSpace() || c.category() == QChar::Other_Control || c.category() == QChar::Other_Format;
}

WorkflowDataResult done(QString text) {
    return WorkflowDataOutput{text, text};
}

} // namespace

WorkflowDataResult runTransform(WorkflowTransformOp op, const QString& input, std::int64_t offset, std::int64_t length) {
    // Has to come before the parse, because this input is plain text and not hex.
    if (op == WorkflowTransformOp::utf8ToHex) return done(formatValue(input.toUtf8(), BLEValueFormat::hex, BLEEndian::little));

    const QByteArray bytes = parseHexString(input);
    switch (op) {
    case WorkflowTransformOp::hexToUtf8: {
        // Stateless: a character cut off at the end is an error too, not held back for more bytes.
        QStringDecoder decoder(QStringConverter::Utf8,
                               QStringConverter::Flag::ConvertInitialBom | QStringConverter::Flag::Stateless);
        // ConvertInitialBom keeps a leading byte order mark as U+FEFF; that is a format character,
        // so the trim below removes it.
        QString text = decoder.decode(bytes);
        if (decoder.hasError()) return notUtf8(op);
        // Only the ends are trimmed, so zero bytes that pad a field go while those inside the text
        // stay: 41 42 00 00 gives "AB".
        qsizetype begin = 0;
        qsizetype end = text.size();
        while (begin < end && isTrimmedFromUtf8Text(text[begin])) ++begin;
        while (end > begin && isTrimmedFromUtf8Text(text[end - 1])) --end;
        return done(text.mid(begin, end - begin));
    }
    case WorkflowTransformOp::hexToUInt8:
        if (bytes.isEmpty()) return tooFewBytes(op);
        return done(QString::number(static_cast<unsigned char>(bytes[0])));
    case WorkflowTransformOp::hexToUInt16LE:
    case WorkflowTransformOp::hexToUInt16BE:
    case WorkflowTransformOp::hexToInt16LE: {
        const auto v = readUInt16(bytes, op == WorkflowTransformOp::hexToUInt16BE);
        if (!v) return tooFewBytes(op);
        // The same 16 bits read as signed: FF FF gives -1 here and 65535 on the unsigned path.
        if (op == WorkflowTransformOp::hexToInt16LE) return done(QString::number(static_cast<std::int16_t>(*v)));
        return done(QString::number(*v));
    }
    case WorkflowTransformOp::hexToFloat32LE:
        if (bytes.size() < 4) return tooFewBytes(op);
        return done(formatValue(bytes, BLEValueFormat::float32, BLEEndian::little));
    case WorkflowTransformOp::hexSlice: {
        const std::int64_t start = std::max<std::int64_t>(offset, 0);
        // An offset equal to the size passes and gives an empty slice; only one beyond it fails.
        if (start > bytes.size()) return tooFewBytes(op);
        const std::int64_t available = bytes.size() - start;
        // A length of 0 or less means up to the end, and one that is too long is cut: 5 bytes with
        // offset 3 and length 10 give the last 2.
        const std::int64_t count = length <= 0 ? available : std::min(length, available);
        return done(formatValue(bytes.mid(start, count), BLEValueFormat::hex, BLEEndian::little));
    }
    case WorkflowTransformOp::utf8ToHex: break; // handled above
    }
    return tooFewBytes(op);
}

} // namespace ostrel

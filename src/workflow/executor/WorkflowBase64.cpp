/*
 * Converts between Base64 and text or hex bytes for the Base64 step. The step function picks the
 * direction, turns the input into bytes, and returns either the converted text with a labelled
 * summary or a failure naming the input. Encoding is left to Qt, while decoding uses a strict
 * decoder of its own, driven by a lookup table built at compile time.
 */
#include "workflow/executor/WorkflowBase64.h"

#include "ble/BLEValueFormat.h"

#include <array>

namespace ostrel {

namespace {

constexpr std::array<signed char, 256> decodeTable() {
    std::array<signed char, 256> table{};
    // The fill with -1 marks bytes outside the alphabet; a zero left in place would read as the
    // valid digit "A".
    for (auto& v : table) v = -1;
    constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
    return table;
}

constexpr auto kDecode = decodeTable();

} // namespace

QByteArray encodeBase64(const QByteArray& bytes) { return bytes.toBase64(QByteArray::Base64Encoding); }

std::optional<QByteArray> decodeBase64Strict(QByteArrayView text) {
    const qsizetype size = text.size();
    // Empty text passes this check, skips the loop and gives an empty array, which differs from
    // the failure value.
    if (size % 4 != 0) return std::nullopt;
    qsizetype padding = 0;
    if (size > 0 && text[size - 1] == '=') padding = (size > 1 && text[size - 2] == '=') ? 2 : 1;

    QByteArray out;
    out.reserve(size / 4 * 3);
    for (qsizetype i = 0; i < size; i += 4) {
        const bool last = i + 4 == size;
        std::uint32_t group = 0;
        for (int k = 0; k < 4; ++k) {
            const auto c = static_cast<unsigned char>(text[i + k]);
            int v;
            if (last && k >= 4 - padding) {
                v = 0; // padding, already known to be "=" at the end only
            } else {
                v = kDecode[c];
                if (v < 0) return std::nullopt; // includes a stray "=" before the end
            }
            // Four 6-bit digits make 24 bits. For "QQ==" the digits are 16, 16, 0, 0, so the group
            // is 0x410000 and, with two padding signs, only the byte 0x41 is kept.
            group = (group << 6) | std::uint32_t(v);
        }
        out.append(char((group >> 16) & 0xFF));
        if (!(last && padding == 2)) out.append(char((group >> 8) & 0xFF));
        if (!(last && padding >= 1)) out.append(char(group & 0xFF));
    }
    return out;
}

WorkflowDataResult runBase64(WorkflowBase64Mode mode, WorkflowBase64Payload payload, const QString& input,
                             const QString& inputName) {
    QString text;
    if (mode == WorkflowBase64Mode::encode) {
        const QByteArray bytes = payload == WorkflowBase64Payload::hex ? parseHexString(input) : input.toUtf8();
        if (bytes.isEmpty())
            return workflowDataFailure(
                QStringLiteral("Base64 Encode: input '%1' has no bytes.").arg(workflowInputLabel(inputName)));
        text = QString::fromLatin1(encodeBase64(bytes));
    } else {
        const QString trimmed = input.trimmed();
        // Only ASCII can be Base64; anything else is refused before it is narrowed to bytes.
        bool ascii = true;
        for (QChar c : trimmed) ascii = ascii && c.unicode() < 0x80;
        const QByteArray latin = trimmed.toLatin1();
        // Empty input is refused here, because the decoder itself would accept it as zero bytes.
        const auto decoded = trimmed.isEmpty() || !ascii ? std::nullopt : decodeBase64Strict(latin);
        if (!decoded)
            return workflowDataFailure(
                QStringLiteral("Base64 Decode: input '%1' isn't valid Base64.").arg(workflowInputLabel(inputName)));
        text = payload == WorkflowBase64Payload::hex ? formatValue(*decoded, BLEValueFormat::hex, BLEEndian::little)
                                                     : QString::fromUtf8(*decoded);
    }
    const QString modeText = mode == WorkflowBase64Mode::encode ? QStringLiteral("Encode") : QStringLiteral("Decode");
    return WorkflowDataOutput{text, modeText + QStringLiteral(": ") + text};
}

} // namespace ostrel

// The payload parser: the payload as a block, the field list after it. Lines are independent:
// each field is what its line gives alone, fields come in line order named by their first
// word, parsing stops at the first bad line and only there, and comments and blank lines change
// nothing.

#include "FuzzSupport.h"

#include "text/TextRules.h"
#include "workflow/executor/WorkflowPayloadParser.h"

#include <cstddef>
#include <cstdint>

using namespace ostrel;
using namespace ostrel::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    RecordReader input(data, size);
    const QByteArray payload = input.block();
    QByteArray rest;
    while (!input.atEnd()) rest.append(char(input.byte()));
    const QString fieldsText = QString::fromUtf8(rest);

    const auto parsed = WorkflowPayloadParser::parse(payload, fieldsText);
    (void)parsed.resultText();

    QStringList fieldLines;
    for (const QString& line : fieldsText.split(u'\n', Qt::SkipEmptyParts)) {
        const QString trimmed = trimBlanks(line);
        if (!trimmed.isEmpty() && !trimmed.startsWith(u'#')) fieldLines.append(line);
    }
    OSTREL_FUZZ_CHECK(parsed.fields.size() <= fieldLines.size(), fieldsText);
    OSTREL_FUZZ_CHECK(parsed.failure.has_value() == (parsed.fields.size() < fieldLines.size()), fieldsText);
    for (qsizetype i = 0; i < parsed.fields.size(); ++i) {
        const auto alone = WorkflowPayloadParser::parse(payload, fieldLines[i]);
        OSTREL_FUZZ_CHECK(!alone.failure && alone.fields.size() == 1 && alone.fields[0] == parsed.fields[i],
                          fieldLines[i]);
    }
    if (parsed.failure) {
        const auto alone = WorkflowPayloadParser::parse(payload, fieldLines[parsed.fields.size()]);
        OSTREL_FUZZ_CHECK(alone.failure && alone.failure->message == parsed.failure->message, fieldsText);
    }

    const auto commented = WorkflowPayloadParser::parse(payload, QStringLiteral("# note\n\n") + fieldsText + QStringLiteral("\n# end\n"));
    OSTREL_FUZZ_CHECK(commented.fields == parsed.fields, fieldsText);
    OSTREL_FUZZ_CHECK(commented.failure.has_value() == parsed.failure.has_value(), fieldsText);
    return 0;
}

// The Expression step's arithmetic: any text. A result is finite; blanks around the text change
// nothing; a text with a value keeps it in parentheses and negated gives its negation (either may
// fail only where the text nests at the limit already, never give another number).

#include "FuzzSupport.h"

#include "workflow/executor/WorkflowExpression.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

using namespace ostrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto value = evaluateArithmetic(text);
    if (value) OSTREL_FUZZ_CHECK(std::isfinite(*value), text);

    const auto padded = evaluateArithmetic(QStringLiteral(" \t") + text + QStringLiteral("\t "));
    OSTREL_FUZZ_CHECK(padded == value, text);

    if (!value) return 0; // "1) + (2" reads in parentheses: only a value must survive them
    const auto wrapped = evaluateArithmetic(u'(' + text + u')');
    if (wrapped) OSTREL_FUZZ_CHECK(*wrapped == *value, text);
    const auto negated = evaluateArithmetic(QStringLiteral("-(") + text + u')');
    if (negated) OSTREL_FUZZ_CHECK(*negated == -*value, text);
    return 0;
}

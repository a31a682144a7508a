// The workflow document reader: any bytes. A document that reads also writes, in both layouts,
// and what is written reads back as the same document and writes again to the same bytes.

#include "FuzzSupport.h"

#include "workflow/model/WorkflowJson.h"

#include <cstddef>
#include <cstdint>

using namespace ostrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto document = decodeWorkflowDocument(text);
    if (!document) return 0;

    for (const auto layout : {WorkflowJsonLayout::pretty, WorkflowJsonLayout::compact}) {
        const auto written = encodeWorkflowDocument(document.value(), layout);
        OSTREL_FUZZ_CHECK(written.hasValue(), QStringLiteral("a document that reads cannot be written: ") + written.error().message);
        const auto reread = decodeWorkflowDocument(written.value());
        OSTREL_FUZZ_CHECK(reread.hasValue(), QString::fromUtf8(written.value()));
        OSTREL_FUZZ_CHECK(reread.value() == document.value(), QString::fromUtf8(written.value()));
        const auto rewritten = encodeWorkflowDocument(reread.value(), layout);
        OSTREL_FUZZ_CHECK(rewritten.hasValue() && rewritten.value() == written.value(), QString::fromUtf8(written.value()));
    }
    return 0;
}

// The workflow document reader: any bytes, read as the JSON library reads them. What the library
// takes for JSON, the reader takes too and makes the same document of as the tree form does (or
// refuses it with the same error); what the library refuses, the reader refuses as not JSON. A
// document that reads also writes, in both layouts, and what is written reads back as the same
// document and writes again to the same bytes.

#include "FuzzSupport.h"

#include "WorkflowJsonTree.h"
#include "workflow/model/WorkflowJson.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>

using namespace ostrel;

namespace {

// A group read without an id gets a fresh one on every read: two reads agree on everything else.
WorkflowDocument withoutGroupIds(WorkflowDocument document) {
    for (WorkflowGroup& group : document.groups) group.id = QUuid();
    return document;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto document = decodeWorkflowDocument(text);

    const nlohmann::json tree = nlohmann::json::parse(data, data + size, nullptr, /*allow_exceptions=*/false);
    if (tree.is_discarded()) {
        OSTREL_FUZZ_CHECK(!document.hasValue(), QStringLiteral("read what the library refuses"));
        OSTREL_FUZZ_CHECK(document.error().code == int(WorkflowJsonError::invalidJson), document.error().message);
    } else {
        const auto expected = readWorkflowDocument(tree);
        OSTREL_FUZZ_CHECK(document.hasValue() == expected.hasValue(),
                          document.hasValue() ? expected.error().message : document.error().message);
        if (expected.hasValue()) {
            OSTREL_FUZZ_CHECK(withoutGroupIds(document.value()) == withoutGroupIds(expected.value()),
                              QString::fromUtf8(text));
        } else {
            OSTREL_FUZZ_CHECK(document.error().code == expected.error().code, document.error().message);
        }
    }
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

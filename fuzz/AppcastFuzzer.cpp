// The update feed: any bytes. Every release read has a version that reads as one and a link that
// is empty or a web page; the newest release offered is one of them, above the version asked
// about and not below any other; text that is no RSS document fails.

#include "FuzzSupport.h"

#include "app/AppUpdater.h"

#include <cstddef>
#include <cstdint>

using namespace ostrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray feed(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto items = parseAppcast(feed);
    if (!items) return 0;

    for (const AppcastItem& item : items.value()) {
        OSTREL_FUZZ_CHECK(!QVersionNumber::fromString(item.version.trimmed()).isNull(), item.version);
        OSTREL_FUZZ_CHECK(item.link.isEmpty() || item.link.scheme() == u"https" || item.link.scheme() == u"http",
                          item.link.toString());
    }
    for (const QVersionNumber& current : {QVersionNumber(0), QVersionNumber(1, 2, 3)}) {
        const auto newest = newestRelease(items.value(), current);
        if (!newest) {
            for (const AppcastItem& item : items.value())
                OSTREL_FUZZ_CHECK(QVersionNumber::fromString(item.version.trimmed()) <= current, item.version);
            continue;
        }
        OSTREL_FUZZ_CHECK(items.value().contains(*newest), newest->version);
        const QVersionNumber best = QVersionNumber::fromString(newest->version.trimmed());
        OSTREL_FUZZ_CHECK(best > current, newest->version);
        for (const AppcastItem& item : items.value())
            OSTREL_FUZZ_CHECK(QVersionNumber::fromString(item.version.trimmed()) <= best, item.version);
    }
    return 0;
}

// The sync state file: any bytes. A state that decodes encodes to a text that decodes to the
// same state and encodes again to the same bytes; loading the file reads what decoding reads
// and never touches it.

#include "FuzzSupport.h"

#include "workspace/CloudSyncState.h"

#include <QFile>

#include <cstddef>
#include <cstdint>

using namespace ostrel;
using namespace ostrel::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ensureApplication();
    static Sandbox sandbox;
    const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto state = decodeSyncState(text);

    const QString path = sandbox.freshCase() + u'/' + cloudSyncStateFileName();
    {
        QFile file(path);
        OSTREL_FUZZ_CHECK(file.open(QIODevice::WriteOnly) && file.write(text) == text.size(), path);
    }
    const TreePicture before = pictureOf(sandbox.root());
    const CloudSyncState loaded = loadSyncState(path);
    OSTREL_FUZZ_CHECK(loaded == state.value_or(CloudSyncState{}), QString::fromUtf8(text));
    OSTREL_FUZZ_CHECK(pictureOf(sandbox.root()) == before, QStringLiteral("loading changed the disk"));
    if (!state) return 0;

    const QByteArray encoded = encodeSyncState(*state);
    const auto decoded = decodeSyncState(encoded);
    OSTREL_FUZZ_CHECK(decoded.has_value(), QString::fromUtf8(encoded));
    OSTREL_FUZZ_CHECK(*decoded == *state, QString::fromUtf8(encoded));
    OSTREL_FUZZ_CHECK(encodeSyncState(*decoded) == encoded, QString::fromUtf8(encoded));
    return 0;
}

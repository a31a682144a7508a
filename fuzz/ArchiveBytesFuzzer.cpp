// ZIP install from raw bytes, as a download from Drive arrives: whatever the bytes, the install
// keeps the rules of installAndCheck.

#include "ArchiveInstallCheck.h"

#include <cstddef>
#include <cstdint>

using namespace ostrel;
using namespace ostrel::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ensureApplication();
    static Sandbox sandbox;
    installAndCheck(sandbox, QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    return 0;
}

#pragma once

// Whether this test program was built with AddressSanitizer (`make sanitize`, CI), for the few
// tests whose measure that build changes by itself: they skip there and say why.

namespace ostrel::test {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool builtWithAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool builtWithAddressSanitizer = true;
#else
inline constexpr bool builtWithAddressSanitizer = false;
#endif
#else
inline constexpr bool builtWithAddressSanitizer = false;
#endif

// AddressSanitizer's allocator keeps freed blocks aside for a while (its quarantine, to catch
// reads after free) and gives its pages back to the system on its own schedule, so what the
// process holds does not fall when the program frees.
inline constexpr const char* addressSanitizerKeepsFreedMemory =
    "AddressSanitizer's allocator keeps freed blocks in quarantine: the process's memory does not "
    "fall when blocks are freed";

} // namespace ostrel::test

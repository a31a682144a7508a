#include "AllocationCounter.h"

#include <cstddef>

// The C library's allocator under its own names, which replacing malloc leaves reachable.
extern "C" {
void* __libc_malloc(std::size_t size) noexcept;
void* __libc_calloc(std::size_t count, std::size_t size) noexcept;
void* __libc_realloc(void* pointer, std::size_t size) noexcept;
void __libc_free(void* pointer) noexcept;
}

namespace {

// Per thread, so that counting costs no locked instruction; initial-exec, so that reading it
// never allocates (which would call back into malloc).
__attribute__((tls_model("initial-exec"))) thread_local std::uint64_t t_allocations = 0;

} // namespace

extern "C" {

void* malloc(std::size_t size) noexcept {
    ++t_allocations;
    return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size) noexcept {
    ++t_allocations;
    return __libc_calloc(count, size);
}

void* realloc(void* pointer, std::size_t size) noexcept {
    ++t_allocations;
    return __libc_realloc(pointer, size);
}

void free(void* pointer) noexcept { __libc_free(pointer); }

} // extern "C"

namespace ostrel::bench {

std::uint64_t allocationsOnThisThread() { return t_allocations; }

} // namespace ostrel::bench

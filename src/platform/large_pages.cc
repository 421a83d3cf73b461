#include "platform/large_pages.h"

#include <malloc.h>
#include <sys/mman.h>

#include <atomic>
#include <cstdint>

namespace quillbrook::platform::large_pages {

namespace {

std::atomic<bool> maps_large_blocks{false};

size_t round_up(size_t bytes, size_t unit) {
    return (bytes + unit - 1) / unit * unit;
}

}  // namespace

void enable() noexcept {
    maps_large_blocks.store(true, std::memory_order_relaxed);
}

bool enabled() noexcept {
    return maps_large_blocks.load(std::memory_order_relaxed);
}

void release_freed() noexcept {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

void* map(size_t bytes) noexcept {
    const size_t length = round_up(bytes, kLargePage);
    if (length < bytes || length > SIZE_MAX - kLargePage) {
        return nullptr;
    }
    // Mapped with a large page to spare, then trimmed to start at a large-page boundary.
    const size_t spare = length + kLargePage;
    void* raw = ::mmap(nullptr, spare, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) {
        return nullptr;
    }
    const auto begin = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t start = round_up(begin, kLargePage);
    if (start > begin) {
        ::munmap(raw, start - begin);
    }
    const uintptr_t end = begin + spare;
    if (end > start + length) {
        ::munmap(reinterpret_cast<void*>(start + length), end - (start + length));
    }
    // Only a hint: where the kernel keeps large pages off, the block works in small ones.
    ::madvise(reinterpret_cast<void*>(start), length, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(start);
}

void unmap(void* block, size_t bytes) noexcept {
    if (block != nullptr) {
        ::munmap(block, round_up(bytes, kLargePage));
    }
}

}  // namespace quillbrook::platform::large_pages

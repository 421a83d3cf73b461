// Memory for arrays of a value per response (a million rows and more), asked of the kernel in 2 MiB
// pages where it grants them. Such arrays are written once, front to back, right after they are
// made; in small pages every 4 KiB of them costs a page fault, which on virtual machines is most of
// the time a large-class command takes. A block of at least 1 MiB is mapped on its own at a 2 MiB
// boundary, rounded up to whole 2 MiB pages and marked for large pages (madvise), so that one fault
// fills 2 MiB; a smaller block comes from the ordinary heap. Under AddressSanitizer every block comes from the heap, so
// that the checks still see them.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace quillbrook::platform::large_pages {

inline constexpr size_t kLargePage = size_t{2} << 20;
// Blocks at least this large are mapped, in whole large pages: the unused end of the last one is
// at most as large as the block.
inline constexpr size_t kMapped = kLargePage / 2;

// From now on, vectors made map their large blocks. A command that holds a whole administration
// for analysis turns it on; an ingest leaves it off, as its tables grow by doubling and the last
// large page of each would hold the unused end whole, raising its peak memory.
void enable() noexcept;
bool enabled() noexcept;

// Gives the kernel back the pages of freed heap blocks. A reader's buffers of a large class, freed
// once its table is made, otherwise stay resident beside the arrays the analysis makes next.
void release_freed() noexcept;

// A block of `bytes` bytes at a 2 MiB boundary, marked for large pages; nullptr when the kernel
// refuses the mapping.
void* map(size_t bytes) noexcept;
// Gives back a block of `map(bytes)`.
void unmap(void* block, size_t bytes) noexcept;

// Whether a vector made now maps its large blocks.
inline bool maps_blocks() noexcept {
#if defined(__SANITIZE_ADDRESS__)
    return false;
#else
    return enabled();
#endif
}

// Takes the choice when it is made, and keeps it with the blocks it gives: a block is given back
// as it was taken whatever `enable` did in between.
template <class T>
struct Allocator {
    using value_type = T;
    using propagate_on_container_copy_assignment = std::true_type;
    using propagate_on_container_move_assignment = std::true_type;
    using propagate_on_container_swap = std::true_type;

    bool maps = maps_blocks();

    Allocator() = default;
    template <class U>
    constexpr Allocator(const Allocator<U>& other) noexcept : maps(other.maps) {}

    bool mapped(size_t bytes) const noexcept { return maps && bytes >= kMapped; }

    // Values added without one (`resize`) are default-initialised: numbers are left as they are,
    // for a reader that writes every one of them anyway.
    template <class U>
    void construct(U* place) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(place)) U;
    }
    template <class U, class... Args>
    void construct(U* place, Args&&... args) {
        ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
    }

    T* allocate(size_t count) {
        if (count > SIZE_MAX / sizeof(T)) {
            throw std::bad_array_new_length();
        }
        const size_t bytes = count * sizeof(T);
        if (mapped(bytes)) {
            if (void* block = map(bytes)) {
                return static_cast<T*>(block);
            }
            throw std::bad_alloc();
        }
        return std::allocator<T>().allocate(count);
    }

    void deallocate(T* block, size_t count) noexcept {
        const size_t bytes = count * sizeof(T);
        if (mapped(bytes)) {
            unmap(block, bytes);
        } else {
            std::allocator<T>().deallocate(block, count);
        }
    }

    template <class U>
    bool operator==(const Allocator<U>& other) const noexcept {
        return maps == other.maps;
    }
};

// A vector of values per response.
template <class T>
using Vector = std::vector<T, Allocator<T>>;

}  // namespace quillbrook::platform::large_pages

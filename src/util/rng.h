// The seeded generator: the only source of chance in the program. A seed is a text (hashed with
// 64-bit FNV-1a) or a number taken unchanged; the generator is SplitMix64, bounded draws reject the
// values that would bias them, and lists are shuffled by Fisher-Yates from the last position down.
// Record files store form seeds made here and every export recomputes orders from them, so the
// exact bits are a compatibility contract: do not change a constant, a shift or the direction.
#pragma once

#include <cstdint>
#include <iterator>
#include <ranges>
#include <span>
#include <string_view>
#include <utility>

namespace quillbrook::util::rng {

// 64-bit FNV-1a of the bytes (offset basis 0xcbf29ce484222325, prime 0x100000001b3).
uint64_t fnv1a(std::span<const unsigned char> bytes);
// The same over the UTF-8 bytes of a text, taken as they are (no terminator, no normalisation).
uint64_t fnv1a(std::string_view text);

// A SplitMix64 generator: one state word. A plain value; copies continue identically.
struct Rng {
    uint64_t state = 0;

    // State = fnv1a of the text's bytes.
    static Rng from_text(std::string_view text);
    // State = the number itself (no hashing; 0 is a valid seed).
    static Rng from_seed(uint64_t seed);

    // One SplitMix64 step: the state advances before mixing.
    uint64_t next_u64();
    // Uniform in 0 .. n-1 by rejecting draws at or above the largest multiple of n. Callers pass
    // n >= 1; a bound of 0 returns 0 without drawing rather than dividing by zero.
    uint64_t below(uint64_t n);
    // A fraction in [0, 1) from the top 53 bits of one draw.
    double next_f64();

    // Fisher-Yates from the last position down: for a = len .. 2, swap positions a-1 and
    // below(a). Lists of 0 or 1 elements draw nothing. Elements are moved, never compared.
    template <std::ranges::random_access_range R>
    void shuffle(R&& list) {
        auto first = std::ranges::begin(list);
        auto len = static_cast<uint64_t>(std::ranges::distance(list));
        for (uint64_t a = len; a >= 2; --a) {
            uint64_t j = below(a);
            if (j != a - 1) {
                std::ranges::iter_swap(first + static_cast<std::ptrdiff_t>(a - 1),
                                       first + static_cast<std::ptrdiff_t>(j));
            }
        }
    }
};

}  // namespace quillbrook::util::rng

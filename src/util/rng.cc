// FNV-1a hashing and the SplitMix64 generator with its unbiased bounded draw and fraction.
#include "util/rng.h"

#include <limits>

namespace quillbrook::util::rng {

namespace {

constexpr uint64_t fnv_offset = 0xcbf29ce484222325ULL;
constexpr uint64_t fnv_prime = 0x100000001b3ULL;

}  // namespace

uint64_t fnv1a(std::span<const unsigned char> bytes) {
    uint64_t h = fnv_offset;
    for (unsigned char b : bytes) {
        h ^= b;
        h *= fnv_prime;
    }
    return h;
}

uint64_t fnv1a(std::string_view text) {
    return fnv1a(std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
}

Rng Rng::from_text(std::string_view text) {
    return Rng{fnv1a(text)};
}

Rng Rng::from_seed(uint64_t seed) {
    return Rng{seed};
}

uint64_t Rng::next_u64() {
    state += 0x9e3779b97f4a7c15ULL;
    uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

uint64_t Rng::below(uint64_t n) {
    if (n == 0) {
        return 0;
    }
    constexpr uint64_t max = std::numeric_limits<uint64_t>::max();
    // Accepted draws lie in 0 .. zone-1, an exact multiple of n values.
    const uint64_t zone = max - (max % n);
    for (;;) {
        uint64_t v = next_u64();
        if (v < zone) {
            return v % n;
        }
    }
}

double Rng::next_f64() {
    return static_cast<double>(next_u64() >> 11) * 0x1.0p-53;
}

}  // namespace quillbrook::util::rng

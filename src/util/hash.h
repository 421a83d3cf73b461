// SHA-256 and HMAC-SHA256, written here rather than taken from a cryptographic library, and the
// short stable names derived from them: keyed student pseudonyms ("s-" + hex digits of an HMAC)
// and the content-derived identifiers of exports. Every function is pure and cannot fail.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quillbrook::util::hash {

// A SHA-256 digest: the eight state words, each big-endian.
using Digest = std::array<uint8_t, 32>;

inline constexpr size_t block_size = 64;

// Incremental SHA-256: feed bytes with update, then take the digest once with finish.
struct Sha256 {
    std::array<uint32_t, 8> state{
        0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
    };
    std::array<uint8_t, block_size> buffer{};
    size_t buffered = 0;
    // Message length so far, in bytes.
    uint64_t length = 0;

    void update(std::span<const uint8_t> bytes);
    // Pads the message and returns the digest; the struct is spent afterwards.
    Digest finish();
};

Digest sha256(std::span<const uint8_t> bytes);
Digest sha256(std::string_view bytes);

// HMAC with SHA-256; a key longer than the 64-byte block is replaced by its digest first.
Digest hmac_sha256(std::span<const uint8_t> key, std::span<const uint8_t> message);
Digest hmac_sha256(std::string_view key, std::string_view message);

// Two lower-case hexadecimal digits per byte, high digit first.
std::string hex(std::span<const uint8_t> bytes);

// "s-" + the first `digits` hex digits (all 64 at most) of the HMAC of the identifier, after
// trimming Unicode white space and full lower-casing, so that case and surrounding blanks do
// not change a student's pseudonym.
std::string pseudonym(std::span<const uint8_t> key, std::string_view id, size_t digits);
std::string pseudonym(std::string_view key, std::string_view id, size_t digits);

}  // namespace quillbrook::util::hash

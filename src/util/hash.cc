// SHA-256 (FIPS 180-4) and HMAC-SHA256 (RFC 2104), plus hex text and keyed pseudonyms.
#include "util/hash.h"

#include <algorithm>

#include "util/text.h"

namespace quillbrook::util::hash {
namespace {

// Computes SHA-256 over byte spans, builds HMAC on top of it and turns digests into hex text and
// short names. Bytes enter through update, which hands full 64-byte blocks to compress and keeps
// the remainder in buffer; finish pads that remainder, compresses the last one or two blocks and
// writes the state out. A hasher takes any number of update calls and then one finish, which
// leaves state and length as they ended instead of resetting them. The text overloads view their
// characters as bytes and forward to the span versions.
constexpr std::array<uint32_t, 64> round_constants{
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// n must stay within 1 to 31, since a shift by 32 is undefined for a 32-bit value; the callers
// here pass constants from 2 to 25.
constexpr uint32_t rotr(uint32_t x, int n) {
    return (x >> n) | (x << (32 - n));
}

// Folds one block into state. No length is passed, so block must point to at least 64 readable
// bytes.
void compress(std::array<uint32_t, 8>& state, const uint8_t* block) {
    std::array<uint32_t, 64> w{};
    for (size_t i = 0; i < 16; ++i) {
        // Reads each word big-endian whatever the host's byte order. Widening before the shift
        // keeps a byte of 0x80 or more out of the sign bit of int.
        w[i] = (uint32_t{block[4 * i]} << 24) | (uint32_t{block[4 * i + 1]} << 16) | (uint32_t{block[4 * i + 2]} << 8) |
               uint32_t{block[4 * i + 3]};
    }
    for (size_t i = 16; i < 64; ++i) {
        uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        // These sums, like those in the rounds below, rely on unsigned arithmetic wrapping modulo
        // 2^32.
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (size_t i = 0; i < 64; ++i) {
        uint32_t s1 = rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25);
        uint32_t choose = (e & f) ^ (~e & g);
        uint32_t t1 = h + s1 + choose + round_constants[i] + w[i];
        uint32_t s0 = rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22);
        uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
        uint32_t t2 = s0 + majority;
        // Shifts from h down to a so that each variable is read before it is overwritten; e must
        // take the old d before d becomes c.
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    // Adding to the previous state, not replacing it, chains this block to the ones before.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}

// The span borrows the text's memory, so the text must outlive it.
std::span<const uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

}  // namespace

void Sha256::update(std::span<const uint8_t> bytes) {
    length += bytes.size();
    size_t pos = 0;
    // Tops up a partial block first. With 60 bytes buffered and 10 arriving, 4 complete the block
    // and the other 6 end up in buffer.
    if (buffered > 0) {
        size_t take = std::min(block_size - buffered, bytes.size());
        std::copy_n(bytes.data(), take, buffer.data() + buffered);
        buffered += take;
        pos = take;
        // Still short of a block, so stop here: the copy at the end writes from the start of
        // buffer and would overwrite the pending bytes.
        if (buffered < block_size) {
            return;
        }
        compress(state, buffer.data());
        buffered = 0;
    }
    for (; pos + block_size <= bytes.size(); pos += block_size) {
        compress(state, bytes.data() + pos);
    }
    // Fewer than 64 bytes remain, which keeps buffered below block_size between calls.
    std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(pos), bytes.end(), buffer.begin());
    buffered = bytes.size() - pos;
}

Digest Sha256::finish() {
    // One 1 bit, zeros up to 56 bytes modulo 64, then the bit length big-endian.
    uint64_t bits = length * 8;
    // There is room for this byte because update leaves at most 63 buffered.
    buffer[buffered++] = 0x80;
    // The length needs the last 8 bytes. A 55-byte message reaches 56 here and fits in one block;
    // a 56-byte one reaches 57 and needs a second.
    if (buffered > block_size - 8) {
        std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(buffered), buffer.end(), uint8_t{0});
        compress(state, buffer.data());
        buffered = 0;
    }
    std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(buffered), buffer.end() - 8, uint8_t{0});
    for (size_t i = 0; i < 8; ++i) {
        buffer[block_size - 1 - i] = static_cast<uint8_t>(bits >> (8 * i));
    }
    compress(state, buffer.data());
    buffered = 0;

    Digest out{};
    for (size_t i = 0; i < 8; ++i) {
        out[4 * i] = static_cast<uint8_t>(state[i] >> 24);
        out[4 * i + 1] = static_cast<uint8_t>(state[i] >> 16);
        out[4 * i + 2] = static_cast<uint8_t>(state[i] >> 8);
        out[4 * i + 3] = static_cast<uint8_t>(state[i]);
    }
    return out;
}

Digest sha256(std::span<const uint8_t> bytes) {
    Sha256 hasher;
    hasher.update(bytes);
    return hasher.finish();
}

Digest sha256(std::string_view bytes) {
    return sha256(bytes_of(bytes));
}

Digest hmac_sha256(std::span<const uint8_t> key, std::span<const uint8_t> message) {
    // Starts as zeros, so a key or key digest shorter than the block is zero-padded by the copy.
    std::array<uint8_t, block_size> block{};
    if (key.size() > block_size) {
        Digest hashed = sha256(key);
        std::copy(hashed.begin(), hashed.end(), block.begin());
    } else {
        std::copy(key.begin(), key.end(), block.begin());
    }
    std::array<uint8_t, block_size> inner_pad{};
    std::array<uint8_t, block_size> outer_pad{};
    for (size_t i = 0; i < block_size; ++i) {
        inner_pad[i] = block[i] ^ 0x36;
        outer_pad[i] = block[i] ^ 0x5c;
    }
    Sha256 inner;
    // The pad fills exactly one block and must go in before the message; the outer hash repeats
    // this with its own pad and the inner digest.
    inner.update(inner_pad);
    inner.update(message);
    Digest inner_digest = inner.finish();

    Sha256 outer;
    outer.update(outer_pad);
    outer.update(inner_digest);
    return outer.finish();
}

Digest hmac_sha256(std::string_view key, std::string_view message) {
    return hmac_sha256(bytes_of(key), bytes_of(message));
}

std::string hex(std::span<const uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (uint8_t byte : bytes) {
        out.push_back(digits[byte >> 4]);
        out.push_back(digits[byte & 0x0f]);
    }
    return out;
}

std::string pseudonym(std::span<const uint8_t> key, std::string_view id, size_t digits) {
    std::string normalized = text::to_lower(text::trim(id));
    std::string full = hex(hmac_sha256(key, bytes_of(normalized)));
    // Zero digits leaves just "s-", and a count above 64 gives all 64. Fewer digits make it
    // likelier that two ids share a name: 12 keep 48 bits.
    return "s-" + full.substr(0, std::min(digits, full.size()));
}

std::string pseudonym(std::string_view key, std::string_view id, size_t digits) {
    return pseudonym(bytes_of(key), id, digits);
}

}  // namespace quillbrook::util::hash

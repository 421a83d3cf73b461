// Unsigned LEB128 varints and zigzag integers, as the Thrift compact protocol and the integer
// encodings of Parquet pages (RLE run headers, DELTA_BINARY_PACKED) write them: seven bits a
// byte, the lowest group first, the high bit set on every byte but the last.
#pragma once

#include <cstdint>
#include <string>

namespace quillbrook::platform::parquet::varint {

inline void append(std::string& out, uint64_t value) {
    while (value >= 0x80) {
        out.push_back(static_cast<char>((value & 0x7f) | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<char>(value));
}

// Signed integers as unsigned ones with the sign in the lowest bit: 0, -1, 1, -2 ... become
// 0, 1, 2, 3 ...
inline uint64_t zigzag(int64_t value) {
    return (static_cast<uint64_t>(value) << 1) ^ static_cast<uint64_t>(value >> 63);
}

inline int64_t unzigzag(uint64_t value) {
    return static_cast<int64_t>(value >> 1) ^ -static_cast<int64_t>(value & 1);
}

enum class Outcome : uint8_t { Read, EndsEarly, TooLong };

// Reads one varint of at most ten bytes at `pos` and moves `pos` past it; on failure `pos` is
// left wherever reading stopped. Callers word the failure for their own format.
inline Outcome read(const uint8_t*& pos, const uint8_t* end, uint64_t& value) {
    value = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        if (pos == end) {
            return Outcome::EndsEarly;
        }
        const uint8_t byte = *pos++;
        value |= static_cast<uint64_t>(byte & 0x7f) << shift;
        if ((byte & 0x80) == 0) {
            return Outcome::Read;
        }
    }
    return Outcome::TooLong;
}

}  // namespace quillbrook::platform::parquet::varint

// Support for the tests of the Arrow and Parquet layers (header only): arrays built from plain
// values, and the DELTA_BINARY_PACKED encoding, which the writer never uses but the reader must
// decode.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/arrow/arrow.h"
#include "platform/parquet/varint.h"

namespace quillbrook::testing::parquet {

using platform::arrow::Array;
using platform::arrow::Type;

// The empty last member is the validity list; left empty, it marks no value as null.
inline Array uint32_array(std::vector<uint32_t> values) {
    return Array{Type::UInt32, std::move(values), {}};
}

inline Array float64_array(std::vector<double> values) {
    return Array{Type::Float64, std::move(values), {}};
}

// Each value takes one byte, zero for false, rather than one bit.
inline Array boolean_array(std::vector<uint8_t> values) {
    return Array{Type::Boolean, std::move(values), {}};
}

inline Array utf8_array(const std::vector<std::string>& values) {
    platform::arrow::BinaryValues<int32_t> out;
    for (const auto& v : values) {
        // A refused append marks the test as failed but does not stop it, so the array could then
        // come out short.
        EXPECT_TRUE(platform::arrow::append_text(out, v));
    }
    return Array{Type::Utf8, std::move(out), {}};
}

// DELTA_BINARY_PACKED encoding (blocks of 128 values, 4 miniblocks).
inline std::string encode_delta_binary_packed(const int64_t* values, size_t count) {
    std::string out;
    auto uleb = [&](uint64_t v) { platform::parquet::varint::append(out, v); };
    auto zigzag = [&](int64_t v) { uleb(platform::parquet::varint::zigzag(v)); };
    constexpr size_t kBlock = 128;
    constexpr size_t kMini = 4;
    constexpr size_t kPerMini = kBlock / kMini;
    // The header's order is fixed: block size, miniblocks per block, total count, first value.
    // Empty input still writes a zero as its first value, and no block follows.
    uleb(kBlock);
    uleb(kMini);
    uleb(count);
    zigzag(count > 0 ? values[0] : 0);
    for (size_t start = 1; start < count; start += kBlock) {
        size_t n = std::min(kBlock, count - start);
        std::vector<uint64_t> deltas(n);
        int64_t min_delta = INT64_MAX;
        for (size_t i = 0; i < n; ++i) {
            // Subtracting as unsigned lets extreme neighbours wrap around, where signed overflow
            // would be undefined.
            int64_t d = static_cast<int64_t>(static_cast<uint64_t>(values[start + i]) -
                                             static_cast<uint64_t>(values[start + i - 1]));
            min_delta = std::min(min_delta, d);
            deltas[i] = static_cast<uint64_t>(d);
        }
        zigzag(min_delta);
        std::vector<uint8_t> widths(kMini, 0);
        for (size_t m = 0; m < kMini; ++m) {
            uint64_t max = 0;
            for (size_t i = m * kPerMini; i < std::min(n, (m + 1) * kPerMini); ++i) {
                // Offsets from the smallest delta are never negative. Values 10, 13, 12, 20 give
                // deltas 3, -1, 8, a minimum of -1 and offsets 4, 0, 9, so the width is 4 bits.
                max = std::max(max, deltas[i] - static_cast<uint64_t>(min_delta));
            }
            int w = 0;
            // The bound is tested first because shifting by 64 is undefined.
            while (w < 64 && (max >> w) != 0) {
                ++w;
            }
            widths[m] = static_cast<uint8_t>(w);
        }
        // All four widths are written, zero for miniblocks without values, though the loop below
        // leaves out those bodies: 40 deltas give two.
        for (uint8_t w : widths) {
            out.push_back(static_cast<char>(w));
        }
        for (size_t m = 0; m < kMini && m * kPerMini < n; ++m) {
            std::string bits(kPerMini * widths[m] / 8, '\0');
            for (size_t i = 0; i < kPerMini; ++i) {
                size_t at = m * kPerMini + i;
                // A partly filled miniblock is padded with zeros to 32 values.
                uint64_t v = at < n ? deltas[at] - static_cast<uint64_t>(min_delta) : 0;
                for (int b = 0; b < widths[m]; ++b) {
                    if ((v >> b) & 1) {
                        // Bits fill each byte from the lowest up: at width 3, bit 2 of value 2 is
                        // bit 8, the lowest of the second byte.
                        size_t bit = i * widths[m] + static_cast<size_t>(b);
                        bits[bit / 8] = static_cast<char>(bits[bit / 8] | (1 << (bit % 8)));
                    }
                }
            }
            out += bits;
        }
    }
    return out;
}

}  // namespace quillbrook::testing::parquet

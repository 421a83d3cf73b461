// Integer-stream encodings of Parquet pages: the RLE / bit-packed hybrid (levels, dictionary
// indices, booleans), the deprecated most-significant-bit-first packing of old level streams,
// and DELTA_BINARY_PACKED (integers and the lengths inside the delta byte-array encodings). Each
// decoder produces exactly the number of values asked for and fails when the data runs out or a
// header is out of range; none reads past its input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "error.h"

namespace quillbrook::platform::parquet {

// Decodes `count` values of `bit_width` bits (0 to 32) from an RLE / bit-packed hybrid stream
// without a length prefix; returns the number of input bytes used.
Result<size_t> decode_rle_hybrid(std::string_view data, int bit_width, size_t count, uint32_t* out);

// Decodes `count` values packed most significant bit first, as the old BIT_PACKED level encoding
// stores them; returns the number of input bytes used.
Result<size_t> decode_bit_packed_msb(std::string_view data, int bit_width, size_t count, uint32_t* out);

// Decodes a DELTA_BINARY_PACKED stream that must hold exactly `count` values, with wrapping
// 64-bit arithmetic (32-bit columns take the low half); returns the number of input bytes used.
Result<size_t> decode_delta_binary_packed(std::string_view data, size_t count, uint64_t* out);

// The RLE / bit-packed hybrid encoding as writers use it for dictionary indices: runs of eight or
// more equal values as run-length runs, everything else bit-packed in groups of eight (the last
// group padded with zeros). Appends to `out`.
void encode_rle_hybrid(const uint32_t* values, size_t count, int bit_width, std::string& out);

}  // namespace quillbrook::platform::parquet

// The facts of the ZIP format that the archive writer and reader share: the record signatures, the
// fixed sizes of the headers, and the CRC-32 of an entry's data.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quillbrook::util::zipfile {

inline constexpr uint32_t local_signature = 0x04034b50;
inline constexpr uint32_t central_signature = 0x02014b50;
inline constexpr uint32_t end_signature = 0x06054b50;
inline constexpr size_t local_header_bytes = 30;
inline constexpr size_t central_header_bytes = 46;
inline constexpr size_t end_record_bytes = 22;

inline uint32_t crc32_of(std::string_view data) {
    uLong crc = ::crc32_z(0L, Z_NULL, 0);
    crc = ::crc32_z(crc, reinterpret_cast<const Bytef*>(data.data()), data.size());
    return static_cast<uint32_t>(crc);
}

}  // namespace quillbrook::util::zipfile

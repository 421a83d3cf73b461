// Reading ZIP archives written by other programs: the end record found from the back, the central
// directory walked with every length checked against the bytes, and entries inflated with zlib into
// a buffer of their declared size, so a damaged or hostile archive ends in an error, never in a read
// past the bytes or an output without bound.
#include <zlib.h>

#include <fmt/format.h>

#include "util/zipfile.h"
#include "util/zipfile_format.h"

namespace quillbrook::util::zipfile {

namespace {

constexpr uint16_t stored = 0;
constexpr uint16_t deflated = 8;

uint16_t get16(std::string_view bytes, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8);
}

uint32_t get32(std::string_view bytes, size_t at) {
    return static_cast<uint32_t>(get16(bytes, at)) | static_cast<uint32_t>(get16(bytes, at + 2)) << 16;
}

Error damaged(std::string_view what) {
    return Error::other(std::string(what));
}

// Inflates raw deflate data that must give exactly `size` bytes. One byte more is made room for,
// so that data running longer than declared shows as a wrong length rather than a full buffer.
std::string inflate_raw(std::string_view data, uint64_t size, bool& ok) {
    std::string out(size + 1, '\0');
    z_stream stream{};
    ok = false;
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
        return out;
    }
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = inflate(&stream, Z_FINISH);
    ok = status == Z_STREAM_END && stream.total_out == size;
    inflateEnd(&stream);
    out.resize(size);
    return out;
}

}  // namespace

Result<std::vector<Listed>> list(std::string_view archive) {
    if (archive.size() < end_record_bytes) {
        return fail(damaged("it is not a zip archive (no end of central directory record)"));
    }
    // The end record is the last 22 bytes, unless a comment of up to 65,535 bytes follows it.
    size_t end = std::string_view::npos;
    const size_t last = archive.size() - end_record_bytes;
    const size_t first = last > 0xFFFF ? last - 0xFFFF : 0;
    for (size_t at = last + 1; at-- > first;) {
        if (get32(archive, at) == end_signature && at + end_record_bytes + get16(archive, at + 20) == archive.size()) {
            end = at;
            break;
        }
    }
    if (end == std::string_view::npos) {
        return fail(damaged("it is not a zip archive (no end of central directory record)"));
    }
    const uint16_t disk = get16(archive, end + 4);
    const uint16_t directory_disk = get16(archive, end + 6);
    const uint16_t here = get16(archive, end + 8);
    const uint16_t total = get16(archive, end + 10);
    const uint32_t directory_size = get32(archive, end + 12);
    const uint32_t directory_offset = get32(archive, end + 16);
    if (total == 0xFFFF || directory_size == 0xFFFFFFFF || directory_offset == 0xFFFFFFFF) {
        return fail(damaged("ZIP64 archives are not supported"));
    }
    if (disk != 0 || directory_disk != 0 || here != total) {
        return fail(damaged("archives split over several disks are not supported"));
    }
    if (uint64_t{directory_offset} + directory_size > end) {
        return fail(damaged("the central directory runs past the end record"));
    }
    std::vector<Listed> entries;
    entries.reserve(total);
    size_t at = directory_offset;
    const size_t directory_end = size_t{directory_offset} + directory_size;
    for (uint16_t i = 0; i < total; ++i) {
        if (at + central_header_bytes > directory_end || get32(archive, at) != central_signature) {
            return fail(damaged(fmt::format("central directory entry {} is damaged", i + 1)));
        }
        const uint16_t flags = get16(archive, at + 8);
        Listed entry;
        entry.method = get16(archive, at + 10);
        entry.crc32 = get32(archive, at + 16);
        entry.compressed_size = get32(archive, at + 20);
        entry.size = get32(archive, at + 24);
        const size_t name_bytes = get16(archive, at + 28);
        const size_t extra_bytes = get16(archive, at + 30);
        const size_t comment_bytes = get16(archive, at + 32);
        entry.offset = get32(archive, at + 42);
        const size_t next = at + central_header_bytes + name_bytes + extra_bytes + comment_bytes;
        if (next > directory_end) {
            return fail(damaged(fmt::format("central directory entry {} is damaged", i + 1)));
        }
        entry.name = std::string(archive.substr(at + central_header_bytes, name_bytes));
        if (flags & 1) {
            return fail(damaged(fmt::format("entry {} is encrypted", entry.name)));
        }
        entries.push_back(std::move(entry));
        at = next;
    }
    return entries;
}

Result<std::string_view> view(std::string_view archive, const Listed& entry, uint64_t limit, std::string& inflated) {
    if (entry.method != stored && entry.method != deflated) {
        return fail(
            damaged(fmt::format("entry {} uses compression method {}; only stored and deflated entries can "
                                "be read",
                                entry.name, entry.method)));
    }
    if (entry.size > limit) {
        return fail(damaged(fmt::format("entry {} is larger than {} bytes", entry.name, limit)));
    }
    const uint64_t at = entry.offset;
    if (at + local_header_bytes > archive.size() || get32(archive, at) != local_signature) {
        return fail(damaged(fmt::format("the local header of entry {} is damaged", entry.name)));
    }
    const uint64_t data = at + local_header_bytes + get16(archive, at + 26) + get16(archive, at + 28);
    if (data + entry.compressed_size > archive.size()) {
        return fail(damaged(fmt::format("the data of entry {} runs past the end of the archive", entry.name)));
    }
    const std::string_view packed = archive.substr(data, entry.compressed_size);
    std::string_view bytes;
    bool ok = true;
    if (entry.method == stored) {
        ok = entry.compressed_size == entry.size;
        bytes = packed;
    } else {
        inflated = inflate_raw(packed, entry.size, ok);
        bytes = inflated;
    }
    if (!ok) {
        return fail(damaged(fmt::format("the data of entry {} is damaged", entry.name)));
    }
    if (crc32_of(bytes) != entry.crc32) {
        return fail(damaged(fmt::format("the data of entry {} does not match its checksum", entry.name)));
    }
    return bytes;
}

}  // namespace quillbrook::util::zipfile

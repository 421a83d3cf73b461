// Reading ZIP archives written by other programs: the end record found from the back, the central
// directory walked with every length checked against the bytes, entries that share bytes refused,
// and entries inflated with zlib into a buffer that grows with the output up to their declared
// size, so a damaged or hostile archive ends in an error, never in a read past the bytes, an entry
// read twice or memory taken for a size the data does not have.
#include <zlib.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// Inflates raw deflate data that must give exactly `size` bytes. The buffer starts small and
// doubles as the output fills it, never past one byte more than declared (so that data running
// longer shows as a wrong length rather than a full buffer): a few bytes that declare a large
// entry take memory only for what they really inflate to.
std::string inflate_raw(std::string_view data, uint64_t size, bool& ok) {
    constexpr uint64_t first_chunk = 64 * 1024;
    std::string out;
    z_stream stream{};
    ok = false;
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
        return out;
    }
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    int status = Z_OK;
    while (status == Z_OK) {
        if (stream.avail_out == 0) {
            const uint64_t room = std::min<uint64_t>(size + 1, std::max<uint64_t>(first_chunk, out.size() * 2));
            if (room == out.size()) {
                break;  // the output already passed the declared size
            }
            const size_t made = stream.total_out;
            out.resize(room);
            stream.next_out = reinterpret_cast<Bytef*>(out.data() + made);
            stream.avail_out = static_cast<uInt>(out.size() - made);
        }
        status = inflate(&stream, Z_NO_FLUSH);
        if (status == Z_BUF_ERROR && stream.avail_out == 0) {
            status = Z_OK;  // room ran out; the loop makes more
        }
    }
    ok = status == Z_STREAM_END && stream.total_out == size;
    inflateEnd(&stream);
    out.resize(ok ? size : 0);
    return out;
}

// The bytes an entry takes in the archive, from its local header to the end of its data, or
// nothing when its local header cannot be read (reading the entry reports that).
std::optional<std::pair<uint64_t, uint64_t>> extent(std::string_view archive, const Listed& entry) {
    const uint64_t at = entry.offset;
    if (at + local_header_bytes > archive.size() || get32(archive, at) != local_signature) {
        return std::nullopt;
    }
    const uint64_t data = at + local_header_bytes + get16(archive, at + 26) + get16(archive, at + 28);
    return std::pair{at, data + entry.compressed_size};
}

// Entries whose bytes overlap one another or the central directory: a well-formed archive never
// has them, and an archive that lists one stored entry several times would otherwise be read as
// several files.
Status refuse_overlaps(std::string_view archive, const std::vector<Listed>& entries, uint64_t directory_offset) {
    std::vector<std::pair<std::pair<uint64_t, uint64_t>, const Listed*>> spans;
    spans.reserve(entries.size());
    for (const Listed& entry : entries) {
        if (auto span = extent(archive, entry)) {
            spans.emplace_back(*span, &entry);
        }
    }
    std::sort(spans.begin(), spans.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < spans.size(); ++i) {
        const auto& [span, entry] = spans[i];
        if (i + 1 < spans.size() && spans[i + 1].first.first < span.second) {
            return fail(damaged(fmt::format("entries {} and {} overlap one another in the archive", entry->name,
                                            spans[i + 1].second->name)));
        }
        if (span.first < directory_offset && span.second > directory_offset) {
            return fail(damaged(fmt::format("entry {} overlaps the central directory", entry->name)));
        }
    }
    return {};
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
    QB_TRY(refuse_overlaps(archive, entries, directory_offset));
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

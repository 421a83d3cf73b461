// Stored ZIP archives: local records as entries arrive, central directory and end record at the end.
#include "util/zipfile.h"

#include <fmt/format.h>

#include "platform/file.h"
#include "util/text.h"
#include "util/zipfile_format.h"

namespace quillbrook::util::zipfile {

namespace {

// Every entry: version 2.0, method 0 (stored), time 00:00:00, MS-DOS date 0x0021 (1980-01-01); no
// flags but the UTF-8 one on names beyond ASCII.
constexpr uint16_t version = 20;
constexpr uint16_t utf8_flag = 1u << 11;
// "Made by" 2.0 on MS-DOS, or on NTFS for a name flagged as UTF-8: Info-ZIP's unzip reads the names
// of MS-DOS entries as code page 437 even under the flag. NTFS keeps the MS-DOS attribute layout.
constexpr uint16_t made_by_dos = version;
constexpr uint16_t made_by_ntfs = (11u << 8) | version;
constexpr uint16_t dos_time = 0;
constexpr uint16_t dos_date = 33;

void put16(std::string& out, uint16_t value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>(value >> 8));
}

void put32(std::string& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
}

// The fields that local and central headers share, from "version needed" to "extra length".
void put_common(std::string& out, const Entry& entry) {
    put16(out, version);
    put16(out, entry.flags);
    put16(out, 0);  // compression method: stored
    put16(out, dos_time);
    put16(out, dos_date);
    put32(out, entry.crc32);
    put32(out, entry.size);  // compressed size
    put32(out, entry.size);  // uncompressed size
    put16(out, static_cast<uint16_t>(entry.name.size()));
    put16(out, 0);  // extra field length
}

}  // namespace

Status ZipBuilder::add_text(std::string_view name, std::string_view text) {
    if (name.size() > max_name_bytes) {
        return fail(Error::other(
            fmt::format("cannot add an entry with a name of {} bytes to a zip archive: names are limited to {} bytes",
                        name.size(), max_name_bytes)));
    }
    std::string normalised(name);
    for (char& c : normalised) {
        if (c == '\\') {
            c = '/';
        }
    }
    if (entries.size() >= max_entries) {
        return fail(
            Error::other(fmt::format("cannot add `{}` to a zip archive: it already holds {} entries, the most it can",
                                     normalised, max_entries)));
    }
    // Every local record must end below 4 GiB so that each offset, the central directory's start
    // and its size fit their 32-bit fields (the central directory itself stays far smaller).
    uint64_t end = uint64_t{bytes.size()} + local_header_bytes + normalised.size() + text.size();
    if (text.size() > max_archive_bytes || end > max_archive_bytes) {
        return fail(Error::other(fmt::format(
            "cannot add `{}` to a zip archive: the archive would reach 4 GiB, more than it can record", normalised)));
    }

    const uint16_t flags = util::text::is_ascii(normalised) ? 0 : utf8_flag;
    Entry entry{std::move(normalised), flags, static_cast<uint32_t>(text.size()), crc32_of(text),
                static_cast<uint32_t>(bytes.size())};
    bytes.reserve(end);
    put32(bytes, local_signature);
    put_common(bytes, entry);
    bytes += entry.name;
    bytes += text;
    entries.push_back(std::move(entry));
    return {};
}

std::string ZipBuilder::finish() && {
    const size_t start = bytes.size();
    size_t directory_bytes = 0;
    for (const Entry& entry : entries) {
        directory_bytes += central_header_bytes + entry.name.size();
    }
    bytes.reserve(start + directory_bytes + end_record_bytes);
    for (const Entry& entry : entries) {
        put32(bytes, central_signature);
        put16(bytes, (entry.flags & utf8_flag) != 0 ? made_by_ntfs : made_by_dos);
        put_common(bytes, entry);
        put16(bytes, 0);  // file comment length
        put16(bytes, 0);  // disk number start
        put16(bytes, 0);  // internal attributes
        put32(bytes, 0);  // external attributes
        put32(bytes, entry.offset);
        bytes += entry.name;
    }
    const auto count = static_cast<uint16_t>(entries.size());
    put32(bytes, end_signature);
    put16(bytes, 0);  // this disk
    put16(bytes, 0);  // disk of the central directory
    put16(bytes, count);
    put16(bytes, count);
    put32(bytes, static_cast<uint32_t>(directory_bytes));
    put32(bytes, static_cast<uint32_t>(start));
    put16(bytes, 0);  // comment length
    entries.clear();
    return std::move(bytes);
}

Status ZipBuilder::write_to(const std::filesystem::path& path, const platform::file::Options& options) && {
    std::string archive = std::move(*this).finish();
    return platform::file::write(path, archive, options);
}

}  // namespace quillbrook::util::zipfile

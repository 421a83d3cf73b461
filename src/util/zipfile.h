// An in-memory writer of ZIP archives in their plainest form, for the QTI packages that Canvas
// imports: entries stored without compression, every timestamp the same fixed date (1 January 1980,
// 00:00), no data descriptors, extra fields, comments or ZIP64 records. The bytes depend only on the
// names and texts added and their order, so the same package always gives the same archive.
// And a reader of the archives other programs write (a downloaded grading export): the central
// directory listed, entries stored or deflated extracted and checked against their CRC-32.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "platform/file.h"

namespace quillbrook::util::zipfile {

// The largest values the archive's 16- and 32-bit fields can record.
inline constexpr uint64_t max_name_bytes = 0xFFFF;
inline constexpr uint64_t max_entries = 0xFFFF;
inline constexpr uint64_t max_archive_bytes = 0xFFFFFFFF;

// One entry already added: what its central directory header needs.
struct Entry {
    std::string name;    // normalised: every "\" became "/"
    uint16_t flags = 0;  // general purpose bits: bit 11 marks a name in UTF-8 beyond ASCII
    uint32_t size = 0;   // data length, stored and uncompressed alike
    uint32_t crc32 = 0;
    uint32_t offset = 0;  // position of the entry's local header in the archive
};

struct ZipBuilder {
    std::string bytes;           // the local records of all entries so far, back to back
    std::vector<Entry> entries;  // in the order added

    // Appends one stored entry holding the text's bytes. The name is stored with every backslash
    // turned into "/" and nothing else changed; empty and repeated names are stored as given. A
    // name beyond ASCII carries the UTF-8 flag, without which readers take it as code page 437, and
    // is marked as made on NTFS rather than MS-DOS, whose names unzip converts whatever the flag.
    // Error::Other when the entry would pass the format's limits (a name over 65,535 bytes, more
    // than 65,535 entries, an archive of 4 GiB or more); the builder is then unchanged.
    Status add_text(std::string_view name, std::string_view text);

    // The whole archive: the local records, the central directory in the order added and the end
    // record. Consumes the builder.
    std::string finish() &&;

    // Finishes the archive and writes it whole to `path` through platform::file::write (missing
    // parent directories are created; `options` as there). Errors: ReadWrite.
    Status write_to(const std::filesystem::path& path, const platform::file::Options& options = {}) &&;
};

// One entry listed in an archive's central directory.
struct Listed {
    std::string name;  // as stored, "/" between folders; a name ending in "/" is a folder
    uint16_t method = 0;
    uint32_t crc32 = 0;
    uint64_t compressed_size = 0;
    uint64_t size = 0;
    uint64_t offset = 0;  // of the entry's local header
};

// The entries of the archive held in `archive`, in central-directory order. Error::Other naming
// what is wrong: no end record (not a zip archive), a ZIP64 or multi-disk archive, encrypted
// entries, or records that run past the bytes.
Result<std::vector<Listed>> list(std::string_view archive);

// The bytes of one listed entry, stored or deflated, checked against its size and CRC-32, without
// a copy where there is none to make: a stored entry's view points into `archive`; a deflated entry
// is inflated into `inflated`, which the view then points into. Error::Other for another method,
// an entry larger than `limit` bytes, or damaged data.
Result<std::string_view> view(std::string_view archive, const Listed& entry, uint64_t limit, std::string& inflated);

}  // namespace quillbrook::util::zipfile

// An in-memory writer of ZIP archives in their plainest form, for the QTI packages that Canvas
// imports: entries stored without compression, every timestamp the same fixed date (1 January 1980,
// 00:00), no data descriptors, extra fields, comments or ZIP64 records. The bytes depend only on the
// names and texts added and their order, so the same package always gives the same archive.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"

namespace quillbrook::util::zipfile {

// The largest values the archive's 16- and 32-bit fields can record.
inline constexpr uint64_t max_name_bytes = 0xFFFF;
inline constexpr uint64_t max_entries = 0xFFFF;
inline constexpr uint64_t max_archive_bytes = 0xFFFFFFFF;

// One entry already added: what its central directory header needs.
struct Entry {
    std::string name;   // normalised: every "\" became "/"
    uint32_t size = 0;  // data length, stored and uncompressed alike
    uint32_t crc32 = 0;
    uint32_t offset = 0;  // position of the entry's local header in the archive
};

struct ZipBuilder {
    std::string bytes;           // the local records of all entries so far, back to back
    std::vector<Entry> entries;  // in the order added

    // Appends one stored entry holding the text's bytes. The name is stored with every backslash
    // turned into "/" and nothing else changed; empty and repeated names are stored as given.
    // Error::Other when the entry would pass the format's limits (a name over 65,535 bytes, more
    // than 65,535 entries, an archive of 4 GiB or more); the builder is then unchanged.
    Status add_text(std::string_view name, std::string_view text);

    // The whole archive: the local records, the central directory in the order added and the end
    // record. Consumes the builder.
    std::string finish() &&;

    // Finishes the archive and writes it whole to `path` through platform::file::write (missing
    // parent directories are created). Errors: ReadWrite.
    Status write_to(const std::filesystem::path& path) &&;
};

}  // namespace quillbrook::util::zipfile

// The response store: one file per administration in the course's `data` directory, Parquet by
// default or CSV on request, named by `sanitize` of the administration id. Readers of the whole
// store skip (with a warning) files they cannot read, and read a CSV file that stands beside a
// Parquet file of the same stem only once, from the Parquet file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "data/responses.h"
#include "error.h"

namespace quillbrook::data::store {

// A file-name stem: ASCII letters lower-cased, digits, "-" and "." kept, each run of other
// characters one "_", no "_" at either end; "responses" when nothing is left.
std::string sanitize(std::string_view text);

// One line of the store listing.
struct StoredSummary {
    std::string administration;  // smallest administration id in the file, else the file's stem
    std::filesystem::path path;
    uint64_t rows = 0;
    uint64_t students = 0;
    uint64_t items = 0;
};

struct Summaries {
    std::vector<StoredSummary> files;   // readable store files, in file order
    std::vector<std::string> warnings;  // "skipping {path}: {reason}" per unreadable file
};

struct Store {
    std::filesystem::path root;
    bool csv = false;  // write CSV files instead of Parquet

    // Creates the directory with its missing ancestors. Failure: Error::ReadWrite.
    static Result<Store> open(const std::filesystem::path& directory);

    // root / "{sanitize(id)}.csv" or ".parquet".
    std::filesystem::path path_for(std::string_view administration_id) const;

    // Entries of root whose extension is exactly "csv" or "parquet", sorted by name bytes; empty
    // when root is missing. Failure: Error::ReadWrite when root cannot be listed.
    Result<std::vector<std::filesystem::path>> files() const;

    // Writes each administration of the set to its file, in ascending order of id, and returns the
    // paths. A file that exists is read first: when it holds another administration (two ids with
    // one stem) the write is refused; otherwise its rows of the forms not in the set are kept, so
    // ingesting one form of an administration leaves its other forms in place.
    Result<std::vector<std::filesystem::path>> write(const responses::ResponseSet& set) const;

    // The responses of one administration, from its file (own extension first, then parquet,
    // then csv). Failure: Error::Other "no stored responses for `{}` in {}", or the file's error.
    Result<responses::ResponseSet> read(std::string_view administration_id) const;

    // Every readable file's responses, files in order; unreadable files become warnings.
    Result<responses::ResponseSet> read_all() const;

    // read_all restricted to one assessment id (exact match).
    Result<responses::ResponseSet> read_assessment(std::string_view assessment_id) const;
};

// One store file by its extension ("csv" or "parquet", exactly). Failure: Error::Other "{} is not
// a response file; expected a .parquet or .csv", or the file's own error.
Result<responses::ResponseSet> read_path(const std::filesystem::path& path);

// A summary of every readable store file. Failure: the listing's error.
Result<Summaries> summarize(const Store& store);

}  // namespace quillbrook::data::store

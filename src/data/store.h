// The response store: one file per administration in the course's `data` directory, Parquet by
// default or CSV on request, named by `sanitize` of the administration id. It holds one response
// per student, question and administration: a write merges the new responses into the stored ones
// under an exclusive lock on the directory, so writers never lose each other's rows, while readers
// take no lock and see whole files. Readers skip (with a warning) files they cannot read; where a
// CSV file stands beside a Parquet file of the same stem they read the Parquet file only and say so.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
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

// What a write did for one administration.
struct Written {
    std::filesystem::path path;  // the file written
    // One text per sitting group (form label and date) of earlier ingests that lost responses to
    // this write because the same student answered the same question in it: "replaced {n} stored
    // response(s) of {k} student(s) from an earlier ingest ({form, or no form}, {date, or no date})".
    std::vector<std::string> replaced;
    // One text per sitting group of the set with stored students that the set does not hold, whose
    // responses stay: "kept {n} stored student(s) of this sitting ({form, or no form}, {date, or no
    // date}) that this export does not hold{, and no student of this export matched a stored one
    // when none did}; to replace the sitting with this export alone, remove {path} and ingest again".
    std::vector<std::string> kept;
    // The file of the other form (CSV or Parquet) of the administration, which the write took over
    // and removed: it held `removed_rows` responses, `removed_moved` of which are now in `path` (the
    // others were replaced by newer responses of the same student and question).
    std::optional<std::filesystem::path> removed;
    size_t removed_rows = 0;
    size_t removed_moved = 0;
    // Stored students written earlier with their ids and e-mail addresses whose kept responses a
    // write of keyed pseudonyms (Store::pseudonym set) stored under their pseudonyms.
    size_t pseudonymised = 0;
    // Whether any student of the set is one of the administration's stored students.
    bool matched = false;
};

struct Store {
    std::filesystem::path root;
    bool csv = false;  // write CSV files instead of Parquet
    // How long a writer waits while another one holds the store before it gives up.
    std::chrono::milliseconds lock_wait = std::chrono::seconds(30);
    // Set when the set written holds keyed pseudonyms: the pseudonym of a student key. Stored rows
    // that still hold ids or e-mail addresses then take the pseudonym of their key and lose those
    // identifiers, so that a pseudonymised ingest after a raw one neither doubles its students nor
    // leaves identifiers in the file.
    std::function<std::string(std::string_view)> pseudonym;
    // Set when the set written holds keyed pseudonyms: the fingerprint of their salt
    // (data/store_salt.h). A write whose fingerprint (none: raw ids) is not the one kept for an
    // administration is refused; an administration without one takes this one.
    std::optional<std::string> salt_fingerprint;

    // Creates the directory with its missing ancestors. Failure: Error::ReadWrite.
    static Result<Store> open(const std::filesystem::path& directory);

    // root / "{sanitize(id)}.csv" or ".parquet".
    std::filesystem::path path_for(std::string_view administration_id) const;

    // Entries of root whose extension is exactly "csv" or "parquet", sorted by name bytes; empty
    // when root is missing. Failure: Error::ReadWrite when root cannot be listed.
    Result<std::vector<std::filesystem::path>> files() const;

    // Writes each administration of the set to its file, in ascending order of id, holding the
    // store's lock throughout (waiting at most `lock_wait` for another writer; then Error::Other
    // "the response store {} is busy: ..."). The stored rows of an administration are those of its
    // files in both forms; a file that cannot be read, or holds another administration (two ids
    // with one stem), refuses the write. Every stored row is kept except those of a student and
    // question the set answers anew, whatever their form or sitting (a stored student is the set's
    // of the same key, or of the same SID or e-mail address when the store was keyed otherwise).
    // The kept rows, then the set's, become the file in this store's form; the file of the other
    // form is removed after it. The store lies in the course (root's parent): before anything is
    // created, written or removed, a link that leads a store file or its twin out of the course is
    // refused (platform::file::check_inside).
    Result<std::vector<Written>> write(const responses::Table& set) const;
};

// The warning of readers that meet a CSV and a Parquet file of one administration: "{csv} and
// {parquet} both hold responses of `{administration}`; reading {parquet} only".
std::string twin_note(const std::filesystem::path& csv, const std::filesystem::path& parquet,
                      std::string_view administration);

// The reads, each into the compact table (data/responses.h), holding the row fields `fields`
// names (every one by default); the columns of the others are neither decoded nor kept.

// Decides, as a file is read into a table, whether a row stays: called once per row, in file
// order, with the row as the table holds it, its sitting, student and question in place (its other
// fields may come after); the row is dropped when it returns false. The table's lists may keep
// sittings, students and questions that only dropped rows used.
using RowFilter = std::function<bool(const responses::Row&)>;

// One store file by its extension ("csv" or "parquet", exactly), keeping the rows `keep` accepts
// (every row when it is empty): memory holds those rows only. Failure: Error::Other "{} is not a
// response file; expected a .parquet or .csv", or the file's own error.
Result<responses::Table> read_path_table(const std::filesystem::path& path, const RowFilter& keep = {});

// Keeps, of the rows from `first` on, those `kept` marks (one mark per row), in order: a reader's
// filter dropping the rows of a piece it has just added.
void retain_rows(responses::Table& table, size_t first, std::span<const uint8_t> kept);

// The rows of one administration, from its Parquet file, else its CSV file. When both exist the
// Parquet file is read and the table carries the warning twin_note names. Failure: Error::Other
// "no stored responses for `{}` in {}", or the file's error.
Result<responses::Table> read_table(const Store& store, std::string_view administration_id,
                                    responses::Fields fields = {});

// Every readable file's rows, files in order; unreadable files become warnings ("skipping {path}:
// {reason}"), and a CSV file with a Parquet twin is not read but named in a twin_note.
Result<responses::Table> read_all_table(const Store& store, responses::Fields fields = {});

// read_all_table restricted to one assessment id (exact match); twin notes only of twins whose
// Parquet file holds that assessment (or could not be read).
Result<responses::Table> read_assessment_table(const Store& store, std::string_view assessment_id,
                                               responses::Fields fields = {});

// A summary of every readable store file. Failure: the listing's error.
Result<Summaries> summarize(const Store& store);

}  // namespace quillbrook::data::store

// Writing the response store: one read-modify-write per administration under the store's lock.
// The stored responses are merged with the new ones so that an ingest never deletes another form or
// sitting, and never leaves two responses of one student to one question.
#include <malloc.h>

#include <algorithm>
#include <map>
#include <set>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "data/store.h"
#include "data/store_csv.h"
#include "data/store_parquet.h"
#include "data/store_table.h"
#include "platform/dir_lock.h"
#include "platform/file.h"

namespace quillbrook::data::store {

using responses::ResponseSet;
using responses::Sitting;
using responses::Table;
using responses::TableBuilder;

namespace {

namespace fs = std::filesystem;

std::string shown(const fs::path& path) {
    return error::display_path(path);
}

// A sitting group: the form label and the date of an ingest, as stored texts (empty when absent).
using Group = std::pair<std::string, std::string>;

Group group_of(const Sitting& s) {
    return {s.form.value_or(""), s.date ? s.date->to_string() : ""};
}

// One response per student and question: the key a newer ingest replaces, a student by their
// index among one table's students.
uint64_t answer_key(uint32_t student, uint32_t number) {
    return (uint64_t{student} << 32) | number;
}

// The stored rows of one administration, from its file in either form. Both may exist (a write of
// the other form that ended before removing its twin, or a copy made by hand): then the newer file
// comes first, and a row of the older one whose student and question the newer one has is a copy
// left behind and dropped. A file that cannot be read, or that holds another administration, is
// not replaced.
Result<Table> stored_rows(const std::vector<fs::path>& paths, std::string_view id) {
    struct Stored {
        fs::file_time_type modified;
        Table rows;
    };
    std::vector<Stored> files;
    for (const fs::path& path : paths) {
        std::error_code missing;
        (void)fs::status(path, missing);  // a dangling link holds nothing yet
        if (missing) {
            continue;
        }
        auto existing = read_path_table(path);
        if (!existing) {
            return fail(Error::other(
                fmt::format("{} cannot be read, so it is not replaced: {}", shown(path), existing.error().message())));
        }
        Table rows = std::move(*existing);
        for (size_t i = 0; i < rows.size(); ++i) {
            const std::string& held = rows.row(i).administration_id();
            if (held != id) {
                return fail(Error::other(
                    fmt::format("{} holds the responses of `{}`; `{}` has the same file name, so it is not written",
                                shown(path), held, id)));
            }
        }
        std::error_code ec;
        files.push_back(Stored{fs::last_write_time(path, ec), std::move(rows)});
    }
    if (files.size() == 1) {
        return std::move(files.front().rows);
    }
    std::ranges::stable_sort(files, std::greater{}, &Stored::modified);
    TableBuilder merged;
    std::unordered_set<uint64_t> earlier;
    for (const Stored& file : files) {
        std::vector<uint32_t> student_of;  // the file's students among the merged ones
        for (const std::string& key : file.rows.students) {
            student_of.push_back(merged.student(key));
        }
        std::vector<uint32_t> kept;
        std::unordered_set<uint64_t> here;
        for (uint32_t i = 0; i < file.rows.size(); ++i) {
            const uint64_t answer = answer_key(student_of[file.rows.rows.student[i]], file.rows.row(i).item_number());
            if (earlier.contains(answer)) {
                continue;
            }
            here.insert(answer);
            kept.push_back(i);
        }
        earlier.merge(here);
        merged.absorb(file.rows, kept);
    }
    Table out = merged.finish();
    out.warnings.clear();
    return out;
}

// The rows of one administration in a table: every row when the table holds only that one
// administration (an ingest's usual table), which needs no list of a million indices, else the
// rows picked.
struct RowList {
    std::vector<uint32_t> picked;
    uint32_t all = 0;

    size_t size() const { return all != 0 ? all : picked.size(); }
    uint32_t operator[](size_t k) const { return all != 0 ? static_cast<uint32_t>(k) : picked[k]; }
};

// The store lies in the course directory: a link at a store file may not lead out of it.
fs::path course_of(const fs::path& root) {
    const fs::path parent = root.parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

}  // namespace

Result<std::vector<Written>> Store::write(const ResponseSet& set) const {
    return write(responses::to_table(set));
}

Result<std::vector<Written>> Store::write(const Table& set) const {
    // The rows of each administration, in the set's order.
    std::map<std::string_view, RowList> by_administration;
    std::vector<RowList*> rows_of_sitting;
    for (const Sitting& sitting : set.sittings) {
        rows_of_sitting.push_back(&by_administration[sitting.administration_id]);
    }
    if (by_administration.size() == 1) {
        by_administration.begin()->second.all = static_cast<uint32_t>(set.size());
    } else {
        for (uint32_t i = 0; i < set.size(); ++i) {
            rows_of_sitting[set.rows.sitting[i]]->picked.push_back(i);
        }
    }
    std::erase_if(by_administration, [](const auto& entry) { return entry.second.size() == 0; });
    if (by_administration.empty()) {
        return std::vector<Written>{};
    }
    QB_TRY(platform::file::ensure_directory(root));
    // Held until every file is written and every twin removed, so that of two ingests started
    // together the second reads what the first wrote.
    QB_TRY_ASSIGN(lock, platform::dir_lock::exclusive(root, lock_wait));
    if (!lock) {
        return fail(Error::other(fmt::format(
            "the response store {} is busy: another quillbrook process is writing to it; try again", shown(root))));
    }
    const platform::file::Options options{.within = course_of(root), .batch = nullptr};
    // The set's students by key, for matching stored rows to new ones.
    std::unordered_map<std::string_view, uint32_t> student_in_set;
    for (uint32_t s = 0; s < set.students.size(); ++s) {
        student_in_set.emplace(set.students[s], s);
    }

    // What the reading before freed goes back to the system before the files are made: the
    // allocator keeps freed blocks of a large read for reuse, and a write of a large class would
    // otherwise peak with them still held.
    ::malloc_trim(0);

    std::vector<Written> written;
    for (const auto& [id, incoming] : by_administration) {
        Written out;
        out.path = path_for(id);
        fs::path twin = out.path;
        twin.replace_extension(csv ? ".parquet" : ".csv");
        QB_TRY_ASSIGN(stored, stored_rows({out.path, twin}, id));

        std::vector<uint32_t> kept;
        if (!stored.empty()) {
            std::set<Group> groups;
            std::unordered_set<uint64_t> answered;
            std::vector<char> seen_sitting(set.sittings.size(), 0);
            for (size_t k = 0; k < incoming.size(); ++k) {
                const uint32_t i = incoming[k];
                const uint32_t sitting = set.rows.sitting[i];
                if (seen_sitting[sitting] == 0) {
                    seen_sitting[sitting] = 1;
                    groups.insert(group_of(set.sittings[sitting]));
                }
                answered.insert(answer_key(set.rows.student[i], set.row(i).item_number()));
            }
            std::vector<Group> group_of_sitting;
            std::vector<char> replaced_sitting;
            for (const Sitting& sitting : stored.sittings) {
                group_of_sitting.push_back(group_of(sitting));
                replaced_sitting.push_back(groups.contains(group_of_sitting.back()) ? 1 : 0);
            }
            std::vector<std::optional<uint32_t>> set_student;
            for (const std::string& key : stored.students) {
                const auto found = student_in_set.find(key);
                set_student.push_back(found == student_in_set.end() ? std::nullopt
                                                                    : std::optional<uint32_t>(found->second));
            }
            struct Lost {
                size_t rows = 0;
                std::set<std::string_view> students;
            };
            std::map<Group, Lost> lost;  // rows of other sitting groups that a new response replaces
            for (uint32_t i = 0; i < stored.size(); ++i) {
                const uint32_t sitting = stored.rows.sitting[i];
                if (replaced_sitting[sitting] != 0) {
                    continue;  // the same form and sitting, ingested again
                }
                const std::optional<uint32_t> student = set_student[stored.rows.student[i]];
                if (student && answered.contains(answer_key(*student, stored.row(i).item_number()))) {
                    Lost& of = lost[group_of_sitting[sitting]];
                    ++of.rows;
                    of.students.insert(stored.row(i).student_key());
                    continue;
                }
                kept.push_back(i);
            }
            for (const auto& [group, of] : lost) {
                out.replaced.push_back(
                    fmt::format("replaced {} stored response(s) of {} student(s) from an earlier ingest ({}, {})",
                                of.rows, of.students.size(), group.first.empty() ? "no form" : group.first,
                                group.second.empty() ? "no date" : group.second));
            }
        }

        // Each row goes straight into the file's form; the texts the conversions build are built
        // once per shared value of each table.
        store_columns::TableWriting from_stored;
        store_columns::TableWriting from_set;
        const auto each = [&](auto&& add) {
            for (uint32_t i : kept) {
                add(from_stored.of(stored, i));
            }
            for (size_t k = 0; k < incoming.size(); ++k) {
                add(from_set.of(set, incoming[k]));
            }
        };
        if (csv) {
            // Streamed into the temporary file a piece at a time: the text of a large store is
            // several times the size of the table it comes from.
            constexpr size_t kPiece = size_t{1} << 20;
            QB_TRY_ASSIGN(file, platform::file::open_output(out.path, options));
            std::string text;
            text.reserve(kPiece + 4096);
            store_csv::append_header(text);
            Status status;
            each([&](const store_columns::TableValues& row) {
                store_csv::append_record(text, row);
                if (text.size() >= kPiece && status) {
                    status = platform::file::append(file, text);
                    text.clear();
                }
            });
            QB_TRY(status);
            QB_TRY(platform::file::append(file, text));
            QB_TRY(platform::file::finish(file));
        } else {
            // One column at a time, each made from the tables when its chunk is written: a batch
            // of every column would hold several times the tables' size.
            const auto row_at = [&](size_t k) {
                return k < kept.size() ? from_stored.of(stored, kept[k]) : from_set.of(set, incoming[k - kept.size()]);
            };
            QB_TRY(store_parquet::write_columns(
                out.path, kept.size() + incoming.size(),
                [&](size_t column, size_t begin, size_t end) {
                    return store_parquet::column_values(column, begin, end, row_at);
                },
                options));
        }
        // Only once the new file holds its rows: a crash before this leaves two files whose new
        // one holds everything, which readers report.
        if (platform::file::entry_exists(twin)) {
            QB_TRY(platform::file::remove(twin));
            out.removed = twin;
        }
        written.push_back(std::move(out));
    }
    return written;
}

}  // namespace quillbrook::data::store

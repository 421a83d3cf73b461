// Writing the response store: one read-modify-write per administration under the store's lock.
// The stored responses are merged with the new ones: a new response replaces the stored one of its
// student and question, and every other stored response stays, so that an export of part of a
// class (one section, a late batch) never deletes the rest, and no student answers one question
// twice.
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
#include "platform/dir_lock.h"
#include "platform/file.h"
#include "util/text.h"

namespace quillbrook::data::store {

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

// The stored rows of one administration, and which of them came from which file.
struct StoredRows {
    Table table;
    struct From {
        fs::path path;
        size_t rows = 0;            // the rows the file held
        size_t begin = 0, end = 0;  // where those kept stand in `table`
    };
    std::vector<From> files;
};

// The stored rows of one administration, from its file in either form. Both may exist (a write of
// the other form that ended before removing its twin, or a copy made by hand): then the newer file
// comes first, and a row of the older one whose student and question the newer one has is a copy
// left behind and dropped. A file that cannot be read, or that holds another administration, is
// not replaced.
Result<StoredRows> stored_rows(const std::vector<fs::path>& paths, std::string_view id) {
    struct Stored {
        fs::file_time_type modified;
        Table rows;
        fs::path path;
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
        files.push_back(Stored{fs::last_write_time(path, ec), std::move(rows), path});
    }
    StoredRows out;
    if (files.empty()) {
        return out;
    }
    if (files.size() == 1) {
        const size_t rows = files.front().rows.size();
        out.files.push_back({files.front().path, rows, 0, rows});
        out.table = std::move(files.front().rows);
        return out;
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
        const size_t begin = merged.table.size();
        merged.absorb(file.rows, kept);
        out.files.push_back({file.path, file.rows.size(), begin, merged.table.size()});
    }
    out.table = merged.finish();
    out.table.warnings.clear();
    return out;
}

// An e-mail address as one person's: trimmed and lower-cased, as pseudonyms take it.
std::string folded_email(std::string_view email) {
    return util::text::to_lower(util::text::trim(email));
}

// The student of the set that each stored student is, if any: the one of the same key; else, for
// a store written before keys were settled on this way, the one whose SID or e-mail address
// (letter case aside) the stored key or the stored rows give.
std::vector<std::optional<uint32_t>> same_students(const Table& stored, const Table& set) {
    std::unordered_map<std::string_view, uint32_t> by_key;
    for (uint32_t s = 0; s < set.students.size(); ++s) {
        by_key.emplace(set.students[s], s);
    }
    std::vector<std::optional<uint32_t>> out(stored.students.size());
    std::vector<uint32_t> unmatched;
    for (uint32_t s = 0; s < stored.students.size(); ++s) {
        if (const auto found = by_key.find(stored.students[s]); found != by_key.end()) {
            out[s] = found->second;
        } else {
            unmatched.push_back(s);
        }
    }
    // Raw identifiers of the set's students; a pseudonymised set has none.
    std::unordered_map<std::string, uint32_t> by_sid;
    std::unordered_map<std::string, uint32_t> by_email;
    std::vector<char> seen(set.identities.size(), 0);
    for (size_t i = 0; i < set.size() && !unmatched.empty(); ++i) {
        const uint32_t identity = set.rows.identity[i];
        if (seen[identity] != 0) {
            continue;
        }
        seen[identity] = 1;
        const responses::Identity& who = set.identities[identity];
        if (who.sid) {
            by_sid.emplace(*who.sid, set.rows.student[i]);
        }
        if (who.email) {
            by_email.emplace(folded_email(*who.email), set.rows.student[i]);
        }
    }
    if (by_sid.empty() && by_email.empty()) {
        return out;
    }
    for (uint32_t s : unmatched) {
        if (const auto found = by_email.find(folded_email(stored.students[s])); found != by_email.end()) {
            out[s] = found->second;
        }
    }
    // The set's student of each stored identity, looked up once per identity.
    std::vector<std::optional<std::optional<uint32_t>>> of_identity(stored.identities.size());
    for (size_t i = 0; i < stored.size(); ++i) {
        std::optional<uint32_t>& student = out[stored.rows.student[i]];
        if (student) {
            continue;
        }
        std::optional<std::optional<uint32_t>>& found = of_identity[stored.rows.identity[i]];
        if (!found) {
            const responses::Identity& who = stored.identities[stored.rows.identity[i]];
            const auto sid = who.sid ? by_sid.find(*who.sid) : by_sid.end();
            const auto mail = who.email ? by_email.find(folded_email(*who.email)) : by_email.end();
            found = sid != by_sid.end()      ? std::optional<uint32_t>(sid->second)
                    : mail != by_email.end() ? std::optional<uint32_t>(mail->second)
                                             : std::nullopt;
        }
        student = *found;
    }
    return out;
}

// Gives every stored student whose rows hold an id or e-mail address the pseudonym of their key,
// and drops those identifiers from the rows (the section stays). Returns which students those were.
std::vector<char> pseudonymise(Table& stored, const std::function<std::string(std::string_view)>& pseudonym) {
    std::vector<char> raw(stored.students.size(), 0);
    for (size_t i = 0; i < stored.size(); ++i) {
        const responses::Identity& who = stored.identities[stored.rows.identity[i]];
        if (who.sid || who.email) {
            raw[stored.rows.student[i]] = 1;
        }
    }
    for (size_t s = 0; s < stored.students.size(); ++s) {
        if (raw[s] != 0) {
            stored.students[s] = pseudonym(stored.students[s]);
        }
    }
    for (responses::Identity& who : stored.identities) {
        who.sid.reset();
        who.name.reset();
        who.email.reset();
    }
    return raw;
}

std::string group_text(const Group& group) {
    return fmt::format("{}, {}", group.first.empty() ? "no form" : group.first,
                       group.second.empty() ? "no date" : group.second);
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
        QB_TRY_ASSIGN(read, stored_rows({out.path, twin}, id));
        Table& stored = read.table;

        std::vector<char> raw;  // per stored student: stored with identifiers, now pseudonymised
        if (pseudonym) {
            raw = pseudonymise(stored, pseudonym);
        }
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
            for (const Sitting& sitting : stored.sittings) {
                group_of_sitting.push_back(group_of(sitting));
            }
            const std::vector<std::optional<uint32_t>> set_student = same_students(stored, set);
            struct Lost {
                size_t rows = 0;
                std::set<std::string_view> students;
            };
            std::map<Group, Lost> lost;  // rows of other sitting groups that a new response replaces
            // Per stored sitting of the set's groups: the stored students the set lacks.
            std::vector<char> own(stored.sittings.size(), 0);
            for (size_t k = 0; k < stored.sittings.size(); ++k) {
                own[k] = groups.contains(group_of_sitting[k]) ? 1 : 0;
            }
            std::vector<std::vector<char>> absent_in(stored.sittings.size());
            std::unordered_set<uint64_t> kept_answers;  // of stored students that are the set's
            // Stored students whose keys became one (two spellings of one address given one
            // pseudonym) answer through the first of them, and a question once.
            std::vector<uint32_t> first_of(stored.students.size());
            bool merged = false;
            {
                std::unordered_map<std::string_view, uint32_t> by_key;
                for (uint32_t s = 0; s < stored.students.size(); ++s) {
                    first_of[s] = by_key.try_emplace(stored.students[s], s).first->second;
                    merged = merged || first_of[s] != s;
                }
            }
            std::unordered_set<uint64_t> kept_others;  // of stored students that are not the set's, when merged
            for (uint32_t i = 0; i < stored.size(); ++i) {
                const uint32_t sitting = stored.rows.sitting[i];
                const std::optional<uint32_t> student = set_student[stored.rows.student[i]];
                if (!student) {
                    if (own[sitting] != 0) {
                        std::vector<char>& marks = absent_in[sitting];
                        marks.resize(stored.students.size());
                        marks[stored.rows.student[i]] = 1;
                    }
                    if (!merged ||
                        kept_others.insert(answer_key(first_of[stored.rows.student[i]], stored.row(i).item_number()))
                            .second) {
                        kept.push_back(i);
                    }
                    continue;
                }
                const uint64_t answer = answer_key(*student, stored.row(i).item_number());
                if (answered.contains(answer)) {
                    if (own[sitting] == 0) {
                        Lost& of = lost[group_of_sitting[sitting]];
                        ++of.rows;
                        of.students.insert(stored.row(i).student_key());
                    }
                    continue;
                }
                // Two stored spellings of one student's key that now are one: the first row stays.
                if (kept_answers.insert(answer).second) {
                    kept.push_back(i);
                }
            }
            if (!raw.empty()) {
                std::set<std::string_view> renamed;
                for (uint32_t i : kept) {
                    if (raw[stored.rows.student[i]] != 0) {
                        renamed.insert(stored.row(i).student_key());
                    }
                }
                out.pseudonymised = renamed.size();
            }
            for (const auto& [group, of] : lost) {
                out.replaced.push_back(
                    fmt::format("replaced {} stored response(s) of {} student(s) from an earlier ingest ({})", of.rows,
                                of.students.size(), group_text(group)));
            }
            std::map<Group, std::set<std::string_view>> absent;
            for (size_t k = 0; k < absent_in.size(); ++k) {
                for (size_t student = 0; student < absent_in[k].size(); ++student) {
                    if (absent_in[k][student] != 0) {
                        absent[group_of_sitting[k]].insert(stored.students[student]);
                    }
                }
            }
            for (const auto& [group, students] : absent) {
                out.kept.push_back(
                    fmt::format("kept {} stored student(s) of this sitting ({}) that this export does not hold; to "
                                "replace the sitting with this export alone, remove {} and ingest again",
                                students.size(), group_text(group), shown(out.path)));
            }
            // The kept rows of a student the set holds under another spelling of the key take the
            // set's, so that the student is one.
            for (uint32_t s = 0; s < stored.students.size(); ++s) {
                if (set_student[s]) {
                    stored.students[s] = set.students[*set_student[s]];
                }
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
            for (const StoredRows::From& from : read.files) {
                if (from.path == twin) {
                    out.removed_rows = from.rows;
                    out.removed_moved = static_cast<size_t>(std::ranges::lower_bound(kept, from.end) -
                                                            std::ranges::lower_bound(kept, from.begin));
                }
            }
        }
        written.push_back(std::move(out));
    }
    return written;
}

}  // namespace quillbrook::data::store

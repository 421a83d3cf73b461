// Writing the response store: one read-modify-write per administration under the store's lock.
// The stored responses are merged with the new ones: a new response replaces the stored one of its
// student and question, and every other stored response stays, so that an export of part of a
// class (one section, a late batch) never deletes the rest, and no student answers one question
// twice.
#include <malloc.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <set>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "data/store.h"
#include "data/store_csv.h"
#include "data/store_parquet.h"
#include "data/store_salt.h"
#include "platform/csv/csv.h"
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
    bool filtered = false;  // `table` holds only the rows the filter kept
};

// The stored rows of one administration, from its file in either form. Both may exist (a write of
// the other form that ended before removing its twin, or a copy made by hand): then the newer file
// comes first, and a row of the older one whose student and question the newer one has is a copy
// left behind and dropped. A file that cannot be read, or that holds another administration, is
// not replaced.
Result<StoredRows> stored_rows(const std::vector<fs::path>& paths, std::string_view id,
                               const RowFilter* keep = nullptr) {
    struct Stored {
        fs::file_time_type modified;
        Table rows;
        fs::path path;
        size_t read = 0;  // the rows the file held
    };
    std::vector<fs::path> existing;
    for (const fs::path& path : paths) {
        std::error_code missing;
        (void)fs::status(path, missing);  // a dangling link holds nothing yet
        if (!missing) {
            existing.push_back(path);
        }
    }
    // The rows of one file may be filtered as they are read; those of two are merged first.
    const RowFilter* filter = existing.size() == 1 ? keep : nullptr;
    std::vector<Stored> files;
    for (const fs::path& path : existing) {
        size_t read = 0;
        std::optional<std::string> other;  // the first administration of another id
        const RowFilter checked = [&](const responses::Row& row) {
            ++read;
            if (row.administration_id() != id) {
                if (!other) {
                    other = row.administration_id();
                }
                return false;
            }
            return filter == nullptr || (*filter)(row);
        };
        auto rows = read_path_table(path, checked);
        if (!rows) {
            return fail(Error::other(
                fmt::format("{} cannot be read, so it is not replaced: {}", shown(path), rows.error().message())));
        }
        if (other) {
            return fail(Error::other(
                fmt::format("{} holds the responses of `{}`; `{}` has the same file name, so it is not written",
                            shown(path), *other, id)));
        }
        std::error_code ec;
        files.push_back(Stored{fs::last_write_time(path, ec), std::move(*rows), path, read});
    }
    StoredRows out;
    if (files.empty()) {
        return out;
    }
    if (files.size() == 1) {
        out.files.push_back({files.front().path, files.front().read, 0, files.front().rows.size()});
        out.table = std::move(files.front().rows);
        out.filtered = filter != nullptr;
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
        out.files.push_back({file.path, file.read, begin, merged.table.size()});
    }
    out.table = merged.finish();
    out.table.warnings.clear();
    return out;
}

// An e-mail address as one person's: trimmed and lower-cased, as pseudonyms take it.
std::string folded_email(std::string_view email) {
    return util::text::to_lower(util::text::trim(email));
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

// The set's students by what a stored student may be found by: the same key; else, for a store
// written before keys were settled on this way, the SID or e-mail address (letter case aside) that
// the stored key or the stored rows give.
struct SetStudents {
    const Table& set;
    std::unordered_map<std::string_view, uint32_t> by_key;
    // Raw identifiers of the set's students, gathered when a stored key is not the set's; a
    // pseudonymised set has none.
    std::unordered_map<std::string, uint32_t> by_sid;
    std::unordered_map<std::string, uint32_t> by_email;
    bool identifiers = false;

    explicit SetStudents(const Table& of) : set(of) {
        for (uint32_t s = 0; s < set.students.size(); ++s) {
            by_key.emplace(set.students[s], s);
        }
    }

    void gather_identifiers() {
        if (identifiers) {
            return;
        }
        identifiers = true;
        std::vector<char> seen(set.identities.size(), 0);
        for (size_t i = 0; i < set.size(); ++i) {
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
    }

    // What a stored key alone tells: a student of the set, none of them, or (kUntold) nothing, when
    // only the stored rows' identifiers can tell.
    static constexpr uint32_t kNoneOfThem = UINT32_MAX;
    static constexpr uint32_t kUntold = UINT32_MAX - 1;

    // The set's student of a stored key: by key, else by the key as an e-mail address; none for
    // certain when the set has no raw identifiers.
    uint32_t by_stored_key(std::string_view key) {
        if (const auto found = by_key.find(key); found != by_key.end()) {
            return found->second;
        }
        gather_identifiers();
        if (by_sid.empty() && by_email.empty()) {
            return kNoneOfThem;
        }
        if (const auto found = by_email.find(folded_email(key)); found != by_email.end()) {
            return found->second;
        }
        return kUntold;
    }

    static std::optional<uint32_t> student_of(uint32_t told) {
        return told == kNoneOfThem ? std::nullopt : std::optional<uint32_t>(told);
    }

    // The set's student of a stored identity: by SID, else by e-mail address.
    std::optional<uint32_t> by_identity(const responses::Identity& who) const {
        const auto sid = who.sid ? by_sid.find(*who.sid) : by_sid.end();
        const auto mail = who.email ? by_email.find(folded_email(*who.email)) : by_email.end();
        return sid != by_sid.end()      ? std::optional<uint32_t>(sid->second)
               : mail != by_email.end() ? std::optional<uint32_t>(mail->second)
                                        : std::nullopt;
    }
};

// The student of the set that each stored student is, if any (see SetStudents); a student the key
// does not decide is the one the first of their rows whose identifiers name one gives.
std::vector<std::optional<uint32_t>> same_students(const Table& stored, SetStudents& students) {
    std::vector<std::optional<uint32_t>> out(stored.students.size());
    std::vector<char> undecided(stored.students.size(), 0);
    bool any = false;
    for (uint32_t s = 0; s < stored.students.size(); ++s) {
        const uint32_t told = students.by_stored_key(stored.students[s]);
        if (told != SetStudents::kUntold) {
            out[s] = SetStudents::student_of(told);
        } else {
            undecided[s] = 1;
            any = true;
        }
    }
    if (!any) {
        return out;
    }
    // The set's student of each stored identity, looked up once per identity.
    std::vector<std::optional<std::optional<uint32_t>>> of_identity(stored.identities.size());
    for (size_t i = 0; i < stored.size(); ++i) {
        const uint32_t s = stored.rows.student[i];
        if (undecided[s] == 0 || out[s]) {
            continue;
        }
        std::optional<std::optional<uint32_t>>& found = of_identity[stored.rows.identity[i]];
        if (!found) {
            found = students.by_identity(stored.identities[stored.rows.identity[i]]);
        }
        out[s] = *found;
    }
    return out;
}

// The students and question numbers the set's rows answer: a bit per student and number where
// that takes at most eight bytes a row (a class: students by questions), else the pairs sorted.
struct Answered {
    std::vector<uint32_t> numbers;  // distinct, ascending
    std::vector<uint64_t> bits;     // student * numbers.size() + the number's place
    std::vector<uint64_t> pairs;    // answer_key of each, ascending, when there are no bits

    void fill(const Table& set, const RowList& incoming) {
        std::vector<char> used(set.questions.size(), 0);
        for (size_t k = 0; k < incoming.size(); ++k) {
            used[set.rows.question[incoming[k]]] = 1;
        }
        for (size_t q = 0; q < used.size(); ++q) {
            if (used[q] != 0) {
                numbers.push_back(set.questions[q].number);
            }
        }
        std::ranges::sort(numbers);
        numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
        const uint64_t cells = uint64_t{set.students.size()} * numbers.size();
        if (cells <= 64 * uint64_t{incoming.size()}) {
            bits.assign(static_cast<size_t>((cells + 63) / 64), 0);
            for (size_t k = 0; k < incoming.size(); ++k) {
                const uint32_t i = incoming[k];
                const uint64_t cell = cell_of(set.rows.student[i], set.row(i).item_number());
                bits[cell / 64] |= uint64_t{1} << (cell % 64);
            }
            return;
        }
        pairs.reserve(incoming.size());
        for (size_t k = 0; k < incoming.size(); ++k) {
            const uint32_t i = incoming[k];
            pairs.push_back(answer_key(set.rows.student[i], set.row(i).item_number()));
        }
        std::ranges::sort(pairs);
        pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    }

    uint64_t cell_of(uint32_t student, uint32_t number) const {
        const auto place = static_cast<uint64_t>(std::ranges::lower_bound(numbers, number) - numbers.begin());
        return uint64_t{student} * numbers.size() + place;
    }

    bool contains(uint32_t student, uint32_t number) const {
        if (!std::ranges::binary_search(numbers, number)) {
            return false;
        }
        if (!bits.empty()) {
            const uint64_t cell = cell_of(student, number);
            return ((bits[cell / 64] >> (cell % 64)) & 1) != 0;
        }
        return std::ranges::binary_search(pairs, answer_key(student, number));
    }
};

// Lost rows of one sitting group: rows of other sitting groups that a new response replaces.
struct Lost {
    size_t rows = 0;
    std::set<std::string> students;
};

// Which stored rows of one administration a write keeps, decided row by row in stored order: a
// row whose student and question the set answers anew is replaced (and counted when it is of a
// sitting group the set does not hold), a row of another student stays (and is counted when it is
// of a sitting group the set holds), and any other row stays, once per student and question.
struct Merge {
    const Table* set;
    const RowList* incoming;
    bool prepared = false;   // the set's side is gathered when the first stored row comes
    std::set<Group> groups;  // of the set's rows
    Answered answered;
    std::map<Group, Lost> lost;
    std::map<Group, std::set<std::string>> absent;  // stored students of the set's groups it lacks
    std::unordered_set<uint64_t> kept_answers;      // of stored students that are the set's
    // Of each sitting of the stored table: its group and whether the set holds it.
    std::vector<std::optional<std::pair<Group, bool>>> sitting_groups;

    Merge(const Table& of, const RowList& rows) : set(&of), incoming(&rows) {}

    void prepare() {
        prepared = true;
        std::vector<char> seen_sitting(set->sittings.size(), 0);
        for (size_t k = 0; k < incoming->size(); ++k) {
            const uint32_t sitting = set->rows.sitting[(*incoming)[k]];
            if (seen_sitting[sitting] == 0) {
                seen_sitting[sitting] = 1;
                groups.insert(group_of(set->sittings[sitting]));
            }
        }
        answered.fill(*set, *incoming);
    }

    // Stored students whose keys became one (two spellings of one address given one pseudonym):
    // each one's first, through whom they answer a question once; empty when no keys are shared.
    std::vector<uint32_t> first_of;
    std::unordered_set<uint64_t> kept_others;  // of stored students that are not the set's, when shared

    // Whether a stored row stays; `student` is the set's student its student is, if any.
    bool keep(const responses::Row& row, std::optional<uint32_t> student) {
        if (!prepared) {
            prepare();
        }
        const uint32_t sitting = row.table->rows.sitting[row.index];
        if (sitting_groups.size() <= sitting) {
            sitting_groups.resize(sitting + 1);
        }
        if (!sitting_groups[sitting]) {
            Group group = group_of(row.sitting());
            const bool held = groups.contains(group);
            sitting_groups[sitting].emplace(std::move(group), held);
        }
        const auto& [group, held] = *sitting_groups[sitting];
        if (!student) {
            if (held) {
                absent[group].emplace(row.student_key());
            }
            return first_of.empty() ||
                   kept_others.insert(answer_key(first_of[row.table->rows.student[row.index]], row.item_number()))
                       .second;
        }
        const uint64_t answer = answer_key(*student, row.item_number());
        if (answered.contains(*student, row.item_number())) {
            if (!held) {
                Lost& of = lost[group];
                ++of.rows;
                of.students.emplace(row.student_key());
            }
            return false;
        }
        // Two stored spellings of one student's key that now are one: the first row stays.
        return kept_answers.insert(answer).second;
    }
};

// Appends fields to the record that ends `text` (before its line feed).
void append_fields(std::string& text, const std::vector<std::string>& fields) {
    if (fields.empty()) {
        return;
    }
    text.pop_back();
    for (const std::string& field : fields) {
        text += ',';
        platform::csv::write_field(text, field);
    }
    text += '\n';
}

// The columns of its own that a user added to the administration's CSV file, with each record's
// values, which the write keeps: only a CSV file written alone can keep them. Where they cannot be
// kept (a write of the Parquet form, or a Parquet file beside the CSV file, whose rows are merged
// with its records), the write is refused, naming them: never are they dropped unsaid. A file that
// cannot be read is left to the reading of the stored rows, which refuses it.
Result<store_csv::ExtraColumns> extra_columns_kept(const fs::path& path, const fs::path& twin, bool csv) {
    const fs::path& csv_file = csv ? path : twin;
    const fs::path& parquet = csv ? twin : path;
    if (!platform::file::entry_exists(csv_file)) {
        return store_csv::ExtraColumns{};
    }
    const auto found = store_csv::extra_columns(csv_file, false);
    if (!found || found->names.empty()) {
        return store_csv::ExtraColumns{};
    }
    std::vector<std::string> quoted;
    for (const std::string& name : found->names) {
        quoted.push_back(fmt::format("`{}`", name));
    }
    const std::string columns =
        fmt::format("{} {}", quoted.size() == 1 ? "the column" : "the columns", fmt::join(quoted, ", "));
    if (!csv) {
        return fail(Error::other(fmt::format(
            "{} has {} of your own, which a Parquet store file cannot keep, so it is not replaced; to keep {}, "
            "ingest with --format csv; to store the responses in Parquet, first move {} out of the file",
            shown(csv_file), columns, quoted.size() == 1 ? "it" : "them", quoted.size() == 1 ? "it" : "them")));
    }
    if (platform::file::entry_exists(parquet)) {
        return fail(Error::other(fmt::format(
            "{} has {} of your own, which cannot be kept while {} holds responses of the same administration, so "
            "neither is replaced; to keep {}, copy {} elsewhere, remove {} from the CSV file and ingest again",
            shown(csv_file), columns, shown(parquet), quoted.size() == 1 ? "it" : "them",
            quoted.size() == 1 ? "it" : "them", quoted.size() == 1 ? "it" : "them")));
    }
    return store_csv::extra_columns(csv_file, true);
}

// The store lies in the course directory: no link there may lead a store file out of it.
fs::path course_of(const fs::path& root) {
    const fs::path parent = root.parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

// The file of the same administration in the other form, which a write replaces.
fs::path twin_of(const fs::path& path, bool csv) {
    fs::path twin = path;
    twin.replace_extension(csv ? ".parquet" : ".csv");
    return twin;
}

// The rows of each administration of the set, in the set's order; an administration without rows
// has none.
std::map<std::string_view, RowList> rows_by_administration(const Table& set) {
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
    return by_administration;
}

// Each store file and its twin of the other form are checked before anything is created, written
// or removed: the store may not lead out of the course through a link. Then the store's lock,
// held until every file is written and every twin removed, so that of two ingests started
// together the second reads what the first wrote.
Result<platform::dir_lock::Held> lock_store(const Store& store, const std::map<std::string_view, RowList>& written,
                                            const fs::path& course) {
    for (const auto& [id, incoming] : written) {
        QB_TRY(platform::file::check_inside(store.path_for(id), course));
        QB_TRY(platform::file::check_inside(twin_of(store.path_for(id), store.csv), course));
    }
    QB_TRY(platform::file::ensure_directory(store.root, course));
    QB_TRY_ASSIGN(lock, platform::dir_lock::exclusive(store.root, store.lock_wait));
    if (!lock) {
        return fail(Error::other(
            fmt::format("the response store {} is busy: another quillbrook process is writing to it; try again",
                        shown(store.root))));
    }
    return std::move(*lock);
}

// The stored rows of one administration that a write keeps, and who their students are.
struct Kept {
    StoredRows read;             // the stored rows; when `read.filtered`, only those that stay
    std::vector<uint32_t> rows;  // of `read.table` that stay, in stored order
    // Per stored student: the set's student they are, if any.
    std::vector<std::optional<uint32_t>> set_student;
    // Per stored student: stored with identifiers, now pseudonymised (empty without pseudonyms).
    std::vector<char> raw;
    bool matched = false;  // some stored student is one of the set's
};

// Decides the stored rows as they are read, while the key of each row's student tells who the
// student is; the first student only the identifiers of their rows can tell ends the deciding,
// and every row is then kept for the whole file to be decided again.
struct DecidingFilter {
    Merge& merge;
    SetStudents& students;
    std::vector<uint32_t> decided;  // what the key of each stored student tells, kUntold until read
    bool undecided = false;

    bool operator()(const responses::Row& row) {
        if (undecided) {
            return true;
        }
        const uint32_t s = row.table->rows.student[row.index];
        if (decided.size() <= s) {
            decided.resize(s + 1, SetStudents::kUntold);
        }
        if (decided[s] == SetStudents::kUntold) {
            decided[s] = students.by_stored_key(row.student_key());
            if (decided[s] == SetStudents::kUntold) {
                undecided = true;
                return true;
            }
        }
        return merge.keep(row, SetStudents::student_of(decided[s]));
    }
};

// The rows the filter kept all stay; their students are what their keys told.
void decided_as_read(Kept& kept, const std::vector<uint32_t>& decided) {
    const Table& stored = kept.read.table;
    kept.rows.resize(stored.size());
    std::iota(kept.rows.begin(), kept.rows.end(), uint32_t{0});
    kept.set_student.resize(stored.students.size());
    for (size_t s = 0; s < std::min(decided.size(), kept.set_student.size()); ++s) {
        kept.set_student[s] = SetStudents::student_of(decided[s]);
    }
    kept.matched = std::ranges::any_of(
        decided, [](uint32_t told) { return told != SetStudents::kNoneOfThem && told != SetStudents::kUntold; });
}

// Decides the rows of a file read whole: its students are told by key or by their rows'
// identifiers, and stored students whose keys became one answer each question once.
void decide_whole_file(Kept& kept, Merge& merge, SetStudents& students) {
    const Table& stored = kept.read.table;
    if (stored.empty()) {
        return;
    }
    kept.set_student = same_students(stored, students);
    std::unordered_map<std::string_view, uint32_t> by_key;
    std::vector<uint32_t> first_of(stored.students.size());
    bool shared = false;
    for (uint32_t s = 0; s < stored.students.size(); ++s) {
        first_of[s] = by_key.try_emplace(stored.students[s], s).first->second;
        shared = shared || first_of[s] != s;
    }
    if (shared) {
        merge.first_of = std::move(first_of);
    }
    for (uint32_t i = 0; i < stored.size(); ++i) {
        if (merge.keep(stored.row(i), kept.set_student[stored.rows.student[i]])) {
            kept.rows.push_back(i);
        }
    }
    kept.matched = std::ranges::any_of(kept.set_student, [](const auto& student) { return student.has_value(); });
}

// The stored rows of one administration that stay beside the set's rows (see Merge). They are
// decided as they are read, so that memory holds only those that stay, unless `whole` (the stored
// students take pseudonyms first, or the user's own columns need every record) or a stored student
// can be told only by the identifiers of their rows: then the whole file is read first.
Result<Kept> kept_rows(const Store& store, const Table& set, const RowList& incoming, std::string_view id,
                       const std::vector<fs::path>& files, bool whole, Merge& merge) {
    SetStudents students(set);
    DecidingFilter filter{merge, students, {}};
    const RowFilter keep = [&filter](const responses::Row& row) { return filter(row); };
    Kept kept;
    QB_TRY_ASSIGN(read, stored_rows(files, id, whole ? nullptr : &keep));
    if (read.filtered && filter.undecided) {
        QB_TRY_ASSIGN(all, stored_rows(files, id));
        read = std::move(all);
        merge = Merge(set, incoming);
    }
    kept.read = std::move(read);
    if (store.pseudonym) {
        kept.raw = pseudonymise(kept.read.table, store.pseudonym);
    }
    if (kept.read.filtered) {
        decided_as_read(kept, filter.decided);
    } else {
        decide_whole_file(kept, merge, students);
    }
    return kept;
}

// What the write tells of the stored rows: the students it pseudonymised, the responses of other
// sitting groups it replaced, and the stored students of the set's sitting groups it kept.
void report(Written& out, const Kept& kept, const Merge& merge) {
    const Table& stored = kept.read.table;
    if (!kept.raw.empty()) {
        std::set<std::string_view> renamed;
        for (uint32_t i : kept.rows) {
            if (kept.raw[stored.rows.student[i]] != 0) {
                renamed.insert(stored.row(i).student_key());
            }
        }
        out.pseudonymised = renamed.size();
    }
    for (const auto& [group, of] : merge.lost) {
        out.replaced.push_back(
            fmt::format("replaced {} stored response(s) of {} student(s) from an earlier ingest ({})", of.rows,
                        of.students.size(), group_text(group)));
    }
    out.matched = kept.matched;
    for (const auto& [group, absent] : merge.absent) {
        out.kept.push_back(fmt::format(
            "kept {} stored student(s) of this sitting ({}) that this export does not hold{}; to replace the "
            "sitting with this export alone, remove {} and ingest again",
            absent.size(), group_text(group), out.matched ? "" : ", and no student of this export matched a stored one",
            shown(out.path)));
    }
}

// The kept rows of a student the set holds under another spelling of the key take the set's, so
// that the student is one.
void take_set_keys(Kept& kept, const Table& set) {
    for (uint32_t s = 0; s < kept.set_student.size(); ++s) {
        if (kept.set_student[s]) {
            kept.read.table.students[s] = set.students[*kept.set_student[s]];
        }
    }
}

// The rows a file is written from: the kept stored rows, then the set's. Each row goes straight
// into the file's form; the texts the conversions build are built once per shared value of each
// table.
struct FileRows {
    const Table& stored;
    const std::vector<uint32_t>& kept;
    const Table& set;
    const RowList& incoming;
    store_columns::TableWriting from_stored;
    store_columns::TableWriting from_set;

    size_t size() const { return kept.size() + incoming.size(); }

    template <class Add>
    void each(Add&& add) {
        for (uint32_t i : kept) {
            add(from_stored.of(stored, i));
        }
        for (size_t k = 0; k < incoming.size(); ++k) {
            add(from_set.of(set, incoming[k]));
        }
    }

    auto at(size_t k) {
        return k < kept.size() ? from_stored.of(stored, kept[k]) : from_set.of(set, incoming[k - kept.size()]);
    }
};

// Streamed into the temporary file a piece at a time: the text of a large store is several times
// the size of the table it comes from. The user's own columns follow the store's.
Status write_csv(const fs::path& path, FileRows& rows, const store_csv::ExtraColumns& extra,
                 const platform::file::Options& options) {
    constexpr size_t kPiece = size_t{1} << 20;
    QB_TRY_ASSIGN(file, platform::file::open_output(path, options));
    std::string text;
    text.reserve(kPiece + 4096);
    store_csv::append_header(text);
    append_fields(text, extra.names);
    Status status;
    size_t stored_row = 0;
    const std::vector<std::string> none(extra.names.size());
    rows.each([&](const store_columns::TableValues& row) {
        store_csv::append_record(text, row);
        if (!extra.names.empty()) {
            // The kept rows come first, in stored order; the set's rows have no values.
            const bool has_values = stored_row < rows.kept.size() && rows.kept[stored_row] < extra.rows.size();
            append_fields(text, has_values ? extra.rows[rows.kept[stored_row]] : none);
            ++stored_row;
        }
        if (text.size() >= kPiece && status) {
            status = platform::file::append(file, text);
            text.clear();
        }
    });
    QB_TRY(status);
    QB_TRY(platform::file::append(file, text));
    return platform::file::finish(file);
}

// One column at a time, each made from the tables when its chunk is written: a batch of every
// column would hold several times the tables' size.
Status write_parquet(const fs::path& path, FileRows& rows, const platform::file::Options& options) {
    const auto row_at = [&](size_t k) { return rows.at(k); };
    return store_parquet::write_columns(
        path, rows.size(),
        [&](size_t column, size_t begin, size_t end, platform::parquet::ColumnValues& values) {
            return store_parquet::column_values(column, begin, end, row_at, values);
        },
        options);
}

// Removes the file of the other form, only once the new file holds its rows: a crash before this
// leaves two files whose new one holds everything, which readers report.
Status remove_twin(Written& out, const fs::path& twin, const fs::path& course, const Kept& kept) {
    if (!platform::file::entry_exists(twin)) {
        return {};
    }
    QB_TRY(platform::file::remove(twin, course));
    out.removed = twin;
    for (const StoredRows::From& from : kept.read.files) {
        if (from.path == twin) {
            out.removed_rows = from.rows;
            out.removed_moved = static_cast<size_t>(std::ranges::lower_bound(kept.rows, from.end) -
                                                    std::ranges::lower_bound(kept.rows, from.begin));
        }
    }
    return {};
}

// One administration's read-modify-write, under the store's lock.
Result<Written> write_administration(const Store& store, const Table& set, std::string_view id, const RowList& incoming,
                                     const fs::path& course) {
    Written out;
    out.path = store.path_for(id);
    const fs::path twin = twin_of(out.path, store.csv);
    // A user's own columns in the CSV file stay, with their values, on the rows that stay: the
    // file is then read whole, so that its rows are its records in order.
    QB_TRY_ASSIGN(extra, extra_columns_kept(out.path, twin, store.csv));
    Merge merge(set, incoming);
    const bool whole = store.pseudonym || !extra.names.empty();
    QB_TRY_ASSIGN(kept, kept_rows(store, set, incoming, id, {out.path, twin}, whole, merge));
    report(out, kept, merge);
    take_set_keys(kept, set);

    // The stored file's reading is done: what it freed goes back before the file is made.
    ::malloc_trim(0);

    const platform::file::Options options{.within = course, .batch = nullptr};
    FileRows rows{kept.read.table, kept.rows, set, incoming, {}, {}};
    QB_TRY(store.csv ? write_csv(out.path, rows, extra, options) : write_parquet(out.path, rows, options));
    QB_TRY(remove_twin(out, twin, course, kept));
    if (store.salt_fingerprint) {
        QB_TRY(store_salt::keep(store, id, *store.salt_fingerprint, options));
    }
    return out;
}

}  // namespace

Result<std::vector<Written>> Store::write(const Table& set) const {
    const std::map<std::string_view, RowList> administrations = rows_by_administration(set);
    if (administrations.empty()) {
        return std::vector<Written>{};
    }
    const fs::path course = course_of(root);
    QB_TRY_ASSIGN(lock, lock_store(*this, administrations, course));
    // What the reading before freed goes back to the system before the files are made: the
    // allocator keeps freed blocks of a large read for reuse, and a write of a large class would
    // otherwise peak with them still held.
    ::malloc_trim(0);

    // Under the lock, so that of two ingests with different salts only the first keeps its own.
    for (const auto& [id, incoming] : administrations) {
        QB_TRY(store_salt::check_kept(*this, id, salt_fingerprint));
    }
    std::vector<Written> written;
    for (const auto& [id, incoming] : administrations) {
        QB_TRY_ASSIGN(out, write_administration(*this, set, id, incoming, course));
        written.push_back(std::move(out));
    }
    return written;
}

}  // namespace quillbrook::data::store

// The compact table of responses: its rows, the view of one row, and the builder that keeps each
// shared value once. Shared values are found by a byte key that spells every field (lengths before
// texts, numbers by their bits), so two values share a key exactly when they are the same.
#include <algorithm>
#include <bit>
#include <cstring>
#include <map>
#include <unordered_map>

#include "data/responses.h"

namespace quillbrook::data::responses {

namespace {

void put_text(std::string& key, std::string_view text) {
    const auto size = static_cast<uint32_t>(text.size());
    key.append(reinterpret_cast<const char*>(&size), sizeof size);
    key.append(text);
}

void put_optional(std::string& key, const std::optional<std::string>& text) {
    key += text ? '\1' : '\0';
    if (text) {
        put_text(key, *text);
    }
}

template <class T>
void put_number(std::string& key, T value) {
    key.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void put_list(std::string& key, std::span<const std::string> list) {
    put_number(key, static_cast<uint32_t>(list.size()));
    for (const std::string& text : list) {
        put_text(key, text);
    }
}

std::string key_of(const Sitting& s) {
    std::string key;
    put_text(key, s.administration_id);
    put_text(key, s.course);
    put_text(key, s.term);
    put_text(key, s.assessment_id);
    key += s.date ? '\1' : '\0';
    if (s.date) {
        put_number(key, s.date->year);
        put_number(key, s.date->month);
        put_number(key, s.date->day);
    }
    put_optional(key, s.form);
    return key;
}

std::string key_of(const Identity& i) {
    std::string key;
    put_optional(key, i.sid);
    put_optional(key, i.name);
    put_optional(key, i.email);
    put_optional(key, i.section);
    return key;
}

std::string key_of(const Question& q) {
    std::string key;
    put_number(key, q.number);
    put_optional(key, q.item_ref);
    key += q.version ? '\1' : '\0';
    put_number(key, q.version.value_or(0));
    key += q.level ? static_cast<char>(q.level->number()) : '\0';
    put_list(key, q.learning_objectives);
    put_list(key, q.topics);
    put_number(key, std::bit_cast<uint64_t>(q.points_possible));
    key += static_cast<char>((q.bonus ? 1 : 0) | (q.dropped ? 2 : 0));
    return key;
}

std::string key_of(std::span<const std::string> letters) {
    std::string key;
    put_list(key, letters);
    return key;
}

struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};
using KeyIndex = std::unordered_map<std::string, uint32_t, TextHash, std::equal_to<>>;

template <class T>
uint32_t find_or_add(KeyIndex& index, std::vector<T>& list, const std::string& key, const auto& value) {
    const auto found = index.find(key);
    if (found != index.end()) {
        return found->second;
    }
    const auto id = static_cast<uint32_t>(list.size());
    list.emplace_back(value);
    index.emplace(key, id);
    return id;
}

Sitting sitting_of(const Response& r) {
    return Sitting{r.administration_id, r.course, r.term, r.assessment_id, r.date, r.form};
}

Identity identity_of(const Response& r) {
    return Identity{r.sid, r.name, r.email, r.section};
}

Question question_of(const Response& r) {
    return Question{r.item_number, r.item_ref,        r.item_version, r.level,  r.learning_objectives,
                    r.topics,      r.points_possible, r.bonus,        r.dropped};
}

bool same_sitting(const Sitting& s, const Response& r) {
    return s.administration_id == r.administration_id && s.course == r.course && s.term == r.term &&
           s.assessment_id == r.assessment_id && s.date == r.date && s.form == r.form;
}

bool same_identity(const Identity& i, const Response& r) {
    return i.sid == r.sid && i.name == r.name && i.email == r.email && i.section == r.section;
}

}  // namespace

bool same(const Question& a, const Question& b) {
    return a.number == b.number && a.item_ref == b.item_ref && a.version == b.version && a.level == b.level &&
           a.learning_objectives == b.learning_objectives && a.topics == b.topics &&
           std::bit_cast<uint64_t>(a.points_possible) == std::bit_cast<uint64_t>(b.points_possible) &&
           a.bonus == b.bonus && a.dropped == b.dropped;
}

void Table::reserve(size_t count) {
    rows.sitting.reserve(count);
    rows.student.reserve(count);
    rows.identity.reserve(count);
    rows.question.reserve(count);
    rows.selected.reserve(count);
    rows.eliminated.reserve(count);
    rows.correct.reserve(count);
    rows.credit.reserve(count);
    rows.score.reserve(count);
    rows.seconds.reserve(count);
    rows.timed.reserve(count);
}

void Table::append(const Entry& entry) {
    rows.sitting.push_back(entry.sitting);
    rows.student.push_back(entry.student);
    rows.identity.push_back(entry.identity);
    rows.question.push_back(entry.question);
    rows.selected.push_back(entry.selected);
    rows.eliminated.push_back(entry.eliminated);
    rows.correct.push_back(entry.correct);
    rows.credit.push_back(entry.credit);
    rows.score.push_back(entry.score);
    rows.seconds.push_back(entry.seconds.value_or(0.0));
    rows.timed.push_back(entry.seconds ? 1 : 0);
}

std::optional<bool> Table::correctness(size_t i) const {
    if (rows.correct[i] != Correct::Unknown) {
        return rows.correct[i] == Correct::Yes;
    }
    if (rows.credit[i] >= kFullCredit) {
        return true;
    }
    if (rows.credit[i] > 0.0) {
        return false;
    }
    return std::nullopt;
}

std::vector<Response> Table::responses() const {
    std::vector<Response> out;
    out.reserve(size());
    for (size_t i = 0; i < size(); ++i) {
        out.push_back(row(i).response());
    }
    return out;
}

Response Row::response() const {
    Response r;
    const Sitting& s = sitting();
    r.administration_id = s.administration_id;
    r.course = s.course;
    r.term = s.term;
    r.assessment_id = s.assessment_id;
    r.date = s.date;
    r.form = s.form;
    r.student_key = student_key();
    const Identity& who = identity();
    r.sid = who.sid;
    r.name = who.name;
    r.email = who.email;
    r.section = who.section;
    const Question& q = question();
    r.item_number = q.number;
    r.item_ref = q.item_ref;
    r.item_version = q.version;
    r.selected = selected();
    r.eliminated = eliminated();
    r.correct = correct();
    r.credit = credit();
    r.points_possible = q.points_possible;
    r.score = score();
    r.response_time_seconds = seconds();
    r.level = q.level;
    r.learning_objectives = q.learning_objectives;
    r.topics = q.topics;
    r.bonus = q.bonus;
    r.dropped = q.dropped;
    return r;
}

struct TableBuilder::Index {
    KeyIndex sittings;
    KeyIndex students;
    KeyIndex identities;
    KeyIndex questions;
    KeyIndex letters;
    // The shared values of the response appended last, which the next one usually repeats.
    std::optional<uint32_t> last_sitting;
    std::optional<uint32_t> last_student;
    std::optional<uint32_t> last_identity;
};

TableBuilder::TableBuilder() : TableBuilder(Table{}) {}

TableBuilder::TableBuilder(Table&& start) : table(std::move(start)), index(std::make_unique<Index>()) {
    if (table.letter_sets.empty()) {
        table.letter_sets.emplace_back();
    }
    for (size_t i = 0; i < table.sittings.size(); ++i) {
        index->sittings.emplace(key_of(table.sittings[i]), static_cast<uint32_t>(i));
    }
    for (size_t i = 0; i < table.students.size(); ++i) {
        index->students.emplace(table.students[i], static_cast<uint32_t>(i));
    }
    for (size_t i = 0; i < table.identities.size(); ++i) {
        index->identities.emplace(key_of(table.identities[i]), static_cast<uint32_t>(i));
    }
    for (size_t i = 0; i < table.questions.size(); ++i) {
        index->questions.emplace(key_of(table.questions[i]), static_cast<uint32_t>(i));
    }
    for (size_t i = 0; i < table.letter_sets.size(); ++i) {
        index->letters.emplace(key_of(table.letter_sets[i]), static_cast<uint32_t>(i));
    }
}

TableBuilder::TableBuilder(TableBuilder&&) noexcept = default;
TableBuilder& TableBuilder::operator=(TableBuilder&&) noexcept = default;
TableBuilder::~TableBuilder() = default;

uint32_t TableBuilder::sitting(const Sitting& value) {
    return find_or_add(index->sittings, table.sittings, key_of(value), value);
}

uint32_t TableBuilder::student(std::string_view key) {
    const auto found = index->students.find(key);
    if (found != index->students.end()) {
        return found->second;
    }
    const auto id = static_cast<uint32_t>(table.students.size());
    table.students.emplace_back(key);
    index->students.emplace(std::string(key), id);
    return id;
}

uint32_t TableBuilder::identity(const Identity& value) {
    return find_or_add(index->identities, table.identities, key_of(value), value);
}

uint32_t TableBuilder::question(const Question& value) {
    return find_or_add(index->questions, table.questions, key_of(value), value);
}

uint32_t TableBuilder::letters(std::span<const std::string> value) {
    if (value.empty()) {
        return 0;
    }
    return find_or_add(index->letters, table.letter_sets, key_of(value),
                       std::vector<std::string>(value.begin(), value.end()));
}

void TableBuilder::append(const Response& r) {
    Entry entry;
    Index& at = *index;
    entry.sitting = at.last_sitting && same_sitting(table.sittings[*at.last_sitting], r) ? *at.last_sitting
                                                                                         : sitting(sitting_of(r));
    at.last_sitting = entry.sitting;
    entry.student = at.last_student && table.students[*at.last_student] == r.student_key ? *at.last_student
                                                                                         : student(r.student_key);
    at.last_student = entry.student;
    entry.identity = at.last_identity && same_identity(table.identities[*at.last_identity], r)
                         ? *at.last_identity
                         : identity(identity_of(r));
    at.last_identity = entry.identity;
    entry.question = question(question_of(r));
    entry.selected = letters(r.selected);
    entry.eliminated = letters(r.eliminated);
    entry.correct = correct_of(r.correct);
    entry.credit = r.credit;
    entry.score = r.score;
    entry.seconds = r.response_time_seconds;
    table.append(entry);
}

namespace {

// Appends rows of `other` (each index that `each` hands out) to the builder's table.
template <class Each>
void absorb_rows(TableBuilder& builder, const Table& other, size_t count, Each&& each) {
    // Each shared value of the other table is looked up once; its rows then map index to index.
    std::vector<uint32_t> sittings;
    std::vector<uint32_t> students;
    std::vector<uint32_t> identities;
    std::vector<uint32_t> questions;
    std::vector<uint32_t> letter_sets;
    for (const Sitting& s : other.sittings) sittings.push_back(builder.sitting(s));
    for (const std::string& key : other.students) students.push_back(builder.student(key));
    for (const Identity& i : other.identities) identities.push_back(builder.identity(i));
    for (const Question& q : other.questions) questions.push_back(builder.question(q));
    for (const std::vector<std::string>& l : other.letter_sets) letter_sets.push_back(builder.letters(l));
    const Table::Rows& from = other.rows;
    Table& table = builder.table;
    table.reserve(table.size() + count);
    each([&](size_t i) {
        table.append(Entry{sittings[from.sitting[i]], students[from.student[i]], identities[from.identity[i]],
                           questions[from.question[i]], letter_sets[from.selected[i]], letter_sets[from.eliminated[i]],
                           from.correct[i], from.credit[i], from.score[i],
                           from.timed[i] != 0 ? std::optional<double>(from.seconds[i]) : std::nullopt});
    });
}

}  // namespace

void TableBuilder::absorb(const Table& other) {
    absorb_rows(*this, other, other.size(), [&](auto&& add) {
        for (size_t i = 0; i < other.size(); ++i) add(i);
    });
    table.warnings.insert(table.warnings.end(), other.warnings.begin(), other.warnings.end());
    index->last_sitting.reset();
    index->last_student.reset();
    index->last_identity.reset();
}

void TableBuilder::absorb(const Table& other, std::span<const uint32_t> rows) {
    absorb_rows(*this, other, rows.size(), [&](auto&& add) {
        for (uint32_t i : rows) add(i);
    });
    index->last_sitting.reset();
    index->last_student.reset();
    index->last_identity.reset();
}

Table TableBuilder::finish() {
    Table out = std::move(table);
    table = Table{};
    index = std::make_unique<Index>();
    return out;
}

Table to_table(const ResponseSet& set) {
    TableBuilder builder;
    builder.table.reserve(set.responses.size());
    for (const Response& r : set.responses) {
        builder.append(r);
    }
    builder.table.warnings = set.warnings;
    return builder.finish();
}

Matrix matrix(const Table& table, bool skip_dropped) {
    const Table::Rows& rows = table.rows;
    constexpr size_t kNone = static_cast<size_t>(-1);
    // The students the rows use, in key order, and each question number with whether every row of
    // it is dropped.
    std::vector<size_t> row_of(table.students.size(), kNone);
    std::map<uint32_t, bool> all_dropped;
    std::vector<char> question_used(table.questions.size(), 0);
    for (size_t i = 0; i < table.size(); ++i) {
        row_of[rows.student[i]] = 0;
        question_used[rows.question[i]] = 1;
    }
    for (size_t q = 0; q < table.questions.size(); ++q) {
        if (question_used[q] != 0) {
            const Question& question = table.questions[q];
            auto [it, fresh] = all_dropped.try_emplace(question.number, question.dropped);
            if (!fresh) {
                it->second = it->second && question.dropped;
            }
        }
    }
    std::vector<uint32_t> students;
    for (uint32_t s = 0; s < row_of.size(); ++s) {
        if (row_of[s] != kNone) {
            students.push_back(s);
        }
    }
    std::ranges::sort(students, {}, [&](uint32_t s) -> std::string_view { return table.students[s]; });
    Matrix m;
    m.students.reserve(students.size());
    for (size_t position = 0; position < students.size(); ++position) {
        row_of[students[position]] = position;
        m.students.push_back(table.students[students[position]]);
    }
    std::map<uint32_t, size_t> column_of_number;
    for (const auto& [number, dropped] : all_dropped) {
        if (skip_dropped && dropped) {
            continue;
        }
        column_of_number.emplace(number, m.items.size());
        m.items.push_back(number);
    }
    std::vector<size_t> column_of(table.questions.size(), kNone);
    for (size_t q = 0; q < table.questions.size(); ++q) {
        const auto found = column_of_number.find(table.questions[q].number);
        if (question_used[q] != 0 && found != column_of_number.end()) {
            column_of[q] = found->second;
        }
    }
    m.credit.assign(m.students.size(), std::vector<std::optional<double>>(m.items.size()));
    m.correct.assign(m.students.size(), std::vector<std::optional<uint8_t>>(m.items.size()));
    for (size_t i = 0; i < table.size(); ++i) {
        const size_t column = column_of[rows.question[i]];
        if (column == kNone) {
            continue;
        }
        const size_t row = row_of[rows.student[i]];
        m.credit[row][column] = rows.credit[i];
        const std::optional<bool> correct = table.correctness(i);
        m.correct[row][column] = correct ? std::optional<uint8_t>(*correct ? 1 : 0) : std::nullopt;
    }
    return m;
}

}  // namespace quillbrook::data::responses

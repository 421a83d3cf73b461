// The compact table of responses: its rows, the view of one row, and the builder that keeps each
// shared value once. Shared values are found by a byte key that spells every field (lengths before
// texts, numbers by their bits), so two values share a key exactly when they are the same.
#include <algorithm>
#include <bit>
#include <cstring>
#include <map>
#include <unordered_map>

#include "data/responses.h"
#include "util/text.h"

namespace quillbrook::data::responses {

namespace {

// The length in front keeps neighbouring texts apart: without it, "ab" then "c" and "a" then "bc"
// would both spell abc.
void put_text(std::string& key, std::string_view text) {
    const auto size = static_cast<uint32_t>(text.size());
    // The bytes are in the machine's own order, which is enough for keys that are compared only
    // within the running process.
    key.append(reinterpret_cast<const char*>(&size), sizeof size);
    key.append(text);
}

// The flag byte tells an absent text from an empty one: absent is a single zero byte, empty is a
// one followed by four zero bytes of length.
void put_optional(std::string& key, const std::optional<std::string>& text) {
    key += text ? '\1' : '\0';
    if (text) {
        put_text(key, *text);
    }
}

// The width comes from T, so the argument's type is part of the key's layout. T must be a plain
// number without padding, since its bytes are copied as they lie in memory.
template <class T>
void put_number(std::string& key, T value) {
    key.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// The count marks where a list ends. A question has two lists in a row, and without counts an
// objective "a" with no topics would look like no objectives with a topic "a".
void put_list(std::string& key, std::span<const std::string> list) {
    put_number(key, static_cast<uint32_t>(list.size()));
    for (const std::string& text : list) {
        put_text(key, text);
    }
}

// A field added to Sitting must be added here as well, or sittings that differ in nothing else
// would share the entry stored first. The same holds for the other key_of functions.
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

// An identity with nothing in it has a key too, four zero bytes, and takes up an entry of its own
// like the rest.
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
    // The flag keeps version 0 apart from no version, as both write a zero number after it.
    key += q.version ? '\1' : '\0';
    put_number(key, q.version.value_or(0));
    // A zero byte stands for no level, which is unambiguous as long as no level is numbered 0.
    key += q.level ? static_cast<char>(q.level->number()) : '\0';
    put_list(key, q.learning_objectives);
    put_list(key, q.topics);
    // Going by bits keeps 0.0 and -0.0 as two questions and lets a NaN match an identical NaN;
    // holds() compares points the same way and must continue to.
    put_number(key, std::bit_cast<uint64_t>(q.points_possible));
    // Both flags share one byte: bonus adds 1 and dropped adds 2, so a question with both has 3.
    key += static_cast<char>((q.bonus ? 1 : 0) | (q.dropped ? 2 : 0));
    return key;
}

// The order of the letters counts, so {"A", "C"} and {"C", "A"} are different sets.
std::string key_of(std::span<const std::string> letters) {
    std::string key;
    put_list(key, letters);
    return key;
}

using KeyIndex = std::unordered_map<std::string, uint32_t, util::text::TextHash, std::equal_to<>>;

// The id is the list's size before appending, so the third distinct value gets 2. Rows store these
// ids, therefore lists may grow at the end but must not be sorted or shortened. The key has to be
// that of the value passed with it.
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

}  // namespace

Question question_of(const Response& r) {
    // The values are given by position, so this order must follow the fields as Question declares
    // them.
    return Question{r.item_number, r.item_ref,        r.item_version, r.level,  r.learning_objectives,
                    r.topics,      r.points_possible, r.bonus,        r.dropped};
}

// Answers whether question_of(r) would be this question without copying its texts and lists. It
// has to cover the same fields as key_of(const Question&); a field missing here would attach a row
// to the wrong question.
bool holds(const Question& question, const Response& r) {
    return question.number == r.item_number && question.item_ref == r.item_ref && question.version == r.item_version &&
           question.level == r.level && question.learning_objectives == r.learning_objectives &&
           question.topics == r.topics &&
           std::bit_cast<uint64_t>(question.points_possible) == std::bit_cast<uint64_t>(r.points_possible) &&
           question.bonus == r.bonus && question.dropped == r.dropped;
}

void Table::reserve(size_t count) {
    rows.each([count](auto& column) { column.reserve(count); });
}

// The columns change length together so that one index fits them all. A time column not yet in use
// stays empty, because a filled one would mark the table as timed.
void Table::resize(size_t count) {
    rows.each([count](auto& column) { column.resize(count); });
}

// A column the table does not hold stays empty and the entry's value for it is dropped; sitting,
// student and question are present in any table.
void Table::append(const Entry& entry) {
    const Fields held = rows.held;
    rows.sitting.push_back(entry.sitting);
    rows.student.push_back(entry.student);
    if (held.has(Field::Identity)) rows.identity.push_back(entry.identity);
    rows.question.push_back(entry.question);
    if (held.has(Field::Selected)) rows.selected.push_back(entry.selected);
    if (held.has(Field::Eliminated)) rows.eliminated.push_back(entry.eliminated);
    if (held.has(Field::Correct)) rows.correct.push_back(entry.correct);
    if (held.has(Field::Credit)) rows.credit.push_back(entry.credit);
    if (held.has(Field::Score)) rows.score.push_back(entry.score);
    // This comes after the other columns have grown, since size() - 1 must be the new row. An
    // untimed entry is passed on too once the table has times, to keep the time columns as long as
    // the rest.
    if (entry.seconds || !rows.timed.empty()) {
        set_seconds(size() - 1, entry.seconds);
    }
}

// The row must exist already. Unlike the other optional columns, a time is replaced even by its
// absence: an entry without seconds clears the one stored.
void Table::set(size_t at, const Entry& entry) {
    const Fields held = rows.held;
    rows.sitting[at] = entry.sitting;
    rows.student[at] = entry.student;
    if (held.has(Field::Identity)) rows.identity[at] = entry.identity;
    rows.question[at] = entry.question;
    if (held.has(Field::Selected)) rows.selected[at] = entry.selected;
    if (held.has(Field::Eliminated)) rows.eliminated[at] = entry.eliminated;
    if (held.has(Field::Correct)) rows.correct[at] = entry.correct;
    if (held.has(Field::Credit)) rows.credit[at] = entry.credit;
    if (held.has(Field::Score)) rows.score[at] = entry.score;
    set_seconds(at, entry.seconds);
}

// A time takes two columns, the value and a flag, so that a measured 0.0 differs from no time.
// Both stay empty until the first time arrives.
void Table::set_seconds(size_t at, std::optional<double> seconds) {
    if (rows.timed.empty()) {
        if (!seconds || !rows.held.has(Field::Seconds)) {
            return;  // a table without times stays without them
        }
        // The first timed row: from now on every row has a time column, zero and untimed until set.
        rows.seconds.reserve(rows.sitting.capacity());
        rows.timed.reserve(rows.sitting.capacity());
    }
    // If the fifth row is the first with a time, both columns grow from 0 to 5 here and the four
    // rows before it read as untimed; afterwards each appended row adds one.
    if (rows.timed.size() < size()) {  // the first timed row, or a row just appended
        rows.seconds.resize(size(), 0.0);
        rows.timed.resize(size(), 0);
    }
    rows.seconds[at] = seconds.value_or(0.0);
    rows.timed[at] = seconds ? 1 : 0;
}

namespace {

// Block b covers the rows from b * block_rows up to the next block. With blocks of two, the source
// {1, 0, 2} yields the old rows 2, 3, 0, 1, 4, 5. Each block named must lie wholly inside the
// column, and a block not named is dropped.
template <typename Column>
void reorder_column(Column& values, std::span<const size_t> source, size_t block_rows) {
    Column out;
    out.reserve(values.size());
    for (size_t block : source) {
        const auto first = values.begin() + static_cast<ptrdiff_t>(block * block_rows);
        out.insert(out.end(), first, first + static_cast<ptrdiff_t>(block_rows));
    }
    values = std::move(out);
}

}  // namespace

// The source names, for each new place, the old block that goes there. Each column gets the same
// order, which keeps rows whole; the shared lists need no change because rows refer to them by
// index.
void Table::reorder_blocks(std::span<const size_t> source, size_t block_rows) {
    rows.each([&](auto& column) { reorder_column(column, source, block_rows); });
}

// Maps keys to positions in the table's lists. Students are found by the key text itself, the
// other four by the byte keys built above.
struct TableBuilder::Index {
    KeyIndex sittings;
    KeyIndex students;
    KeyIndex identities;
    KeyIndex questions;
    KeyIndex letters;
};

TableBuilder::TableBuilder() : TableBuilder(Table{}) {}

TableBuilder::TableBuilder(Table&& start) : table(std::move(start)), index(std::make_unique<Index>()) {
    // Entry 0 has to be the empty set, because empty selections get index 0 without a lookup. A
    // table that comes with letter sets is expected to have it there already.
    if (table.letter_sets.empty()) {
        table.letter_sets.emplace_back();
    }
    // Indexing the lists in place leaves the ids in existing rows valid. emplace keeps the first
    // entry for a key, so a value listed twice resolves to its lower index.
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

// Defaulted here because Index is only complete in this source file, and destroying or replacing a
// unique_ptr needs the complete type.
TableBuilder::TableBuilder(TableBuilder&&) noexcept = default;
TableBuilder& TableBuilder::operator=(TableBuilder&&) noexcept = default;
TableBuilder::~TableBuilder() = default;

uint32_t TableBuilder::sitting(const Sitting& value) {
    return find_or_add(index->sittings, table.sittings, key_of(value), value);
}

// The lookup takes the view directly, so a std::string is built only for a student not seen
// before.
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

// Rows of one question often follow each other, so the last index is tried before a key is built.
// It must come from this same builder, and be cleared when the caller turns to another table.
uint32_t TableBuilder::question(const Response& r, std::optional<uint32_t>& last) {
    if (!last || !holds(table.questions[*last], r)) {
        last = question(question_of(r));
    }
    return *last;
}

// A short list of known sets, searched in order, spares the builder's key and vector. The indices
// belong to one builder, so an object must not be shared between two. When the list is full,
// further sets still get their index from the builder.
uint32_t LetterSets::index(TableBuilder& builder, const std::vector<std::string>& letters) {
    if (letters.empty()) {
        return 0;
    }
    for (const auto& [set, at] : known) {
        if (set == letters) {
            return at;
        }
    }
    const uint32_t at = builder.letters(letters);
    if (known.size() < kMost) {
        known.emplace_back(letters, at);
    }
    return at;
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
    // Position i of each vector holds the new index of the other table's entry i. All shared
    // values are carried over, including those that no chosen row uses.
    for (const Sitting& s : other.sittings) sittings.push_back(builder.sitting(s));
    for (const std::string& key : other.students) students.push_back(builder.student(key));
    for (const Identity& i : other.identities) identities.push_back(builder.identity(i));
    for (const Question& q : other.questions) questions.push_back(builder.question(q));
    for (const std::vector<std::string>& l : other.letter_sets) letter_sets.push_back(builder.letters(l));
    const Table::Rows& from = other.rows;
    Table& table = builder.table;
    table.reserve(table.size() + count);
    // The builder's table holds at most the fields the other one does.
    const Fields held = table.rows.held;
    each([&](size_t i) {
        // The zeros stand in for fields the builder's table does not hold; append drops them. The
        // time is read through the row view, which gives none for an untimed row, so a copy of
        // untimed rows starts no time columns.
        Entry entry{sittings[from.sitting[i]],
                    students[from.student[i]],
                    0,
                    questions[from.question[i]],
                    0,
                    0,
                    Correct::Unknown,
                    0.0,
                    0.0,
                    other.row(i).seconds()};
        if (held.has(Field::Identity)) entry.identity = identities[from.identity[i]];
        if (held.has(Field::Selected)) entry.selected = letter_sets[from.selected[i]];
        if (held.has(Field::Eliminated)) entry.eliminated = letter_sets[from.eliminated[i]];
        if (held.has(Field::Correct)) entry.correct = from.correct[i];
        if (held.has(Field::Credit)) entry.credit = from.credit[i];
        if (held.has(Field::Score)) entry.score = from.score[i];
        table.append(entry);
    });
}

}  // namespace

// Must not be given the builder's own table: its size would grow with each appended row and the
// loop would not end.
void TableBuilder::absorb(const Table& other) {
    absorb_rows(*this, other, other.size(), [&](auto&& add) {
        for (size_t i = 0; i < other.size(); ++i) add(i);
    });
    table.warnings.insert(table.warnings.end(), other.warnings.begin(), other.warnings.end());
}

// Takes rows in the order given, and a row named twice is added twice. Warnings are not copied
// here, as they are when a whole table is absorbed.
void TableBuilder::absorb(const Table& other, std::span<const uint32_t> rows) {
    absorb_rows(*this, other, rows.size(), [&](auto&& add) {
        for (uint32_t i : rows) add(i);
    });
}

// Indices handed out so far keep their meaning in the returned table.
Table TableBuilder::finish() {
    Table out = std::move(table);
    table = Table{};
    index = std::make_unique<Index>();
    return out;
}

}  // namespace quillbrook::data::responses

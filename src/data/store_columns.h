// The columns of the response store: one table that owns each column's name and place, the type
// both file forms store it as, whether it may be null, and how a response's field becomes the
// stored value and back. The CSV header, the Parquet schema (and the Arrow schema in its footer),
// and the readers and writers of both forms walk this table; no other code spells a column.
//
// A row of the store is anything that yields or takes the stored values by column: a response
// (through the table's conversions), a parsed CSV record, a Parquet batch's row, a CSV or Parquet
// writer. Such a row has `get(index)` returning the value of column `index`, or `put(index,
// value)` taking it, where `index` is the std::integral_constant that for_each_column hands out;
// the value's C++ type follows from the column's Stored type (texts as views).
//
// Every column is required: an absent value is stored as the empty text or 0, and a list as its
// elements joined with ",".
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "data/responses.h"

namespace quillbrook::data::store_columns {

using responses::Response;

// What a file holds in a column. The Parquet form widens UInt8 to an unsigned 32-bit column.
enum class Stored : uint8_t { Text, UInt32, UInt8, Float64, Boolean };

template <Stored S>
struct ValueOf;
template <>
struct ValueOf<Stored::Text> {
    using type = std::string_view;
};
template <>
struct ValueOf<Stored::UInt32> {
    using type = uint32_t;
};
template <>
struct ValueOf<Stored::UInt8> {
    using type = uint8_t;
};
template <>
struct ValueOf<Stored::Float64> {
    using type = double;
};
template <>
struct ValueOf<Stored::Boolean> {
    using type = bool;
};
// The C++ type of a stored value.
template <Stored S>
using Value = typename ValueOf<S>::type;

// ---- How a response's field is stored: one conversion for each kind of field ----
// `write(field, scratch)` gives the stored value; a text it builds lives in `scratch`, which the
// caller keeps until the value is used. `read(value, field)` sets the field of a new response
// (absent or empty until then) from a stored value; a value that does not read leaves it absent. `kReuse`: parsing
// costs more than comparing texts, so a reader may copy the previous row's field when the stored text is the same.

// A text, as it stands (the empty text included).
struct Text {
    static constexpr Stored kStored = Stored::Text;
    static constexpr bool kReuse = false;
    static std::string_view write(const std::string& field, std::string&) { return field; }
    static void read(std::string_view value, std::string& field) { field.assign(value); }
};

// An optional text: absent is the empty text.
struct OptionalText {
    static constexpr Stored kStored = Stored::Text;
    static constexpr bool kReuse = false;
    static std::string_view write(const std::optional<std::string>& field, std::string&) {
        return field ? std::string_view(*field) : std::string_view();
    }
    static void read(std::string_view value, std::optional<std::string>& field) {
        if (!value.empty()) {
            field.emplace(value);
        }
    }
};

// A date as "YYYY-MM-DD" (util::date's form), absent as the empty text; reading takes what
// util::date::Date::from_str takes and leaves anything else absent.
struct DateText {
    static constexpr Stored kStored = Stored::Text;
    static constexpr bool kReuse = true;
    static std::string_view write(const std::optional<util::date::Date>& field, std::string& scratch);
    static void read(std::string_view value, std::optional<util::date::Date>& field);
};

// A list, its elements joined with "," (nothing escaped); reading splits at every ",", trims
// each piece of Unicode white space and drops the empty ones.
struct List {
    static constexpr Stored kStored = Stored::Text;
    static constexpr bool kReuse = true;
    static std::string_view write(const std::vector<std::string>& field, std::string& scratch);
    static void read(std::string_view value, std::vector<std::string>& field);
};

// Correctness as "1", "0" or the empty text for unknown; reading takes "true" and "false" too.
struct Correctness {
    static constexpr Stored kStored = Stored::Text;
    static constexpr bool kReuse = false;
    static std::string_view write(const std::optional<bool>& field, std::string&) {
        return field ? (*field ? "1" : "0") : "";
    }
    static void read(std::string_view value, std::optional<bool>& field) {
        if (value == "1" || value == "true") {
            field = true;
        } else if (value == "0" || value == "false") {
            field = false;
        }
    }
};

// Seconds with one decimal ("{:.1f}", halves to even), absent as the empty text; reading takes
// any decimal float text and the words inf, infinity and nan.
struct Seconds {
    static constexpr Stored kStored = Stored::Text;
    static constexpr bool kReuse = true;
    static std::string_view write(const std::optional<double>& field, std::string& scratch);
    static void read(std::string_view value, std::optional<double>& field);
};

struct Number {
    static constexpr Stored kStored = Stored::UInt32;
    static constexpr bool kReuse = false;
    static uint32_t write(uint32_t field, std::string&) { return field; }
    static void read(uint32_t value, uint32_t& field) { field = value; }
};

// An optional version: absent is 0.
struct Version {
    static constexpr Stored kStored = Stored::UInt32;
    static constexpr bool kReuse = false;
    static uint32_t write(const std::optional<uint32_t>& field, std::string&) { return field.value_or(0); }
    static void read(uint32_t value, std::optional<uint32_t>& field) {
        if (value != 0) {
            field = value;
        }
    }
};

// A cognitive level by its number 1 to 5; absent is 0, and other numbers read as absent.
struct Level {
    static constexpr Stored kStored = Stored::UInt8;
    static constexpr bool kReuse = false;
    static uint8_t write(const std::optional<model::taxonomy::CognitiveLevel>& field, std::string&) {
        return field ? field->number() : 0;
    }
    static void read(uint8_t value, std::optional<model::taxonomy::CognitiveLevel>& field) {
        if (value >= 1 && value <= 5) {
            field = model::taxonomy::CognitiveLevel::from_number(value);
        }
    }
};

struct Real {
    static constexpr Stored kStored = Stored::Float64;
    static constexpr bool kReuse = false;
    static double write(double field, std::string&) { return field; }
    static void read(double value, double& field) { field = value; }
};

struct Flag {
    static constexpr Stored kStored = Stored::Boolean;
    static constexpr bool kReuse = false;
    static bool write(bool field, std::string&) { return field; }
    static void read(bool value, bool& field) { field = value; }
};

// One column: its name, how its field is stored (the conversion), and the field of Response.
template <class Conversion, auto Field>
struct Column {
    using conversion = Conversion;
    static constexpr auto field = Field;
    std::string_view name;
    bool nullable = false;
};

// ---- The table: the store's columns in file order ----

inline constexpr std::tuple kColumns{
    Column<Text, &Response::administration_id>{"administration_id"},
    Column<Text, &Response::course>{"course"},
    Column<Text, &Response::term>{"term"},
    Column<Text, &Response::assessment_id>{"assessment_id"},
    Column<DateText, &Response::date>{"date"},
    Column<OptionalText, &Response::form>{"form"},
    Column<Text, &Response::student_key>{"student_key"},
    Column<OptionalText, &Response::sid>{"sid"},
    Column<OptionalText, &Response::email>{"email"},
    Column<OptionalText, &Response::section>{"section"},
    Column<Number, &Response::item_number>{"item_number"},
    Column<OptionalText, &Response::item_ref>{"item_ref"},
    Column<Version, &Response::item_version>{"item_version"},
    Column<List, &Response::selected>{"selected"},
    Column<List, &Response::eliminated>{"eliminated"},
    Column<Correctness, &Response::correct>{"correct"},
    Column<Real, &Response::credit>{"credit"},
    Column<Real, &Response::points_possible>{"points_possible"},
    Column<Real, &Response::score>{"score"},
    Column<Seconds, &Response::response_time_seconds>{"response_time_seconds"},
    Column<Level, &Response::level>{"level"},
    Column<List, &Response::learning_objectives>{"learning_objectives"},
    Column<List, &Response::topics>{"topics"},
    Column<Flag, &Response::bonus>{"bonus"},
    Column<Flag, &Response::dropped>{"dropped"},
};

inline constexpr size_t kCount = std::tuple_size_v<decltype(kColumns)>;

template <size_t I>
using ColumnAt = std::remove_cvref_t<decltype(std::get<I>(kColumns))>;
template <size_t I>
inline constexpr Stored kStoredAt = ColumnAt<I>::conversion::kStored;
// The C++ type of column I's stored value.
template <size_t I>
using ValueAt = Value<kStoredAt<I>>;
template <size_t I>
using Index = std::integral_constant<size_t, I>;

// Calls f(column, index) for every column in order, index being Index<I>.
template <class F>
constexpr void for_each_column(F&& f) {
    [&]<size_t... I>(std::index_sequence<I...>) {
        (f(std::get<I>(kColumns), Index<I>{}), ...);
    }
    (std::make_index_sequence<kCount>{});
}

// What code that works column by column at run time needs of a column.
struct ColumnInfo {
    std::string_view name;
    Stored stored = Stored::Text;
    bool nullable = false;
};

inline constexpr std::array<ColumnInfo, kCount> kInfo = [] {
    std::array<ColumnInfo, kCount> out{};
    for_each_column([&](const auto& column, auto index) {
        out[index] =
            ColumnInfo{column.name, std::remove_cvref_t<decltype(column)>::conversion::kStored, column.nullable};
    });
    return out;
}();

// Hands every stored value of `from` to `to`, in column order.
template <class From, class To>
void copy_row(const From& from, To& to) {
    for_each_column([&](const auto&, auto index) { to.put(index, from.get(index)); });
}

// ---- Responses as rows ----

// Room for the texts the conversions build while a response is written, one per column.
using Scratch = std::array<std::string, kCount>;

// The stored values of a response (its name is never stored). Texts are views into the response
// or into `scratch`.
struct ResponseValues {
    const Response& response;
    Scratch& scratch;

    template <size_t I>
    ValueAt<I> get(Index<I>) const {
        using C = ColumnAt<I>;
        return C::conversion::write(response.*C::field, scratch[I]);
    }
};

// ---- Columns found by the field they hold ----

template <auto A, auto B>
constexpr bool same_field() {
    if constexpr (std::is_same_v<decltype(A), decltype(B)>) {
        return A == B;
    } else {
        return false;
    }
}

// The index of the column that holds a field of Response.
template <auto Field>
constexpr size_t column_of() {
    size_t found = kCount;
    for_each_column([&](const auto& column, auto index) {
        if (same_field<std::remove_cvref_t<decltype(column)>::field, Field>()) {
            found = index;
        }
    });
    return found;
}

// Reads the stored value of a field's column from a row into `out`, a new (absent or empty) value
// of the field's type.
template <auto Field, class Row, class T>
void read_field(const Row& row, T& out) {
    constexpr size_t I = column_of<Field>();
    static_assert(I < kCount, "no column holds this field");
    ColumnAt<I>::conversion::read(row.get(Index<I>{}), out);
}

// ---- Tables as rows ----

// The value of a Response field for one row of a table, read where the table holds it.
template <auto Field>
decltype(auto) table_field(const responses::Row& row) {
    using R = Response;
    if constexpr (same_field<Field, &R::administration_id>())
        return (row.sitting().administration_id);
    else if constexpr (same_field<Field, &R::course>())
        return (row.sitting().course);
    else if constexpr (same_field<Field, &R::term>())
        return (row.sitting().term);
    else if constexpr (same_field<Field, &R::assessment_id>())
        return (row.sitting().assessment_id);
    else if constexpr (same_field<Field, &R::date>())
        return (row.sitting().date);
    else if constexpr (same_field<Field, &R::form>())
        return (row.sitting().form);
    else if constexpr (same_field<Field, &R::student_key>())
        return (row.student_key());
    else if constexpr (same_field<Field, &R::sid>())
        return (row.identity().sid);
    else if constexpr (same_field<Field, &R::name>())
        return (row.identity().name);
    else if constexpr (same_field<Field, &R::email>())
        return (row.identity().email);
    else if constexpr (same_field<Field, &R::section>())
        return (row.identity().section);
    else if constexpr (same_field<Field, &R::item_number>())
        return row.question().number;
    else if constexpr (same_field<Field, &R::item_ref>())
        return (row.question().item_ref);
    else if constexpr (same_field<Field, &R::item_version>())
        return (row.question().version);
    else if constexpr (same_field<Field, &R::selected>())
        return (row.selected());
    else if constexpr (same_field<Field, &R::eliminated>())
        return (row.eliminated());
    else if constexpr (same_field<Field, &R::correct>())
        return row.correct();
    else if constexpr (same_field<Field, &R::credit>())
        return row.credit();
    else if constexpr (same_field<Field, &R::points_possible>())
        return row.question().points_possible;
    else if constexpr (same_field<Field, &R::score>())
        return row.score();
    else if constexpr (same_field<Field, &R::response_time_seconds>())
        return row.seconds();
    else if constexpr (same_field<Field, &R::level>())
        return (row.question().level);
    else if constexpr (same_field<Field, &R::learning_objectives>())
        return (row.question().learning_objectives);
    else if constexpr (same_field<Field, &R::topics>())
        return (row.question().topics);
    else if constexpr (same_field<Field, &R::bonus>())
        return row.question().bonus;
    else if constexpr (same_field<Field, &R::dropped>())
        return row.question().dropped;
    else
        static_assert(same_field<Field, &R::administration_id>(), "a field the table does not place");
}

// The index of the shared value that holds a field in one row of a table (its sitting, question or
// letter set), or npos for a value of the row's own: a text built from a shared value is the same
// for every row that shares it.
template <auto Field>
size_t shared_index(const responses::Row& row) {
    using R = Response;
    const responses::Table::Rows& rows = row.table->rows;
    if constexpr (same_field<Field, &R::date>())
        return rows.sitting[row.index];
    else if constexpr (same_field<Field, &R::selected>())
        return rows.selected[row.index];
    else if constexpr (same_field<Field, &R::eliminated>())
        return rows.eliminated[row.index];
    else if constexpr (same_field<Field, &R::learning_objectives>() || same_field<Field, &R::topics>())
        return rows.question[row.index];
    else
        return std::string_view::npos;
}

// The stored values of rows of a table. A text that a conversion builds from a shared value (a
// date, a list) is built once per shared value and kept in `texts`; other texts are views into the
// table or into `scratch`.
struct TableValues {
    responses::Row row;
    Scratch& scratch;
    std::array<std::vector<std::optional<std::string>>, kCount>& texts;

    template <size_t I>
    ValueAt<I> get(Index<I>) const {
        using C = ColumnAt<I>;
        const size_t shared = shared_index<C::field>(row);
        if constexpr (C::conversion::kStored == Stored::Text && C::conversion::kReuse) {
            if (shared != std::string_view::npos) {
                auto& built = texts[I];
                if (built.size() <= shared) {
                    built.resize(shared + 1);
                }
                if (!built[shared]) {
                    built[shared] = std::string(C::conversion::write(table_field<C::field>(row), scratch[I]));
                }
                return *built[shared];
            }
        }
        return C::conversion::write(table_field<C::field>(row), scratch[I]);
    }
};

// Everything TableValues keeps between rows: one value per writer.
struct TableWriting {
    Scratch scratch;
    std::array<std::vector<std::optional<std::string>>, kCount> texts;

    TableValues of(const responses::Table& table, size_t index) {
        return TableValues{responses::Row{&table, index}, scratch, texts};
    }
};

// The columns that hold each shared value of a table row (its sitting, identity and question):
// rows whose stored values in them are equal share the value. The readers key shared values by
// these lists, so a column added to a shared value goes here as well as into its `*_of` below.
template <auto... Fields>
using ColumnsOf = std::index_sequence<column_of<Fields>()...>;
using SittingColumns = ColumnsOf<&Response::administration_id, &Response::course, &Response::term,
                                 &Response::assessment_id, &Response::date, &Response::form>;
using IdentityColumns = ColumnsOf<&Response::sid, &Response::email, &Response::section>;
using QuestionColumns = ColumnsOf<&Response::item_number, &Response::item_ref, &Response::item_version,
                                  &Response::points_possible, &Response::level, &Response::learning_objectives,
                                  &Response::topics, &Response::bonus, &Response::dropped>;

// Whether a table holding the row fields `fields` holds store column `c`: the columns of a row
// field left out are neither decoded nor kept.
inline bool held_by(size_t c, responses::Fields fields) {
    using R = Response;
    using F = responses::Field;
    if (c == column_of<&R::sid>() || c == column_of<&R::email>() || c == column_of<&R::section>()) {
        return fields.has(F::Identity);
    }
    if (c == column_of<&R::selected>()) return fields.has(F::Selected);
    if (c == column_of<&R::eliminated>()) return fields.has(F::Eliminated);
    if (c == column_of<&R::correct>()) return fields.has(F::Correct);
    if (c == column_of<&R::credit>()) return fields.has(F::Credit);
    if (c == column_of<&R::score>()) return fields.has(F::Score);
    if (c == column_of<&R::response_time_seconds>()) return fields.has(F::Seconds);
    return true;
}

// Appends to a table the responses that rows of one file convert to. Rows repeat most texts of
// the row before (the administration on every row, a student's identifiers on a run of rows), so
// a shared value whose stored values equal the previous row's is that row's, and is not read
// again; selections, which alternate among a few texts, are looked up by their text. The values of
// the row appended last must stay valid until the next append.
struct TableConverter {
    responses::TableBuilder& builder;

    explicit TableConverter(responses::TableBuilder& into) : builder(into) {}

    template <class Row>
    void append(const Row& row);

    // The previous row's stored values of each shared value and its index in the table.
    template <size_t... I>
    struct Seen {
        std::tuple<ValueAt<I>...> values;
        uint32_t index = 0;
        bool valid = false;

        template <class Row, class Make>
        uint32_t find(const Row& row, Make&& make) {
            std::tuple<ValueAt<I>...> now{row.get(Index<I>{})...};
            if (!valid || !equal(now, std::index_sequence_for<ValueAt<I>...>{})) {
                index = make();
                valid = true;
            }
            // Views of this row's texts: those of an earlier row may be gone with its record.
            values = now;
            return index;
        }
        template <size_t... K>
        bool equal(const std::tuple<ValueAt<I>...>& now, std::index_sequence<K...>) const {
            return (same(std::get<K>(now), std::get<K>(values)) && ...);
        }
        template <class T>
        static bool same(T a, T b) {
            if constexpr (std::is_same_v<T, double>) {
                return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
            } else if constexpr (std::is_same_v<T, std::string_view>) {
                // A reader that keeps each distinct text once hands out the same view again.
                return a.size() == b.size() && (a.data() == b.data() || a == b);
            } else {
                return a == b;
            }
        }
    };

    template <class Columns>
    struct SeenOf;
    template <size_t... I>
    struct SeenOf<std::index_sequence<I...>> {
        using type = Seen<I...>;
    };
    typename SeenOf<SittingColumns>::type sitting;
    Seen<column_of<&Response::student_key>()> student;
    typename SeenOf<IdentityColumns>::type identity;
    typename SeenOf<QuestionColumns>::type question;
    // Stored values kept beyond their row: texts as copies.
    template <class T>
    using Kept = std::conditional_t<std::is_same_v<T, std::string_view>, std::string, T>;

    // The values met so far, found by the number in column `Number` (below kNumbers) with the
    // stored values of columns I: rows cycle through the questions of an administration, so a
    // row's question is nearly always one of these, and is found without building it.
    template <size_t Number, size_t... I>
    struct Known {
        static constexpr uint32_t kNumbers = 1u << 16;
        static constexpr size_t kPerNumber = 4;
        using Values = std::tuple<Kept<ValueAt<I>>...>;
        std::vector<std::vector<std::pair<Values, uint32_t>>> by_number;

        template <class Row, class Make>
        uint32_t find(const Row& row, Make&& make) {
            const uint32_t number = row.get(Index<Number>{});
            if (number >= kNumbers) {
                return make();
            }
            if (by_number.size() <= number) {
                by_number.resize(number + 1);
            }
            auto& known = by_number[number];
            for (const auto& [values, index] : known) {
                if (matches(values, row, std::index_sequence_for<ValueAt<I>...>{})) {
                    return index;
                }
            }
            const uint32_t index = make();
            if (known.size() < kPerNumber) {
                known.emplace_back(Values(Kept<ValueAt<I>>(row.get(Index<I>{}))...), index);
            }
            return index;
        }
        template <class Row, size_t... K>
        static bool matches(const Values& values, const Row& row, std::index_sequence<K...>) {
            return (same_value(std::get<K>(values), row.get(Index<I>{})) && ...);
        }
        template <class A, class B>
        static bool same_value(const A& kept, const B& now) {
            if constexpr (std::is_same_v<B, double>) {
                return std::bit_cast<uint64_t>(kept) == std::bit_cast<uint64_t>(now);
            } else {
                return kept == now;
            }
        }
    };
    template <class Columns>
    struct KnownOf;
    template <size_t... I>
    struct KnownOf<std::index_sequence<I...>> {
        using type = Known<column_of<&Response::item_number>(), I...>;
    };
    typename KnownOf<QuestionColumns>::type known_questions;

    Seen<column_of<&Response::response_time_seconds>()> seconds;
    std::optional<double> seconds_value;
    // Letter sets by their stored text, for both letter columns.
    std::vector<std::pair<std::string, uint32_t>> letter_texts;

    uint32_t letters(std::string_view text);
};

// The shared values of a stored row, read through the columns' conversions.
template <class Row>
responses::Sitting sitting_of(const Row& row) {
    using R = Response;
    responses::Sitting value;
    read_field<&R::administration_id>(row, value.administration_id);
    read_field<&R::course>(row, value.course);
    read_field<&R::term>(row, value.term);
    read_field<&R::assessment_id>(row, value.assessment_id);
    read_field<&R::date>(row, value.date);
    read_field<&R::form>(row, value.form);
    return value;
}

template <class Row>
responses::Identity identity_of(const Row& row) {
    using R = Response;
    responses::Identity value;
    read_field<&R::sid>(row, value.sid);
    read_field<&R::email>(row, value.email);
    read_field<&R::section>(row, value.section);
    return value;
}

template <class Row>
responses::Question question_of(const Row& row) {
    using R = Response;
    responses::Question value;
    read_field<&R::item_number>(row, value.number);
    read_field<&R::item_ref>(row, value.item_ref);
    read_field<&R::item_version>(row, value.version);
    read_field<&R::points_possible>(row, value.points_possible);
    read_field<&R::level>(row, value.level);
    read_field<&R::learning_objectives>(row, value.learning_objectives);
    read_field<&R::topics>(row, value.topics);
    read_field<&R::bonus>(row, value.bonus);
    read_field<&R::dropped>(row, value.dropped);
    return value;
}

template <class Row>
void TableConverter::append(const Row& row) {
    using R = Response;
    responses::Entry entry;
    entry.sitting = sitting.find(row, [&] { return builder.sitting(sitting_of(row)); });
    entry.student = student.find(row, [&] {
        std::string key;
        read_field<&R::student_key>(row, key);
        return builder.student(key);
    });
    using F = responses::Field;
    const responses::Fields held = builder.table.rows.held;
    if (held.has(F::Identity)) {
        entry.identity = identity.find(row, [&] { return builder.identity(identity_of(row)); });
    }
    entry.question = question.find(
        row, [&] { return known_questions.find(row, [&] { return builder.question(question_of(row)); }); });
    if (held.has(F::Selected)) {
        entry.selected = letters(row.get(Index<column_of<&R::selected>()>{}));
    }
    if (held.has(F::Eliminated)) {
        entry.eliminated = letters(row.get(Index<column_of<&R::eliminated>()>{}));
    }
    std::optional<bool> correct;
    read_field<&R::correct>(row, correct);
    entry.correct = responses::correct_of(correct);
    read_field<&R::credit>(row, entry.credit);
    read_field<&R::score>(row, entry.score);
    if (held.has(F::Seconds)) {
        seconds.find(row, [&] {
            seconds_value.reset();
            read_field<&R::response_time_seconds>(row, seconds_value);
            return 0u;
        });
        entry.seconds = seconds_value;
    }
    builder.table.append(entry);
}

inline uint32_t TableConverter::letters(std::string_view text) {
    if (text.empty()) {
        return 0;
    }
    for (const auto& [seen, index] : letter_texts) {
        if (seen == text) {
            return index;
        }
    }
    std::vector<std::string> list;
    ColumnAt<column_of<&Response::selected>()>::conversion::read(text, list);
    const uint32_t index = builder.letters(list);
    // A file with many distinct selections is looked up by its list alone past this point.
    if (letter_texts.size() < 64) {
        letter_texts.emplace_back(text, index);
    }
    return index;
}

}  // namespace quillbrook::data::store_columns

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

// The place of the column of that name; kCount when there is none.
constexpr size_t index_of(std::string_view name) {
    for (size_t c = 0; c < kCount; ++c) {
        if (kInfo[c].name == name) {
            return c;
        }
    }
    return kCount;
}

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

// Appends to a list the responses that rows of one file convert to. Rows repeat most texts of
// the row before (the administration on every row, a student's on a run of rows), so a date,
// list or time whose text equals the previous row's takes that row's converted value instead of
// being parsed again. The texts of the row last appended must stay valid until the next append,
// and `out` must not change in between.
struct RowConverter {
    std::array<std::string_view, kCount> previous{};  // the texts of the reused columns
    bool has_previous = false;

    template <class Row>
    void append(const Row& row, std::vector<Response>& out) {
        Response& response = out.emplace_back();
        const Response* before = has_previous ? &out[out.size() - 2] : nullptr;
        for_each_column([&](const auto& column, auto index) {
            using C = std::remove_cvref_t<decltype(column)>;
            const auto value = row.get(index);
            if constexpr (C::conversion::kReuse) {
                if (before != nullptr && value == previous[index]) {
                    response.*C::field = before->*C::field;
                } else {
                    C::conversion::read(value, response.*C::field);
                }
                previous[index] = value;
            } else {
                C::conversion::read(value, response.*C::field);
            }
        });
        has_previous = true;
    }
};

}  // namespace quillbrook::data::store_columns

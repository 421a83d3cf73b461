// CSV store files: the header row of the store's column names, then one record per row, each value
// spelled by its column's stored type. Reading follows the header: each known column name is
// matched byte for byte; values are converted in header order, so the first bad field of a record
// is the one reported.
#include "data/store_csv.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "data/store_missing.h"
#include "platform/csv/csv.h"
#include "util/num.h"

namespace quillbrook::data::store_csv {

using store_columns::kCount;
using store_columns::kInfo;
using store_columns::Stored;

namespace {

// Unsigned decimal (or "0x" hexadecimal) digits with an optional "+", no larger than `max`.
// Returns the reason on failure.
std::string_view parse_unsigned(std::string_view text, uint64_t max, uint64_t& out) {
    unsigned radix = 10;
    if (text.starts_with("0x")) {
        radix = 16;
        text.remove_prefix(2);
    }
    if (text.empty()) {
        return "cannot parse integer from empty string";
    }
    if (text.front() == '+') {
        text.remove_prefix(1);
    }
    const auto value = util::num::parse_digits(text, radix, max);
    if (!value) {
        return value.error() == util::num::DigitsFault::TooLarge ? "number too large to fit in target type"
                                                                 : "invalid digit found in string";
    }
    out = *value;
    return {};
}

// A short decimal ("1.0", "0.25", "-3"), as nearly every stored float is: digits, with at most one
// "." between digits, 15 digits at most. Those digits and their power of ten are exact doubles, so
// one division rounds to the nearest double, as the full parser does.
std::optional<double> short_decimal(std::string_view text) {
    static constexpr double kPowers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const bool negative = !text.empty() && text.front() == '-';
    if (negative) {
        text.remove_prefix(1);
    }
    if (text.empty() || text.size() > 16 || text.front() == '.' || text.back() == '.') {
        return std::nullopt;
    }
    uint64_t digits = 0;
    size_t count = 0;
    size_t scale = 0;
    bool dot = false;
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            digits = digits * 10 + static_cast<uint64_t>(c - '0');
            ++count;
            scale += dot ? 1 : 0;
        } else if (c == '.' && !dot) {
            dot = true;
        } else {
            return std::nullopt;
        }
    }
    if (count > 15) {
        return std::nullopt;
    }
    const double value = static_cast<double>(digits) / kPowers[scale];
    return negative ? -value : value;
}

std::string_view parse_double(std::string_view text, double& out) {
    if (const std::optional<double> value = short_decimal(text)) {
        out = *value;
        return {};
    }
    if (text.empty()) {
        return "cannot parse float from empty string";
    }
    auto value = util::num::parse_float(text);
    if (!value) {
        return "invalid float literal";
    }
    out = *value;
    return {};
}

std::string_view parse_bool(std::string_view text, bool& out) {
    if (text == "true") {
        out = true;
    } else if (text == "false") {
        out = false;
    } else {
        return "provided string was not `true` or `false`";
    }
    return {};
}

// One record's stored values, its fields converted by their columns' stored types; texts are
// views into the record.
struct ParsedRow {
    std::array<std::string_view, kCount> text{};
    std::array<uint64_t, kCount> number{};
    std::array<double, kCount> real{};
    std::array<bool, kCount> flag{};

    // Converts a field into its column; the reason when it does not convert.
    std::string_view set(size_t column, std::string_view field) {
        switch (kInfo[column].stored) {
            case Stored::Text:
                text[column] = field;
                return {};
            case Stored::UInt32:
                return parse_unsigned(field, UINT32_MAX, number[column]);
            case Stored::UInt8:
                return parse_unsigned(field, UINT8_MAX, number[column]);
            case Stored::Float64:
                return parse_double(field, real[column]);
            case Stored::Boolean:
                return parse_bool(field, flag[column]);
        }
        return {};
    }

    template <size_t I>
    store_columns::ValueAt<I> get(store_columns::Index<I>) const {
        constexpr Stored stored = store_columns::kStoredAt<I>;
        if constexpr (stored == Stored::Text) {
            return text[I];
        } else if constexpr (stored == Stored::Float64) {
            return real[I];
        } else if constexpr (stored == Stored::Boolean) {
            return flag[I];
        } else {
            return static_cast<store_columns::ValueAt<I>>(number[I]);
        }
    }
};

// How a header row maps fields to columns: (field position, column) in header order, and what
// every record will fail on once those fields are converted.
struct Layout {
    std::vector<std::pair<size_t, size_t>> fields;
    std::string fault;  // "duplicate field `x`", "missing field `x`" or empty
    bool by_position = false;
};

Layout layout_of(const platform::csv::Reader& reader, const platform::csv::Record& header) {
    Layout layout;
    if (!platform::csv::check_utf8(reader, header)) {
        layout.by_position = true;
        for (size_t c = 0; c < kCount; ++c) {
            layout.fields.emplace_back(c, c);
        }
        return layout;
    }
    std::array<bool, kCount> seen{};
    for (size_t i = 0; i < header.size(); ++i) {
        for (size_t c = 0; c < kCount; ++c) {
            if (header[i] != kInfo[c].name) {
                continue;
            }
            if (seen[c]) {
                layout.fault = fmt::format("duplicate field `{}`", kInfo[c].name);
                return layout;
            }
            seen[c] = true;
            layout.fields.emplace_back(i, c);
            break;
        }
    }
    for (size_t c = 0; c < kCount; ++c) {
        if (!seen[c]) {
            layout.fault = fmt::format("missing field `{}`", kInfo[c].name);
            break;
        }
    }
    return layout;
}

}  // namespace

namespace {

std::string slow_float_text(double value) {
    if (auto word = util::num::non_finite_word(value)) {
        return std::string(*word);
    }
    return util::num::yaml_float(value);
}

}  // namespace

void append_float(std::string& out, double value) {
    // Whole numbers of moderate size (nearly every credit, score and point value) need no search
    // for the shortest digits.
    if (value >= -1e15 && value <= 1e15 && value == static_cast<double>(static_cast<int64_t>(value)) &&
        !(value == 0.0 && std::signbit(value))) {
        out += fmt::format_int(static_cast<int64_t>(value)).str();
        out += ".0";
        return;
    }
    out += slow_float_text(value);
}

void append_header(std::string& out) {
    for (size_t c = 0; c < kCount; ++c) {
        out += c ? "," : "";
        out += kInfo[c].name;
    }
    out += '\n';
}

namespace {

// Reads the records after the header, checks and converts each, and hands `each` the row and its
// record. Two records are taken in turn, so the views of the row before stay valid while `each`
// handles a row.
template <class Each>
Status for_each_row(platform::csv::Reader& reader, Each&& each) {
    platform::csv::Record header;
    QB_TRY_ASSIGN(has_header, platform::csv::next(reader, header));
    if (!has_header) {
        return {};
    }
    const Layout layout = layout_of(reader, header);
    platform::csv::Record records[2];
    ParsedRow row;
    for (uint64_t n = 0;; ++n) {
        platform::csv::Record& record = records[n % 2];
        QB_TRY_ASSIGN(more, platform::csv::next(reader, record));
        if (!more) {
            break;
        }
        QB_TRY(platform::csv::check_utf8(reader, record));
        for (const auto& [position, column] : layout.fields) {
            if (position >= record.size()) {  // matched by position and run short
                return fail(platform::csv::deserialize_error(
                    reader, record.position,
                    fmt::format("invalid length {}, expected struct FlatResponse with {} elements", record.size(),
                                kCount)));
            }
            // Rows without these would be merged with other administrations', students' or
            // questions' rows.
            if (record[position].empty() &&
                (column == store_tally::kAdministrationColumn || column == store_tally::kStudentColumn ||
                 column == store_tally::kItemColumn)) {
                return fail(store_missing::missing(reader.path, column, n + 1, false));
            }
            const std::string_view why = row.set(column, record[position]);
            if (!why.empty()) {
                return fail(platform::csv::deserialize_error(reader, record.position,
                                                             fmt::format("field {}: {}", position, why)));
            }
        }
        if (!layout.fault.empty()) {
            return fail(platform::csv::deserialize_error(reader, record.position, layout.fault));
        }
        each(row, record);
    }
    return {};
}

// Room for about as many rows as a file of `bytes` holds records of the first one's length. A valid
// record takes at least 40 bytes, and no more than 1 GiB of rows of `row_bytes` each is asked for
// ahead, which bounds what a hostile file can ask for; a larger file's rows grow as they come.
size_t rows_to_reserve(uint64_t bytes, const platform::csv::Record& first, size_t row_bytes) {
    const size_t length = std::max<size_t>(first.bytes.size() + first.size(), 40);
    return static_cast<size_t>(std::min<uint64_t>(bytes / length + 16, (uint64_t{1} << 30) / row_bytes));
}

}  // namespace

Result<ExtraColumns> extra_columns(const std::filesystem::path& path, bool values) {
    QB_TRY_ASSIGN(reader, platform::csv::open(path, platform::csv::Lengths::Strict));
    platform::csv::Record header;
    QB_TRY_ASSIGN(has_header, platform::csv::next(reader, header));
    ExtraColumns out;
    if (!has_header || !platform::csv::check_utf8(reader, header)) {
        return out;
    }
    for (size_t i = 0; i < header.size(); ++i) {
        if (std::ranges::none_of(kInfo, [&](const store_columns::ColumnInfo& c) { return header[i] == c.name; })) {
            out.names.emplace_back(header[i]);
            out.positions.push_back(i);
        }
    }
    if (!values || out.names.empty()) {
        return out;
    }
    platform::csv::Record record;
    while (true) {
        QB_TRY_ASSIGN(more, platform::csv::next(reader, record));
        if (!more) {
            break;
        }
        std::vector<std::string>& fields = out.rows.emplace_back();
        for (const size_t position : out.positions) {
            fields.emplace_back(position < record.size() ? record[position] : std::string_view());
        }
    }
    return out;
}

Status tally(const std::filesystem::path& path, store_tally::Tally& tally) {
    // Streamed: memory holds the record being read, never the file, so no size cap applies.
    QB_TRY_ASSIGN(reader, platform::csv::open(path, platform::csv::Lengths::Strict));
    constexpr size_t kAdministration = store_tally::kAdministrationColumn;
    constexpr size_t kStudent = store_tally::kStudentColumn;
    constexpr size_t kItem = store_tally::kItemColumn;
    return for_each_row(reader, [&](const ParsedRow& row, const platform::csv::Record&) {
        ++tally.rows;
        tally.add_administration(row.get(store_columns::Index<kAdministration>{}));
        tally.add_student(row.get(store_columns::Index<kStudent>{}));
        tally.add_item(row.get(store_columns::Index<kItem>{}));
    });
}

Result<responses::Table> read_table(const std::filesystem::path& path,
                                    const std::function<bool(const responses::Row&)>* keep, responses::Fields fields) {
    // Streamed: memory holds the record being read and the table, never the file, so no size cap
    // applies.
    QB_TRY_ASSIGN(reader, platform::csv::open(path, platform::csv::Lengths::Strict));
    std::error_code ec;
    const uintmax_t bytes = std::filesystem::file_size(path, ec);
    responses::Table start;
    start.rows.held = fields;
    responses::TableBuilder builder(std::move(start));
    store_columns::TableConverter converter(builder);
    bool first = true;
    QB_TRY(for_each_row(reader, [&](const ParsedRow& row, const platform::csv::Record& record) {
        // Room for every row, unless a filter may keep few of them.
        if (first && keep == nullptr && !ec) {
            builder.table.reserve(rows_to_reserve(bytes, record, 64));  // a table row takes under 64 bytes
        }
        first = false;
        converter.append(row);
        if (keep != nullptr && !(*keep)(builder.table.row(builder.table.size() - 1))) {
            builder.table.resize(builder.table.size() - 1);
        }
    }));
    return builder.finish();
}

}  // namespace quillbrook::data::store_csv

// CSV store files. Reading follows the header: each known column name is matched byte for byte;
// values are converted in header order, so the first bad field of a record is the one reported.
#include "data/store_csv.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "platform/csv/csv.h"
#include "platform/file.h"
#include "util/num.h"

namespace quillbrook::data::store_csv {

using responses::FlatResponse;
using responses::kColumns;
using responses::ResponseSet;

namespace {

constexpr size_t kColumnCount = std::size(kColumns);

enum Column : size_t {
    AdministrationId,
    Course,
    Term,
    AssessmentId,
    Date,
    Form,
    StudentKey,
    Sid,
    Email,
    Section,
    ItemNumber,
    ItemRef,
    ItemVersion,
    Selected,
    Eliminated,
    Correct,
    Credit,
    PointsPossible,
    Score,
    ResponseTime,
    Level,
    LearningObjectives,
    Topics,
    Bonus,
    Dropped,
};
static_assert(Dropped + 1 == kColumnCount);

std::string* text_field(FlatResponse& row, size_t column) {
    switch (column) {
        case AdministrationId:
            return &row.administration_id;
        case Course:
            return &row.course;
        case Term:
            return &row.term;
        case AssessmentId:
            return &row.assessment_id;
        case Date:
            return &row.date;
        case Form:
            return &row.form;
        case StudentKey:
            return &row.student_key;
        case Sid:
            return &row.sid;
        case Email:
            return &row.email;
        case Section:
            return &row.section;
        case ItemRef:
            return &row.item_ref;
        case Selected:
            return &row.selected;
        case Eliminated:
            return &row.eliminated;
        case Correct:
            return &row.correct;
        case ResponseTime:
            return &row.response_time_seconds;
        case LearningObjectives:
            return &row.learning_objectives;
        case Topics:
            return &row.topics;
        default:
            return nullptr;
    }
}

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

std::string_view parse_double(std::string_view text, double& out) {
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

// Stores one field into its column; the reason when the value does not convert.
std::string_view set_field(FlatResponse& row, size_t column, std::string_view text) {
    if (std::string* target = text_field(row, column)) {
        target->assign(text);
        return {};
    }
    uint64_t number = 0;
    std::string_view why;
    switch (column) {
        case ItemNumber:
        case ItemVersion:
            why = parse_unsigned(text, UINT32_MAX, number);
            (column == ItemNumber ? row.item_number : row.item_version) = static_cast<uint32_t>(number);
            return why;
        case Level:
            why = parse_unsigned(text, UINT8_MAX, number);
            row.level = static_cast<uint8_t>(number);
            return why;
        case Credit:
            return parse_double(text, row.credit);
        case PointsPossible:
            return parse_double(text, row.points_possible);
        case Score:
            return parse_double(text, row.score);
        case Bonus:
            return parse_bool(text, row.bonus);
        default:
            return parse_bool(text, row.dropped);
    }
}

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
        for (size_t c = 0; c < kColumnCount; ++c) {
            layout.fields.emplace_back(c, c);
        }
        return layout;
    }
    std::array<bool, kColumnCount> seen{};
    for (size_t i = 0; i < header.size(); ++i) {
        for (size_t c = 0; c < kColumnCount; ++c) {
            if (header[i] != kColumns[c]) {
                continue;
            }
            if (seen[c]) {
                layout.fault = fmt::format("duplicate field `{}`", kColumns[c]);
                return layout;
            }
            seen[c] = true;
            layout.fields.emplace_back(i, c);
            break;
        }
    }
    for (size_t c = 0; c < kColumnCount; ++c) {
        if (!seen[c]) {
            layout.fault = fmt::format("missing field `{}`", kColumns[c]);
            break;
        }
    }
    return layout;
}

}  // namespace

std::string float_text(double value) {
    std::string out;
    append_float(out, value);
    return out;
}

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
    for (size_t c = 0; c < kColumnCount; ++c) {
        out += c ? "," : "";
        out += kColumns[c];
    }
    out += '\n';
}

void append_row(std::string& out, const FlatResponse& row) {
    using platform::csv::write_field;
    const auto text = [&](const std::string& field) {
        write_field(out, field);
        out += ',';
    };
    const auto number = [&](uint32_t value) {
        out += fmt::format_int(value).str();
        out += ',';
    };
    const auto real = [&](double value) {
        append_float(out, value);
        out += ',';
    };
    text(row.administration_id);
    text(row.course);
    text(row.term);
    text(row.assessment_id);
    text(row.date);
    text(row.form);
    text(row.student_key);
    text(row.sid);
    text(row.email);
    text(row.section);
    number(row.item_number);
    text(row.item_ref);
    number(row.item_version);
    text(row.selected);
    text(row.eliminated);
    text(row.correct);
    real(row.credit);
    real(row.points_possible);
    real(row.score);
    text(row.response_time_seconds);
    number(row.level);
    text(row.learning_objectives);
    text(row.topics);
    out += row.bonus ? "true," : "false,";
    out += row.dropped ? "true\n" : "false\n";
}

std::string to_text(const std::vector<FlatResponse>& rows) {
    std::string out;
    if (rows.empty()) {
        return out;
    }
    out.reserve(rows.size() * 192);
    append_header(out);
    for (const FlatResponse& row : rows) {
        append_row(out, row);
    }
    return out;
}

Result<ResponseSet> parse(const std::filesystem::path& path, std::string_view text) {
    platform::csv::Reader reader = platform::csv::reader(path, text, platform::csv::Lengths::Strict);
    platform::csv::Record record;
    ResponseSet set;
    QB_TRY_ASSIGN(has_header, platform::csv::next(reader, record));
    if (!has_header) {
        return set;
    }
    const Layout layout = layout_of(reader, record);
    // Two rows taken in turn, so the converter's view of the previous row stays valid.
    FlatResponse rows[2];
    responses::RowConverter converter;
    while (true) {
        QB_TRY_ASSIGN(more, platform::csv::next(reader, record));
        if (!more) {
            break;
        }
        QB_TRY(platform::csv::check_utf8(reader, record));
        if (set.responses.empty() && layout.fault.empty()) {
            // Room for about as many rows as the file holds records of the first one's length; a
            // valid record takes at least 40 bytes, which bounds what a hostile file can ask for.
            const size_t length = std::max<size_t>(record.bytes.size() + record.size(), 40);
            set.responses.reserve(text.size() / length + 16);
        }
        FlatResponse& row = rows[set.responses.size() % 2];
        for (const auto& [position, column] : layout.fields) {
            if (position >= record.size()) {  // matched by position and run short
                return fail(platform::csv::deserialize_error(
                    reader, record.position,
                    fmt::format("invalid length {}, expected struct FlatResponse with 25 elements", record.size())));
            }
            std::string_view why = set_field(row, column, record[position]);
            if (!why.empty()) {
                return fail(platform::csv::deserialize_error(reader, record.position,
                                                             fmt::format("field {}: {}", position, why)));
            }
        }
        if (!layout.fault.empty()) {
            return fail(platform::csv::deserialize_error(reader, record.position, layout.fault));
        }
        converter.append(responses::FlatView::of(row), set.responses);
    }
    return set;
}

Result<ResponseSet> read(const std::filesystem::path& path) {
    auto bytes = platform::file::read(path);
    if (!bytes) {
        const Error& e = bytes.error();
        return fail(Error::csv(path, e.is<Error::ReadWrite>() ? e.as<Error::ReadWrite>().source.text() : e.message()));
    }
    return parse(path, *bytes);
}

}  // namespace quillbrook::data::store_csv

// The conversions of the store's columns that build or parse texts: dates, lists and times.
#include "data/store_columns.h"

#include <algorithm>

#include "util/num.h"
#include "util/text.h"

namespace quillbrook::data::store_columns {

// The returned view points into `scratch`, so the next write through the same buffer invalidates
// it.
std::string_view DateText::write(const std::optional<util::date::Date>& field, std::string& scratch) {
    if (field) {
        scratch = field->to_string();
    } else {
        // A reused buffer may still hold an earlier row's date, which an absent field must not
        // return.
        scratch.clear();
    }
    return scratch;
}

void DateText::read(std::string_view value, std::optional<util::date::Date>& field) {
    if (value.empty()) {
        return;
    }
    if (auto parsed = util::date::Date::from_str(value)) {
        field = *parsed;
    }
}

std::string_view List::write(const std::vector<std::string>& field, std::string& scratch) {
    scratch.clear();
    for (size_t i = 0; i < field.size(); ++i) {
        if (i > 0) {
            scratch += ',';
        }
        scratch += field[i];
    }
    return scratch;
}

void List::read(std::string_view value, std::vector<std::string>& field) {
    if (value.empty()) {
        return;
    }
    // One more than the commas bounds the pieces: "A, ,B" reserves three and keeps two, since the
    // blank piece is dropped.
    field.reserve(static_cast<size_t>(std::ranges::count(value, ',')) + 1);
    while (true) {
        const size_t comma = value.find(',');
        const std::string_view piece = util::text::trim(value.substr(0, comma));
        if (!piece.empty()) {
            field.emplace_back(piece);
        }
        // The last piece has no comma after it; leaving here also keeps `comma + 1` from wrapping
        // to 0, which would repeat that piece forever.
        if (comma == std::string_view::npos) {
            break;
        }
        value.remove_prefix(comma + 1);
    }
}

std::string_view Seconds::write(const std::optional<double>& field, std::string& scratch) {
    if (field) {
        // Rounding loses precision: 12.34 is stored as "12.3" and reads back as 12.3.
        scratch = util::num::fixed(*field, 1);
    } else {
        scratch.clear();
    }
    return scratch;
}

void Seconds::read(std::string_view value, std::optional<double>& field) {
    if (!value.empty()) {
        // Unlike a date, text that fails to parse overwrites the field with an empty optional.
        field = util::num::parse_float(value);
    }
}

}  // namespace quillbrook::data::store_columns

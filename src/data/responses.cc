// Queries on a response set, the student-by-item matrix, and the store-row conversions.
#include "data/responses.h"

#include <algorithm>
#include <unordered_map>

#include "util/num.h"
#include "util/text.h"

namespace quillbrook::data::responses {

namespace {

void sort_by_item(Refs& refs) {
    std::ranges::stable_sort(refs, {}, [](const Response* r) { return r->item_number; });
}

// std::string_view compares bytes as unsigned char, so this is byte order.
void sort_by_student(Refs& refs) {
    std::ranges::stable_sort(refs, {}, [](const Response* r) { return std::string_view(r->student_key); });
}

std::string join(const std::vector<std::string>& parts) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            out += ',';
        }
        out += parts[i];
    }
    return out;
}

// Splits at every ",", trims each piece of Unicode white space and drops the empty ones.
std::vector<std::string> split_list(std::string_view text) {
    std::vector<std::string> out;
    while (true) {
        size_t comma = text.find(',');
        std::string_view piece = util::text::trim(text.substr(0, comma));
        if (!piece.empty()) {
            out.emplace_back(piece);
        }
        if (comma == std::string_view::npos) {
            break;
        }
        text.remove_prefix(comma + 1);
    }
    return out;
}

std::optional<std::string> non_empty(const std::string& text) {
    if (text.empty()) {
        return std::nullopt;
    }
    return text;
}

}  // namespace

Refs ResponseSet::for_student(std::string_view student_key) const {
    Refs out;
    for (const Response& r : responses) {
        if (r.student_key == student_key) {
            out.push_back(&r);
        }
    }
    sort_by_item(out);
    return out;
}

Refs ResponseSet::for_item(uint32_t item_number) const {
    Refs out;
    for (const Response& r : responses) {
        if (r.item_number == item_number) {
            out.push_back(&r);
        }
    }
    sort_by_student(out);
    return out;
}

std::map<std::string, Refs, std::less<>> ResponseSet::by_student() const {
    std::unordered_map<std::string_view, Refs> groups;
    for (const Response& r : responses) {
        groups[r.student_key].push_back(&r);
    }
    std::map<std::string, Refs, std::less<>> out;
    for (auto& [key, refs] : groups) {
        sort_by_item(refs);
        out.emplace(std::string(key), std::move(refs));
    }
    return out;
}

std::map<uint32_t, Refs> ResponseSet::by_item() const {
    std::map<uint32_t, Refs> out;
    for (const Response& r : responses) {
        out[r.item_number].push_back(&r);
    }
    for (auto& [number, refs] : out) {
        sort_by_student(refs);
    }
    return out;
}

double ResponseSet::points_available() const {
    std::map<uint32_t, double> largest;
    for (const Response& r : responses) {
        if (r.bonus || r.dropped) {
            continue;
        }
        double& kept = largest.try_emplace(r.item_number, 0.0).first->second;
        if (r.points_possible > kept) {  // false for NaN
            kept = r.points_possible;
        }
    }
    double sum = 0.0;
    for (const auto& [number, points] : largest) {
        sum += points;
    }
    return sum;
}

void ResponseSet::absorb(ResponseSet&& other) {
    if (responses.empty()) {
        responses = std::move(other.responses);
    } else {
        responses.insert(responses.end(), std::make_move_iterator(other.responses.begin()),
                         std::make_move_iterator(other.responses.end()));
    }
    warnings.insert(warnings.end(), std::make_move_iterator(other.warnings.begin()),
                    std::make_move_iterator(other.warnings.end()));
    other.responses.clear();
    other.warnings.clear();
}

Matrix ResponseSet::matrix(bool skip_dropped) const {
    Matrix m;
    std::unordered_map<std::string_view, size_t> row_of;
    std::map<uint32_t, bool> all_dropped;  // item number -> every response so far dropped
    for (const Response& r : responses) {
        row_of.try_emplace(r.student_key, 0);
        auto [it, fresh] = all_dropped.try_emplace(r.item_number, r.dropped);
        if (!fresh) {
            it->second = it->second && r.dropped;
        }
    }
    std::vector<std::string_view> keys;
    keys.reserve(row_of.size());
    for (const auto& [key, row] : row_of) {
        keys.push_back(key);
    }
    std::ranges::sort(keys);
    m.students.reserve(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        row_of[keys[i]] = i;
        m.students.emplace_back(keys[i]);
    }
    std::unordered_map<uint32_t, size_t> column_of;
    for (const auto& [number, dropped] : all_dropped) {
        if (skip_dropped && dropped) {
            continue;
        }
        column_of.emplace(number, m.items.size());
        m.items.push_back(number);
    }
    m.credit.assign(m.students.size(), std::vector<std::optional<double>>(m.items.size()));
    m.correct.assign(m.students.size(), std::vector<std::optional<uint8_t>>(m.items.size()));
    for (const Response& r : responses) {
        auto column = column_of.find(r.item_number);
        if (column == column_of.end()) {
            continue;
        }
        const size_t row = row_of.find(r.student_key)->second;
        m.credit[row][column->second] = r.credit;
        std::optional<uint8_t> correct;
        if (r.correct) {
            correct = *r.correct ? 1 : 0;
        } else if (r.credit >= 0.999) {
            correct = 1;
        } else if (r.credit > 0.0) {
            correct = 0;
        }
        m.correct[row][column->second] = correct;
    }
    return m;
}

FlatResponse FlatResponse::from_response(const Response& r) {
    FlatResponse row;
    row.administration_id = r.administration_id;
    row.course = r.course;
    row.term = r.term;
    row.assessment_id = r.assessment_id;
    row.date = r.date ? r.date->to_string() : std::string();
    row.form = r.form.value_or("");
    row.student_key = r.student_key;
    row.sid = r.sid.value_or("");
    row.email = r.email.value_or("");
    row.section = r.section.value_or("");
    row.item_number = r.item_number;
    row.item_ref = r.item_ref.value_or("");
    row.item_version = r.item_version.value_or(0);
    row.selected = join(r.selected);
    row.eliminated = join(r.eliminated);
    row.correct = r.correct ? (*r.correct ? "1" : "0") : "";
    row.credit = r.credit;
    row.points_possible = r.points_possible;
    row.score = r.score;
    row.response_time_seconds = r.response_time_seconds ? util::num::fixed(*r.response_time_seconds, 1) : std::string();
    row.level = r.level ? r.level->number() : 0;
    row.learning_objectives = join(r.learning_objectives);
    row.topics = join(r.topics);
    row.bonus = r.bonus;
    row.dropped = r.dropped;
    return row;
}

Response FlatResponse::to_response() const {
    Response r;
    r.administration_id = administration_id;
    r.course = course;
    r.term = term;
    r.assessment_id = assessment_id;
    if (auto parsed = util::date::Date::from_str(date)) {
        r.date = *parsed;
    }
    r.form = non_empty(form);
    r.student_key = student_key;
    r.sid = non_empty(sid);
    r.email = non_empty(email);
    r.section = non_empty(section);
    r.item_number = item_number;
    r.item_ref = non_empty(item_ref);
    if (item_version != 0) {
        r.item_version = item_version;
    }
    r.selected = split_list(selected);
    r.eliminated = split_list(eliminated);
    if (correct == "1" || correct == "true") {
        r.correct = true;
    } else if (correct == "0" || correct == "false") {
        r.correct = false;
    }
    r.credit = credit;
    r.points_possible = points_possible;
    r.score = score;
    r.response_time_seconds = util::num::parse_float(response_time_seconds);
    if (level >= 1 && level <= 5) {
        r.level = model::taxonomy::CognitiveLevel::from_number(level);
    }
    r.learning_objectives = split_list(learning_objectives);
    r.topics = split_list(topics);
    r.bonus = bonus;
    r.dropped = dropped;
    return r;
}

}  // namespace quillbrook::data::responses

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

void join(const std::vector<std::string>& parts, std::string& out) {
    out.clear();
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            out += ',';
        }
        out += parts[i];
    }
}

void assign(std::string& out, const std::optional<std::string>& text) {
    if (text) {
        out.assign(*text);
    } else {
        out.clear();
    }
}

// A stored date, absent when the text is empty or not a date.
std::optional<util::date::Date> parse_date(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    auto parsed = util::date::Date::from_str(text);
    return parsed ? std::optional(*parsed) : std::nullopt;
}

// Splits at every ",", trims each piece of Unicode white space and drops the empty ones.
std::vector<std::string> split_list(std::string_view text) {
    std::vector<std::string> out;
    if (text.empty()) {
        return out;
    }
    out.reserve(static_cast<size_t>(std::ranges::count(text, ',')) + 1);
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

std::optional<std::string> non_empty(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    return std::string(text);
}

std::optional<bool> parse_correct(std::string_view text) {
    if (text == "1" || text == "true") {
        return true;
    }
    if (text == "0" || text == "false") {
        return false;
    }
    return std::nullopt;
}

std::optional<model::taxonomy::CognitiveLevel> parse_level(uint8_t level) {
    if (level >= 1 && level <= 5) {
        return model::taxonomy::CognitiveLevel::from_number(level);
    }
    return std::nullopt;
}

}  // namespace

std::string administration_id(std::string_view course, std::string_view term, std::string_view assessment_id) {
    std::string id;
    id.reserve(course.size() + term.size() + assessment_id.size() + 2);
    id.append(course).append("/").append(term).append("/").append(assessment_id);
    return id;
}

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
        const std::optional<bool> correct = correctness(r);
        m.correct[row][column->second] = correct ? std::optional<uint8_t>(*correct ? 1 : 0) : std::nullopt;
    }
    return m;
}

FlatResponse FlatResponse::from_response(const Response& r) {
    FlatResponse row;
    row.assign_from(r);
    return row;
}

void FlatResponse::assign_from(const Response& r) {
    administration_id.assign(r.administration_id);
    course.assign(r.course);
    term.assign(r.term);
    assessment_id.assign(r.assessment_id);
    if (r.date) {
        date = r.date->to_string();
    } else {
        date.clear();
    }
    assign(form, r.form);
    student_key.assign(r.student_key);
    assign(sid, r.sid);
    assign(email, r.email);
    assign(section, r.section);
    item_number = r.item_number;
    assign(item_ref, r.item_ref);
    item_version = r.item_version.value_or(0);
    join(r.selected, selected);
    join(r.eliminated, eliminated);
    correct = r.correct ? (*r.correct ? "1" : "0") : "";
    credit = r.credit;
    points_possible = r.points_possible;
    score = r.score;
    if (r.response_time_seconds) {
        response_time_seconds = util::num::fixed(*r.response_time_seconds, 1);
    } else {
        response_time_seconds.clear();
    }
    level = r.level ? r.level->number() : 0;
    join(r.learning_objectives, learning_objectives);
    join(r.topics, topics);
    bonus = r.bonus;
    dropped = r.dropped;
}

Response FlatResponse::to_response() const {
    std::vector<Response> out;
    out.reserve(1);
    RowConverter{}.append(FlatView::of(*this), out);
    return std::move(out.front());
}

FlatView FlatView::of(const FlatResponse& row) {
    return FlatView{row.administration_id,
                    row.course,
                    row.term,
                    row.assessment_id,
                    row.date,
                    row.form,
                    row.student_key,
                    row.sid,
                    row.email,
                    row.section,
                    row.item_number,
                    row.item_ref,
                    row.item_version,
                    row.selected,
                    row.eliminated,
                    row.correct,
                    row.credit,
                    row.points_possible,
                    row.score,
                    row.response_time_seconds,
                    row.level,
                    row.learning_objectives,
                    row.topics,
                    row.bonus,
                    row.dropped};
}

void RowConverter::append(const FlatView& row, std::vector<Response>& out) {
    Response& r = out.emplace_back();
    const Response* before = has_previous ? &out[out.size() - 2] : nullptr;
    // A list's converted value from the previous row when its text is the same.
    const auto list = [&](std::string_view text, std::string_view previous_text,
                          std::vector<std::string> Response::*member) {
        if (text.empty()) {
            return;
        }
        if (before != nullptr && text == previous_text) {
            r.*member = (*before).*member;
        } else {
            r.*member = split_list(text);
        }
    };
    r.administration_id.assign(row.administration_id);
    r.course.assign(row.course);
    r.term.assign(row.term);
    r.assessment_id.assign(row.assessment_id);
    r.date = before != nullptr && row.date == previous.date ? before->date : parse_date(row.date);
    r.form = non_empty(row.form);
    r.student_key.assign(row.student_key);
    r.sid = non_empty(row.sid);
    r.email = non_empty(row.email);
    r.section = non_empty(row.section);
    r.item_number = row.item_number;
    r.item_ref = non_empty(row.item_ref);
    if (row.item_version != 0) {
        r.item_version = row.item_version;
    }
    list(row.selected, previous.selected, &Response::selected);
    list(row.eliminated, previous.eliminated, &Response::eliminated);
    r.correct = parse_correct(row.correct);
    r.credit = row.credit;
    r.points_possible = row.points_possible;
    r.score = row.score;
    if (before != nullptr && row.response_time_seconds == previous.response_time_seconds) {
        r.response_time_seconds = before->response_time_seconds;
    } else if (!row.response_time_seconds.empty()) {
        r.response_time_seconds = util::num::parse_float(row.response_time_seconds);
    }
    r.level = parse_level(row.level);
    list(row.learning_objectives, previous.learning_objectives, &Response::learning_objectives);
    list(row.topics, previous.topics, &Response::topics);
    r.bonus = row.bonus;
    r.dropped = row.dropped;
    previous = row;
    has_previous = true;
}

}  // namespace quillbrook::data::responses

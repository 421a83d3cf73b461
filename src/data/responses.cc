// Queries on a response set and the student-by-item matrix.
#include "data/responses.h"

#include <algorithm>
#include <unordered_map>

namespace quillbrook::data::responses {

namespace {

void sort_by_item(Refs& refs) {
    std::ranges::stable_sort(refs, {}, [](const Response* r) { return r->item_number; });
}

// std::string_view compares bytes as unsigned char, so this is byte order.
void sort_by_student(Refs& refs) {
    std::ranges::stable_sort(refs, {}, [](const Response* r) { return std::string_view(r->student_key); });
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

}  // namespace quillbrook::data::responses

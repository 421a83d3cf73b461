// Whole responses in tests (header only): a table built from them, as the readers build one, and
// the student-by-item matrix of whole responses, worked out apart from the grid so that tests can
// check the grid against it.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "data/responses.h"

namespace quillbrook::testing::responses {

using data::responses::Matrix;
using data::responses::Response;
using data::responses::ResponseSet;
using data::responses::Table;

// A table of the set's responses, in order, with its warnings.
inline Table table_of(const ResponseSet& set) {
    data::responses::TableBuilder builder;
    builder.table.reserve(set.responses.size());
    for (const Response& r : set.responses) {
        data::responses::Entry entry;
        entry.sitting = builder.sitting({r.administration_id, r.course, r.term, r.assessment_id, r.date, r.form});
        entry.student = builder.student(r.student_key);
        entry.identity = builder.identity({r.sid, r.name, r.email, r.section});
        entry.question = builder.question(data::responses::question_of(r));
        entry.selected = builder.letters(r.selected);
        entry.eliminated = builder.letters(r.eliminated);
        entry.correct = data::responses::correct_of(r.correct);
        entry.credit = r.credit;
        entry.score = r.score;
        entry.seconds = r.response_time_seconds;
        builder.table.append(entry);
    }
    builder.table.warnings = set.warnings;
    return builder.finish();
}

// Two questions are the same when every field is; points compare by their bits, as the table's
// own look-up compares them.
inline bool same(const data::responses::Question& a, const data::responses::Question& b) {
    return a.number == b.number && a.item_ref == b.item_ref && a.version == b.version && a.level == b.level &&
           a.learning_objectives == b.learning_objectives && a.topics == b.topics &&
           std::bit_cast<uint64_t>(a.points_possible) == std::bit_cast<uint64_t>(b.points_possible) &&
           a.bonus == b.bonus && a.dropped == b.dropped;
}

// A row of a table as a whole response.
inline Response response_of(const data::responses::Row& row) {
    Response r;
    const data::responses::Sitting& s = row.sitting();
    r.administration_id = s.administration_id;
    r.course = s.course;
    r.term = s.term;
    r.assessment_id = s.assessment_id;
    r.date = s.date;
    r.form = s.form;
    r.student_key = row.student_key();
    const data::responses::Identity& who = row.identity();
    r.sid = who.sid;
    r.name = who.name;
    r.email = who.email;
    r.section = who.section;
    const data::responses::Question& q = row.question();
    r.item_number = q.number;
    r.item_ref = q.item_ref;
    r.item_version = q.version;
    r.selected = row.selected();
    r.eliminated = row.eliminated();
    r.correct = row.correct();
    r.credit = row.credit();
    r.points_possible = q.points_possible;
    r.score = row.score();
    r.response_time_seconds = row.seconds();
    r.level = q.level;
    r.learning_objectives = q.learning_objectives;
    r.topics = q.topics;
    r.bonus = q.bonus;
    r.dropped = q.dropped;
    return r;
}

// The table's rows as whole responses, in order.
inline std::vector<Response> responses_of(const Table& table) {
    std::vector<Response> out;
    out.reserve(table.size());
    for (size_t i = 0; i < table.size(); ++i) {
        out.push_back(response_of(table.row(i)));
    }
    return out;
}

// The table's rows as whole responses, with its warnings.
inline ResponseSet set_of(const Table& table) {
    return ResponseSet{responses_of(table), table.warnings};
}

// A response's correctness as a table row's: the recorded one, else from its credit (full credit
// correct, some credit incorrect, none unknown).
inline std::optional<bool> correctness(const Response& response) {
    if (response.correct) {
        return *response.correct;
    }
    if (response.credit >= data::responses::kFullCredit) {
        return true;
    }
    if (response.credit > 0.0) {
        return false;
    }
    return std::nullopt;
}

// Rows are all distinct student keys in byte order; columns all distinct item numbers, ascending,
// leaving out (with skip_dropped) an item whose every response is dropped. A cell's correctness is
// `correctness` of its response; a later response for the same cell overwrites the earlier one.
inline Matrix matrix_of(const ResponseSet& set, bool skip_dropped) {
    const std::vector<Response>& responses = set.responses;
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

}  // namespace quillbrook::testing::responses

// The Canvas Student Analysis reader. The header gives the student columns and the question
// columns; each question column is matched to a question number of the record by its normalised
// text (falling back to column order), and each answer to an option letter by its normalised text.
// Look-ups go through maps built once per column, so reading stays linear in the export's size.
#include "data/canvas.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "data/export_csv.h"
#include "util/num.h"
#include "util/text.h"

namespace quillbrook::data::canvas {

namespace {

using model::assessment::AssessmentFile;
using model::assessment::Placement;
using model::catalog::Catalog;
using platform::csv::Record;
using responses::Response;
using responses::ResponseSet;

// The first header equal to `name`, ASCII letter case ignored.
std::optional<size_t> student_column(const std::vector<std::string>& header, std::string_view name) {
    for (size_t i = 0; i < header.size(); ++i) {
        if (util::text::equal_ignoring_ascii_case(header[i], name)) {
            return i;
        }
    }
    return std::nullopt;
}

// The trimmed field at `column`; empty for a missing column or a short record.
std::string_view field(const Record& row, std::optional<size_t> column) {
    if (!column || *column >= row.size()) {
        return {};
    }
    return util::text::trim(row[*column]);
}

// The question column of a header: "{digits}: {text}", with the points column when the next header
// is a number.
std::optional<QuestionColumn> question_column(const std::vector<std::string>& header, size_t index) {
    const std::string& name = header[index];
    size_t colon = name.find(':');
    if (colon == std::string::npos) {
        return std::nullopt;
    }
    std::string_view id = util::text::trim(std::string_view(name).substr(0, colon));
    if (id.empty() || !std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    QuestionColumn column;
    column.index = index;
    column.canvas_id = std::string(id);
    column.text = std::string(util::text::trim(std::string_view(name).substr(colon + 1)));
    if (index + 1 < header.size()) {
        if (std::optional<double> points = util::num::parse_decimal(util::text::trim(header[index + 1]))) {
            column.points_column = index + 1;
            column.points_possible = *points;
        }
    }
    return column;
}

// What the record and the pool say about one question column.
struct Facts {
    std::map<std::string, std::string> options;  // normalised option text -> option id
    std::string item;                            // the placement's global item id
    std::vector<std::string> key;                // the placement's key letters
    bool placed = false;
    // Answers already looked up: trimmed answer text -> option id, or nothing when none matched.
    std::map<std::string, std::optional<std::string>, std::less<>> answers;
};

const Placement* placement_of(const AssessmentFile& record, uint32_t number) {
    for (const Placement& placement : record.items) {
        if (placement.number == number) {
            return &placement;
        }
    }
    return nullptr;
}

// Gives every column its question number: by question text where a placed item's stem matches,
// else by column order. Returns the notes of the columns matched by order.
std::vector<std::string> match_numbers(std::vector<QuestionColumn>& columns, const AssessmentFile& record,
                                       const Catalog& catalog) {
    std::map<std::string, std::vector<uint32_t>> stems;
    for (const Placement& placement : record.items) {
        if (const model::catalog::Entry* entry = catalog.find(placement.item)) {
            stems[normalize(entry->item.stem)].push_back(placement.number);
        }
    }
    std::set<uint32_t> claimed;
    std::vector<std::string> notes;
    for (size_t k = 0; k < columns.size(); ++k) {
        QuestionColumn& column = columns[k];
        auto found = stems.find(normalize(column.text));
        if (found != stems.end()) {
            const std::vector<uint32_t>& numbers = found->second;
            auto free = std::find_if(numbers.begin(), numbers.end(), [&](uint32_t n) { return !claimed.contains(n); });
            column.number = free != numbers.end() ? *free : numbers.front();
        } else {
            column.number = k < record.items.size() ? record.items[k].number : static_cast<uint32_t>(k + 1);
            notes.push_back(fmt::format("{} (assumed question {})", column.canvas_id, *column.number));
        }
        claimed.insert(*column.number);
    }
    return notes;
}

Facts facts_of(const QuestionColumn& column, const AssessmentFile& record, const Catalog& catalog) {
    Facts facts;
    const Placement* placement = placement_of(record, *column.number);
    const model::catalog::Entry* entry = placement ? catalog.find(placement->item) : nullptr;
    if (!entry) {
        return facts;
    }
    for (const auto& option : entry->item.options) {
        facts.options[normalize(option.text)] = option.id;
    }
    facts.item = placement->item;
    facts.key = placement->key;
    facts.placed = true;
    return facts;
}

// A whole number that fits 32 bits: digits with at most one leading "+".
bool is_attempt_number(std::string_view text) {
    std::optional<uint64_t> value = util::num::parse_unsigned(text);
    return value && *value <= UINT32_MAX;
}

}  // namespace

std::string normalize(std::string_view text) {
    // Markup: a tag runs from "<" to the next ">"; every ">" becomes one space.
    std::string plain;
    plain.reserve(text.size());
    bool in_tag = false;
    for (char c : text) {
        if (c == '>') {
            plain.push_back(' ');
            in_tag = false;
        } else if (c == '<') {
            in_tag = true;
        } else if (!in_tag) {
            plain.push_back(c);
        }
    }
    static constexpr std::pair<std::string_view, std::string_view> entities[] = {
        {"&nbsp;", " "}, {"&amp;", "&"}, {"&lt;", "<"},    {"&gt;", ">"},     {"&quot;", "\""},
        {"&apos;", "'"}, {"&#39;", "'"}, {"&rarr;", "->"}, {"&harr;", "<->"}, {"&minus;", "-"},
    };
    if (plain.find('&') != std::string::npos) {
        for (const auto& [entity, replacement] : entities) {
            util::text::replace_all(plain, entity, replacement);
        }
    }
    // Letters and digits are kept; white space, "-" and "_" separate words; the rest is dropped.
    std::string out;
    out.reserve(plain.size());
    bool separated = true;  // nothing written yet, or a separator written last
    auto separator = [&] {
        if (!separated) {
            out.push_back(' ');
            separated = true;
        }
    };
    for (const auto ch : util::text::chars(plain)) {
        const char32_t c = ch.code;
        if (c < 0x80) {
            const char lower = util::text::ascii_lower(static_cast<char>(c));
            if ((lower >= 'a' && lower <= 'z') || (lower >= '0' && lower <= '9')) {
                out.push_back(lower);
                separated = false;
            } else if (util::text::is_ascii_white_space(c) || c == '-' || c == '_') {
                separator();
            }
        } else if (util::text::is_alphabetic(c) || util::text::is_numeric(c)) {
            out.append(plain, ch.begin, ch.size());
            separated = false;
        } else if (util::text::is_white_space(c)) {
            separator();
        }
    }
    if (!out.empty() && out.back() == ' ') {
        out.pop_back();
    }
    return out;
}

Result<ResponseSet> ingest(const std::filesystem::path& path, const gradescope::Context& context,
                           const AssessmentFile& record, const Catalog& catalog) {
    QB_TRY_ASSIGN(bytes, read_export(path));
    return ingest_text(path, bytes, context, record, catalog);
}

Result<ResponseSet> ingest_text(const std::filesystem::path& path, std::string_view bytes,
                                const gradescope::Context& context, const AssessmentFile& record,
                                const Catalog& catalog) {
    platform::csv::Reader reader = export_reader(path, bytes);
    Record row;
    QB_TRY_ASSIGN(has_header, next_record(reader, row));
    std::vector<std::string> header;
    if (has_header) {
        header.reserve(row.size());
        for (size_t i = 0; i < row.size(); ++i) {
            header.emplace_back(util::text::trim(row[i]));
        }
    }
    std::optional<size_t> name_at = student_column(header, "name");
    std::optional<size_t> id_at = student_column(header, "id");
    std::optional<size_t> sis_at = student_column(header, "sis_id");
    if (!sis_at) {
        sis_at = student_column(header, "sis id");
    }
    std::optional<size_t> section_at = student_column(header, "section");
    std::optional<size_t> submitted_at = student_column(header, "submitted");
    std::optional<size_t> attempt_at = student_column(header, "attempt");

    std::vector<QuestionColumn> columns;
    for (size_t i = 0; i < header.size(); ++i) {
        if (std::optional<QuestionColumn> column = question_column(header, i)) {
            columns.push_back(std::move(*column));
        }
    }
    if (columns.empty()) {
        return fail(Error::problems({fmt::format(
            "{} has no question columns; a Canvas Student Analysis export heads each question `<id>: <question "
            "text>`. Did you export the Item Analysis instead?",
            error::display_path(path))}));
    }

    ResponseSet set;
    std::vector<std::string> notes = match_numbers(columns, record, catalog);
    if (!notes.empty()) {
        set.warnings.push_back(fmt::format(
            "{} of {} question column(s) could not be matched to the assessment record by question text and were "
            "matched by column order instead. Canvas question id(s): {}. Check that the record describes this "
            "quiz, and that the question text was not edited in Canvas after import",
            notes.size(), columns.size(), fmt::join(notes, ", ")));
    }
    std::vector<Facts> facts;
    facts.reserve(columns.size());
    for (const QuestionColumn& column : columns) {
        facts.push_back(facts_of(column, record, catalog));
    }

    const std::string administration = context.administration_id();
    std::map<std::pair<uint32_t, std::string>, uint64_t> unmatched;
    while (true) {
        QB_TRY_ASSIGN(more, next_record(reader, row));
        if (!more) {
            break;
        }
        std::string_view key_id = field(row, sis_at);
        if (key_id.empty()) {
            key_id = field(row, id_at);
        }
        std::string_view name = field(row, name_at);
        if (name == "Test Student" || (key_id.empty() && name.empty())) {
            continue;
        }
        if (!is_attempt_number(field(row, attempt_at)) && field(row, submitted_at).empty()) {
            continue;
        }
        // Each answer of a whole row takes at least two bytes (its separators), so only rows cut far
        // short of their header can yield more responses than the file has bytes: refuse those
        // rather than let a small damaged file demand unbounded memory.
        if (set.responses.size() + columns.size() > bytes.size()) {
            return fail(Error::problems({fmt::format(
                "{} is damaged: record {} and those before it are far shorter than the header's {} question "
                "column(s)",
                error::display_path(path), row.position.record, columns.size())}));
        }
        std::string_view section = field(row, section_at);
        for (size_t c = 0; c < columns.size(); ++c) {
            const QuestionColumn& column = columns[c];
            Facts& known = facts[c];
            Response& response = set.responses.emplace_back();
            context.stamp(response, administration);
            response.student_key = std::string(key_id.empty() ? name : key_id);
            if (!key_id.empty()) {
                response.sid = std::string(key_id);
            }
            if (!name.empty()) {
                response.name = std::string(name);
            }
            if (!section.empty()) {
                response.section = std::string(section);
            }
            response.item_number = *column.number;
            if (known.placed) {
                response.item_ref = known.item;
            }
            std::string_view answer = field(row, column.index);
            std::optional<double> earned = util::num::parse_decimal(field(row, column.points_column));
            double points = column.points_column ? earned.value_or(0.0) : 0.0;
            if (!answer.empty()) {
                auto cached = known.answers.find(answer);
                if (cached == known.answers.end()) {
                    auto option = known.options.find(normalize(answer));
                    std::optional<std::string> id;
                    if (option != known.options.end()) {
                        id = option->second;
                    }
                    cached = known.answers.emplace(std::string(answer), std::move(id)).first;
                }
                if (cached->second) {
                    response.selected.push_back(*cached->second);
                } else {
                    ++unmatched[{*column.number, column.canvas_id}];
                }
            }
            const double possible = column.points_possible;
            response.credit = possible > 0 ? points / possible : 0.0;
            response.points_possible = possible;
            response.score = points;
            if (!answer.empty()) {
                if (possible > 0) {
                    response.correct = points / possible >= responses::kFullCredit;
                } else if (!known.key.empty() && !response.selected.empty()) {
                    response.correct = known.key == response.selected;
                }
            }
        }
    }
    for (const auto& [where, count] : unmatched) {
        set.warnings.push_back(fmt::format(
            "question {} (Canvas id {}): {} answer(s) did not match any option text, so those responses have a "
            "score but no option letter; distractor analysis for this item will be incomplete. The usual cause "
            "is the option text being edited in Canvas after import",
            where.first, where.second, count));
    }
    if (set.responses.empty()) {
        set.warnings.push_back(
            "no student rows were found; the export may contain only the header, or every row may be an "
            "unsubmitted attempt");
    }
    return set;
}

}  // namespace quillbrook::data::canvas

// Gradescope exports read in tests as `ingest gradescope` reads them (read_compact, then to_table),
// as whole responses. Header only, for the tests.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "data/export_csv.h"
#include "data/gradescope.h"
#include "model/assessment.h"
#include "model/catalog.h"
#include "testing/responses.h"
#include "testing/support.h"

namespace quillbrook::testing::gradescope {

using Context = data::responses::Sitting;
using data::gradescope::Question;

// What an export gives: the parsed questions (without their student rows) and the rows, read
// against a record that places none of its questions, so they keep what the export says; the
// enrichment's warning about those questions is left out.
struct Read {
    std::vector<Question> questions;
    data::responses::ResponseSet set;
};

inline Result<Read> read(const std::filesystem::path& export_path, const Context& context) {
    QB_TRY_ASSIGN(compact, data::gradescope::read_compact(export_path));
    Read out;
    out.questions = compact.questions;
    data::responses::Table table = data::gradescope::to_table(std::move(compact), context, {}, {});
    out.set.responses = responses::responses_of(table);
    for (std::string& warning : table.warnings) {
        if (!warning.ends_with("appear in the export but not in the assessment record; they will be analyzed "
                               "without item metadata")) {
            out.set.warnings.push_back(std::move(warning));
        }
    }
    return out;
}

// The same for question files given by number and text, written as "{number}.csv" into a folder
// of their own; a failure is its message with the folder's path left out ("1.csv has ...").
inline std::expected<Read, std::string> read(const std::vector<std::pair<uint32_t, std::string>>& files,
                                             const Context& context) {
    support::TempDir dir("gradescope");
    for (const auto& [number, text] : files) {
        support::put(dir.path / fmt::format("{}.csv", number), text);
    }
    auto out = read(dir.path, context);
    if (!out) {
        std::string message = out.error().message();
        const std::string folder = dir.path.string() + "/";
        for (size_t at = message.find(folder); at != std::string::npos; at = message.find(folder)) {
            message.erase(at, folder.size());
        }
        return std::unexpected(std::move(message));
    }
    return std::move(*out);
}

// One question file parsed from its text, and its student rows.
struct Parsed {
    Question question;
    std::vector<data::gradescope::StudentRow> rows;
};
inline Result<Parsed> parse_question_text(const std::filesystem::path& path, uint32_t number, std::string_view text) {
    platform::csv::Reader reader = data::export_reader(path, text);
    std::vector<data::gradescope::StudentRow> rows;
    QB_TRY_ASSIGN(question,
                  data::gradescope::parse_question_rows(path, number, reader, [&](data::gradescope::StudentRow&& row) {
                      rows.push_back(std::move(row));
                  }));
    return Parsed{std::move(question), std::move(rows)};
}

}  // namespace quillbrook::testing::gradescope

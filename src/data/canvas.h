// The Canvas "Student Analysis" reader: one row per student attempt, a column per question headed
// "{canvas id}: {question text}" holding the chosen answer's text, each followed by a column headed
// with the question's points possible holding the points earned. Canvas knows nothing of question
// numbers or option letters, so both are recovered from the assessment record: question texts are
// matched to the stems of the placed items and answers to the option texts, both compared as the
// text Canvas shows (`rendered` item markup against `reduce`d export text) in `comparison_form`.
// A student with several attempts keeps one, chosen by the record's scoring policy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "data/responses.h"
#include "error.h"
#include "model/assessment.h"
#include "model/catalog.h"
#include "platform/csv/csv.h"

namespace quillbrook::data::canvas {

// One question column of the header.
struct QuestionColumn {
    size_t index = 0;                     // position of the column in the header row
    std::string canvas_id;                // the digits before the first ":"
    std::string text;                     // after the first ":", trimmed
    std::optional<size_t> points_column;  // the next column, when its header is a number
    double points_possible = 0.0;         // that number, else 0
    std::optional<uint32_t> number;       // the record's question number; absent when no stem matches
};

// The text that HTML or plain export text shows: tags removed (a block boundary such as p, div,
// br or li becomes a space; inline tags join), named and numeric entities decoded, white space
// folded to single spaces and trimmed. A "<" opens a tag only before an ASCII letter, "/" or "!"
// and when a ">" follows, so plain "x < 3" stays as it is.
std::string reduce(std::string_view text);
// The text Canvas shows for item markup: the markup rendered to HTML as the QTI package carries
// it, then reduced.
std::string rendered(std::string_view markup);
// The comparison form of a reduced text: ASCII lower-cased, letters and digits kept, punctuation
// and symbols dropped, and every run of white space, "-" and "_" made one space.
std::string comparison_form(std::string_view text);
// comparison_form(reduce(text)).
std::string normalize(std::string_view text);

// The export at `path` streamed record by record, every row of `sitting`, enriched from the record
// and the pool as ResponseSet::enrich does, straight into a compact table: whole responses exist
// only for the few kept attempts waiting to be enriched, so memory holds the table and one record
// of the export.
Result<responses::Table> read_table(const std::filesystem::path& path, const responses::Sitting& sitting,
                                    const model::assessment::AssessmentFile& record,
                                    const model::catalog::Catalog& catalog);
// The same from a reader of the export (data/export_csv.h); `size` is the export's size in bytes,
// or 0 when it is not known, and `path` names it in messages.
Result<responses::Table> read_table(const std::filesystem::path& path, platform::csv::Reader& reader, uint64_t size,
                                    const responses::Sitting& sitting, const model::assessment::AssessmentFile& record,
                                    const model::catalog::Catalog& catalog);

}  // namespace quillbrook::data::canvas

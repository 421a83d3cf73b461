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
#include <vector>

#include "data/responses.h"
#include "error.h"
#include "model/assessment.h"
#include "model/catalog.h"
#include "model/course.h"
#include "model/item.h"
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
// folded to single spaces and trimmed, in Unicode normalisation form C. A "<" opens a tag only
// before an ASCII letter, "/" or "!" and when a ">" follows, so plain "x < 3" stays as it is.
std::string reduce(std::string_view text);
// Text taken as it stands, tags and entities included (as Canvas writes an answer): white space
// folded and trimmed, in normalisation form C.
std::string plain(std::string_view text);
// HTML with every tag removed and nothing put in its place, entities left as they are: the
// question text of a Student Analysis download ("solution.</p><p>What" arrives as
// "solution.What").
std::string stripped(std::string_view html);
// The HTML of a question as the QTI package carries it: the stimulus the item names (body, image,
// caption), then the stem and the item's images with their captions. Images carry no text, so
// their tags are left out.
std::string question_html(const model::item::Item& item, const model::course::Stimulus* stimulus);
// The text Canvas shows for item markup: the markup rendered to HTML as the QTI package carries
// it, then reduced.
std::string rendered(std::string_view markup);
// The comparison form of a reduced text: ASCII lower-cased, letters and digits kept with their
// accents, punctuation and symbols dropped, and every run of white space, "-" and "_" made one
// space.
std::string comparison_form(std::string_view text);
// comparison_form(reduce(text)).
std::string normalize(std::string_view text);

// The question column of a header, "{digits}: {text}", with the points column when the next
// header is a number; nothing for any other header.
std::optional<QuestionColumn> question_column(const std::vector<std::string>& header, size_t index);

// The next record of an export, false at its end. A file that is not Canvas's CSV download is
// refused saying what it looks like: UTF-16 (a byte-order mark or NUL bytes at its start), another
// code page than UTF-8 (naming the first line that is not UTF-8), or, when its header cannot be
// read, fields separated by semicolons or tabs.
Result<bool> next_export_record(const std::filesystem::path& path, platform::csv::Reader& reader,
                                platform::csv::Record& record);
// When the export's first line, split at semicolons or at tabs, holds a question column: the
// message saying so. Nothing once the reader has let the start of the input go.
std::optional<std::string> separator_problem(const std::filesystem::path& path, const platform::csv::Reader& reader);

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

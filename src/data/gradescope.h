// The Gradescope reader: a directory of per-question CSV exports ("1.csv" ... "N.csv", or
// "1_Title.csv" ...), or the zip archive of one, each file holding a header row, one row per
// student with the score and the rubric items the grader applied, and a few rows that describe the
// rubric ("Point Values" ...). Rubric items that stand for answer options give the option letters;
// their point values give the key and the options that earned partial credit; "Correct" and
// "Incorrect" items mark correctness where no option is keyed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "data/responses.h"
#include "error.h"
#include "platform/csv/csv.h"
#include "util/date.h"

namespace quillbrook::model::assessment {
struct AssessmentFile;
}
namespace quillbrook::model::catalog {
struct Catalog;
}

namespace quillbrook::data::gradescope {

// A rubric item that stands for answer option `letter` ("A" to "H"): selected, or struck out when
// `eliminated`. `text` is what the header says after the letter.
struct LetterColumn {
    std::string letter;
    bool eliminated = false;
    std::optional<std::string> text;
};
// Any other rubric item.
struct OtherColumn {
    std::string header;
};

struct ColumnKind {
    using Letter = LetterColumn;
    using Other = OtherColumn;
    std::variant<Letter, Other> value;

    // The option column, or null for any other rubric item.
    const Letter* letter() const { return std::get_if<Letter>(&value); }
    Letter* letter() { return std::get_if<Letter>(&value); }
};

struct RubricColumn {
    std::string header;            // trimmed
    std::optional<double> points;  // from "Point Values", when that row lines up with the rubric
    ColumnKind kind;
};

struct StudentRow {
    std::vector<size_t> applied;  // rubric positions the grader applied, ascending
    std::optional<std::string> sid;
    std::optional<std::string> name;
    std::optional<std::string> email;
    std::optional<std::string> sections;
    double score = 0.0;
};

// An option that earned some but not all of the question's points.
struct PartialCredit {
    std::string letter;
    double points = 0.0;
    std::optional<std::string> text;
};

// One parsed question file.
struct Question {
    std::filesystem::path path;
    uint32_t number = 0;
    double max_points = 0.0;  // 0 when the file has no usable "Point Values" row
    std::vector<RubricColumn> rubric;
    // Roster rows of students who never submitted (no score, no submission time, nothing applied),
    // which are no responses: who each was (SID, else e-mail, else name), in file order.
    std::vector<std::string> unsubmitted;
    // Submissions not graded yet (a Score cell left empty), which are no responses either.
    size_t ungraded = 0;
    // The export's key differs from the one the form printed (a regrade): its rows keep the
    // export's credit, never the record's credit overrides.
    bool regraded = false;

    // The largest of max_points and every rubric point value.
    double rubric_max() const;
    // max_points when positive, else the rubric maximum.
    double points_possible() const;
    // Letters of the selectable option columns worth the rubric maximum, ascending, each once;
    // empty when the rubric maximum is not positive.
    std::vector<std::string> keyed() const;
    // Selectable option columns worth more than 0 and less than the rubric maximum, rubric order.
    std::vector<PartialCredit> partial_credit() const;
};

// What a rubric header stands for.
ColumnKind classify(std::string_view header);
// Whether a rubric header marks the answer right ("Correct": true) or wrong ("Incorrect": false),
// letter case ignored; absent for any other header.
std::optional<bool> verdict(std::string_view header);

// The question number that names a question file by its stem: "12" or "12_Which organelle makes
// ATP" give 12 (leading zeros allowed), and so does a browser's copy of either, "12 (1)" or
// "12_Which organelle makes ATP (1)". Absent when the stem does not start with ASCII digits
// followed by "_" or nothing; digits beyond 64 bits give UINT64_MAX.
std::optional<uint64_t> stem_number(std::string_view stem);

// Parses a question file from its reader, handing each student row to `keep` in file order instead
// of holding them.
Result<Question> parse_question_rows(const std::filesystem::path& path, uint32_t number, platform::csv::Reader& reader,
                                     const std::function<void(StudentRow&&)>& keep);

// The student rows of a whole export held compactly until they become the store's rows: each
// student's identifiers once, and per row an index to them, the score and the rubric positions
// applied. Rows are question by question in the order read.
struct Person {
    std::optional<std::string> sid;
    std::optional<std::string> name;
    std::optional<std::string> email;
    std::optional<std::string> sections;
    size_t question = 0;  // the question (its place in the export) the person was first met in
    // The student the person is, settled across the export's files: their SID; without one, the
    // SID of the one person with their e-mail address, else that address trimmed and lower-cased;
    // with neither, "name:" and their name trimmed and lower-cased.
    std::optional<std::string> key;
};
struct CompactRows {
    std::vector<Person> people;
    std::vector<uint32_t> person;        // per row, into people
    std::vector<double> score;           // per row
    std::vector<uint64_t> applied_end;   // per row: where its positions in `applied` end
    std::vector<uint32_t> applied;       // rubric positions the grader applied, ascending per row
    std::vector<uint64_t> question_end;  // per question: where its rows end
};
// What read_compact gives: the parsed questions (rubric, prices and roster rows, but no student
// rows) and their student rows.
struct CompactExport {
    std::vector<Question> questions;
    CompactRows rows;
    std::vector<std::string> unread;  // the sub-question files passed over ("8.1.csv"), by name
};

// Every file of `dir` named by a number with the extension "csv", parsed in ascending number, the
// student rows kept compactly: each question file is streamed and let go before the next, so memory
// holds the export's rows in a few bytes each rather than as whole records. `dir` may also be a zip
// archive of such files (one folder of them, at any depth), whose entries are read where they lie.
// Sub-question files ("8.1.csv", "8.1_Part_a.csv") are not read; their names are kept in `unread`.
// Each person gets their key; refused, naming the files: one SID given to two people (different
// names or e-mail addresses), an e-mail address without a SID that belongs to two SIDs, two rows
// of one student (or of one name, without SID and e-mail) in one question file, a row with a score
// but no SID, e-mail or name, and a SID a spreadsheet turned into a number (2.03E+09, 1234567.0).
Result<CompactExport> read_compact(const std::filesystem::path& dir);
// One row per student row of every question (question by question, rows in file order), all of
// `sitting`, enriched
// from the record and the pool as ResponseSet::enrich does, as a compact table: whole responses
// exist only for a few rows at a time. Its warnings: the sub-question files not read, questions without a key, partial
// credit, students who never submitted, ungraded submissions, uneven submission counts, students keyed by name, the
// record's questions the export lacks, and enrichment's.
responses::Table to_table(CompactExport read, const responses::Sitting& sitting,
                          const model::assessment::AssessmentFile& record, const model::catalog::Catalog& catalog);

// Which form an export was read as: the form named on the command line or the one the export's
// own key identifies (absent when the record's forms do not shuffle options, or several forms
// print the export's questions alike), and the lines to show about it.
struct FormReading {
    std::optional<std::string> form;
    std::vector<std::string> notes;
};

// Rewrites the option letters of the questions from the letters a printed form showed to the
// bank's letters, when the record has a form that shuffles options. The form is checked first: on
// each question whose export has a key, the letters the form prints for the record's key should be
// the export's keyed letters. A question where they differ (a regrade) gets a note and is marked
// `regraded`; a form that differs on more than half of the questions cannot be the one handed out.
// Without `form`, the one form that agrees on the most questions, more than half, is taken (with a
// note); none such, or several that print the questions differently, is an error, and so is a
// named form that differs on more than half. Records whose forms keep the bank's order are left
// alone.
Result<FormReading> to_bank_letters(std::vector<Question>& questions, const model::assessment::AssessmentFile& record,
                                    const model::catalog::Catalog& catalog, const std::optional<std::string>& form);

}  // namespace quillbrook::data::gradescope

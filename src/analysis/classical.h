// Classical item analysis of one set of stored responses: per question the p-value, the corrected
// point-biserial (against the rest score), the upper-lower discrimination index, the blank rate and
// statistics of every option, then flags and plain-language notes for the instructor; per test the
// KR-20 reliability, its standard error of measurement and the descriptive figures of the total
// score. Scores are number-correct: one point per question answered correctly. Nothing here fails:
// a degenerate input gives absent values and a note.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "model/taxonomy.h"

namespace quillbrook::data::responses {
struct Table;
}  // namespace quillbrook::data::responses
namespace quillbrook::analysis::grid {
struct Grid;
}
namespace quillbrook::model::assessment {
struct AssessmentFile;
}
namespace quillbrook::model::catalog {
struct Catalog;
}

namespace quillbrook::analysis::classical {

// The thresholds of the analysis. The defaults are the values every caller uses.
struct ClassicalOptions {
    double too_easy_p = 0.95;        // a p-value above it flags too_easy
    double too_hard_p = 0.25;        // below it flags too_hard, unless the item discriminates
    double low_r = 0.15;             // a point-biserial below it flags low_discrimination
    double negative_r = -0.05;       // below it flags negative_discrimination
    double dead_share = 0.05;        // a distractor chosen this rarely or less does no work
    double design_tolerance = 0.25;  // largest tolerated gap between designed and observed p
    double group_fraction = 0.27;    // share of examinees in each of the upper and lower groups
    uint64_t min_examinees = 100;    // fewer examinees than this add the small-sample note
};

// The test-level figures of an analysis.
struct Reliability {
    std::optional<double> kr20;  // absent when the totals do not vary or there are fewer than 2 questions
    std::optional<double> sem;   // standard error of measurement in items; present exactly with kr20
    std::optional<double> mean_point_biserial;  // absent when no question has a point-biserial
    uint64_t items = 0;
    uint64_t examinees = 0;
    double mean_score = 0.0;
    double sd = 0.0;  // population form (divisor n)
    double mean_p = 0.0;

    // The figures of n total scores (matrix row order), k p-values (question order) and the
    // point-biserials of the questions that have one. No examinee or no question gives the empty
    // record.
    static Reliability from_scores(std::span<const double> totals, std::span<const double> p_values,
                                   std::span<const double> point_biserials);

    // One plain-language paragraph, without a line break at its end.
    std::string interpretation() const;
};

// One option label of one question: the selected letters joined with "+" (B, or A+C). On a
// multiple-response question the row of a letter counts every response that ticked it, alone or
// with others, and the rows of several letters are whole selections.
struct OptionAnalysis {
    std::string option;
    uint64_t count = 0;
    double share = 0.0;                    // of the question's responses
    std::optional<double> point_biserial;  // choosing this label against the rest score
    std::optional<double> upper_share;
    std::optional<double> lower_share;
    double mean_credit = 0.0;
    bool is_key = false;
    bool selection = false;  // a whole selection of a multiple-response question, not one option
};

// One question.
struct ItemAnalysis {
    uint32_t number = 0;
    std::optional<std::string> item_ref;  // the record placement's global item id
    uint64_t examinees = 0;
    uint64_t answered = 0;  // students whose correctness is known for this question
    double p_value = 0.0;   // unanswered counts as wrong
    std::optional<double> point_biserial;
    std::optional<double> discrimination_index;  // present together with upper_p and lower_p
    std::optional<double> upper_p;
    std::optional<double> lower_p;
    double blank_rate = 0.0;
    double mean_credit = 0.0;
    std::vector<std::string> key;
    // The placed item is multiple-response (its format; without a catalog item, a key of two or
    // more letters in the record).
    bool multiple_response = false;
    std::map<std::string, OptionAnalysis> options;
    std::vector<model::taxonomy::Flag> flags;  // ascending, each once
    std::vector<std::string> notes;            // in the order of the checks
};

struct Analysis {
    Reliability reliability;
    std::vector<ItemAnalysis> items;  // ascending question number
    std::vector<std::string> notes;   // about the analysis as a whole
};

// Analyses the rows of a table. Without a record the key is inferred from full-credit responses;
// with a record its placements give item refs and keys; with the catalog as well, unchosen options
// of the item are analysed too and the item's design is checked against what was observed.
Analysis analyze(const data::responses::Table& table, const ClassicalOptions& options,
                 const model::assessment::AssessmentFile* record, const model::catalog::Catalog* catalog);
// The same for the rows of a table placed in its grid (analysis/grid.h).
Analysis analyze(const grid::Grid& grid, const ClassicalOptions& options,
                 const model::assessment::AssessmentFile* record, const model::catalog::Catalog* catalog);

// True when the item carries a flag that points at a fault in the item or its key rather than at a
// weak item: negative_discrimination, distractor_outperforms_key, key_underperforms or ambiguous.
bool needs_attention(const ItemAnalysis& item);

// The flagged items (at least one flag) worst first: those that need attention, then ascending
// point-biserial (none counts as 1.0; one that is not a number after every number, so the order
// stays total), then ascending question number.
std::vector<const ItemAnalysis*> worst_first(std::span<const ItemAnalysis> items);

// The correlation of two series of equal length: absent for fewer than two values or when either
// series has no variance (sum of squares at most the machine epsilon).
std::optional<double> correlation(std::span<const double> x, std::span<const double> y);

}  // namespace quillbrook::analysis::classical

// Classical item analysis over the scored grid: totals and comparison groups once, then per question
// its p-value, point-biserial against the rest score, group figures, options, and checks; last the
// test's reliability.
#include "analysis/classical.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numeric>
#include <set>

#include <fmt/format.h>

#include "analysis/classical_core.h"
#include "data/responses.h"
#include "model/assessment.h"
#include "model/catalog.h"
#include "util/num.h"

namespace quillbrook::analysis::classical {

namespace {

// Fewer examinees than this leave no room for separate upper and lower groups.
constexpr size_t kFewestForGroups = 6;

// The upper and lower groups of a class, when they can be formed.
struct Groups {
    // While this is false both row lists are empty and must not be averaged; size may already be
    // set.
    bool used = false;
    size_t size = 0;
    std::vector<size_t> upper;  // rows
    std::vector<size_t> lower;  // rows
};

// The group size is the rounded share of the class, at least 1: 10 examinees at 0.27 give 2.7, so
// 3. A size above half the class would put someone in both groups, so 7 examinees at 0.5 round to
// 4, exceed 3, and form none.
Groups make_groups(std::span<const double> totals, double group_fraction) {
    const size_t n = totals.size();
    Groups groups;
    auto wanted = static_cast<size_t>(std::max(std::round(static_cast<double>(n) * group_fraction), 0.0));
    groups.size = std::max<size_t>(wanted, 1);
    if (n < kFewestForGroups || groups.size > n / 2) {
        return groups;
    }
    // Best total first; equal totals by student key, which is the row order.
    std::vector<size_t> order(n);
    std::iota(order.begin(), order.end(), size_t{0});
    // The sort has to be stable: when a tie straddles a group's edge, row order decides who is in,
    // and the result is the same on each run.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return totals[a] > totals[b]; });
    groups.used = true;
    // The middle of the ranking belongs to neither group. With 10 examinees and size 3, the upper
    // group takes places 0 to 2 and the lower group places 7 to 9.
    groups.upper.assign(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(groups.size));
    groups.lower.assign(order.end() - static_cast<std::ptrdiff_t>(groups.size), order.end());
    return groups;
}

// The rows must not be empty, since the sum is divided by their number; callers ask only when the
// groups are in use, and then a group has at least one row. Over a column of 0.0 and 1.0 the mean
// is a share.
double mean_over(std::span<const double> values, std::span<const size_t> rows) {
    double sum = 0.0;
    for (size_t row : rows) {
        sum += values[row];
    }
    return sum / static_cast<double>(rows.size());
}

// Keeps the order given, so A, C and C, A give different labels: A+C and C+A.
std::string join(std::span<const std::string> letters) {
    return fmt::format("{}", fmt::join(letters.begin(), letters.end(), "+"));
}

// The key of a question: the record's non-empty key, else the distinct letters of full-credit
// responses in byte order.
std::vector<std::string> key_of(const model::assessment::Placement* placement, const core::Question& question,
                                std::span<const double> credits) {
    if (placement != nullptr && !placement->key.empty()) {
        return placement->key;
    }
    // Marks are kept per choice, so a choice shared by many students contributes its letters once.
    // If nobody earned full credit the inferred key is empty.
    std::vector<char> full(question.choices.size(), 0);
    for (size_t at = 0; at < question.answers.size(); ++at) {
        const core::Answer& answer = question.answers[at];
        // The blank test comes first because kBlank is not an index into the choices.
        if (answer.choice != core::kBlank && credits[at] >= data::responses::kFullCredit) {
            full[answer.choice] = 1;
        }
    }
    std::vector<std::string> letters;
    for (size_t choice = 0; choice < full.size(); ++choice) {
        if (full[choice] != 0) {
            const auto& chosen = question.choices[choice].letters;
            // A full-credit selection of several letters adds them separately: A+C puts both A and
            // C in the key.
            letters.insert(letters.end(), chosen.begin(), chosen.end());
        }
    }
    std::sort(letters.begin(), letters.end());
    letters.erase(std::unique(letters.begin(), letters.end()), letters.end());
    return letters;
}

// For a key of A and C the labels A, C and A+C match, but C+A does not, because the joined form
// follows the key's own order.
bool is_key_label(const std::string& label, const std::vector<std::string>& key) {
    if (std::find(key.begin(), key.end(), label) != key.end()) {
        return true;
    }
    return key.size() >= 2 && label == join(key);
}

// The letters of a selection, each once, in byte order.
std::vector<std::string> distinct(std::vector<std::string> letters) {
    std::sort(letters.begin(), letters.end());
    letters.erase(std::unique(letters.begin(), letters.end()), letters.end());
    return letters;
}

// A whole selection is the key only when it ticked exactly the keyed letters, in whatever order.
bool is_whole_key(const std::string& label, const std::vector<std::string>& key) {
    std::vector<std::string> letters;
    // Cuts the label at each plus sign: A+C gives A from position 0, then C from position 2. At
    // the last letter the length computed from npos is huge, and substr stops at the end of the
    // label.
    for (size_t start = 0;;) {
        const size_t plus = label.find('+', start);
        letters.push_back(label.substr(start, plus - start));
        if (plus == std::string::npos) {
            break;
        }
        start = plus + 1;
    }
    return key.size() >= 2 && distinct(letters) == distinct(key);
}

// What a choice or label collects: the rows that picked it, the sum of their credit and their
// number. The mean credit is worked out only at the end, so tallies can be added together.
struct Tally {
    std::vector<uint32_t> rows;
    double credit = 0.0;
    uint64_t count = 0;
};

// Blank rate, mean credit and one OptionAnalysis per label of a question whose key is set; `entry`
// (may be null) adds the options of the catalog item that nobody chose.
void add_options(ItemAnalysis& item, const core::Question& question, std::span<const double> credits,
                 const model::catalog::Entry* entry, std::span<const double> rest, const Groups& groups) {
    const std::span<const core::Answer> answers = question.answers;
    // At least 1, so a question without responses gets rates of 0 instead of a division by zero.
    const double responses = static_cast<double>(std::max<size_t>(answers.size(), 1));
    double credit = 0.0;
    uint64_t blanks = 0;
    std::vector<Tally> by_choice(question.choices.size());
    for (size_t at = 0; at < answers.size(); ++at) {
        const core::Answer& answer = answers[at];
        // Credit is added before the blank is skipped, so blanks count in the question's mean
        // credit but in no option's.
        credit += credits[at];
        if (answer.choice == core::kBlank) {
            ++blanks;
            continue;
        }
        Tally& tally = by_choice[answer.choice];
        tally.rows.push_back(answer.row);
        tally.credit += credits[at];
        ++tally.count;
    }
    item.mean_credit = answers.empty() ? 0.0 : credit / static_cast<double>(answers.size());
    item.blank_rate = static_cast<double>(blanks) / responses;

    // Labels are the letters joined with "+"; selections that join alike share one label. On a
    // multiple-response question each letter's row also takes every selection that ticked it, and
    // a selection of one letter is no row of its own.
    std::map<std::string, Tally> tallies;
    std::set<std::string> selections;
    // Adds to what is there, because several choices can feed one label: A and A+C both feed the
    // row of A.
    const auto add = [](Tally& tally, const Tally& from) {
        tally.rows.insert(tally.rows.end(), from.rows.begin(), from.rows.end());
        tally.credit += from.credit;
        tally.count += from.count;
    };
    for (size_t choice = 0; choice < by_choice.size(); ++choice) {
        const std::vector<std::string>& letters = question.choices[choice].letters;
        if (!item.multiple_response) {
            add(tallies[join(letters)], by_choice[choice]);
            continue;
        }
        // Without distinct, a selection that lists a letter twice would be counted twice in that
        // letter's row.
        for (const std::string& letter : distinct(letters)) {
            add(tallies[letter], by_choice[choice]);
        }
        if (letters.size() >= 2) {
            const std::string label = join(letters);
            selections.insert(label);
            add(tallies[label], by_choice[choice]);
        }
    }
    if (entry != nullptr) {
        for (const auto& choice : entry->item.options) {
            // Inserts an empty tally only where the label is missing, so the counts of chosen
            // options stay. An unchosen option ends with count and share 0 and no point-biserial,
            // as its column does not vary.
            tallies.try_emplace(choice.id);
        }
    }

    std::vector<double> chose(rest.size());  // all 0.0 between options: each sets its rows and clears them
    for (const auto& [label, tally] : tallies) {
        OptionAnalysis option;
        option.option = label;
        option.count = tally.count;
        option.share = static_cast<double>(tally.count) / responses;
        for (size_t row : tally.rows) {
            chose[row] = 1.0;
        }
        option.point_biserial = correlation(chose, rest);
        if (groups.used) {
            option.upper_share = mean_over(chose, groups.upper);
            option.lower_share = mean_over(chose, groups.lower);
        }
        for (size_t row : tally.rows) {
            chose[row] = 0.0;
        }
        option.mean_credit = tally.count == 0 ? 0.0 : tally.credit / static_cast<double>(tally.count);
        option.selection = selections.contains(label);
        // A whole selection is compared as a set, so C+A matches a key of A and C; other labels go
        // through the plain lookup.
        option.is_key = option.selection ? is_whole_key(label, item.key) : is_key_label(label, item.key);
        item.options.emplace(label, std::move(option));
    }
}

}  // namespace

// Pearson's r from sums of squared deviations. For x = 1, 1, 0, 0 and y = 3, 2, 1, 0 the sums are
// sxx 1, syy 5 and sxy 2, so r is 2 / sqrt(5), about 0.89. Only the common length of the two
// series is read.
std::optional<double> correlation(std::span<const double> x, std::span<const double> y) {
    const size_t n = std::min(x.size(), y.size());
    if (n < 2) {
        return std::nullopt;
    }
    const double mean_x =
        std::accumulate(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(n), 0.0) / static_cast<double>(n);
    const double mean_y =
        std::accumulate(y.begin(), y.begin() + static_cast<std::ptrdiff_t>(n), 0.0) / static_cast<double>(n);
    double sxx = 0.0;
    double syy = 0.0;
    double sxy = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double dx = x[i] - mean_x;
        const double dy = y[i] - mean_y;
        sxx += dx * dx;
        syy += dy * dy;
        sxy += dx * dy;
    }
    constexpr double kEpsilon = std::numeric_limits<double>::epsilon();
    // Compared with epsilon, not zero, because rounding in the mean can leave a constant series
    // with a tiny sum of squares, and dividing by that would give a meaningless r.
    if (sxx <= kEpsilon || syy <= kEpsilon) {
        return std::nullopt;
    }
    return sxy / std::sqrt(sxx * syy);
}

namespace core {

// Only positive zero and exactly one get a code of their own. Anything else, such as 0.5 or a
// negative zero whose sign would be lost, is Listed and keeps its value in the question's list.
Credit credit_of(double credit) {
    if (credit == 0.0 && !std::signbit(credit)) {
        return Credit::Zero;
    }
    return credit == 1.0 ? Credit::One : Credit::Listed;
}

std::vector<double> credits(const Question& question) {
    std::vector<double> out;
    out.reserve(question.answers.size());
    size_t listed = 0;
    for (const Answer& answer : question.answers) {
        switch (static_cast<Credit>(answer.credit)) {
            case Credit::Zero:
                out.push_back(0.0);
                break;
            case Credit::One:
                out.push_back(1.0);
                break;
            case Credit::Listed:
                // Listed values are taken in answer order, so the list must hold one per Listed
                // answer in that order. Codes Zero, Listed, One, Listed with a list of 0.5, 0.25
                // give 0, 0.5, 1, 0.25.
                out.push_back(question.listed[listed++]);
                break;
        }
    }
    return out;
}

// Derives two facts for check: whether letters were ticked with no known correctness among them,
// and whether the responses are the same in letters and credit.
Responded responded(const Question& question, std::span<const double> credits) {
    Responded out;
    const std::span<const Answer> answers = question.answers;
    const bool ticked = std::ranges::any_of(answers, [](const Answer& a) { return a.choice != kBlank; });
    out.correctness_unknown = ticked && question.known_ticked == 0;
    const auto letters = [&](const Answer& a) {
        return a.choice == kBlank ? std::vector<std::string>{} : distinct(question.choices[a.choice].letters);
    };
    // Comparing with the first answer is enough, and the loop ends at the first difference. Equal
    // choice indexes settle it cheaply; otherwise the letters are compared as sets, so A+C equals
    // C+A. With fewer than two answers the default of alike stands.
    for (size_t i = 1; i < answers.size() && out.alike; ++i) {
        out.alike = credits[i] == credits[0] &&
                    (answers[i].choice == answers[0].choice || letters(answers[i]) == letters(answers[0]));
    }
    return out;
}

// Reads the grid twice: the totals need the whole of it before groups or rest scores can be
// formed, and the second pass then handles one question at a time.
Analysis analyze_scored(const Scored& scored, const ClassicalOptions& options,
                        const model::assessment::AssessmentFile* record, const model::catalog::Catalog* catalog) {
    Analysis analysis;
    const size_t n = scored.students.size();
    const size_t k = scored.numbers.size();
    // Leaves before anything divides by the number of students.
    if (n == 0 || k == 0) {
        analysis.notes.emplace_back(
            "there are no scored responses to analyze; check that ingest matched the assessment record");
        return analysis;
    }
    if (n < options.min_examinees) {
        // About 1 / sqrt(n - 1): 26 examinees give 0.20. The inner maximum keeps a single examinee
        // from dividing by zero.
        const double se = 1.0 / std::sqrt(std::max(static_cast<double>(n) - 1.0, 1.0));
        analysis.notes.push_back(fmt::format(
            "these statistics come from {} examinees. Point-biserials from a class this size have a standard "
            "error near {}, so treat anything between -0.2 and 0.2 as indistinguishable from zero and pool "
            "several administrations before retiring an item",
            n, util::num::fixed(se, 2)));
    }

    // A column of the grid as the numbers the statistics read: 1.0 right, 0.0 otherwise.
    std::vector<double> x(n);
    const auto read_column = [&](size_t column) {
        // The cells of one question lie together, one per student, so student 2 of question 3 is
        // at 3 * n + 2, counting from zero.
        const core::Cell* cells = scored.cells.data() + column * n;
        for (size_t row = 0; row < n; ++row) {
            x[row] = cells[row] == core::Cell::Right ? 1.0 : 0.0;
        }
    };
    std::vector<double> totals(n, 0.0);
    for (size_t column = 0; column < k; ++column) {
        read_column(column);
        for (size_t row = 0; row < n; ++row) {
            totals[row] += x[row];
        }
    }
    // The groups rank by the full total, not the rest score, so one pair serves all the questions.
    const Groups groups = make_groups(totals, options.group_fraction);
    if (!groups.used) {
        analysis.notes.push_back(fmt::format(
            "with {} examinees the upper and lower comparison groups would overlap, so the discrimination index "
            "is omitted; the point-biserial uses the whole class and is reported instead",
            n));
    }

    // The first placement of each question number.
    std::map<uint32_t, const model::assessment::Placement*> placements;
    if (record != nullptr) {
        for (const auto& placement : record->items) {
            // try_emplace keeps the earlier entry when a number repeats. The pointers refer into
            // the record, which must outlive this map.
            placements.try_emplace(placement.number, &placement);
        }
    }

    std::vector<double> rest(n);
    std::vector<double> p_values;
    std::vector<double> point_biserials;
    p_values.reserve(k);
    for (size_t column = 0; column < k; ++column) {
        read_column(column);
        const core::Question& question = scored.questions[column];
        const uint32_t number = scored.numbers[column];
        ItemAnalysis item;
        item.number = number;
        item.examinees = n;
        item.answered = scored.answered[column];

        double correct = 0.0;
        for (size_t row = 0; row < n; ++row) {
            // Taking off the question's own point keeps it from being correlated with itself. In a
            // test of one question the rest is 0 for everybody, so there is no point-biserial.
            rest[row] = totals[row] - x[row];
            correct += x[row];
        }
        // Divides by all examinees, not by those who answered: 6 right among 10 students, 8 of
        // whom answered, is 0.6 and not 0.75.
        item.p_value = correct / static_cast<double>(n);
        item.point_biserial = correlation(x, rest);
        if (groups.used) {
            item.upper_p = mean_over(x, groups.upper);
            item.lower_p = mean_over(x, groups.lower);
            item.discrimination_index = *item.upper_p - *item.lower_p;
        }

        const auto found = placements.find(number);
        const model::assessment::Placement* placement = found == placements.end() ? nullptr : found->second;
        // The catalog is consulted only through a placement; entry stays null without one, and
        // later steps test for that.
        const model::catalog::Entry* entry =
            placement != nullptr && catalog != nullptr ? catalog->find(placement->item) : nullptr;
        const std::vector<double> credits = core::credits(question);
        item.key = key_of(placement, question, credits);
        if (placement != nullptr) {
            item.item_ref = placement->item;
        }
        // The catalog item's format decides when there is one, even against the length of the key.
        // Otherwise only a key from the record counts; one inferred from the responses never makes
        // a question multiple-response.
        item.multiple_response = entry != nullptr ? entry->item.format == model::taxonomy::Format::MultipleResponse
                                                  : placement != nullptr && placement->key.size() >= 2;

        add_options(item, question, credits, entry, rest, groups);

        const model::item::Design* design = entry != nullptr && entry->item.design ? &*entry->item.design : nullptr;
        // Comes after the statistics, key and options are filled in, since the checks work on the
        // finished item.
        check(item, question.seconds, k, options, design, responded(question, credits));

        p_values.push_back(item.p_value);
        if (item.point_biserial) {
            // Questions without a point-biserial are left out, so this list can be shorter than
            // p_values and its positions do not match question positions.
            point_biserials.push_back(*item.point_biserial);
        }
        // The move comes last because the lines above still read the item.
        analysis.items.push_back(std::move(item));
    }

    analysis.reliability = Reliability::from_scores(totals, p_values, point_biserials);
    return analysis;
}

}  // namespace core

}  // namespace quillbrook::analysis::classical

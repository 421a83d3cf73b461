// Tests of the IRT fit: published LSAT-7 estimates, reference numbers of a plain per-student
// implementation of the same equations, recovery of simulated parameters, and the edge cases of
// the notes, limits, standard errors and abilities.
#include "analysis/irt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <numeric>
#include <string>
#include <vector>

#include "analysis/irt_internal.h"
#include "data/responses.h"
#include "testing/irt.h"
#include "testing/lsat.h"
#include "testing/responses.h"
#include "util/rng.h"

namespace quillbrook::analysis::irt {
namespace {

// A grid of students s-00000, s-00001, ... and questions 1, 2, ...
struct Data {
    // `students` runs parallel to the rows of `correct`, `numbers` to its columns; a test that
    // appends a student must append a row too.
    std::vector<std::string> students;
    std::vector<uint32_t> numbers;
    std::vector<std::vector<Cell>> correct;

    Fit run(const Options& options) const { return fit(students, numbers, correct, options); }
};

// Pads to five digits, so key(42) is "s-00042" and text order equals row order up to 100000
// students. The size check keeps the unsigned subtraction from wrapping for longer numbers.
std::string key(size_t s) {
    std::string digits = std::to_string(s);
    return "s-" + std::string(digits.size() < 5 ? 5 - digits.size() : 0, '0') + digits;
}

// `items` is passed separately because the question count can't be read from an empty set of rows.
Data make_data(std::vector<std::vector<Cell>> rows, size_t items) {
    Data data;
    // The keys are made from rows.size(), so this has to come before the rows are moved away.
    for (size_t s = 0; s < rows.size(); ++s) data.students.push_back(key(s));
    for (size_t i = 0; i < items; ++i) data.numbers.push_back(static_cast<uint32_t>(i + 1));
    data.correct = std::move(rows);
    return data;
}

// The LSAT patterns one row per examinee; with `holes`, every third examinee's answer to one
// question (chosen by position) is unknown.
Data lsat(std::span<const testing::lsat::Pattern> table, bool holes = false) {
    std::vector<std::vector<Cell>> rows;
    for (const auto& answers : testing::lsat::expand(table)) {
        std::vector<Cell> row(answers.begin(), answers.end());
        // rows.size() is the index of the current examinee. Examinees 0, 3, 6, 9 and 12 lose
        // questions 1, 2, 3, 4 and 5, and then the cycle repeats, so each question gets its share
        // of unknown cells.
        if (holes && rows.size() % 3 == 0) row[(rows.size() * 7) % 5].reset();
        rows.push_back(std::move(row));
    }
    return make_data(std::move(rows), testing::lsat::kItems);
}

// All other options keep their defaults.
Options with_model(IrtModel model, bool priors = true) {
    Options options;
    options.model = model;
    options.priors = priors;
    return options;
}

// Matches only the opening words, so callers can test for a kind of note without repeating the
// numbers and advice that follow.
bool has_note(const std::vector<std::string>& notes, std::string_view start) {
    return std::ranges::any_of(notes, [&](const std::string& n) { return n.starts_with(start); });
}

// Pearson correlation. It ignores shifts and positive scaling, so it compares rankings and spacing
// rather than absolute values. Both vectors need the same length; a constant one gives 0 / 0, a
// NaN, which fails any EXPECT_GT.
double correlation(const std::vector<double>& x, const std::vector<double>& y) {
    double n = static_cast<double>(x.size());
    double mx = std::accumulate(x.begin(), x.end(), 0.0) / n;
    double my = std::accumulate(y.begin(), y.end(), 0.0) / n;
    double sxy = 0.0, sxx = 0.0, syy = 0.0;
    for (size_t i = 0; i < x.size(); ++i) {
        sxy += (x[i] - mx) * (y[i] - my);
        sxx += (x[i] - mx) * (x[i] - mx);
        syy += (y[i] - my) * (y[i] - my);
    }
    return sxy / std::sqrt(sxx * syy);
}

// Switching the priors off makes this plain marginal maximum likelihood, the setting in which
// published estimates can be compared. The tolerance of 0.01 leaves room for their three decimals
// and for differences in quadrature.
TEST(IrtFit, Lsat7TwoPlWithoutPriorsMatchesPublishedEstimates) {
    Fit result = lsat(testing::lsat::kLsat7).run(with_model(IrtModel::TwoPl, false));
    const double a[] = {0.988, 1.081, 1.706, 0.765, 0.736};
    const double b[] = {-1.879, -0.748, -1.058, -0.635, -2.520};
    // Stops the test here on a wrong count, before the loop indexes five items.
    ASSERT_EQ(result.items.size(), 5u);
    EXPECT_TRUE(result.converged);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_NEAR(result.items[i].a, a[i], 0.01) << "item " << i + 1;
        EXPECT_NEAR(result.items[i].b, b[i], 0.01) << "item " << i + 1;
        EXPECT_EQ(result.items[i].number, i + 1);
        EXPECT_EQ(result.items[i].n, 1000u);
        // Without priors no item may be marked as Bayesian, and a 2PL item has no asymptote at all
        // rather than one of 0.
        EXPECT_FALSE(result.items[i].bayesian);
        EXPECT_FALSE(result.items[i].c.has_value());
    }
}

// Reference numbers from a plain implementation of the same equations that loops over every
// student and cell (no pattern grouping, no tabulated logarithms), computed once with the default
// options. The LSAT-6 runs leave every third examinee's answer to one question unknown.
struct Reference {
    const char* name;
    Data data;
    IrtModel model;
    // Compared exactly, unlike the estimates: grouping equal patterns must not change the path of
    // the iteration, only its cost.
    uint32_t iterations;
    double log_likelihood;
    // Abilities of the first and the last examinee in row order.
    double first_theta, last_theta;
    // One value per question. An empty `c` or `se_a` is itself an expectation: the fit must leave
    // that value unset.
    std::vector<double> a, b, c, se_a, se_b;
};

TEST(IrtFit, AgreesWithPlainImplementationWithPriors) {
    const Reference references[] = {
        {"LSAT-7 2PL",
         lsat(testing::lsat::kLsat7),
         IrtModel::TwoPl,
         47,
         -2658.9744331555,
         -1.8757987867,
         0.7288877611,
         {1.0082398077, 1.0508422575, 1.5615878407, 0.7833915010, 0.7814100030},
         {-1.8466233758, -0.7594214942, -1.1034295748, -0.6206409591, -2.3905813161},
         {},
         {0.1004845082, 0.0873689238, 0.1190780104, 0.0759307082, 0.0928750359},
         {0.1583965713, 0.0820546338, 0.0713407941, 0.0996579598, 0.2550393770}},
        {"LSAT-6 Rasch with unknown cells",
         lsat(testing::lsat::kLsat6, true),
         IrtModel::Rasch,
         12,
         -2311.5164012912,
         -1.6502156265,
         0.6176540409,
         {1.0, 1.0, 1.0, 1.0, 1.0},
         {-2.8748476030, -1.0624603081, -0.2594421068, -1.3851440726, -2.1866466192},
         {},
         {},
         {0.1281261605, 0.0780645855, 0.0720709558, 0.0827706326, 0.1014933493}},
        {"LSAT-6 2PL with unknown cells",
         lsat(testing::lsat::kLsat6, true),
         IrtModel::TwoPl,
         37,
         -2305.8536362344,
         -1.5146365503,
         0.5475762346,
         {0.9090771934, 0.7450774576, 0.7840533332, 0.7532665511, 0.7625900725},
         {-3.1080011138, -1.3339384739, -0.3108463381, -1.7265588569, -2.7097908151},
         {},
         {0.1262543885, 0.0814506162, 0.0778043496, 0.0855127902, 0.0993201987},
         {0.3618693895, 0.1550509471, 0.0926309181, 0.1902850175, 0.3145637059}},
        {"LSAT-6 3PL with unknown cells",
         lsat(testing::lsat::kLsat6, true),
         IrtModel::ThreePl,
         40,
         -2305.7976524932,
         -1.4908250546,
         0.5515594722,
         {0.9186835992, 0.7833843317, 0.8745324655, 0.7620098415, 0.7771065180},
         {-2.5249007780, -1.0652549240, -0.0215418064, -1.7112116379, -2.6694717254},
         {0.35, 0.10, 0.10, 0.00, 0.00},
         {0.1116201478, 0.0811344672, 0.0806672986, 0.0857918834, 0.1000377365},
         {0.2596147556, 0.1283161526, 0.0807748791, 0.1868646480, 0.3050482995}},
    };
    // The trace name tells which data set and model a failure belongs to, since the checks inside
    // are shared by all the references.
    for (const Reference& ref : references) {
        SCOPED_TRACE(ref.name);
        Fit result = ref.data.run(with_model(ref.model));
        EXPECT_TRUE(result.converged);
        EXPECT_EQ(result.iterations, ref.iterations);
        EXPECT_NEAR(result.log_likelihood, ref.log_likelihood, 1e-4);
        EXPECT_NEAR(result.abilities.front().theta, ref.first_theta, 1e-4);
        EXPECT_NEAR(result.abilities.back().theta, ref.last_theta, 1e-4);
        ASSERT_EQ(result.items.size(), 5u);
        for (size_t i = 0; i < 5; ++i) {
            const ItemFit& item = result.items[i];
            EXPECT_NEAR(item.a, ref.a[i], 1e-4) << "item " << i + 1;
            EXPECT_NEAR(item.b, ref.b[i], 1e-4) << "item " << i + 1;
            if (ref.c.empty()) {
                EXPECT_FALSE(item.c.has_value());
            } else {
                // Exact comparison is possible because the asymptote is picked from a grid of
                // candidates, not computed.
                EXPECT_EQ(item.c, ref.c[i]) << "item " << i + 1;
            }
            if (ref.se_a.empty()) {
                EXPECT_FALSE(item.se_a.has_value());
            } else {
                ASSERT_TRUE(item.se_a.has_value());
                EXPECT_NEAR(*item.se_a, ref.se_a[i], 1e-4) << "item " << i + 1;
            }
            // A standard error of b is expected for every model, whereas that of a is missing for
            // Rasch, where the slope is not estimated.
            ASSERT_TRUE(item.se_b.has_value());
            EXPECT_NEAR(*item.se_b, ref.se_b[i], 1e-4) << "item " << i + 1;
            EXPECT_TRUE(item.bayesian);
        }
    }
}

// True 2PL parameters and answers drawn from them with a fixed seed.
struct Simulated {
    // The generating values are kept next to the answers so that a test can compare the estimates
    // with them; the simulated abilities are not kept.
    Data data;
    std::vector<double> a, b;
};

// The order of the draws is part of the data: each item takes its slope and then its difficulty,
// and after that each student takes an ability followed by one draw per question. Moving or adding
// a draw changes everything after it for the same seed.
Simulated simulate_2pl(size_t students, size_t items, uint64_t seed) {
    util::rng::Rng rng = util::rng::Rng::from_seed(seed);
    auto normal = [&rng] {
        // Subtracting from 1 turns a draw of exactly 0 into 1, so the logarithm below stays
        // finite.
        double u1 = 1.0 - rng.next_f64();
        double u2 = rng.next_f64();
        // Box-Muller transform: two uniform draws make one standard normal value. The sine partner
        // is not used, so every call consumes exactly two draws.
        return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2);
    };
    Simulated out;
    for (size_t i = 0; i < items; ++i) {
        // Log-normal slopes are positive by construction, with median 1; a normal draw of 1 gives
        // exp(0.3), about 1.35.
        out.a.push_back(std::exp(0.3 * normal()));
        // Difficulties are uniform between -2 and 2, well inside the quadrature grid, where the
        // class has enough students to locate them.
        out.b.push_back(-2.0 + 4.0 * rng.next_f64());
    }
    std::vector<std::vector<Cell>> rows(students, std::vector<Cell>(items));
    for (auto& row : rows) {
        double theta = normal();
        for (size_t i = 0; i < items; ++i) {
            // The logistic is written out here, so the simulated answers do not depend on the
            // function the fit itself uses.
            double p = 1.0 / (1.0 + std::exp(-out.a[i] * (theta - out.b[i])));
            row[i] = rng.next_f64() < p ? 1 : 0;
        }
    }
    out.data = make_data(std::move(rows), items);
    return out;
}

TEST(IrtFit, RecoversSimulatedDifficulties) {
#ifdef __SANITIZE_ADDRESS__
    // The sanitizer build is unoptimised: a fifth of the class keeps it quick.
    const size_t students = 2000;
#else
    const size_t students = 10000;
#endif
    Simulated sim = simulate_2pl(students, 40, 20240917);
    Fit result = sim.data.run(Options{});
    std::vector<double> a, b;
    for (const ItemFit& item : result.items) {
        a.push_back(item.a);
        b.push_back(item.b);
    }
    // Slopes are harder to estimate than difficulties, so their bound is looser. Correlations are
    // used because sampling error remains even in a large class.
    EXPECT_GT(correlation(b, sim.b), 0.99);
    EXPECT_GT(correlation(a, sim.a), 0.9);
    // Well-behaved data of this size must not trigger any note, neither on sample size nor on
    // convergence.
    EXPECT_TRUE(result.notes.empty());
}

// Rasch data for the comparison with conditional estimates: abilities on an even grid, twenty
// difficulties evenly spaced from -2 to 2, answers drawn with SplitMix64.
Data simulate_rasch() {
    const size_t students = 1000, items = 20;
    util::rng::Rng rng = util::rng::Rng::from_seed(7);
    std::vector<std::vector<Cell>> rows(students, std::vector<Cell>(items));
    for (size_t s = 0; s < students; ++s) {
        // Midpoints of 1000 equal slices of the range from -2.5 to 2.5: the first ability is
        // -2.4975 and the last 2.4975. Only the answers are random.
        double theta = -2.5 + 5.0 * (static_cast<double>(s) + 0.5) / static_cast<double>(students);
        for (size_t i = 0; i < items; ++i) {
            // Dividing by items - 1 puts the last difficulty exactly at 2; neighbours are 4 / 19,
            // about 0.21, apart.
            double b = -2.0 + 4.0 * static_cast<double>(i) / static_cast<double>(items - 1);
            // One draw per cell, student by student. Another loop order would give other answers
            // and break the stored total and reference estimates.
            rows[s][i] = rng.next_f64() < logistic(theta - b) ? 1 : 0;
        }
    }
    return make_data(std::move(rows), items);
}

// In the Rasch model with complete data the number of right answers carries all the information on
// an item's difficulty. Conditional and marginal estimates must therefore rank the items alike,
// even though their values differ slightly.
TEST(IrtFit, RaschDifficultiesRankAsConditionalEstimates) {
    // Centred difficulties of the conditional maximum likelihood Rasch fit (R package eRm,
    // RM with sum0), computed once on the same data.
    struct Case {
        const char* name;
        Data data;
        size_t correct;  // total of correct answers, to show the data are the same
        // Sums to zero over the items, apart from rounding.
        std::vector<double> conditional;
    };
    const Case cases[] = {
        {"LSAT-6", lsat(testing::lsat::kLsat6), 3819, {-1.256128, 0.474907, 1.235981, 0.168410, -0.623170}},
        {"LSAT-7", lsat(testing::lsat::kLsat7), 3707, {-0.541470, 0.536545, -0.133583, 0.805166, -0.666659}},
        {"simulated 1000 x 20", simulate_rasch(), 10080, {-2.023996, -1.841186, -1.545953, -1.399538, -1.284330,
                                                          -0.939507, -0.560587, -0.560587, -0.372422, -0.167935,
                                                          0.155417,  0.251415,  0.578244,  0.750623,  0.831635,
                                                          1.270158,  1.310413,  1.734000,  1.824605,  1.989532}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        size_t correct = 0;
        for (const auto& row : c.data.correct) {
            // An unknown cell never equals 1, so it counts as 0 here, just like a wrong answer.
            for (const Cell& cell : row) correct += cell == 1;
        }
        // If the data differ from those behind the reference numbers, the comparisons below mean
        // nothing, so the test stops.
        ASSERT_EQ(correct, c.correct);
        Fit result = c.data.run(with_model(IrtModel::Rasch));
        std::vector<double> b;
        for (const ItemFit& item : result.items) b.push_back(item.b);
        // Brings the fitted difficulties to the sum-to-zero scale of the reference. The marginal
        // fit fixes its origin through the ability distribution instead, so its difficulties need
        // not average 0.
        double centre = std::accumulate(b.begin(), b.end(), 0.0) / static_cast<double>(b.size());
        for (double& value : b) value -= centre;
        EXPECT_GT(correlation(b, c.conditional), 0.999);
        for (size_t i = 0; i < b.size(); ++i) {
            for (size_t j = 0; j < b.size(); ++j) {
                // The margin leaves ties alone: items 7 and 8 of the simulated set share
                // -0.560587, so no order is demanded of them. It also skips the case i == j.
                if (c.conditional[i] + 1e-6 < c.conditional[j]) {
                    EXPECT_LT(b[i], b[j]) << "items " << i + 1 << " and " << j + 1;
                }
            }
        }
    }
}

TEST(IrtFit, EmptyMatrixGivesOnlyTheNote) {
    // Empty in both directions: three questions without students, and two students without
    // questions.
    const Data cases[] = {make_data({}, 3), make_data({{}, {}}, 0)};
    for (const Data& data : cases) {
        Fit result = data.run(Options{});
        EXPECT_EQ(result.notes, std::vector<std::string>{"there is nothing to fit: the response matrix is empty"});
        EXPECT_TRUE(result.items.empty());
        EXPECT_TRUE(result.abilities.empty());
        EXPECT_EQ(result.iterations, 0u);
        // NaN rather than 0, since 0 would be the log-likelihood of a perfect fit.
        EXPECT_TRUE(std::isnan(result.log_likelihood));
        EXPECT_FALSE(result.converged);
        // Without items the information is 0 at every point, and the first point of the scan is
        // kept.
        EXPECT_EQ(Fit::peak_information(result), std::make_pair(-4.0, 0.0));
    }
}

TEST(IrtFit, SmallSampleNoteByModel) {
    struct Case {
        IrtModel model;
        size_t students;
        const char* note;  // nullptr: no note
    };
    // The limits are 100 for Rasch, 200 for 2PL and 1000 for 3PL. The pair 999 and 1000 pins the
    // edge: a class of exactly the limit gets no note.
    const Case cases[] = {
        {IrtModel::TwoPl, 150,
         "fitting a 2PL model to 150 examinees. This model usually wants 200 or more, so treat the "
         "parameters as a ranking of items rather than as absolute values, and pool several "
         "administrations before acting on any single number"},
        {IrtModel::Rasch, 150, nullptr},
        {IrtModel::Rasch, 99, "fitting the Rasch model to 99 examinees. This model usually wants 100"},
        {IrtModel::ThreePl, 999, "fitting a 3PL model to 999 examinees. This model usually wants 1000"},
        {IrtModel::ThreePl, 1000, nullptr},
    };
    for (const Case& c : cases) {
        std::vector<std::vector<Cell>> rows;
        // Two questions with mixed answers: the first is right for every odd student, the second
        // for every third one, so neither is answered the same way by everyone.
        for (size_t s = 0; s < c.students; ++s) rows.push_back({Cell(s % 2), Cell(s % 3 == 0)});
        Options options = with_model(c.model);
        // The sample-size note does not need a settled fit, so one iteration keeps the larger
        // classes quick. Other notes, such as the one on the iteration limit, may appear, which is
        // why only notes starting with "fitting " are looked for.
        options.max_iterations = 1;
        Fit result = make_data(rows, 2).run(options);
        bool noted = has_note(result.notes, "fitting ");
        // An assertion rather than an expectation, because notes[0] is read next and the list
        // might be empty.
        ASSERT_EQ(noted, c.note != nullptr) << c.students;
        if (c.note) {
            EXPECT_TRUE(result.notes[0].starts_with(c.note)) << result.notes[0];
        }
    }
}

// When everybody is right, the likelihood keeps rising as b falls and has no finite maximum. Only
// the clamp at the bound stops the descent when the priors are off.
TEST(IrtFit, ItemEveryoneGotRightWithoutPriorsRunsToTheBound) {
    std::vector<std::vector<Cell>> rows;
    for (size_t s = 0; s < 300; ++s) rows.push_back({Cell(1), Cell(s % 2), Cell(s % 3 != 0)});
    Data data = make_data(rows, 3);

    Fit free = data.run(with_model(IrtModel::TwoPl, false));
    EXPECT_TRUE(has_note(free.notes, "priors are disabled. Any item answered the same way"));
    const ItemFit& easy = free.items[0];
    // The same margin of 1e-9 around the bound of 8 that decides on the "off the scale" note.
    EXPECT_LE(easy.b, -7.999999999);
    // The order matters to readers of the report: the cause comes first, then the bound.
    ASSERT_EQ(easy.notes.size(), 2u);
    EXPECT_EQ(easy.notes[0],
              "every examinee answered this item the same way, so its parameters come from the "
              "prior rather than from the data; b = -8.00 means only \"outside the range this "
              "class could resolve\"");
    EXPECT_EQ(easy.notes[1], "difficulty hit its bound and should be read as \"off the scale\"");

    // With priors the same item stays inside the scale but still carries the same-way note.
    Fit held = data.run(Options{});
    // The normal prior adds curvature and a pull towards its mean, so the maximum is finite and
    // the bound note disappears.
    EXPECT_GT(held.items[0].b, -8.0);
    ASSERT_EQ(held.items[0].notes.size(), 1u);
    EXPECT_TRUE(held.items[0].notes[0].starts_with("every examinee answered this item the same way"));
    EXPECT_TRUE(held.items[1].notes.empty());
}

TEST(IrtFit, QuestionNobodyAnswered) {
    std::vector<std::vector<Cell>> rows;
    // The third question is unknown for all 200 students, while the other two have mixed answers.
    for (size_t s = 0; s < 200; ++s) rows.push_back({Cell(s % 2), Cell(s % 5 != 0), Cell()});
    Data data = make_data(rows, 3);

    // With no counts and no priors the Newton step has a zero determinant and returns its input,
    // so slope 1 and difficulty 0 are the untouched starting values. There is no information
    // either, hence no standard errors.
    Fit free = data.run(with_model(IrtModel::TwoPl, false));
    const ItemFit& empty = free.items[2];
    EXPECT_EQ(empty.n, 0u);
    EXPECT_EQ(empty.a, 1.0);
    EXPECT_EQ(empty.b, 0.0);
    // An item without answers must not be reported as answered the same way by everyone.
    EXPECT_TRUE(empty.notes.empty());
    EXPECT_FALSE(empty.se_a.has_value());
    EXPECT_FALSE(empty.se_b.has_value());

    // The priors alone pull the slope towards their mode and keep b at the prior mean.
    Fit held = data.run(Options{});
    // The mode of the log-normal prior lies below its median: exp(-0.25), about 0.78, with the
    // default options.
    EXPECT_LT(held.items[2].a, 1.0);
    EXPECT_NEAR(held.items[2].b, 0.0, 1e-9);
    EXPECT_TRUE(held.items[2].notes.empty());
    // Counts the questions the student answered, not the columns of the matrix.
    EXPECT_EQ(held.abilities[0].n, 2u);
}

TEST(IrtFit, NoIterationsKeepsTheStartingValues) {
    Options options;
    // With a limit of 0 the result shows the starting values, which no other setting exposes
    // directly.
    options.max_iterations = 0;
    Fit result = lsat(testing::lsat::kLsat6).run(options);
    EXPECT_EQ(result.iterations, 0u);
    EXPECT_FALSE(result.converged);
    // Checked as the last note, so it has to be added after any others.
    EXPECT_EQ(result.notes.back(),
              "estimation stopped at the iteration limit (0) without meeting the tolerance of "
              "1e-5. The parameters are usable but not fully settled; a near-degenerate item is "
              "the usual cause");
    // p-value 0.924 of item 1 gives b = -ln(0.924 / 0.076).
    EXPECT_DOUBLE_EQ(result.items[0].b, -std::log(0.924 / (1.0 - 0.924)));
    EXPECT_EQ(result.items[0].a, 1.0);
    // The likelihood is still evaluated, at the starting parameters.
    EXPECT_TRUE(std::isfinite(result.log_likelihood));
}

// Shares of 1 and 0 would give infinite logits. They are held to 0.97 and 0.03, so the two items
// start at about -3.48 and 3.48.
TEST(IrtFit, StartingDifficultyIsClampedForExtremeShares) {
    Options options;
    options.max_iterations = 0;
    Fit result = make_data({{Cell(1), Cell(0)}, {Cell(1), Cell(0)}}, 2).run(options);
    EXPECT_DOUBLE_EQ(result.items[0].b, -std::log(0.97 / 0.03));
    EXPECT_DOUBLE_EQ(result.items[1].b, -std::log(0.03 / 0.97));
}

TEST(IrtFit, RaschHasUnitSlopesAndOneParameterErrors) {
    Fit result = lsat(testing::lsat::kLsat6).run(with_model(IrtModel::Rasch));
    EXPECT_TRUE(result.converged);
    for (const ItemFit& item : result.items) {
        // Exact equality: the slope is fixed, not estimated close to 1.
        EXPECT_EQ(item.a, 1.0);
        EXPECT_FALSE(item.c.has_value());
        EXPECT_FALSE(item.se_a.has_value());
        ASSERT_TRUE(item.se_b.has_value());
        // About the binomial error of a logit for 1000 examinees, not the inflated two-by-two one.
        EXPECT_GT(*item.se_b, 0.05);
        EXPECT_LT(*item.se_b, 0.15);
        EXPECT_EQ(item.model, IrtModel::Rasch);
        EXPECT_TRUE(item.notes.empty());
    }
}

TEST(IrtFit, ThreePlWithEmptyGridKeepsStartsAndConvergesAtOnce) {
    Options options = with_model(IrtModel::ThreePl);
    // Without candidate asymptotes there is nothing to maximise over, so the items keep their
    // starting values. The first iteration then changes no parameter and already meets the
    // tolerance.
    options.guessing_grid.clear();
    Fit result = lsat(testing::lsat::kLsat6).run(options);
    EXPECT_EQ(result.iterations, 1u);
    EXPECT_TRUE(result.converged);
    for (const ItemFit& item : result.items) {
        EXPECT_EQ(item.a, 1.0);
        // The asymptote is present and 0, unlike in the other models, where it is unset.
        EXPECT_EQ(item.c, 0.0);
    }
    EXPECT_DOUBLE_EQ(result.items[0].b, -std::log(0.924 / (1.0 - 0.924)));
}

TEST(IrtFit, ThreePlTakesAsymptotesFromTheGrid) {
    Fit result = lsat(testing::lsat::kLsat6).run(with_model(IrtModel::ThreePl));
    const Options defaults;
    for (const ItemFit& item : result.items) {
        ASSERT_TRUE(item.c.has_value());
        // Searched without a tolerance: the reported value must be one of the grid's own numbers,
        // unrounded.
        EXPECT_TRUE(std::ranges::find(defaults.guessing_grid, *item.c) != defaults.guessing_grid.end());
    }
}

TEST(IrtFit, StudentWithoutAnswersGetsThePrior) {
    Data data = lsat(testing::lsat::kLsat7);
    // Key and row are added together to keep the two lists parallel; the row holds five unknown
    // cells.
    data.students.push_back("zz-absent");
    data.correct.push_back(std::vector<Cell>(5));
    Fit result = data.run(Options{});
    const Ability& absent = result.abilities.back();
    EXPECT_EQ(absent.student, "zz-absent");
    EXPECT_EQ(absent.theta, 0.0);
    // Standard deviation of the prior on the grid itself. It falls just short of 1 because the
    // grid ends at -4 and 4 and the tails beyond are cut off.
    EXPECT_EQ(absent.sd, 0.999642);
    EXPECT_EQ(absent.n, 0u);
    ASSERT_EQ(result.abilities.size(), 1001u);
    EXPECT_EQ(result.abilities[0].student, "s-00000");
    EXPECT_EQ(result.abilities[0].n, 5u);
    // Abilities carry at most six decimals.
    for (const Ability& ability : result.abilities) {
        // Rounding a value that already has six decimals changes nothing, so equality proves the
        // rounding was done.
        EXPECT_EQ(ability.theta, std::round(ability.theta * 1e6) / 1e6);
        EXPECT_EQ(ability.sd, std::round(ability.sd * 1e6) / 1e6);
    }
    // The more a pattern has right, the higher its ability.
    EXPECT_LT(result.abilities[0].theta, result.abilities[999].theta);
}

// Recomputes the sum with the returned parameters and one posterior per student, unknown cells
// included. This fails if the reported likelihood belongs to the parameters of an earlier
// iteration or if grouped patterns are counted wrongly.
TEST(IrtFit, LogLikelihoodIsTheSumOfStudentMarginals) {
    Data data = lsat(testing::lsat::kLsat6, true);
    Fit result = data.run(Options{});
    // One row per node, one probability per item.
    std::vector<std::vector<double>> table(kNodes);
    for (size_t k = 0; k < kNodes; ++k) {
        for (const ItemFit& item : result.items) {
            table[k].push_back(logistic(item.a * (nodes()[k] - item.b)));
        }
    }
    double total = 0.0;
    for (const auto& row : data.correct) total += testing::irt::posterior_and_marginal(row, table, weights()).second;
    EXPECT_NEAR(result.log_likelihood, total, 1e-8);
}

TEST(IrtFit, ReadsTheCorrectnessOfAResponseMatrix) {
    // Credit reaches the fit only through the matrix's correctness: full credit is right, partial
    // credit wrong, and no credit without a verdict unknown.
    data::responses::ResponseSet set;
    // Credit and verdict are set independently, so each combination can be tried; `correct` may be
    // left without a value.
    auto add = [&set](std::string student, uint32_t number, double credit, std::optional<bool> correct) {
        data::responses::Response r;
        r.student_key = std::move(student);
        r.item_number = number;
        r.credit = credit;
        r.correct = correct;
        set.responses.push_back(std::move(r));
    };
    // Added out of order on purpose of the checks below: students come out as a, b and questions
    // as 3, 7. Only a's answer to question 7 is unknown, which leaves question 7 with one answer
    // and student a with one.
    add("b", 7, 1.0, std::nullopt);
    add("b", 3, 0.5, std::nullopt);
    add("a", 7, 0.0, std::nullopt);
    add("a", 3, 0.0, false);
    Fit result = fit(testing::responses::matrix_of(set, false), Options{});
    ASSERT_EQ(result.items.size(), 2u);
    EXPECT_EQ(result.items[0].number, 3u);
    EXPECT_EQ(result.items[0].n, 2u);
    EXPECT_EQ(result.items[1].number, 7u);
    EXPECT_EQ(result.items[1].n, 1u);
    EXPECT_EQ(result.abilities[0].student, "a");
    EXPECT_EQ(result.abilities[0].n, 1u);
    EXPECT_EQ(result.abilities[1].n, 2u);
}

TEST(IrtSteps, QuadratureGrid) {
    EXPECT_EQ(nodes().size(), 41u);
    // The ends and the middle are exact in binary, so they are compared without a tolerance.
    EXPECT_EQ(nodes().front(), -4.0);
    EXPECT_EQ(nodes()[20], 0.0);
    EXPECT_EQ(nodes().back(), 4.0);
    EXPECT_NEAR(std::accumulate(weights().begin(), weights().end(), 0.0), 1.0, 1e-15);
    // Holds exactly, because the density depends on theta squared and both weights are divided by
    // the same total.
    EXPECT_EQ(weights()[0], weights()[40]);
}

TEST(IrtSteps, LogisticCutOffs) {
    EXPECT_EQ(logistic(-40.5), 0.0);
    EXPECT_EQ(logistic(40.5), 1.0);
    // The cut-off is strict: at -40 the value is still computed, tiny but above 0.
    EXPECT_GT(logistic(-40.0), 0.0);
    EXPECT_EQ(logistic(0.0), 0.5);
}

TEST(IrtSteps, ExponentialOfThePosteriorWeights) {
    double worst = 0.0;
    // About 51,700 points over the range where results are normal numbers. The odd step avoids
    // landing repeatedly on round values.
    for (double x = -708.0; x <= 0.0; x += 0.0137) {
        double ours = detail::exp_nonpositive(x);
        double reference = std::exp(x);
        worst = std::max(worst, std::abs(ours - reference) / reference);
    }
    // One unit in the last place is at most about 2.2e-16 in relative terms, so this bound allows
    // less than two.
    EXPECT_LT(worst, 4e-16);
    EXPECT_EQ(detail::exp_nonpositive(0.0), 1.0);
    // Here n rounds to -1023, below the smallest exponent of a normal number, and the mask turns
    // the result into 0.
    EXPECT_EQ(detail::exp_nonpositive(-709.0), 0.0);
    EXPECT_EQ(detail::exp_nonpositive(-std::numeric_limits<double>::infinity()), 0.0);
    EXPECT_TRUE(std::isnan(detail::exp_nonpositive(std::numeric_limits<double>::quiet_NaN())));
}

TEST(IrtSteps, PosteriorAndMarginal) {
    // The same probabilities at every node, so the answers say nothing about ability: the
    // posterior stays at the weights and the marginal is simply the product of the answers'
    // probabilities.
    std::vector<std::vector<double>> table(kNodes, std::vector<double>{0.5, 1.0});
    // No known cell: the weights (normalised once more) and the log of their sum.
    auto [prior, unanswered] =
        testing::irt::posterior_and_marginal(std::vector<Cell>{Cell(), Cell()}, table, weights());
    ASSERT_EQ(prior.size(), kNodes);
    for (size_t k = 0; k < kNodes; ++k) EXPECT_NEAR(prior[k], weights()[k], 1e-16);
    EXPECT_NEAR(unanswered, 0.0, 1e-15);
    // A wrong answer to a question everybody gets right is clamped, not -inf.
    auto [post, marginal] = testing::irt::posterior_and_marginal(std::vector<Cell>{Cell(1), Cell(0)}, table, weights());
    // The wrong answer contributes ln(1e-12), about -27.63, from the upper clamp, and the right
    // one ln(0.5); together about -28.32.
    EXPECT_NEAR(marginal, std::log(0.5) + std::log(1.0 - 0.999999999999), 1e-9);
    EXPECT_NEAR(std::accumulate(post.begin(), post.end(), 0.0), 1.0, 1e-12);
    // No nodes.
    auto [none, nothing] = testing::irt::posterior_and_marginal(std::vector<Cell>{Cell(1)}, {}, {});
    EXPECT_TRUE(none.empty());
    EXPECT_TRUE(std::isnan(nothing));
}

// Expected counts drawn exactly from a known item: the M-step must land on it.
std::vector<NodeCount> exact_counts(double a, double b, double c) {
    std::vector<NodeCount> counts;
    for (size_t k = 0; k < kNodes; ++k) {
        double n = 1000.0 * weights()[k];
        // The share of right answers at each node equals the model's probability, so every
        // residual r - n * p is 0 at the generating parameters and the likelihood peaks exactly
        // there.
        counts.push_back({n, n * (c + (1.0 - c) * logistic(a * (nodes()[k] - b)))});
    }
    return counts;
}

TEST(IrtSteps, NewtonFindsTheGeneratingItem) {
    Options free;
    free.priors = false;
    struct Case {
        double a, b, c;
    };
    // A steep and a flat item without guessing, and one with an asymptote of 0.2, which exercises
    // the weighted branch of the step.
    for (Case item : {Case{1.3, -0.4, 0.0}, Case{0.6, 1.2, 0.0}, Case{2.0, 0.5, 0.2}}) {
        // Newton runs at most 30 steps a call; the EM calls it again from where it stopped.
        double a = item.a * 0.9, b = item.b - 0.2;
        for (int call = 0; call < 5; ++call) {
            std::tie(a, b) = newton_2pl(nodes(), exact_counts(item.a, item.b, item.c), free, a, b, item.c);
        }
        EXPECT_NEAR(a, item.a, 1e-6);
        EXPECT_NEAR(b, item.b, 1e-6);
    }
    // The slope has to be 1 here, the value this step takes for granted.
    EXPECT_NEAR(newton_rasch(nodes(), exact_counts(1.0, 0.7, 0.0), free, 0.0), 0.7, 1e-8);
    // Without data the priors alone hold: the mode of the log-normal slope, exp(-0.5^2), and the
    // mean difficulty.
    std::vector<NodeCount> zero(kNodes);
    auto [a, b] = newton_2pl(nodes(), zero, Options{}, 1.0, 0.3, 0.0);
    EXPECT_NEAR(a, std::exp(-0.25), 1e-8);
    EXPECT_NEAR(b, 0.0, 1e-8);
    EXPECT_NEAR(newton_rasch(nodes(), zero, Options{}, 0.3), 0.0, 1e-12);
    // Without counts and without priors nothing moves.
    EXPECT_EQ(newton_2pl(nodes(), zero, free, 1.0, 0.3, 0.0), std::make_pair(1.0, 0.3));
    EXPECT_EQ(newton_rasch(nodes(), zero, free, 0.3), 0.3);
}

// Without an asymptote the information is a² p (1 - p), largest at theta = b, where it equals a² /
// 4 = 0.5625. The difficulty 0.5 is one of the scanned points, so the peak is hit directly.
TEST(IrtSteps, PeakInformation) {
    Fit fit;
    ItemFit item;
    item.a = 1.5;
    item.b = 0.5;
    fit.items.push_back(item);
    auto [theta, info] = Fit::peak_information(fit);
    EXPECT_NEAR(theta, 0.5, 1e-12);
    EXPECT_NEAR(info, 1.5 * 1.5 / 4.0, 1e-12);
    // A lower asymptote moves the peak above b.
    fit.items[0].c = 0.25;
    // The exact peak lies near 0.71. The limit of 0.55 falls between the scan points 0.5 and 0.6,
    // so a peak still at b would fail.
    EXPECT_GT(Fit::peak_information(fit).first, 0.55);
    // Items far off the scale give no information anywhere: the first point stands.
    fit.items[0] = ItemFit{};
    fit.items[0].a = 4.0;
    // Even at theta = 4 the logistic's argument is 4 * (4 - 60) = -224, far below its cut-off at
    // -40. The probability is 0 at every point and the item is skipped throughout.
    fit.items[0].b = 60.0;
    EXPECT_EQ(Fit::peak_information(fit), std::make_pair(-4.0, 0.0));
}

}  // namespace
}  // namespace quillbrook::analysis::irt

// Tests of the calibration plan over a small store: tracing by the responses' item references,
// pooling across administrations, the minimum of examinees, practice records and the choice of the
// administration that the IRT fit uses.
#include "analysis/calibrate.h"

#include <unistd.h>

#include <filesystem>
#include <random>

#include <gtest/gtest.h>

#include "data/store.h"
#include "model/assessment.h"
#include "model/catalog.h"
#include "testing/responses.h"
#include "util/yaml.h"

namespace quillbrook::analysis::calibrate {
namespace {

namespace fs = std::filesystem;
using data::responses::Response;
using data::responses::ResponseSet;
using Texts = std::vector<std::string>;

// The day of every plan here: a new block is updated that day, whatever the clock says.
constexpr util::date::Date kToday{2026, 3, 14};

// Compared as a whole with the warning of the plan, so a change of wording there has to be
// repeated here; the same goes for the two texts below.
const std::string kNoTrace =
    "no stored responses could be traced to bank items; check that `ingest` was run with an assessment record so "
    "item references were recorded";
const std::string kNoIrt =
    "IRT was requested but no single administration had enough data to fit; classical statistics will still be "
    "written";

// The warning that names the administration used for the fit. It is the tests' only view of the
// choice when no change carries IRT parameters.
std::string irt_from(std::string_view administration) {
    return "IRT parameters come from a single administration (" + std::string(administration) +
           ") rather than from the pooled data, because linking across forms is not attempted";
}

// A course directory with an in-memory catalog of single-answer items keyed A, records written
// into `assessments` and responses into the store under `data`.
struct Course {
    // Everything on disk lives under this directory, which the destructor deletes; the random part
    // keeps two courses in one process apart, as in the pooling test that builds a second one.
    fs::path root = fs::temp_directory_path() /
                    ("qb-calibrate-" + std::to_string(::getpid()) + "-" + std::to_string(std::random_device{}()));
    model::catalog::Catalog catalog;
    data::store::Store store;
    ResponseSet responses;

    // Each id must have the form `bank::item`: both parts are cut at the first `::` without
    // checking that it is there. "b::x" becomes item x of banks/b.yaml. That file is never
    // created; the entry exists in memory only.
    explicit Course(std::initializer_list<const char*> items) {
        catalog.root = root;
        for (const char* global_id : items) {
            model::catalog::Entry entry;
            entry.global_id = global_id;
            entry.item.id = entry.global_id.substr(entry.global_id.find("::") + 2);
            entry.item.stem = "Stem of " + entry.item.id;
            entry.path = root / "banks" / (entry.global_id.substr(0, entry.global_id.find("::")) + ".yaml");
            for (const char* letter : {"A", "B", "C"}) {
                model::item::Choice choice;
                choice.id = letter;
                choice.text = letter;
                // Wrapped in a string_view to compare characters; comparing two `const char*`
                // would compare addresses.
                choice.correct = std::string_view(letter) == "A";
                entry.item.options.push_back(choice);
            }
            // The index is filled before the entry is appended: `size()` is then the position the
            // entry is about to take, and `global_id` has not yet been moved away.
            catalog.index.emplace(entry.global_id, catalog.entries.size());
            catalog.entries.push_back(std::move(entry));
        }
        store = *data::store::Store::open(root / "data");
        store.csv = true;
    }
    ~Course() { fs::remove_all(root); }

    // Places items at question numbers in an assessment record. An empty `placed` gives a record
    // that says nothing but its kind, which is enough to mark an administration as practice.
    void record(const std::string& id, model::assessment::Kind kind,
                std::vector<std::pair<uint32_t, std::string>> placed) {
        model::assessment::AssessmentFile file;
        file.assessment.id = id;
        file.assessment.title = id;
        file.assessment.kind = kind;
        for (const auto& [number, item] : placed) {
            model::assessment::Placement placement;
            placement.number = number;
            placement.item = item;
            placement.key = {"A"};
            file.items.push_back(placement);
        }
        // The record goes to disk under the catalog's root, unlike the catalog itself. `answer`
        // does not look at it, so a test can let a record and the stored item references disagree.
        ASSERT_TRUE(util::yaml::write(root / "assessments" / (id + ".yaml"), model::assessment::write(file)));
    }

    // One answer of `student` in administration "C/T/{assessment}".
    void answer(const std::string& assessment, const std::string& student, uint32_t number,
                std::optional<std::string> ref, const std::string& letter) {
        Response r;
        r.administration_id = "C/T/" + assessment;
        r.course = "C";
        r.term = "T";
        r.assessment_id = assessment;
        r.student_key = student;
        r.item_number = number;
        // Stored as given: nullopt means a response without a reference, and nothing checks that
        // the item is in the catalog.
        r.item_ref = std::move(ref);
        r.selected = {letter};
        // Correctness, credit and score all follow from the letter, matching the key A that the
        // constructor gives every item.
        r.correct = letter == "A";
        r.credit = letter == "A" ? 1.0 : 0.0;
        r.points_possible = 1.0;
        r.score = r.credit;
        // Responses gather in memory until `plan` writes them, so a test may still edit them in
        // between.
        responses.responses.push_back(std::move(r));
    }

    // `students` students by `questions` questions traced to the given items in turn, with a
    // spread of right and wrong answers.
    void grid(const std::string& assessment, size_t students, const std::vector<std::string>& items) {
        for (size_t s = 0; s < students; ++s) {
            for (size_t q = 0; q < items.size(); ++q) {
                // The right side runs from 1 to 4 with the student, which makes some students
                // stronger than others. Student 0 is right at q = 0, as 0 < 1, but wrong at q = 1,
                // as 3 is not below 1; student 3 is right at q = 0, as 21 % 5 = 1 is below 4. The
                // fit and the correlations need such variation.
                const bool right = (s * 7 + q * 3) % 5 < 1 + s % 4;
                // Student keys start at s100 in each assessment, so two grids share their
                // students. Question numbers count from 1. Wrong answers are B for even students
                // and C for odd ones.
                answer(assessment, "s" + std::to_string(100 + s), static_cast<uint32_t>(q + 1), items[q],
                       right ? "A" : (s % 2 == 0 ? "B" : "C"));
            }
        }
    }

    Plan plan(const CalibrationOptions& options) {
        // Writes all responses gathered so far, so a second call after more answers covers both
        // batches. With none, nothing is written and the plan meets a store without responses.
        if (!responses.responses.empty()) {
            EXPECT_TRUE(store.write(testing::responses::table_of(responses)));
        }
        auto result = calibrate::plan(catalog, store, options, kToday);
        EXPECT_TRUE(result) << result.error().message();
        // A failed plan is reported above and replaced by an empty one, so the calling test goes
        // on to its own checks instead of dereferencing an error.
        return result ? *result : Plan{};
    }
};

CalibrationOptions options(uint64_t min_examinees, bool run_irt = true) {
    CalibrationOptions o;
    o.min_examinees = min_examinees;
    o.run_irt = run_irt;
    return o;
}

Texts ids(const Plan& plan) {
    Texts out;
    for (const Change& change : plan.changes) {
        out.push_back(change.global_id);
    }
    return out;
}

// Returns a pointer into `plan`, valid only as long as that plan lives, or null when the item has
// no change. Do not pass it a temporary plan and keep the result.
const Change* change_of(const Plan& plan, std::string_view id) {
    for (const Change& change : plan.changes) {
        if (change.global_id == id) {
            return &change;
        }
    }
    return nullptr;
}

TEST(CalibratePool, WeighsEachAdministrationByItsExaminees) {
    classical::ItemAnalysis first;
    first.examinees = 6;
    first.p_value = 0.5;
    first.point_biserial = 0.2;
    first.flags = {model::taxonomy::Flag::TooHard};
    // Positional fields: the label, 3 selections, their share 0.5 of the 6 examinees, the
    // point-biserial and the shares in the upper and lower groups come first. The joined label A+C
    // stands for a selection of two options.
    first.options["A+C"] = classical::OptionAnalysis{"A+C", 3, 0.5, 0.4, 0.5, 0.25, 1.0, true};
    first.options["B"] = classical::OptionAnalysis{"B", 3, 0.5, -0.4, {}, {}, 0.0, false};
    classical::ItemAnalysis second;
    second.examinees = 3;
    second.p_value = 1.0;
    second.discrimination_index = 0.1;
    second.flags = {model::taxonomy::Flag::LowDiscrimination, model::taxonomy::Flag::TooHard};
    // Has neither a point-biserial nor group shares, so the pooled values of A+C can come only
    // from the first administration, while its selection rate uses both.
    second.options["A+C"] = classical::OptionAnalysis{"A+C", 3, 1.0, {}, {}, {}, 1.0, true};

    const Pooled pooled = pool({{"x", first}, {"y", second}});
    EXPECT_EQ(pooled.n, 9u);
    // (6 · 0.5 + 3 · 1.0) / 9, not the plain mean 0.75 of the two p-values.
    EXPECT_DOUBLE_EQ(pooled.p_value, 6.0 / 9.0);
    // Each of these two values is present in one administration only and comes through unchanged,
    // without being diluted by the examinees of the other.
    EXPECT_DOUBLE_EQ(*pooled.point_biserial, 0.2);
    EXPECT_DOUBLE_EQ(*pooled.discrimination_index, 0.1);
    // TooHard occurs in both administrations but is listed once.
    EXPECT_EQ(pooled.flags, (std::vector{model::taxonomy::Flag::LowDiscrimination, model::taxonomy::Flag::TooHard}));
    ASSERT_EQ(pooled.option_stats.size(), 2u);
    const model::item::OptionStat& joined = pooled.option_stats.at("A+C");
    EXPECT_EQ(joined.selection_rate, 0.6667);
    EXPECT_EQ(joined.point_biserial, 0.4);
    EXPECT_EQ(joined.upper_group_rate, 0.5);
    EXPECT_EQ(joined.lower_group_rate, 0.25);
    const model::item::OptionStat& b = pooled.option_stats.at("B");
    // The second administration has no row for B, yet its 3 examinees count: 6 · 0.5 / 9 = 0.3333.
    // Its point-biserial, by contrast, stays at -0.4.
    EXPECT_EQ(b.selection_rate, 0.3333);
    EXPECT_EQ(b.point_biserial, -0.4);
    EXPECT_FALSE(b.upper_group_rate);
}

TEST(CalibratePlan, EmptyStoreOnlyWarns) {
    Course course({"b::x"});
    const Plan with_irt = course.plan(options(10));
    // The order is part of the check: the warning about tracing comes before the one about IRT.
    EXPECT_EQ(with_irt.warnings, (Texts{kNoTrace, kNoIrt}));
    EXPECT_TRUE(with_irt.changes.empty());
    EXPECT_TRUE(with_irt.untraceable.empty());
    EXPECT_TRUE(with_irt.administrations.empty());
    EXPECT_EQ(course.plan(options(10, false)).warnings, Texts{kNoTrace});
}

TEST(CalibratePlan, TracesByTheItemTheResponsesName) {
    Course course({"b::x", "b::y", "b::z"});
    // The record now places b::x at question 1, but the responses were stored for b::y.
    course.record("a", model::assessment::Kind::Exam, {{1, "b::x"}, {2, "b::z"}});
    // An empty string marks a question that is to have no reference, because `grid` takes plain
    // strings; the loop below turns it into nullopt. "b::gone" keeps its reference but is not in
    // the catalog.
    course.grid("a", 4, {"b::y", "b::z", "", "b::gone"});
    // An administration without a record is analysed too; its questions carry no reference.
    course.grid("norecord", 4, {"", ""});
    // Must run before `plan` stores the responses, or these questions would carry an empty
    // reference instead of none.
    for (Response& r : course.responses.responses) {
        if (r.item_ref == "") {
            r.item_ref.reset();
        }
    }
    const Plan plan = course.plan(options(1, false));
    EXPECT_EQ(plan.administrations, (Texts{"C/T/a", "C/T/norecord"}));
    EXPECT_EQ(ids(plan), (Texts{"b::y", "b::z"}));
    // A question without a reference is named by administration and number, while a reference
    // unknown to the catalog is reported as it stands.
    EXPECT_EQ(plan.untraceable, (Texts{"C/T/a#3", "C/T/norecord#1", "C/T/norecord#2", "b::gone"}));
    EXPECT_EQ(plan.changes[0].calibration.administrations, Texts{"C/T/a"});
    // The path comes from the catalog entry, so a change knows its bank although no bank file
    // exists in this course.
    EXPECT_EQ(plan.changes[0].bank_path, course.root / "banks" / "b.yaml");
    EXPECT_TRUE(plan.changes[0].is_new);
    EXPECT_FALSE(plan.changes[0].text_changed);
    // Entry 1 is b::y, the item named by the responses, not b::x, which the record places at that
    // question.
    EXPECT_EQ(plan.changes[0].calibration.fingerprint, course.catalog.entries[1].item.fingerprint());
    EXPECT_EQ(plan.warnings, Texts{});
}

TEST(CalibratePlan, QuestionWithResponsesForTwoItemsIsTracedToTheFirstAndReported) {
    Course course({"b::x", "b::y"});
    course.grid("a", 4, {"b::x"});
    // One of the four responses to question 1 now names another item. The plan still makes a
    // single change, for b::x, and b::y gets none.
    course.responses.responses.back().item_ref = "b::y";
    const Plan plan = course.plan(options(1, false));
    EXPECT_EQ(ids(plan), Texts{"b::x"});
    EXPECT_EQ(plan.warnings, Texts{"question 1 of C/T/a holds responses recorded for different items; its "
                                   "statistics are traced to `b::x`"});
}

// b::x in two administrations: 6 students with p 0.5 (wrong answers B) and 3 with p 1.0.
void two_administrations(Course& course) {
    // Question 2 exists only in this administration, so b::y has 6 examinees while b::x reaches 9.
    // Its answers alternate, giving the students scores that differ beyond question 1.
    for (int s = 0; s < 6; ++s) {
        const std::string student = "a" + std::to_string(s);
        course.answer("a", student, 1, "b::x", s < 3 ? "A" : "B");
        course.answer("a", student, 2, "b::y", s % 2 == 0 ? "A" : "C");
    }
    for (int s = 0; s < 3; ++s) {
        course.answer("b", "b" + std::to_string(s), 1, "b::x", "A");
    }
}

TEST(CalibratePlan, PoolsByExamineesAndLeavesSmallItemsAlone) {
    Course course({"b::x", "b::y"});
    two_administrations(course);
    // The minimum is inclusive and applies to the pooled count: b::x has 6 + 3 = 9 examinees and
    // is listed although neither administration reaches 9 alone; b::y has 6 and is not.
    const Plan plan = course.plan(options(9, false));
    ASSERT_EQ(ids(plan), Texts{"b::x"});
    const model::item::Calibration& block = plan.changes[0].calibration;
    EXPECT_EQ(block.administrations, (Texts{"C/T/a", "C/T/b"}));
    EXPECT_EQ(block.n_examinees, 9u);
    // 6 correct answers out of 9, rounded to four decimals in the finished block.
    EXPECT_EQ(block.p_value, 0.6667);
    EXPECT_EQ(block.updated, kToday);
    EXPECT_FALSE(block.irt);
    // B was chosen only in the first administration: its rate counts every examinee, its
    // point-biserial comes from the first administration alone.
    EXPECT_EQ(block.option_stats.at("B").selection_rate, 0.3333);
    // The first administration alone, in a course of its own, gives the reference value. The
    // lambda limits the life of that course, whose directory is gone once the plan has been
    // returned.
    const Plan first_only = [&] {
        Course one({"b::x", "b::y"});
        for (int s = 0; s < 6; ++s) {
            const std::string student = "a" + std::to_string(s);
            one.answer("a", student, 1, "b::x", s < 3 ? "A" : "B");
            one.answer("a", student, 2, "b::y", s % 2 == 0 ? "A" : "C");
        }
        return one.plan(options(1, false));
    }();
    ASSERT_TRUE(change_of(first_only, "b::x"));
    EXPECT_EQ(block.option_stats.at("B").point_biserial,
              change_of(first_only, "b::x")->calibration.option_stats.at("B").point_biserial);
    // Two absent values would also compare equal above, so this makes sure that there is a value
    // at all.
    EXPECT_TRUE(block.option_stats.at("B").point_biserial);

    // One more than the 9 pooled examinees, so the same data now lists no item.
    EXPECT_TRUE(course.plan(options(10, false)).changes.empty());
}

TEST(CalibratePlan, RerunAfterWritingChangesNothing) {
    Course course({"b::x", "b::y"});
    two_administrations(course);
    const Plan first = course.plan(options(1, false));
    ASSERT_EQ(ids(first), (Texts{"b::x", "b::y"}));
    // Puts the planned blocks into the catalog in memory, as if they had been written to the banks
    // and loaded again.
    for (const Change& change : first.changes) {
        course.catalog.entries[course.catalog.index.at(change.global_id)].item.calibration = change.calibration;
    }
    // The stored figures are rounded, and comparing them with the same data computed again must
    // not count that rounding as a change.
    EXPECT_TRUE(course.plan(options(1, false)).changes.empty());

    // An edited item text is announced, with the fingerprint line last.
    course.catalog.entries[0].item.stem = "A new stem";
    const Plan edited = course.plan(options(1, false));
    ASSERT_EQ(ids(edited), Texts{"b::x"});
    EXPECT_TRUE(edited.changes[0].text_changed);
    EXPECT_FALSE(edited.changes[0].is_new);
    EXPECT_EQ(edited.changes[0].lines, Texts{"fingerprint updated to the current item text"});
}

TEST(CalibratePlan, MultipleResponseItemListedWhenItsOptionRowsMoved) {
    // Blocks written before, whose option rows held a selection ("A+C") and another figure for B:
    // a multiple-response item is listed for its rows alone; a single-answer one keeps the rule
    // that only the lines of the plan's statistics list an item.
    Course course({"b::x", "b::y"});
    two_administrations(course);
    const Plan first = course.plan(options(1, false));
    ASSERT_EQ(first.changes.size(), 2u);
    for (const Change& change : first.changes) {
        model::item::Item& item = course.catalog.entries[course.catalog.index.at(change.global_id)].item;
        item.calibration = change.calibration;
        // Both edits make the stored rows differ from what the plan will compute: a row that no
        // response supports, and a rate for B set to zero. Subscripting the map creates the row
        // for B where it is missing.
        item.calibration->option_stats["A+C"].selection_rate = 0.2;
        item.calibration->option_stats["B"].selection_rate = 0.0;
    }
    // Both items are still single-answer, and differing option rows alone do not list such an
    // item.
    EXPECT_TRUE(course.plan(options(1, false)).changes.empty());

    // Only b::x changes its format; b::y keeps equally outdated rows and must stay unlisted. The
    // expected lines hold none about the fingerprint, so the format does not count as item text.
    course.catalog.entries[0].item.format = model::taxonomy::Format::MultipleResponse;
    const Plan moved = course.plan(options(1, false));
    ASSERT_EQ(ids(moved), Texts{"b::x"});
    EXPECT_EQ(moved.changes[0].lines,
              Texts{"option statistics replaced: one row per option and one per whole selection"});
    // The outdated row is gone from the planned block itself, so writing it back cannot bring the
    // row in again.
    EXPECT_FALSE(moved.changes[0].calibration.option_stats.contains("A+C"));

    // Once written, the same data lists it no more.
    course.catalog.entries[0].item.calibration = moved.changes[0].calibration;
    EXPECT_TRUE(course.plan(options(1, false)).changes.empty());
}

TEST(CalibratePlan, PracticeIsLeftOutOfThePoolYetCanBeFitted) {
    Course course({"b::p1", "b::p2", "b::p3", "b::p4", "b::p5", "b::x"});
    // The record places no questions: its kind alone keeps the drill out of the pool. The exam has
    // no record and is pooled.
    course.record("drill", model::assessment::Kind::Practice, {});
    course.grid("drill", 12, {"b::p1", "b::p2", "b::p3", "b::p4", "b::p5"});
    // 4 students reach the minimum of 3, but two questions are too few for a fit, so the drill
    // with 12 students and five questions is the only candidate.
    course.grid("exam", 4, {"b::x", "b::p1"});
    const Plan plan = course.plan(options(3));
    EXPECT_EQ(plan.administrations, Texts{"C/T/exam"});
    EXPECT_EQ(plan.warnings.back(), irt_from("C/T/drill"));
    // The drill is fitted and named in the warning, yet no change takes its parameters while
    // practice is left out, not even b::p1, which occurs in both administrations.
    for (const Change& change : plan.changes) {
        EXPECT_FALSE(change.calibration.irt) << change.global_id;
    }

    CalibrationOptions with_practice = options(3);
    with_practice.include_practice = true;
    const Plan pooled = course.plan(with_practice);
    EXPECT_EQ(pooled.administrations, (Texts{"C/T/drill", "C/T/exam"}));
    const Change* p1 = change_of(pooled, "b::p1");
    ASSERT_TRUE(p1);
    ASSERT_TRUE(p1->calibration.irt);
    EXPECT_EQ(p1->calibration.irt->model, model::item::IrtModel::TwoPl);
    // The count of the fitted administration, 12, not the 16 responses pooled for the classical
    // statistics of the item.
    EXPECT_EQ(p1->calibration.irt->n, 12u);
    // The parameter is stored with at most six decimals, so rounding it again must give exactly
    // the same number.
    EXPECT_EQ(p1->calibration.irt->a, std::round(p1->calibration.irt->a * 1e6) / 1e6);
    EXPECT_EQ(p1->calibration.administrations, (Texts{"C/T/drill", "C/T/exam"}));
    // b::x was asked only in the exam, so the fit on the drill has nothing for it, although it is
    // pooled.
    EXPECT_FALSE(change_of(pooled, "b::x")->calibration.irt);
}

TEST(CalibratePlan, FitsTheLargestAdministrationWithEnoughData) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, std::pair<size_t, size_t>>> administrations;  // students, questions
        uint64_t min_examinees;
        // Empty when no administration qualifies; the warning is then `kNoIrt`.
        std::optional<std::string> fitted;
    };
    // Size is students times questions: 4 · 8 = 32 beats 6 · 5 = 30 although b has fewer students.
    // In the tie, 30 to 30, a wins although b is listed first and has more students. 40 · 4 = 160
    // would be the largest of all but has too few questions, and 9 students fall short of 10.
    const Case cases[] = {
        {"more questions x students wins", {{"a", {6, 5}}, {"b", {4, 8}}}, 3, "C/T/b"},
        {"a tie goes to the smaller id", {{"b", {6, 5}}, {"a", {5, 6}}}, 3, "C/T/a"},
        {"four questions are never fitted", {{"a", {40, 4}}}, 3, std::nullopt},
        {"nine students miss the default minimum", {{"a", {9, 6}}}, 10, std::nullopt},
    };
    for (const Case& c : cases) {
        Course course({"b::q1", "b::q2", "b::q3", "b::q4", "b::q5", "b::q6", "b::q7", "b::q8"});
        // The administrations of a case draw on the same items from b::q1 on, so only their sizes
        // and ids tell them apart.
        for (const auto& [id, size] : c.administrations) {
            std::vector<std::string> items;
            for (size_t q = 1; q <= size.second; ++q) {
                items.push_back("b::q" + std::to_string(q));
            }
            course.grid(id, size.first, items);
        }
        const Plan plan = course.plan(options(c.min_examinees));
        // The IRT warning is expected last, in both outcomes.
        EXPECT_EQ(plan.warnings.back(), c.fitted ? irt_from(*c.fitted) : kNoIrt) << c.name;
    }
}

}  // namespace
}  // namespace quillbrook::analysis::calibrate

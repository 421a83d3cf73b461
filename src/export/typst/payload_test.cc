// Tests of the export payload on a small course (tests/fixtures/typst-course): question order and
// numbering, totals, what each reveal level and field switch lets in, stimulus modes, option
// labels, and the unknown-item failure.
#include "export/typst/payload.h"

#include <gtest/gtest.h>

#include "export/typst.h"
#include "helpers.h"

namespace quillbrook::export_::typst::payload {
namespace {

using config::Reveal;
using config::StimulusMode;
using config::Variant;

// The catalog and record that build() takes, kept together so a test can copy both and edit the
// copy. Inside this unnamed namespace the name hides the payload's own Course alias.
struct Course {
    model::catalog::Catalog catalog;
    model::assessment::AssessmentFile record;
};

// Returns one shared, constant fixture; a test that needs different data copies it first, so the
// tests do not depend on their order.
const Course& course() {
    // The lambda runs once, on the first call, and its result is kept for the later ones. If it
    // throws, the static stays uninitialized and the next call tries again.
    static const Course loaded = [] {
        // value(): a failure ends the test here instead of reading what is not there.
        auto catalog = model::catalog::Catalog::load(QB_SOURCE_DIR "/tests/fixtures/typst-course").value();
        auto record = helpers::load_record(catalog, "final").value();
        return Course{std::move(catalog), std::move(record)};
    }();
    return loaded;
}

// The seed is the largest 64-bit value, so a conversion to a narrower or signed type on the way
// would show up in the header test. The shuffle switches are left at their defaults.
Options form_a() {
    Options options;
    options.form = "A";
    options.seed = UINT64_MAX;
    return options;
}

// Builds from the shared fixture. It returns a value, so it cannot use ASSERT; a failed build is
// recorded by EXPECT_TRUE and an empty payload is returned. The error is read only on failure,
// because the message after the macro is evaluated only then.
Payload built(const RenderConfig& config, const Options& options = form_a()) {
    auto payload = build(course().catalog, course().record, options, config);
    EXPECT_TRUE(payload) << payload.error().message();
    return payload.value_or(Payload{});
}

// Printed numbers in payload order, which lets a test compare order and numbering in one step.
std::vector<uint32_t> numbers(const Payload& payload) {
    std::vector<uint32_t> out;
    for (const Question& q : payload.questions) {
        out.push_back(q.number);
    }
    return out;
}

// Looks up by printed number, not by position, so it finds the same question in a shuffled form.
// The reference points into the payload, which must outlive it; that is why callers keep payloads
// in named variables. The fallback after a failure needs at least one question.
const Question& question(const Payload& payload, uint32_t number) {
    for (const Question& q : payload.questions) {
        if (q.number == number) {
            return q;
        }
    }
    ADD_FAILURE() << "no question " << number;
    return payload.questions.front();
}

TEST(TypstPayload, QuestionsInFormOrderWithTotals) {
    RenderConfig config = RenderConfig::for_variant(Variant::Exam);
    Payload payload = built(config);
    // With record numbering the dropped question 5 leaves a gap, while positions run from 1 to 6
    // without one: question 6 has position 5.
    EXPECT_EQ(numbers(payload), (std::vector<uint32_t>{1, 2, 3, 4, 6, 7}));
    for (size_t i = 0; i < payload.questions.size(); ++i) {
        EXPECT_EQ(payload.questions[i].position, i + 1);
    }
    EXPECT_EQ(payload.dropped, std::vector<uint32_t>{5});
    const Totals& t = payload.totals;
    // The 6 questions are 5 scored plus 1 bonus; the dropped placement counts in none of these.
    EXPECT_EQ(t.questions, 6u);
    EXPECT_EQ(t.scored, 5u);
    EXPECT_EQ(t.bonus, 1u);
    EXPECT_EQ(t.points, 8.0);  // 2 + policy 1 + 3 + 1 + 1
    EXPECT_EQ(t.bonus_points, 0.5);
    // The placement's level 1 overrides the item's 2; the bonus question's level 4 is not counted.
    EXPECT_EQ(t.level_counts, (std::map<uint8_t, uint64_t>{{1, 2}, {2, 2}, {3, 1}}));
    // Comparing an optional with a plain value also checks presence, since an unset optional is
    // unequal to any value.
    EXPECT_EQ(question(payload, 7).points, 0.5);
    EXPECT_TRUE(question(payload, 7).bonus);

    // Without record numbering the gap closes, and the bonus question, 7 in the record, becomes 6.
    config.number_from_record = false;
    EXPECT_EQ(numbers(built(config)), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));

    // Totals are the decimal sums of the points as written, not the float sums
    // (3.6000000000000005 here), in the payload and its JSON alike.
    model::assessment::AssessmentFile tenths = course().record;
    // One entry for each of the five scored placements, taken in record order; another scored
    // placement in the fixture would need another entry here.
    const double scored[] = {1.1, 2.2, 0.1, 0.1, 0.1};
    size_t next = 0;
    for (auto& placement : tenths.items) {
        // The dropped placement gets 5.0 so that counting it by mistake would be plain to see: the
        // total would be 8.6 instead of 3.6.
        placement.points = placement.bonus ? 0.3 : placement.dropped ? 5.0 : scored[next++];
    }
    auto summed = build(course().catalog, tenths, form_a(), config);
    ASSERT_TRUE(summed) << summed.error().message();
    EXPECT_EQ(summed->totals.points, 3.6);
    EXPECT_EQ(summed->totals.bonus_points, 0.3);
    // The comma is part of the search text, so a longer number that merely starts with 3.6 does
    // not match.
    EXPECT_NE(summed->to_json().value().find("\"points\": 3.6,"), std::string::npos);

    // Form B shuffles the scored questions; the bonus question stays last.
    Options b;
    b.form = "B";
    b.seed = 7;
    b.shuffle_items = true;
    b.shuffle_options = true;
    const std::vector<uint32_t> shuffled = numbers(built(RenderConfig::for_variant(Variant::Exam), b));
    // Stops the test before back() could be called on an empty list.
    ASSERT_EQ(shuffled.size(), 6u);
    EXPECT_EQ(shuffled.back(), 7u);
    // Relies on seed 7 really moving a question; a seed that happened to leave the order as it was
    // would fail here.
    EXPECT_NE(shuffled, numbers(payload));
}

TEST(TypstPayload, HeaderRecords) {
    Payload exam = built(RenderConfig::for_variant(Variant::Exam));
    // Nothing sets a generator in this test, and the expected tool and version equal the struct's
    // defaults.
    EXPECT_EQ(exam.generator.tool, "quillbrook");
    EXPECT_EQ(exam.generator.version, "0.0.0");
    EXPECT_EQ(exam.course.slug, "chem-110");
    EXPECT_EQ(exam.course.instructors, (std::vector<std::string>{"Zoë Lefèvre", "Ana Núñez"}));
    EXPECT_EQ(exam.assessment.term, "2026f");  // from the course: the record gives none
    EXPECT_EQ(exam.assessment.kind, "final");
    EXPECT_EQ(exam.assessment.date, "2026-12-14");
    EXPECT_EQ(exam.assessment.date_parts->day, 14u);
    EXPECT_EQ(exam.assessment.minutes_allowed, 90.0);
    // Checks the conversion to Typst markup too: emphasis becomes an #emph call and the paragraphs
    // stay separated by an empty line.
    EXPECT_EQ(exam.assessment.instructions,
              "Answer every question. Calculators are #emph[allowed].\n\nMark one answer unless told otherwise.");
    EXPECT_FALSE(exam.assessment.notes);  // only a document that reveals everything
    EXPECT_EQ(exam.form.count, 2u);
    EXPECT_EQ(exam.form.seed, UINT64_MAX);
    // The key variant reveals everything and so carries the notes; the answer sheet, like the
    // exam, does not.
    EXPECT_EQ(built(RenderConfig::for_variant(Variant::Key)).assessment.notes, "Question 5 was dropped after review.");
    EXPECT_FALSE(built(RenderConfig::for_variant(Variant::AnswerSheet)).assessment.notes);

    model::assessment::AssessmentFile no_forms = course().record;
    no_forms.forms.clear();
    auto payload = build(course().catalog, no_forms, form_a(), RenderConfig::for_variant(Variant::Exam));
    // A record that declares no forms still counts as one, because the document being built is
    // itself a form.
    EXPECT_EQ(payload->form.count, 1u);
}

TEST(TypstPayload, RevealLevelsDecideTheAnswerFields) {
    // The same configuration is raised from one reveal level to the next, so the differences below
    // come from the reveal level alone.
    RenderConfig config = RenderConfig::for_variant(Variant::Exam);
    Payload exam = built(config);
    for (const Question& q : exam.questions) {
        EXPECT_FALSE(q.key);
        EXPECT_FALSE(q.credit_overrides);
        for (const Opt& o : q.options) {
            // Each optional is tested for presence, not for its value, so a wrong option that
            // carried correct = false would be caught as well.
            EXPECT_FALSE(o.correct || o.credit || o.defensible || o.explanation || o.misconception || o.error_type ||
                         o.feedback);
        }
    }

    config.reveal = Reveal::Key;
    Payload key = built(config);
    const Question& rate = question(key, 1);
    EXPECT_EQ(rate.key, std::vector<std::string>{"B"});
    EXPECT_EQ(rate.options[0].credit, 0.0);
    EXPECT_EQ(rate.options[1].credit, 1.0);
    EXPECT_EQ(rate.options[1].correct, true);
    // The key level gives marks and credit but not the texts that explain them; those appear only
    // at the next level.
    EXPECT_FALSE(rate.options[0].explanation);
    EXPECT_FALSE(rate.options[0].feedback);
    const Question& strong = question(key, 3);
    EXPECT_EQ(strong.key, (std::vector<std::string>{"A", "C"}));
    // Option D is not in the key yet earns part credit: 0.25 from the item. The placement's
    // override of 0.5 is listed separately below and does not change the option's own credit.
    EXPECT_EQ(strong.options[3].credit, 0.25);
    EXPECT_EQ(strong.options[3].defensible, true);
    EXPECT_EQ(strong.credit_overrides, (std::map<std::string, double>{{"A", 1.0}, {"D", 0.5}}));
    // A placement without overrides leaves the optional unset instead of holding an empty map.
    EXPECT_FALSE(question(key, 1).credit_overrides);

    config.reveal = Reveal::Everything;
    const Payload everything = built(config);
    const Opt& a = question(everything, 1).options[0];
    EXPECT_EQ(a.explanation, "Heaviest of the three.");
    EXPECT_EQ(a.misconception, "Bigger molecules move faster.");
    EXPECT_EQ(a.error_type, "reversed_relationship");
    EXPECT_EQ(a.feedback, "Check how rate depends on the molar mass.");
    // Even when everything is revealed, an option without an error type has the field unset.
    EXPECT_FALSE(question(everything, 1).options[2].error_type);
}

TEST(TypstPayload, FieldSwitchesAndPlacementOverrides) {
    Payload exam = built(RenderConfig::for_variant(Variant::Exam));
    const Question& rate = question(exam, 1);
    // The exam variant leaves out ids, source letters and objectives but keeps the title, points,
    // level and topics.
    EXPECT_FALSE(rate.uid);
    EXPECT_EQ(rate.title, "Effusion #emph[rate]");
    EXPECT_EQ(rate.points, 2.0);
    EXPECT_EQ(rate.level, 2);
    EXPECT_EQ(rate.level_name, "Understand");
    EXPECT_EQ(rate.topics, std::vector<std::string>{"effusion"});
    EXPECT_TRUE(rate.learning_objectives.empty());
    EXPECT_TRUE(exam.objectives.empty());
    EXPECT_FALSE(rate.options[0].source_letter);
    // In Typst "<" can start a label and "@" a reference, so the conversion puts a backslash
    // before both. Each double backslash in this literal is a single one in the text.
    EXPECT_EQ(question(exam, 3).stem, "Select #strong[every] strong acid; note that x \\< y \\@ 25 °C.");
    EXPECT_FALSE(question(exam, 3).design);  // the switch is off

    Payload key = built(RenderConfig::for_variant(Variant::Key));
    EXPECT_EQ(question(key, 1).uid, "gases::rate");
    EXPECT_EQ(question(key, 1).options[1].source_letter, "B");
    const Question& unicode = question(key, 4);
    EXPECT_EQ(unicode.level, 1);
    // The name follows the level set on the placement, not the level of the item.
    EXPECT_EQ(unicode.level_name, "Remember");
    EXPECT_EQ(unicode.learning_objectives, (std::vector<std::string>{"lo-acid", "lo-missing"}));
    EXPECT_EQ(question(key, 2).learning_objectives, std::vector<std::string>{"lo-gas"});
    // Objectives the course does not define stay listed on the question but not in the map.
    ASSERT_EQ(key.objectives.size(), 2u);
    EXPECT_EQ(key.objectives.at("lo-acid").text, "Compare the strength of acids by their K#sub[a]");
    EXPECT_TRUE(key.objectives.count("lo-gas"));

    RenderConfig all = RenderConfig::for_variant(Variant::Key);
    all.fields.design = true;
    all.fields.calibration = true;
    Payload everything = built(all);
    EXPECT_EQ(question(everything, 3).design,
              (std::map<std::string, double>{{"expected-difficulty", 0.6}, {"expected-time-seconds", 90.0}}));
    // Turning a switch on does not create data: a question without design or calibration values
    // keeps both unset.
    EXPECT_FALSE(question(everything, 1).design);
    EXPECT_FALSE(question(everything, 1).calibration);

    const Payload sheet = built(RenderConfig::for_variant(Variant::AnswerSheet));
    const Question& bare = question(sheet, 1);
    EXPECT_FALSE(bare.title || bare.level || bare.level_name || bare.uid);
    EXPECT_TRUE(bare.topics.empty());
    // The points survive on the answer sheet although title, level, topics and id are gone.
    EXPECT_EQ(bare.points, 2.0);
}

TEST(TypstPayload, MultiSelectFollowsTheKeyedOptions) {
    Payload exam = built(RenderConfig::for_variant(Variant::Exam));
    // The format is reported as the item states it, while multi_select depends on how many options
    // are marked correct.
    EXPECT_EQ(question(exam, 3).format, "multiple_response");
    EXPECT_TRUE(question(exam, 3).multi_select);
    EXPECT_EQ(question(exam, 2).format, "true_false");
    EXPECT_FALSE(question(exam, 2).multi_select);

    // A true/false item that marks both options correct is multi-select whatever its format.
    Course changed{course().catalog, course().record};
    // The index maps an item id to its place in entries, so the item is edited where build() will
    // look it up.
    auto& item = changed.catalog.entries[changed.catalog.index.at("gases::boyle")].item;
    item.options[1].correct = true;
    auto payload = build(changed.catalog, changed.record, form_a(), RenderConfig::for_variant(Variant::Exam));
    EXPECT_TRUE(question(*payload, 2).multi_select);
}

TEST(TypstPayload, StimulusModes) {
    RenderConfig config = RenderConfig::for_variant(Variant::Exam);
    Payload inline_ = built(config);
    // Questions 1 and 6 use the same stimulus; in inline mode each carries its own copy and no id.
    for (uint32_t n : {1u, 6u}) {
        ASSERT_TRUE(question(inline_, n).stimulus);
        EXPECT_FALSE(question(inline_, n).stimulus_id);
    }
    const Stimulus& st = *question(inline_, 1).stimulus;
    EXPECT_EQ(st.body, "Effusion rates measured at 25 #sym.degree C:\n\nH#sub[2] is fastest, then He, then CO#sub[2].");
    // The backslash stops Typst from turning the two hyphens into a dash.
    EXPECT_EQ(st.caption, "Table 1 \\-- rates relative to O#sub[2]");
    EXPECT_FALSE(question(inline_, 2).stimulus);
    EXPECT_TRUE(inline_.stimuli.empty());

    config.stimulus = StimulusMode::Shared;
    Payload shared = built(config);
    EXPECT_EQ(question(shared, 1).stimulus_id, "st-rates");
    EXPECT_EQ(question(shared, 6).stimulus_id, "st-rates");
    EXPECT_FALSE(question(shared, 1).stimulus);
    // Two questions refer to the stimulus but the map holds it once. The ASSERT also guards the
    // at() call on the next line.
    ASSERT_EQ(shared.stimuli.size(), 1u);
    EXPECT_EQ(shared.stimuli.at("st-rates").body, st.body);

    config.stimulus = StimulusMode::Omit;
    Payload omit = built(config);
    EXPECT_FALSE(question(omit, 1).stimulus || question(omit, 1).stimulus_id);
    EXPECT_TRUE(omit.stimuli.empty());

    // An id the course does not define: no stimulus inline; shared keeps the id only.
    Course changed{course().catalog, course().record};
    changed.catalog.entries[changed.catalog.index.at("gases::rate")].item.stimulus = "st-gone";
    auto missing = build(changed.catalog, changed.record, form_a(), RenderConfig::for_variant(Variant::Exam));
    EXPECT_FALSE(question(*missing, 1).stimulus);
    // The configuration still has the Omit mode from above, so the mode has to be set again.
    config.stimulus = StimulusMode::Shared;
    auto kept = build(changed.catalog, changed.record, form_a(), config);
    EXPECT_EQ(question(*kept, 1).stimulus_id, "st-gone");
    EXPECT_EQ(kept->stimuli.count("st-gone"), 0u);
}

TEST(TypstPayload, OptionLabelsFollowTheFormOrder) {
    RenderConfig config = RenderConfig::for_variant(Variant::Key);
    config.letters = config::LetterStyle::Roman;
    Options b;
    b.form = "B";
    b.seed = 7;
    b.shuffle_options = true;
    Payload payload = built(config, b);
    // Only the options are shuffled here, and the question is found by number in any case.
    const Question& rate = question(payload, 1);
    std::vector<std::string> letters;
    std::string sources;
    for (const Opt& o : rate.options) {
        letters.push_back(o.letter);
        // Each source letter is a single character, so an index in this string is also the index
        // of the option.
        sources += *o.source_letter;
    }
    EXPECT_EQ(letters, (std::vector<std::string>{"i", "ii", "iii", "iv"}));
    // The key names the printed label of the option marked correct, wherever it landed.
    const size_t at = sources.find('B');
    EXPECT_EQ(rate.key, std::vector<std::string>{letters[at]});
    EXPECT_EQ(rate.options[at].position, at + 1);

    config.letters = config::LetterStyle::Nothing;
    const Payload unlabelled = built(config);
    const Question& blank = question(unlabelled, 1);
    // Without labels the key still has one entry, for the one correct option, but its text is
    // empty.
    EXPECT_EQ(blank.key, std::vector<std::string>{""});
}

// Overrides are keyed by the bank's option ids; the key shows them under the printed labels.
TEST(TypstPayload, CreditOverridesFollowThePrintedLetters) {
    // auto drops the reference and makes a copy, so the added override does not reach the shared
    // fixture.
    auto fixture = course();
    fixture.record.items[2].credit_overrides["Z"] = 0.75;  // names no option: kept as written
    Options b;
    b.form = "B";
    b.seed = 7;
    b.shuffle_options = true;
    RenderConfig config = RenderConfig::for_variant(Variant::Key);
    Payload payload = build(fixture.catalog, fixture.record, b, config).value();
    const Question& strong = question(payload, 3);
    std::map<std::string, double> expected{{"Z", 0.75}};
    // Moves each override from the bank letter to the label now printed on that option: if the
    // option from D is shown second, 0.5 belongs to the second label.
    for (const Opt& o : strong.options) {
        if (*o.source_letter == "A") {
            expected[o.letter] = 1.0;
        } else if (*o.source_letter == "D") {
            expected[o.letter] = 0.5;
        }
    }
    EXPECT_EQ(strong.credit_overrides, expected);
    // If D had stayed in fourth place, the test could not tell printed letters from bank letters
    // for it.
    ASSERT_NE(strong.options[3].source_letter, "D") << "the seed should move bank option D";

    // Options without printed labels keep the bank's ids.
    config.letters = config::LetterStyle::Nothing;
    // Unlabelled options share one empty label, so overrides keyed by label would overwrite each
    // other; the bank ids keep A and D apart.
    Payload unlabelled = build(fixture.catalog, fixture.record, b, config).value();
    EXPECT_EQ(question(unlabelled, 3).credit_overrides,
              (std::map<std::string, double>{{"A", 1.0}, {"D", 0.5}, {"Z", 0.75}}));
}

TEST(TypstPayload, UnknownItemFailsTheBuild) {
    model::assessment::AssessmentFile record = course().record;
    // Only the second placement is broken: a single unknown item fails the whole build, with no
    // partial payload.
    record.items[1].item = "gases::nope";
    auto payload = build(course().catalog, record, form_a(), RenderConfig::for_variant(Variant::Exam));
    // Stops here if the build succeeded, because error() may only be read from a failed result.
    ASSERT_FALSE(payload);
    EXPECT_EQ(payload.error().message(), "unknown item `gases::nope`");
}

}  // namespace
}  // namespace quillbrook::export_::typst::payload

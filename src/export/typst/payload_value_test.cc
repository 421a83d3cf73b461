// Tests of the payload's Typst and JSON forms: question and option dictionaries, the meta
// dictionary and the three slot bodies, the bracket check, and the JSON differences (seed, 2.0).
#include <gtest/gtest.h>

#include <limits>

#include "export/typst/payload.h"
#include "testing/typst.h"

namespace quillbrook::export_::typst::payload {
namespace {

using config::ContentMode;
using config::Variant;

// Builds small payloads by hand and compares the text made from them with literals written out in
// the tests. Some expectations cover a whole output; others look for fragments that span
// neighbouring entries, so they check order as well as presence. The tests share only the two
// builders and no state. Within a test, the payload and config are changed step by step, so a
// later expectation depends on the assignments before it.
Opt opt(std::string letter, std::string text, std::optional<double> credit = std::nullopt) {
    Opt out;
    out.letter = std::move(letter);
    out.text = std::move(text);
    // Without a credit both fields keep their defaults, which lets a test build an option with no
    // grading at all. A credit of 0.0 still counts as given: it marks the option wrong and records
    // the zero, while 1.0 marks it correct.
    if (credit) {
        out.correct = *credit > 0;
        out.credit = credit;
    }
    return out;
}

// A payload small enough to read whole: one question with two options.
Payload small() {
    Payload p;
    p.course = Course{"BIO 1", "Cells", "2026s", std::nullopt, {}, "bio-1"};
    p.assessment.id = "q1";
    p.assessment.title = "Quiz";
    p.assessment.term = "2026s";
    p.assessment.kind = "quiz";
    p.assessment.platform = "paper";
    // The seed is the largest unsigned 64-bit value, 18446744073709551615, which neither a signed
    // 64-bit integer nor a double can hold exactly. Any detour through such a type would change
    // the digits expected below.
    p.form = FormInfo{"A", std::numeric_limits<uint64_t>::max(), false, true, 1};
    // The totals are set by hand, not counted. The question below gets no level, yet the expected
    // meta text lists one question at level 2, so the writer must print these figures as given.
    p.totals = Totals{1, 1, 0, 2.0, 0.0, {{2, 1}}};
    Question q;
    // Number and position differ on purpose, so that an output which swapped them would fail.
    q.number = 3;
    q.position = 1;
    q.points = 2.0;
    q.format = "single_best_answer";
    // The stem holds a bracket pair and a Typst symbol. It must come through unescaped both as
    // content in brackets and as a quoted string.
    q.stem = "Is [x] #sym.gt.eq 3?";
    q.options = {opt("A", "yes", 1.0), opt("B", "no", 0.0)};
    q.options[0].position = 1;
    q.options[1].position = 2;
    q.key = std::vector<std::string>{"A"};
    p.questions.push_back(q);
    return p;
}

TEST(TypstSlots, MetaBodyOfASmallPayload) {
    Payload p = small();
    RenderConfig config = RenderConfig::for_variant(Variant::Key);
    // Empty collections differ by type here: an empty list is written `()` but an empty dictionary
    // `(:)`, because Typst reads `()` as an array. The seed is quoted, and the whole number 2.0
    // loses its fraction.
    EXPECT_EQ(meta_body(p, config),
              "#let qb-meta = (\n"
              "  generator: (\n"
              "    tool: \"quillbrook\",\n"
              "    version: \"0.0.0\",\n"
              "  ),\n"
              "  course: (\n"
              "    code: \"BIO 1\",\n"
              "    title: \"Cells\",\n"
              "    term: \"2026s\",\n"
              "    slug: \"bio-1\",\n"
              "    instructors: (),\n"
              "  ),\n"
              "  assessment: (\n"
              "    id: \"q1\",\n"
              "    title: \"Quiz\",\n"
              "    term: \"2026s\",\n"
              "    kind: \"quiz\",\n"
              "    platform: \"paper\",\n"
              "  ),\n"
              "  form: (\n"
              "    id: \"A\",\n"
              "    seed: \"18446744073709551615\",\n"
              "    shuffle-items: false,\n"
              "    shuffle-options: true,\n"
              "    count: 1,\n"
              "  ),\n"
              "  totals: (\n"
              "    questions: 1,\n"
              "    scored: 1,\n"
              "    bonus: 0,\n"
              "    points: 2,\n"
              "    bonus-points: 0,\n"
              "    level-counts: (\n"
              "      \"2\": 1,\n"
              "    ),\n"
              "  ),\n"
              "  dropped: (),\n"
              "  extra: (:),\n"
              ")\n");

    // Optional parts appear in their places; objectives and stimuli only when there are any.
    p.course.institution = "Uni";
    p.assessment.date = "2026-03-01";
    p.assessment.date_parts = DateParts{2026, 3, 1};
    p.assessment.minutes_allowed = 90.0;
    p.assessment.notes = "n [1]";
    p.objectives["o1"] = Objective{"Know *it*", "u1"};
    // The middle field is left unset, so the expected text goes straight from the body to the
    // asset with no placeholder between them.
    p.stimuli["s1"] = Stimulus{"body", std::nullopt, "img.png"};
    p.dropped = {4};
    // The keys are added as z, then a-b, but expected as a-b, then z: the output follows key
    // order, not insertion order.
    p.extra["z"] = platform::yaml::Out::str("text");
    p.extra["a-b"] = platform::yaml::Out::flag(true);
    // From here text is written as quoted strings, so the brackets in the notes and the asterisks
    // in the objective stay literal characters.
    config.content = ContentMode::Str;
    const std::string text = meta_body(p, config);
    for (std::string_view part :
         {"    slug: \"bio-1\",\n    institution: \"Uni\",\n    instructors: (),\n",
          "    date: \"2026-03-01\",\n    date-parts: (\n      year: 2026,\n      month: 3,\n"
          "      day: 1,\n    ),\n    minutes-allowed: 90,\n    notes: \"n [1]\",\n",
          "  objectives: (\n    o1: (\n      text: \"Know *it*\",\n      unit: \"u1\",\n    ),\n  ),\n"
          "  stimuli: (\n    s1: (\n      body: \"body\",\n      asset: \"img.png\",\n    ),\n  ),\n"
          "  dropped: (\n    4,\n  ),\n  extra: (\n    a-b: true,\n    z: \"text\",\n  ),\n)\n"}) {
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n---\n" << text;
    }
}

TEST(TypstSlots, QuestionsAndDataBodies) {
    Payload p = small();
    RenderConfig config = RenderConfig::for_variant(Variant::Key);
    const std::string call =
        "#render-question((\n"
        "  number: 3,\n"
        "  position: 1,\n"
        "  points: 2,\n"
        "  bonus: false,\n"
        "  format: \"single_best_answer\",\n"
        "  multi-select: false,\n"
        "  stem: [Is [x] #sym.gt.eq 3?],\n"
        "  options: (\n"
        "    (\n"
        "      letter: \"A\",\n"
        "      position: 1,\n"
        "      text: [yes],\n"
        "      correct: true,\n"
        "      credit: 1,\n"
        "    ),\n"
        "    (\n"
        "      letter: \"B\",\n"
        "      position: 2,\n"
        "      text: [no],\n"
        "      correct: false,\n"
        "      credit: 0,\n"
        "    ),\n"
        "  ),\n"
        "  key: (\n"
        "    \"A\",\n"
        "  ),\n"
        "))\n";
    EXPECT_EQ(questions_body(p, config), call);
    p.questions.push_back(p.questions.front());
    // One call already ends in a newline, so the extra one leaves a single blank line between two
    // questions and none after the last.
    EXPECT_EQ(questions_body(p, config), call + "\n" + call);
    EXPECT_EQ(questions_body(Payload{}, config), "");

    config.data_binding = "my-data";
    const std::string data = data_body(p, config);
    // Searching backwards from offset 0 can match only at the start, so this is a prefix test. It
    // also shows that the configured binding replaces the variable name.
    EXPECT_EQ(data.rfind("#let my-data = (\n  generator: (\n", 0), 0u);
    // The data body has the same entries as the meta body, with the questions added after `extra`
    // inside the same dictionary.
    EXPECT_NE(data.find("  extra: (:),\n  questions: (\n    (\n      number: 3,\n"), std::string::npos);
    EXPECT_TRUE(data.ends_with("  ),\n)\n"));

    config.content = ContentMode::Str;
    config.question_fn = "q";
    const std::string as_strings = questions_body(p, config);
    EXPECT_EQ(as_strings.rfind("#q((\n", 0), 0u);
    EXPECT_NE(as_strings.find("  stem: \"Is [x] #sym.gt.eq 3?\",\n"), std::string::npos);
    EXPECT_NE(as_strings.find("      text: \"yes\",\n"), std::string::npos);
}

TEST(TypstSlots, QuestionValueKeysAndPresence) {
    Question q;
    q.number = 1;
    q.position = 1;
    q.format = "true_false";
    q.stem = "s";
    RenderConfig config = RenderConfig::for_variant(Variant::Exam);
    // Empty lists are left out; options is always written.
    EXPECT_EQ(testing::to_source(question_value(q, config)),
              "(\n  number: 1,\n  position: 1,\n  bonus: false,\n  format: \"true_false\",\n  multi-select: false,\n"
              "  stem: [s],\n  options: (),\n)");
    q.uid = "b::i";
    q.title = "T";
    q.level = 2;
    q.level_name = "Understand";
    q.stimulus_id = "s1";
    // A key that is present but empty must still be written as `key: ()`. This differs from the
    // plain lists, which vanish when empty, so code reading the output can tell an empty key from
    // a missing one.
    q.key = std::vector<std::string>{};
    // The overrides come out in byte order, where capitals sort before small letters: B is
    // expected before a.
    q.credit_overrides = std::map<std::string, double>{{"a", 0.5}, {"B", 1.0}};
    q.learning_objectives = {"o"};
    q.topics = {"t"};
    q.assets = {Asset{"p.png", "alt", "cap"}};
    q.design = std::map<std::string, double>{{"expected-difficulty", 0.5}};
    q.calibration = std::map<std::string, double>{{"p-value", 0.25}};
    const Value v = question_value(q, config);
    std::vector<std::string> keys;
    for (const auto& [key, _] : v.pairs) {
        keys.push_back(key);
    }
    // The order is fixed by the writer, not by the assignments above. `points` was never set and
    // so is missing, while `bonus` and `multi-select` appear even when false.
    EXPECT_EQ(keys,
              (std::vector<std::string>{"number", "position", "uid", "title", "bonus", "level", "level-name", "format",
                                        "multi-select", "stem", "stimulus-id", "options", "key", "credit-overrides",
                                        "learning-objectives", "topics", "assets", "design", "calibration"}));
    const std::string text = testing::to_source(v);
    EXPECT_NE(text.find("  key: (),\n  credit-overrides: (\n    B: 1,\n    a: 0.5,\n  ),\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("  assets: (\n    (\n      path: \"p.png\",\n      alt: \"alt\",\n      caption: [cap],\n"),
              std::string::npos);

    // This option has no credit, so neither `correct` nor `credit` may appear. The empty letter is
    // still written.
    Opt o = opt("", "t");
    o.position = 1;
    o.source_letter = "C";
    o.explanation = "e";
    o.error_type = "misconception";
    // With false as the second argument, the text and explanation are expected as quoted strings
    // instead of bracketed content.
    EXPECT_EQ(testing::to_source(option_value(o, false)),
              "(\n  letter: \"\",\n  position: 1,\n  source-letter: \"C\",\n  text: \"t\",\n  explanation: \"e\",\n"
              "  error-type: \"misconception\",\n)");
}

TEST(TypstSlots, BracketCheck) {
    struct Case {
        std::string_view stem;
        bool balanced;
    };
    // Brackets that are escaped or inside backticks do not count. Equal numbers are not enough: "]
    // [" has one of each but closes before it opens. The last stem has no bracket at all, yet it
    // fails because its final backslash would escape the bracket that closes the content block.
    const Case cases[] = {
        {"plain", true},
        {"a [b] c", true},
        {"#sub[2] and #sup[n]", true},
        {"\\[ escaped", true},
        {"`code [`", true},
        {"`a` [b] `]`", true},
        {"", true},
        {"open [", false},
        {"] [", false},
        {"[[x]", false},
        {"x]", false},
        {"ends \\", false},
    };
    RenderConfig config = RenderConfig::for_variant(Variant::Key);
    for (const Case& c : cases) {
        Payload p;
        Question q;
        q.number = 3;
        q.stem = std::string(c.stem);
        p.questions.push_back(q);
        const std::vector<std::string> warnings = check(p, config);
        EXPECT_EQ(warnings.empty(), c.balanced) << c.stem;
        // EXPECT_EQ does not stop the test, so the second condition keeps front() from being
        // called on an empty list when an expected warning is missing.
        if (!c.balanced && !warnings.empty()) {
            EXPECT_EQ(warnings.front(), "question 3: the stem has unbalanced square brackets");
        }
    }

    Payload p;
    Question q;
    q.number = 12;
    q.uid = "chem::acid";
    q.stem = "[";
    // The stem and two of the three options are faulty. The warnings must come stem first, then
    // options in order, each naming its letter, and the sound option A must add nothing.
    q.options = {opt("A", "fine"), opt("C", "#sub[2"), opt("D", "]")};
    p.questions.push_back(q);
    EXPECT_EQ(check(p, config), (std::vector<std::string>{
                                    "question 12 (chem::acid): the stem has unbalanced square brackets",
                                    "question 12 (chem::acid), option C: unbalanced square brackets",
                                    "question 12 (chem::acid), option D: unbalanced square brackets",
                                }));
    // Quoted strings do not need paired brackets, so the same payload gives no warnings in this
    // mode.
    config.content = ContentMode::Str;
    EXPECT_TRUE(check(p, config).empty());
}

TEST(TypstSlots, PayloadJson) {
    Payload p = small();
    p.assessment.minutes_allowed = 90.0;
    // JSON has no notation for NaN, so this credit is expected as null instead of making the
    // export fail.
    p.questions.front().options[1].credit = std::numeric_limits<double>::quiet_NaN();
    const std::string json = p.to_json().value();
    EXPECT_EQ(
        json.rfind("{\n  \"generator\": {\n    \"tool\": \"quillbrook\",\n    \"version\": \"0.0.0\"\n  },\n"
                   "  \"course\": {\n    \"code\": \"BIO 1\",\n    \"title\": \"Cells\",\n    \"term\": \"2026s\",\n"
                   "    \"slug\": \"bio-1\"\n  },\n",
                   0),
        0u)
        << json;
    // Whole doubles keep their ".0" here, unlike in the Typst form, and the seed is a bare number
    // instead of a string. The first fragment has no comma, so it also shows that the minutes come
    // last in their object.
    for (std::string_view part : {"\"minutes-allowed\": 90.0\n", "\"seed\": 18446744073709551615,", "\"points\": 2.0,",
                                  "\"level-counts\": {\n      \"2\": 1\n    }", "\"stem\": \"Is [x] #sym.gt.eq 3?\"",
                                  "\"credit\": null", "\"key\": [\n        \"A\"\n      ]"}) {
        EXPECT_NE(json.find(part), std::string::npos) << part << "\n" << json;
    }
    // Empty lists and dictionaries are left out of the JSON, although the meta body writes
    // `instructors: ()`. The search covers the whole text, so these words must not occur in the
    // sample data either.
    for (std::string_view absent : {"objectives", "stimuli", "dropped", "extra", "instructors", "institution"}) {
        EXPECT_EQ(json.find(absent), std::string::npos) << absent;
    }
    EXPECT_EQ(json.back(), '}');

    p.dropped = {5};
    p.extra["n"] = platform::yaml::Out::f64(1e21);
    platform::yaml::Out nested = platform::yaml::Out::map();
    nested.add(platform::yaml::Out::int64(1), platform::yaml::Out::null());
    // JSON keys must be strings. The integer key 1 above becomes "1", while this entry with a null
    // key is dropped, so only one entry of the two is expected.
    nested.add(platform::yaml::Out::null(), platform::yaml::Out::int64(2));
    p.extra["m"] = nested;
    const std::string more = p.to_json().value();
    EXPECT_NE(more.find("\"dropped\": [\n    5\n  ],\n  \"extra\": {\n    \"m\": {\n      \"1\": null\n    },\n"
                        "    \"n\": 1e+21\n  }\n}"),
              std::string::npos)
        << more;

    // The byte 0xff can never occur in UTF-8. The export must return an error for it, not write a
    // damaged or silently altered title.
    p.course.title = "bad \xff";
    auto refused = p.to_json();
    // This must be an ASSERT: the next line reads the error, which exists only when the export
    // failed.
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message().find("UTF-8"), std::string::npos) << refused.error().message();
}

}  // namespace
}  // namespace quillbrook::export_::typst::payload

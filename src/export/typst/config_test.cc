// Tests of the render configuration: labels, document names, the built-in layers and the
// layering, the reading of typst.yaml with its refusals, and the resolved YAML form.
#include "export/typst/config.h"

#include <gtest/gtest.h>

#include "export/typst/builtin.h"
#include "util/yaml.h"

namespace quillbrook::export_::typst::config {
namespace {

// Goes through the same reader call as load_config but from a string, so the messages compared
// below carry no file path.
platform::yaml::Parsed<ConfigFile> parse(std::string_view text) {
    return util::yaml::parse(text, read_config_file);
}

// A helper that returns a value cannot use ASSERT, so a failed parse is recorded with its text and
// error and the test carries on with an empty configuration.
ConfigFile parse_ok(std::string_view text) {
    auto file = parse(text);
    EXPECT_TRUE(file.has_value()) << text << "\n" << (file ? "" : file.error());
    return file.value_or(ConfigFile{});
}

// Comparing emitted text checks key order and left-out keys as well as values.
std::string resolved_yaml(const RenderConfig& config) {
    return platform::yaml::emit(write_render_config(config)).value();
}

// The `extra` part of the resolved form (the last key), or "" when it is left out.
std::string extra_yaml(const RenderConfig& config) {
    const std::string text = resolved_yaml(config);
    // The leading newline ties the match to a top-level key at the start of a line, and adding one
    // drops it from the result. Taking the rest of the text works because extra is written last.
    const size_t at = text.find("\nextra:\n");
    return at == std::string::npos ? "" : text.substr(at + 1);
}

TEST(RenderConfig, LabelsOptionsByPosition) {
    struct Case {
        uint64_t position;
        std::string_view upper, lower, numeric, roman;
    };
    // The rows sit on the edges where a label grows or carries: 25 to 26, 51 to 52 and 701 to 702.
    // Position 1993 runs the loop three times: 17 is R, then 75 leaves 23, X, then 1 is B, giving
    // BXR. The last row goes past 3999, where the numeral repeats m a fourth time.
    const Case cases[] = {
        {0, "A", "a", "1", "i"},
        {3, "D", "d", "4", "iv"},
        {8, "I", "i", "9", "ix"},
        {25, "Z", "z", "26", "xxvi"},
        {26, "AA", "aa", "27", "xxvii"},
        {27, "AB", "ab", "28", "xxviii"},
        {51, "AZ", "az", "52", "lii"},
        {52, "BA", "ba", "53", "liii"},
        {701, "ZZ", "zz", "702", "dccii"},
        {702, "AAA", "aaa", "703", "dcciii"},
        {1993, "BXR", "bxr", "1994", "mcmxciv"},
        {3999, "EWV", "ewv", "4000", "mmmm"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(label(LetterStyle::Upper, c.position), c.upper) << c.position;
        EXPECT_EQ(label(LetterStyle::Lower, c.position), c.lower) << c.position;
        EXPECT_EQ(label(LetterStyle::Numeric, c.position), c.numeric) << c.position;
        EXPECT_EQ(label(LetterStyle::Roman, c.position), c.roman) << c.position;
        EXPECT_EQ(label(LetterStyle::Nothing, c.position), "") << c.position;
    }
    // The largest position there is must still end the loop and give all fourteen letters.
    EXPECT_EQ(alphabetic(UINT64_MAX, true), "GKGWBYLWRXTLPP");
}

TEST(RenderConfig, ParsesDocumentNamesFromTheCommandLine) {
    EXPECT_EQ(parse_variant(" Answer_Sheet\t").value(), Variant::AnswerSheet);
    EXPECT_EQ(parse_variant("KEY").value(), Variant::Key);
    EXPECT_EQ(parse_variant("exam").value(), Variant::Exam);
    // A no-break space is trimmed too, so trimming is not limited to ASCII blanks.
    EXPECT_EQ(parse_variant("\u00a0answer-sheet").value(), Variant::AnswerSheet);
    // Near misses: a missing separator, nothing at all, a plural, and an accented letter that
    // stays different from a plain e.
    for (std::string_view bad : {"answersheet", "", " Exams ", "ÉXAM"}) {
        auto parsed = parse_variant(bad);
        ASSERT_FALSE(parsed) << bad;
        // The message must hold the value untouched, so " Exams " keeps its blanks and capital.
        EXPECT_EQ(parsed.error().message(),
                  "unknown template variant `" + std::string(bad) + "`; expected one of exam, key, answer-sheet");
    }
    EXPECT_EQ(name(Variant::AnswerSheet), "answer-sheet");
    EXPECT_EQ(suffix(Variant::Exam), "");
    EXPECT_EQ(suffix(Variant::Key), "-key");
    EXPECT_EQ(suffix(Variant::AnswerSheet), "-answer-sheet");
}

TEST(RenderConfig, EmptyFileGivesTheBuiltInLayers) {
    // This is also the value load_config returns when the course has no configuration file.
    const ConfigFile empty;
    // The full text is compared, which also shows that template and extra are left out when unset
    // or empty.
    EXPECT_EQ(resolved_yaml(empty.resolve(Variant::Exam)),
              "question_fn: render-question\n"
              "meta_binding: qb-meta\n"
              "data_binding: qb-data\n"
              "reveal: nothing\n"
              "letters: upper\n"
              "content: content\n"
              "stimulus: inline\n"
              "fields:\n"
              "  uid: false\n"
              "  title: true\n"
              "  points: true\n"
              "  level: true\n"
              "  objectives: false\n"
              "  topics: true\n"
              "  assets: true\n"
              "  source_letters: false\n"
              "  design: false\n"
              "  calibration: false\n"
              "number_from_record: true\n");
    const RenderConfig key = empty.resolve(Variant::Key);
    EXPECT_EQ(key.reveal, Reveal::Everything);
    EXPECT_EQ(key.stimulus, StimulusMode::Omit);
    EXPECT_EQ(key.fields, Fields{});
    const RenderConfig sheet = empty.resolve(Variant::AnswerSheet);
    EXPECT_EQ(sheet.reveal, Reveal::Nothing);
    EXPECT_EQ(sheet.stimulus, StimulusMode::Omit);
    // Values are given by position in the order Fields declares its switches, the third being
    // points. Adding or moving a switch there changes what this line means.
    const Fields only_points{false, false, true, false, false, false, false, false, false, false};
    EXPECT_EQ(sheet.fields, only_points);
    for (Variant v : all_variants) {
        EXPECT_EQ(empty.resolve(v).question_fn, "render-question");
        EXPECT_TRUE(empty.resolve(v).number_from_record);
        EXPECT_FALSE(empty.resolve(v).template_);
        EXPECT_TRUE(empty.resolve(v).extra.empty());
    }
}

TEST(RenderConfig, LayersApplyFieldByField) {
    // The exam and answer-sheet layers each override part of the defaults, and the key has no
    // layer of its own, so each kind of fallback can be seen.
    const ConfigFile file = parse_ok(
        "defaults:\n"
        "  reveal: everything\n"
        "  template: shared.typ\n"
        "  letters: roman\n"
        "  extra: {a: 1, b: 2}\n"
        "variants:\n"
        "  exam:\n"
        "    reveal: nothing\n"
        "    template: ~\n"
        "    extra: {b: 3}\n"
        "  answer-sheet:\n"
        "    fields: {uid: true}\n"
        "    number_from_record: false\n");
    const RenderConfig exam = file.resolve(Variant::Exam);
    EXPECT_EQ(exam.reveal, Reveal::Nothing);
    EXPECT_EQ(exam.letters, LetterStyle::Roman);
    EXPECT_EQ(exam.template_, std::filesystem::path("shared.typ"));  // ~ does not take it away
    // Extra merges by key: b comes from the exam's layer and a survives from the defaults.
    EXPECT_EQ(extra_yaml(exam), "extra:\n  a: 1\n  b: 3\n");
    const RenderConfig key = file.resolve(Variant::Key);
    EXPECT_EQ(key.reveal, Reveal::Everything);
    // The key still sees b as 2, so resolving the exam did not alter the shared defaults.
    EXPECT_EQ(key.extra.at("b").integer, 2);
    // A fields block replaces every switch: those it leaves out take the record defaults.
    const RenderConfig sheet = file.resolve(Variant::AnswerSheet);
    // The block only sets uid, yet title, level and the others that the built-in answer sheet
    // turns off are on again.
    EXPECT_EQ(sheet.fields, Fields{});
    // The defaults replace the built-in Nothing, since the sheet's own layer does not mention
    // reveal.
    EXPECT_EQ(sheet.reveal, Reveal::Everything);
    EXPECT_FALSE(sheet.number_from_record);
    // No layer of the file sets stimulus, so the built-in value shows through.
    EXPECT_EQ(sheet.stimulus, StimulusMode::Omit);

    // The resolved form writes template first and extra last, in key byte order.
    EXPECT_EQ(resolved_yaml(exam).substr(0, 29), "template: shared.typ\nquestion");
}

TEST(RenderConfig, ReadsValueFormsAndEmptyValues) {
    // The exam key appears twice on purpose, and so does z inside the second block; neither is
    // refused, unlike a repeated setting such as question_fn.
    const ConfigFile file = parse_ok(
        "schema_version: 1\n"
        "defaults:\n"
        "variants:\n"
        "  exam:\n"
        "    question_fn: 12\n"
        "    meta_binding: ''\n"
        "    data_binding:\n"
        "    reveal: \"key\"\n"
        "    content: str\n"
        "    stimulus: shared\n"
        "    letters: null\n"
        "    fields:\n"
        "      design: TRUE\n"
        "      uid: False\n"
        "    number_from_record: ~\n"
        "    extra:\n"
        "  exam:\n"
        "    extra:\n"
        "      z: [1, 'two', {k: null}]\n"
        "      z: second\n"
        "      accent: '#017ab9'\n"
        "      3: three\n");
    // The version is kept as the text written, not as a number, which is why 1.0 further down
    // stays "1.0".
    EXPECT_EQ(file.schema_version, "1");
    // A key with nothing after it reads as an absent layer.
    EXPECT_FALSE(file.defaults);
    // The second exam layer replaces the first whole.
    ASSERT_EQ(file.variants.size(), 1u);
    const Overrides& exam = file.variants.at(Variant::Exam);
    // Both were set only in the first exam block, so finding them unset shows that the blocks are
    // not merged.
    EXPECT_FALSE(exam.question_fn);
    EXPECT_FALSE(exam.reveal);
    // The later z wins. The integer key 3 becomes text, is quoted when written, and sorts before
    // the letters by byte value.
    EXPECT_EQ(extra_yaml(file.resolve(Variant::Exam)), "extra:\n  '3': three\n  accent: '#017ab9'\n  z: second\n");

    // The same settings as the first exam block above, now without a duplicate to discard them, so
    // that each value can be checked.
    const ConfigFile first = parse_ok(
        "variants:\n"
        "  key:\n"
        "    question_fn: 12\n"
        "    meta_binding: ''\n"
        "    data_binding:\n"
        "    reveal: \"key\"\n"
        "    content: str\n"
        "    stimulus: shared\n"
        "    letters: null\n"
        "    fields:\n"
        "      design: TRUE\n"
        "      uid: False\n"
        "    number_from_record: ~\n"
        "    extra:\n");
    const RenderConfig key = first.resolve(Variant::Key);
    // An unquoted number is accepted where text is expected and keeps its spelling.
    EXPECT_EQ(key.question_fn, "12");
    // Quoted empty text is a value and replaces the built-in name, whereas the blank data_binding
    // on the next line counts as unset and keeps it.
    EXPECT_EQ(key.meta_binding, "");
    EXPECT_EQ(key.data_binding, "qb-data");
    EXPECT_EQ(key.reveal, Reveal::Key);
    EXPECT_EQ(key.content, ContentMode::Str);
    EXPECT_EQ(key.stimulus, StimulusMode::Shared);
    // A null means unset here, so the built-in style stays; it does not select the style called
    // nothing.
    EXPECT_EQ(key.letters, LetterStyle::Upper);
    // TRUE and False are read as booleans in these spellings, while yes is refused as a string in
    // the last test.
    EXPECT_TRUE(key.fields.design);
    EXPECT_FALSE(key.fields.uid);
    // A switch the block leaves out takes its Fields default.
    EXPECT_TRUE(key.fields.title);
    EXPECT_TRUE(key.number_from_record);
    // A blank extra is taken as no entries, although a written null is refused in the last test.
    EXPECT_EQ(extra_yaml(key), "");

    // A document marker alone gives a document without content, which reads as an empty
    // configuration.
    EXPECT_EQ(parse_ok("---\n").variants.size(), 0u);
    EXPECT_EQ(parse_ok("schema_version: 1.0\n").schema_version, "1.0");
}

TEST(RenderConfig, StarterFileRepeatsTheBuiltInLayersPlusExtra) {
    const std::string_view starter = builtin::starter_config();
    // Pins the length of the embedded text, so an edit to the starter file has to be matched here.
    EXPECT_EQ(starter.size(), 1588u);
    EXPECT_EQ(starter.back(), '\n');
    const ConfigFile file = parse_ok(starter);
    EXPECT_EQ(file.schema_version, "1.0");
    const std::string builtin_exam = resolved_yaml(RenderConfig::for_variant(Variant::Exam));
    // Appending to the built-in text works because extra is the last key. It also requires the
    // other settings to match the built-in layer exactly.
    EXPECT_EQ(resolved_yaml(file.resolve(Variant::Exam)), builtin_exam +
                                                              "extra:\n"
                                                              "  accent: '#017ab9'\n"
                                                              "  font: Libertinus Serif\n"
                                                              "  show-solutions: false\n");
    // show-solutions differs per document: false for the exam, true for the key and absent from
    // the answer sheet, while accent and font are the same in all three.
    EXPECT_EQ(extra_yaml(file.resolve(Variant::Key)),
              "extra:\n  accent: '#017ab9'\n  font: Libertinus Serif\n  show-solutions: true\n");
    EXPECT_EQ(extra_yaml(file.resolve(Variant::AnswerSheet)),
              "extra:\n  accent: '#017ab9'\n  font: Libertinus Serif\n");
    for (Variant v : all_variants) {
        RenderConfig resolved = file.resolve(v);
        // With extra emptied, what remains must equal the built-in layer, so a course that uses
        // the starter file unchanged gets the same settings as one without it, apart from extra.
        resolved.extra.clear();
        EXPECT_EQ(resolved_yaml(resolved), resolved_yaml(RenderConfig::for_variant(v))) << name(v);
    }
}

TEST(RenderConfig, RefusesMalformedFiles) {
    struct Case {
        std::string_view text;
        std::string_view message;
    };
    // Each text breaks one rule, and the message is the part that must appear. Names are matched
    // strictly: answer_sheet and Exam are refused here although the command line accepts both
    // spellings. Several rows also fix the path to the faulty key, and two fix its line and
    // column.
    const Case cases[] = {
        {"variants:\n  answer_sheet: {}\n",
         "variants: unknown variant `answer_sheet`, expected one of `exam`, `key`, `answer-sheet` at line 2 column 3"},
        {"variants:\n  Exam: {}\n", "variants: unknown variant `Exam`, expected one of `exam`, `key`, `answer-sheet`"},
        {"defaults:\n  reveal: yes\n",
         "defaults.reveal: unknown variant `yes`, expected one of `nothing`, `key`, `everything` at line 2 column 11"},
        {"defaults:\n  content: text\n", "defaults.content: unknown variant `text`, expected `content` or `str`"},
        {"defaults:\n  letters: Upper\n",
         "defaults.letters: unknown variant `Upper`, expected one of `upper`, `lower`, `numeric`, `roman`, `nothing`"},
        {"defaults:\n  stimulus: [inline]\n",
         "defaults.stimulus: invalid type: sequence, expected one of `inline`, `shared`, `omit`"},
        {"defaults:\n  fields:\n    uids: true\n",
         "defaults.fields: unknown field `uids`, expected one of `uid`, `title`, `points`, `level`, `objectives`, "
         "`topics`, `assets`, `source_letters`, `design`, `calibration`"},
        {"defaults:\n  fields:\n    uid:\n", "defaults.fields.uid: invalid type: unit value, expected a boolean"},
        {"defaults:\n  fields:\n    uid: yes\n",
         "defaults.fields.uid: invalid type: string \"yes\", expected a boolean"},
        {"defaults:\n  number_from_record: 1\n", "invalid type: integer `1`, expected a boolean"},
        {"defaults:\n  question_fn: a\n  question_fn: b\n", "duplicate field `question_fn`"},
        {"defaults:\n  reveal_all: true\n",
         "unknown field `reveal_all`, expected one of `template`, `question_fn`, `meta_binding`, `data_binding`, "
         "`reveal`, `letters`, `content`, `stimulus`, `fields`, `number_from_record`, `extra`"},
        {"default: {}\n", "unknown field `default`, expected one of `schema_version`, `defaults`, `variants`"},
        {"defaults: [1]\n", "defaults: invalid type: sequence, expected struct Overrides"},
        {"defaults:\n  fields: on\n", "invalid type: string \"on\", expected struct Fields"},
        {"- a\n", "invalid type: sequence, expected struct ConfigFile"},
        {"variants: ~\n", "variants: invalid type: unit value, expected a map"},
        {"defaults:\n  extra: null\n", "defaults.extra: invalid type: unit value, expected a map"},
        {"defaults:\n  extra: [a]\n", "invalid type: sequence, expected a map"},
        {"defaults:\n  question_fn: {a: 1}\n", "invalid type: map, expected a string"},
        {"defaults:\n  template: [a]\n", "invalid type: sequence, expected a string"},
    };
    for (const Case& c : cases) {
        auto file = parse(c.text);
        // Stops at the first text that is wrongly accepted, since there would be no error to read.
        ASSERT_FALSE(file) << c.text;
        // Searches for a fragment, so rows may leave out the path before it or the position after
        // it.
        EXPECT_NE(file.error().find(c.message), std::string::npos) << c.text << "\n" << file.error();
    }
}

}  // namespace
}  // namespace quillbrook::export_::typst::config

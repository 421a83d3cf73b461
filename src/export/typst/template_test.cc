// Tests of Typst templates: marker recognition and every marker problem, filling regions, the
// template lookup order and the dump of the built-in templates.
#include "export/typst/template.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "export/typst/builtin.h"

namespace quillbrook::export_::typst::template_ {
namespace {

namespace fs = std::filesystem;

// Checks template parsing, filling, lookup and dumping through their results and exact message
// texts. The two helpers feed a literal template to Template::parse: `parsed` expects success and
// hands back the template, or an empty one after a recorded failure so that the test can go on,
// while `problems` expects failure and hands back the entries of the error. The tests of pure text
// need nothing else. The lookup and dump tests use a fixture that gives each test a directory of
// its own, because load and dump work on real files.
Template parsed(std::string text) {
    auto t = Template::parse(Variant::Exam, std::move(text), Origin::from_file("t.typ"));
    EXPECT_TRUE(t) << t.error().message();
    return t.value_or(Template{});
}

// Splits the joined message back into its entries, so that tests can compare lists. A template
// that parses gives an empty list, which then fails the caller's comparison instead of reading a
// missing error. The heading with the origin is an entry too, so marker problems start at index 1.
std::vector<std::string> problems(std::string text) {
    auto t = Template::parse(Variant::Key, std::move(text), Origin::built_in());
    if (t) {
        return {};
    }
    std::vector<std::string> out;
    const std::string message = t.error().message();
    // "{n} problem(s) found:\n  - a\n  - b"
    size_t at = message.find("\n  - ");
    while (at != std::string::npos) {
        // The search starts one past `at`, or it would find the same separator again.
        const size_t next = message.find("\n  - ", at + 1);
        // The separator is 5 characters long. In "2 problem(s) found:\n  - a\n  - b" the first one
        // is at 19 and the next at 25, so the entry starts at 24 and has 25 - 19 - 5 = 1
        // character, "a". The last entry has no separator after it and runs to the end of the
        // message.
        out.push_back(message.substr(at + 5, next == std::string::npos ? std::string::npos : next - at - 5));
        at = next;
    }
    return out;
}

TEST(TypstTemplate, RecognisesMarkers) {
    struct Case {
        std::string_view line;
        bool marker;
        Slot slot;
    };
    // The prefix must be in lower case, but the slot name may be in any case. White space around
    // the marker is allowed, a no-break space included, while any other text before the slashes
    // makes the line ordinary.
    const Case cases[] = {
        {"// quillbrook:questions", true, Slot::Questions},
        {"/// quillbrook:questions", true, Slot::Questions},
        {"//quillbrook:questions", true, Slot::Questions},
        {"  \t// quillbrook:data  ", true, Slot::Data},
        {"// quillbrook: QUESTIONS", true, Slot::Questions},
        {"\u00a0// quillbrook:meta", true, Slot::Meta},
        {"// QUILLBROOK:questions", false, Slot::Meta},
        {"// Quillbrook:questions", false, Slot::Meta},
        {"// quillbrook:   ", false, Slot::Meta},
        {"// quillbrook:", false, Slot::Meta},
        {"//   // quillbrook:questions", false, Slot::Meta},  // a marker shown inside a comment
        {"# quillbrook:questions", false, Slot::Meta},
        {"x // quillbrook:questions", false, Slot::Meta},
        {"/* quillbrook:questions */", false, Slot::Meta},
    };
    for (const Case& c : cases) {
        // The marker stands between two plain lines, so its region must be [1, 2) counted from
        // zero. Since `parsed` expects success, a line that is no marker has to pass without any
        // problem as well as without a region; that holds for "// quillbrook:" with no name after
        // it.
        const Template t = parsed("before\n" + std::string(c.line) + "\nafter\n");
        // This must stop the test on a mismatch, because the checks below read regions[0].
        ASSERT_EQ(t.regions.size(), c.marker ? 1u : 0u) << c.line;
        if (c.marker) {
            EXPECT_EQ(t.regions[0].slot, c.slot) << c.line;
            EXPECT_EQ(t.regions[0].start, 1u);
            EXPECT_EQ(t.regions[0].end, 2u);
        }
    }
    // Begin and end with a space or a colon, any case of slot name, any indent.
    const Template t = parsed(
        "  // quillbrook:begin:meta\n"
        "#let x = 1\n"
        "  // quillbrook:end: META\n"
        "\t//quillbrook:begin  data\n"
        "// quillbrook:end data\n");
    ASSERT_EQ(t.regions.size(), 2u);
    EXPECT_EQ(t.regions[0].indent, "  ");
    EXPECT_EQ(t.regions[0].slot, Slot::Meta);
    EXPECT_EQ(t.regions[0].start, 0u);
    EXPECT_EQ(t.regions[0].end, 3u);
    // The indent comes from the begin line alone; the end marker of this region has none.
    EXPECT_EQ(t.regions[1].indent, "\t");
    EXPECT_EQ(t.regions[1].slot, Slot::Data);
    EXPECT_EQ(parsed("no markers at all").regions.size(), 0u);
}

// The words `begin` and `end` of a marker: followed by the end, one white-space character (of any
// width in bytes) or a ":", and spelled in lower case; anything else is a slot name of its own.
TEST(TypstTemplate, MarkerKeywords) {
    struct Case {
        std::string marker;
        std::string unknown;  // the slot name a problem names; empty when the marker opens `meta`
    };
    // U+2003 takes three bytes in UTF-8, so a parser that skips a single byte after `begin` would
    // fail here. "begin" alone is still the keyword, with an empty slot name, whereas "BEGIN meta"
    // is no keyword and the whole of it becomes a slot name, shown in lower case.
    const Case cases[] = {
        {"begin meta", ""},           {"begin:  meta", ""},           {"begin\u2003meta", ""},  {"begin", "``"},
        {"beginmeta", "`beginmeta`"}, {"BEGIN meta", "`begin meta`"}, {"endless", "`endless`"},
    };
    for (const Case& c : cases) {
        const std::string text = "// quillbrook:" + c.marker + "\n// quillbrook:end meta\n";
        if (c.unknown.empty()) {
            const Template t = parsed(text);
            ASSERT_EQ(t.regions.size(), 1u) << c.marker;
            EXPECT_EQ(t.regions[0].slot, Slot::Meta) << c.marker;
        } else {
            const std::vector<std::string> found = problems(text);
            ASSERT_GE(found.size(), 2u) << c.marker;
            EXPECT_EQ(found[1], "line 1: unknown slot " + c.unknown + "; expected one of meta, questions, data")
                << c.marker;
        }
    }
}

TEST(TypstTemplate, ReportsEveryProblemAtOnce) {
    // A begin with an unknown slot opens no region, so its end is reported as unmatched as well.
    EXPECT_EQ(problems("// quillbrook:begin bogus\n// quillbrook:end bogus\n"),
              (std::vector<std::string>{"in the Typst template built-in:",
                                        "line 1: unknown slot `bogus`; expected one of meta, questions, data",
                                        "line 2: `end bogus` has no matching `begin`"}));
    // Nothing was opened here either, so no message about an unclosed region follows.
    EXPECT_EQ(problems("// quillbrook:begin\n"),
              (std::vector<std::string>{"in the Typst template built-in:",
                                        "line 1: unknown slot ``; expected one of meta, questions, data"}));
    EXPECT_EQ(problems("// quillbrook:beginMeta\n// quillbrook:End meta\n"),
              (std::vector<std::string>{"in the Typst template built-in:",
                                        "line 1: unknown slot `beginmeta`; expected one of meta, questions, data",
                                        "line 2: unknown slot `end meta`; expected one of meta, questions, data"}));
    // An end with the wrong name still closes the open region: there is one problem, not a second
    // one saying that `meta` is never closed.
    EXPECT_EQ(problems("a\n// quillbrook:begin meta\n// quillbrook:end data\n"),
              (std::vector<std::string>{"in the Typst template built-in:",
                                        "line 3: `end data` closes the region `meta` opened on line 2"}));
    EXPECT_EQ(problems("// quillbrook:begin meta\n"
                       "// quillbrook:begin data\n"
                       "// quillbrook:questions\n"
                       "x\n"),
              (std::vector<std::string>{
                  "in the Typst template built-in:",
                  "line 2: `begin data` opens inside the region `meta` opened on line 1; regions cannot nest",
                  "line 3: the marker `questions` sits inside an open region and would be overwritten",
                  "line 1: the region `meta` is never closed; add `// quillbrook:end meta`"}));
    // Uses are counted per slot over both forms, with a pair counting once: the bare `data` marker
    // and the begin/end pair make 2. These problems belong to a slot, not to one line, so they
    // carry no line number.
    EXPECT_EQ(problems("// quillbrook:questions\n// quillbrook:data\n// quillbrook:questions\n"
                       "// quillbrook:begin data\n// quillbrook:end data\n"),
              (std::vector<std::string>{"in the Typst template built-in:",
                                        "the slot `questions` appears 2 times; each slot may be filled once",
                                        "the slot `data` appears 2 times; each slot may be filled once"}));
    // The path is printed as given, with "dir/.." left in place. The count in the message includes
    // the heading, so one bad marker gives "2 problem(s)".
    auto one = Template::parse(Variant::Exam, "// quillbrook:nope\n", Origin::from_file("dir/../x.typ"));
    ASSERT_FALSE(one);
    EXPECT_EQ(one.error().message(),
              "2 problem(s) found:\n  - in the Typst template dir/../x.typ:\n"
              "  - line 1: unknown slot `nope`; expected one of meta, questions, data");
}

TEST(TypstTemplate, FillsRegions) {
    // The input mixes CRLF line ends, an old region body, bare markers and a last line without a
    // line feed, each of which render has to bring into its canonical form.
    const Template t = parsed(
        "#set page(width: 10cm)\r\n"
        "  // quillbrook:begin meta\r\n"
        "  #let old = 1\r\n"
        "  // quillbrook:end meta\r\n"
        "body\r\n"
        "    // quillbrook:questions\r\n"
        "// quillbrook:data\r\n"
        "tail without line feed");
    // Fills are matched by slot, so their order need not follow the template. `data` gets no fill
    // and must come out as an empty region.
    const std::string out = t.render({{Slot::Questions, "#q((\n  a: 1,\n))\n\n   \n#q(2)\n"},
                                      {Slot::Meta, "#let qb-meta = (:)\n"},
                                      {Slot::Questions, "ignored: only the first fill counts"}});
    // Each fill line gets the marker's indent in front of its own, so "  a: 1," below a marker
    // indented by four spaces ends up with six. Empty lines and lines of white space alone are
    // written empty, without the indent. The bare markers become begin/end pairs, which is what
    // allows the output to be filled again.
    EXPECT_EQ(out,
              "#set page(width: 10cm)\n"
              "  // quillbrook:begin meta\n"
              "  #let qb-meta = (:)\n"
              "  // quillbrook:end meta\n"
              "body\n"
              "    // quillbrook:begin questions\n"
              "    #q((\n"
              "      a: 1,\n"
              "    ))\n"
              "\n"
              "\n"
              "    #q(2)\n"
              "    // quillbrook:end questions\n"
              "// quillbrook:begin data\n"
              "// quillbrook:end data\n"
              "tail without line feed\n");
    // An exported document parses again with the same regions, and filling it again replaces only them.
    const Template again = parsed(out);
    ASSERT_EQ(again.regions.size(), 3u);
    EXPECT_EQ(again.regions[1].indent, "    ");
    // The earlier fill lies between the markers now, so a new fill must remove it rather than add
    // to it.
    EXPECT_EQ(again.render({{Slot::Questions, "#q(1)"}}).find("#q(2)"), std::string::npos);
    // Empty text is the exception to the closing line feed: there is no line to end.
    EXPECT_EQ(parsed("").render({}), "");
    EXPECT_EQ(parsed("a\rb").render({}), "a\rb\n");  // a lone carriage return stays in its line
}

// Gives each test a fresh directory as its course and deletes it with all its content afterwards,
// so files left by one test cannot change the lookup in another.
class TypstTemplateFiles : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qb-typst-template-XXXXXX").string();
        // mkdtemp replaces the X's in the buffer it is given, so it needs a writable string, and
        // `pattern` holds the real path only after the call.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        course = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        // The overload with an error code does not throw, so a failed clean-up does not fail the
        // test.
        fs::remove_all(course, ec);
    }
    // Creates missing parent directories and replaces an existing file. Binary mode keeps the
    // bytes exact, and the temporary stream is closed at the end of the statement, so the text is
    // on hand for the load that follows.
    void put(const fs::path& path, std::string_view text) const {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    fs::path course;
};

TEST_F(TypstTemplateFiles, LooksUpCandidatesInOrder) {
    const fs::path templates = course / "templates";
    // The file for the one assessment comes before the one shared by the whole course, so the more
    // specific template wins.
    EXPECT_EQ(candidates(course, Variant::Key, "final"),
              (std::vector<fs::path>{templates / "final-key.typ", templates / "key.typ"}));
    EXPECT_EQ(candidates(course, Variant::AnswerSheet, std::nullopt),
              std::vector<fs::path>{templates / "answer-sheet.typ"});
    // An id that cannot name a file is not looked up.
    EXPECT_EQ(candidates(course, Variant::Exam, "../x"), std::vector<fs::path>{templates / "exam.typ"});

    // The templates directory does not exist yet. That is no error: the lookup simply ends at the
    // built-in text.
    auto builtin = load(course, Variant::Key, "final", std::nullopt);
    ASSERT_TRUE(builtin);
    EXPECT_EQ(builtin->origin.display(), "built-in");
    EXPECT_EQ(builtin->text, builtin::key_template());

    fs::create_directories(templates / "final-key.typ");  // a directory is passed over
    put(templates / "key.typ", "// quillbrook:data\n");
    EXPECT_EQ(load(course, Variant::Key, "final", std::nullopt)->origin.display(), (templates / "key.typ").string());
    // The directory has to go first, since a file cannot be created under the same name.
    fs::remove(templates / "final-key.typ");
    put(templates / "final-key.typ", "// quillbrook:questions\n");
    auto own = load(course, Variant::Key, "final", std::nullopt);
    EXPECT_EQ(own->origin.display(), (templates / "final-key.typ").string());
    EXPECT_EQ(own->regions[0].slot, Slot::Questions);
    EXPECT_EQ(own->variant, Variant::Key);
    // "midterm" has no file of its own, so it gets the shared key.typ, recognised by its `data`
    // region.
    EXPECT_EQ(load(course, Variant::Key, "midterm", std::nullopt)->regions[0].slot, Slot::Data);

    put(course / "explicit.typ", "// quillbrook:meta\n");
    // final-key.typ is still there with a `questions` region, so finding `meta` proves that the
    // explicit path goes before the lookup.
    EXPECT_EQ(load(course, Variant::Key, "final", course / "explicit.typ")->regions[0].slot, Slot::Meta);
    // An explicit path that does not exist is an error; load does not fall back to the candidates
    // or the built-in text. The check with rfind at position 0 tests the start of the message only
    // and leaves the system's reason open.
    auto missing = load(course, Variant::Key, "final", course / "nope.typ");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message().rfind("cannot read or write " + (course / "nope.typ").string() + ": ", 0), 0u);
    // The byte E9 would have to start a three-byte sequence in UTF-8, and a line feed cannot
    // continue it.
    put(course / "latin1.typ", "caf\xe9\n");
    EXPECT_FALSE(load(course, Variant::Key, "final", course / "latin1.typ"));
    // A candidate that exists but has bad markers makes load fail; it is not passed over for the
    // built-in template.
    put(templates / "exam.typ", "// quillbrook:begin meta\n");
    auto broken = load(course, Variant::Exam, std::nullopt, std::nullopt);
    ASSERT_FALSE(broken);
    EXPECT_NE(broken.error().message().find("in the Typst template " + (templates / "exam.typ").string() + ":"),
              std::string::npos);
}

TEST_F(TypstTemplateFiles, DumpsBuiltInTemplates) {
    const fs::path dir = course / "a" / "templates";
    // Neither "a" nor "templates" exists, so dump has to create both levels. The paths come back
    // in the order of the request.
    auto first = dump(dir, {Variant::Key, Variant::Exam}, false, {});
    ASSERT_TRUE(first) << first.error().message();
    EXPECT_EQ(first->written, (std::vector<fs::path>{dir / "key.typ", dir / "exam.typ"}));
    EXPECT_TRUE(first->kept.empty());
    std::ifstream in(dir / "key.typ", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), builtin::key_template());

    // Without force, whatever already has the name is kept: the unchanged exam.typ, the edited
    // key.typ and even a directory called answer-sheet.typ. None of them is an error.
    put(dir / "key.typ", "mine");
    fs::create_directories(dir / "answer-sheet.typ");
    auto second = dump(dir, {Variant::Exam, Variant::Key, Variant::AnswerSheet}, false, {});
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->written.empty());
    EXPECT_EQ(second->kept, (std::vector<fs::path>{dir / "exam.typ", dir / "key.typ", dir / "answer-sheet.typ"}));

    // With force the edited file is replaced, and the text read back below shows that nothing of
    // "mine" is left.
    auto forced = dump(dir, {Variant::Key}, true, {});
    ASSERT_TRUE(forced);
    EXPECT_EQ(forced->written, std::vector<fs::path>{dir / "key.typ"});
    std::ifstream again(dir / "key.typ", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(again), {}), builtin::key_template());

    // A regular file stands where a parent directory is needed, so creating the directory fails.
    // The error names the directory that was asked for, not the file in the way.
    put(course / "file", "x");
    auto blocked = dump(course / "file" / "templates", {Variant::Exam}, false, {});
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().message().rfind("cannot read or write " + (course / "file" / "templates").string(), 0),
              0u);
}

TEST(TypstTemplate, BuiltInTemplatesParse) {
    struct Case {
        Variant variant;
        std::vector<Slot> slots;
    };
    const Case cases[] = {
        {Variant::Exam, {Slot::Meta, Slot::Questions}},
        {Variant::Key, {Slot::Data}},
        {Variant::AnswerSheet, {Slot::Data}},
    };
    for (const Case& c : cases) {
        const std::string_view text = builtin_template(c.variant);
        ASSERT_FALSE(text.empty());
        // The text already has the line ends that render writes, so filling a built-in template
        // does not alter the lines outside its regions.
        EXPECT_EQ(text.back(), '\n');
        EXPECT_EQ(text.find('\r'), std::string_view::npos);
        auto t = Template::parse(c.variant, std::string(text), Origin::built_in());
        ASSERT_TRUE(t) << t.error().message();
        // Regions are sorted by start line, so comparing this list checks the order of the slots
        // in the file as well as their presence.
        std::vector<Slot> slots;
        for (const Region& r : t->regions) {
            slots.push_back(r.slot);
        }
        EXPECT_EQ(slots, c.slots) << config::name(c.variant);
        // Re-filling with nothing changes only the regions: the result parses the same way.
        EXPECT_EQ(Template::parse(c.variant, t->render({}), Origin::built_in())->regions.size(), c.slots.size());
    }
}

}  // namespace
}  // namespace quillbrook::export_::typst::template_

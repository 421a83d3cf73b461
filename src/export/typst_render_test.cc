// Tests of rendering one Typst document on the small course of tests/fixtures/typst-course: which
// template is used, which slots get filled, the warnings and their order, and the refusals.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "export/typst.h"
#include "helpers.h"

namespace quillbrook::export_::typst {
namespace {

namespace fs = std::filesystem;
using config::Variant;

// Fixture on one fixture course: the catalog and the record `final` are loaded once for the suite
// and shared by every test, so a test that needs other data copies them and changes the copy. The
// temporary directory, by contrast, is new for each test and holds the templates it writes.
class Render : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        auto loaded = model::catalog::Catalog::load(QB_SOURCE_DIR "/tests/fixtures/typst-course");
        ASSERT_TRUE(loaded) << loaded.error().message();
        auto found = helpers::load_record(*loaded, "final");
        ASSERT_TRUE(found) << found.error().message();
        // Both pointers are set only once both loads have succeeded, because a failed ASSERT
        // leaves the function early. They then stay null, and deleting null in TearDownTestSuite
        // does nothing.
        catalog_ = new model::catalog::Catalog(std::move(*loaded));
        record_ = new model::assessment::AssessmentFile(std::move(*found));
    }
    static void TearDownTestSuite() {
        delete catalog_;
        delete record_;
    }
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qb-typst-render-XXXXXX").string();
        // `mkdtemp` replaces the six X in place, so it needs the writable buffer of a string, and
        // `dir` may take the name only afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        // The overload with an error code does not throw on a filesystem error, so a failed
        // cleanup cannot fail a test that passed.
        fs::remove_all(dir, ec);
    }
    fs::path put(std::string_view name, std::string_view text) const {
        // Binary mode keeps line ends as the test wrote them, and the temporary stream closes at
        // the end of the statement, so the text is on disk before the path is returned.
        std::ofstream(dir / name, std::ios::binary) << text;
        return dir / name;
    }
    // The path goes into `template_` of the options, the one `render` looks at first; without it
    // `render` falls back to the template of the configuration.
    static Options options(Variant variant, std::optional<fs::path> path = std::nullopt) {
        Options options;
        options.variant = variant;
        options.config = config::RenderConfig::for_variant(variant);
        options.template_ = std::move(path);
        return options;
    }

    static model::catalog::Catalog* catalog_;
    static model::assessment::AssessmentFile* record_;
    fs::path dir;
};

model::catalog::Catalog* Render::catalog_ = nullptr;
model::assessment::AssessmentFile* Render::record_ = nullptr;

TEST_F(Render, BuiltInExamFillsMetaAndQuestions) {
    auto rendered = render(*catalog_, *record_, options(Variant::Exam));
    ASSERT_TRUE(rendered) << rendered.error().message();
    EXPECT_FALSE(rendered->origin.file);
    EXPECT_EQ(rendered->variant, Variant::Exam);
    EXPECT_EQ(rendered->slots, (std::vector{template_::Slot::Meta, template_::Slot::Questions}));
    EXPECT_TRUE(rendered->warnings.empty());
    EXPECT_EQ(rendered->payload.questions.size(), 6u);  // the dropped one is left out
    // Fragments are searched for instead of comparing the whole text, so the built-in template can
    // change around them without breaking the test.
    EXPECT_NE(rendered->text.find("#let qb-meta = ("), std::string::npos);
    EXPECT_NE(rendered->text.find("#render-question(("), std::string::npos);
}

TEST_F(Render, OnlyTheSlotsOfTheTemplateAreFilled) {
    // Regions in template order: the list of slots follows the file, not the fill order.
    const fs::path path = put("t.typ", "// quillbrook:data\ntext\n  // quillbrook:meta\n");
    auto rendered = render(*catalog_, *record_, options(Variant::Key, path));
    ASSERT_TRUE(rendered) << rendered.error().message();
    EXPECT_EQ(rendered->slots, (std::vector{template_::Slot::Data, template_::Slot::Meta}));
    EXPECT_NE(rendered->text.find("#let qb-data = ("), std::string::npos);
    // The marker stood two spaces in, and the body written in its place must keep that
    // indentation.
    EXPECT_NE(rendered->text.find("  #let qb-meta = ("), std::string::npos);
    EXPECT_EQ(rendered->text.find("#render-question"), std::string::npos);
    EXPECT_EQ(rendered->origin.display(), path.string());

    const fs::path data_only = put("d.typ", "// quillbrook:data\n");
    rendered = render(*catalog_, *record_, options(Variant::Exam, data_only));
    ASSERT_TRUE(rendered);
    // With a data region alone, `render` skips the other two slots, so neither the meta nor the
    // question code may appear.
    EXPECT_EQ(rendered->text.find("#let qb-meta"), std::string::npos);
    EXPECT_EQ(rendered->text.find("#render-question"), std::string::npos);
}

TEST_F(Render, TemplateWithoutMarkersIsCopiedWithAWarning) {
    // A stray bracket in a stem is plain text, written escaped: it gives no bracket warning.
    model::catalog::Catalog catalog = *catalog_;
    // Only the copy is altered; the shared catalog must stay as loaded for the tests that run
    // later.
    for (model::catalog::Entry& entry : catalog.entries) {
        if (entry.global_id == "gases::boyle") {
            entry.item.stem += " [";
        }
    }
    // The text has a CRLF and no final newline. The output expected below has a plain LF and ends
    // in a newline, so even a template without regions has its line ends normalised.
    const fs::path path = put("bare.typ", "= Title\r\nno markers");
    auto rendered = render(catalog, *record_, options(Variant::Exam, path));
    ASSERT_TRUE(rendered) << rendered.error().message();
    EXPECT_EQ(rendered->text, "= Title\nno markers\n");
    EXPECT_TRUE(rendered->slots.empty());
    // The whole list is compared, so one more warning, such as one about the bracket, would fail
    // the test.
    EXPECT_EQ(rendered->warnings,
              (std::vector<std::string>{
                  "the template " + path.string() +
                      " declares no quillbrook markers, so no questions were injected; add `// quillbrook:questions` "
                      "where they belong",
              }));
}

// Both paths are set and each template has a different region, then the first path is removed, so
// the same options must move on to the configured file.
TEST_F(Render, CommandLineTemplateWinsOverTheConfiguration) {
    const fs::path mine = put("mine.typ", "// quillbrook:questions\n");
    const fs::path configured = put("configured.typ", "// quillbrook:data\n");
    Options chosen = options(Variant::Exam, mine);
    chosen.config.template_ = configured;
    auto rendered = render(*catalog_, *record_, chosen);
    ASSERT_TRUE(rendered);
    EXPECT_EQ(rendered->origin.display(), mine.string());

    // `chosen` still carries the configured path; only the override is gone.
    chosen.template_.reset();
    rendered = render(*catalog_, *record_, chosen);
    ASSERT_TRUE(rendered);
    EXPECT_EQ(rendered->origin.display(), configured.string());
}

TEST_F(Render, Refusals) {
    // A broken template fails before the payload is looked at, so its bracket warnings never show.
    model::catalog::Catalog catalog = *catalog_;
    catalog.entries.front().item.stem += "]";
    const fs::path broken = put("key.typ", "// quillbrook:begin data\n");
    auto rendered = render(catalog, *record_, options(Variant::Key, broken));
    ASSERT_FALSE(rendered);
    EXPECT_EQ(rendered.error().message(), "2 problem(s) found:\n  - in the Typst template " + broken.string() +
                                              ":\n  - line 1: the region `data` is never closed; add "
                                              "`// quillbrook:end data`");

    // This template must load without error, since loading comes first in `render` and would
    // otherwise hide the refusal about the items.
    const fs::path valid = put("ok.typ", "// quillbrook:questions\n");
    model::assessment::AssessmentFile dropped = *record_;
    for (model::assessment::Placement& placement : dropped.items) {
        placement.dropped = true;
    }
    rendered = render(*catalog_, dropped, options(Variant::Exam, valid));
    ASSERT_FALSE(rendered);
    EXPECT_EQ(rendered.error().message(),
              "1 problem(s) found:\n  - this assessment has no printable items; every placement is marked dropped");

    // With no placements at all there is nothing to print either; just the failure is checked
    // here, not its message.
    dropped.items.clear();
    EXPECT_FALSE(render(*catalog_, dropped, options(Variant::Exam)));

    const fs::path missing = dir / "absent.typ";
    rendered = render(*catalog_, *record_, options(Variant::Exam, missing));
    ASSERT_FALSE(rendered);
    // `rfind` with position 0 tests for a prefix. What follows the colon is left open, as the
    // reason can be worded differently from system to system.
    EXPECT_EQ(rendered.error().message().rfind("cannot read or write " + missing.string() + ": ", 0), 0u);
}

}  // namespace
}  // namespace quillbrook::export_::typst

// A quiz exported with `export qti`, taken in Canvas and read back with `ingest canvas`: the Student
// Analysis is built from the package's own texts, its question headers once as the HTML the
// package carries and once with every tag removed (as Canvas's download writes them), and every
// question must come back with its answers' option letters, on every form.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data/canvas.h"
#include "data/export_csv.h"
#include "export/qti.h"
#include "model/assessment.h"
#include "model/catalog.h"
#include "platform/csv/csv.h"
#include "testing/csv.h"
#include "testing/responses.h"
#include "testing/support.h"

namespace quillbrook::commands {
namespace {

using model::assessment::AssessmentFile;
using model::catalog::Catalog;

// One question as the test states it. The letters in key refer to options by position, "A" being
// the first, because catalog_of hands out the ids that way.
struct Spec {
    std::string id;
    std::string stem;
    std::vector<std::string> options;
    std::vector<std::string> key;
    bool multiple = false;
};

// Entries keep the order of specs, so one index reaches the same question in the specs, the
// catalog entries and the record's placements; the test relies on this. At least two specs are
// needed, since the first two entries are given extra content by position.
Catalog catalog_of(const std::vector<Spec>& specs, const std::filesystem::path& root) {
    Catalog catalog;
    catalog.root = root;
    // The shared text mixes markup, a blank line and the characters that HTML or CSV must escape,
    // so that a question header carrying it puts both layers of quoting to work.
    catalog.course.stimuli["brine"] =
        model::course::Stimulus{.body = "A *warm* solution of salt & water.\n\nIt is \"clear\" and it's < 40 °C.",
                                .asset = "media/beaker.png",
                                .caption = "Figure 1: the beaker"};
    for (const Spec& spec : specs) {
        model::catalog::Entry entry;
        entry.global_id = "bio::" + spec.id;
        entry.item.id = spec.id;
        entry.item.stem = spec.stem;
        if (spec.multiple) {
            entry.item.format = model::taxonomy::Format::MultipleResponse;
        }
        for (size_t i = 0; i < spec.options.size(); ++i) {
            model::item::Choice choice;
            // Position becomes letter: i = 0 gives "A" and i = 2 gives "C".
            choice.id = std::string(1, static_cast<char>('A' + i));
            choice.text = spec.options[i];
            choice.correct = std::find(spec.key.begin(), spec.key.end(), choice.id) != spec.key.end();
            entry.item.options.push_back(choice);
        }
        // The size is read before the push, so it is the position the entry is about to take.
        catalog.index[entry.global_id] = catalog.entries.size();
        catalog.entries.push_back(entry);
    }
    // One question gets a stimulus and another an image of its own, so question texts are not
    // limited to bare stems. Both refer to the picture the test writes below the root.
    catalog.entries[0].item.stimulus = "brine";
    catalog.entries[1].item.assets = {model::item::Asset{"media/beaker.png", "A beaker", "Figure 2: the cell"}};
    return catalog;
}

// The text of an XML element as the document renders it: "&", "<" and ">" escaped.
std::string xml_text(std::string_view text) {
    std::string out(text);
    // The ampersand goes last so that only one level of escaping is undone: "&amp;lt;" must end as
    // "&lt;", the HTML for a literal less-than sign. Replacing "&amp;" first would let the next
    // pass turn it into "<", which without_tags would then take for the start of a tag.
    for (const auto& [entity, character] :
         {std::pair<std::string_view, std::string_view>{"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}}) {
        // The search resumes after the character just put in, so "&amp;amp;" becomes "&amp;" and
        // is not reduced again.
        for (size_t at = out.find(entity); at != std::string::npos; at = out.find(entity, at + 1)) {
            out.replace(at, entity.size(), character);
        }
    }
    return out;
}

// HTML with every tag removed and nothing in its place.
std::string without_tags(std::string_view html) {
    std::string out;
    bool tag = false;
    for (char c : html) {
        if (c == '<') {
            tag = true;
        } else if (c == '>' && tag) {
            // Only a ">" that closes a tag is dropped; one met outside a tag falls through to the
            // branch below and is kept. "<p>a</p><p>b</p>" becomes "ab", with the two texts run
            // together.
            tag = false;
        } else if (!tag) {
            out.push_back(c);
        }
    }
    return out;
}

// One item of the package: its question HTML and, per answer identifier, its option HTML.
struct PackagedItem {
    std::string question;
    std::vector<std::pair<std::string, std::string>> options;
};

// Works by plain text search, so it depends on the exact spelling and attribute order of the tags
// the package writes. Items and options come back in the order shown on the form, which need not
// be the bank's.
std::vector<PackagedItem> items_of(std::string_view xml) {
    constexpr std::string_view open = "<mattext texttype=\"text/html\">";
    // Reads the first HTML text at or after the given offset; the caller must pass an offset that
    // has one following it.
    const auto text_at = [&](size_t from) {
        const size_t begin = xml.find(open, from) + open.size();
        return xml_text(xml.substr(begin, xml.find("</mattext>", begin) - begin));
    };
    std::vector<PackagedItem> items;
    for (size_t at = xml.find("<item "); at != std::string_view::npos; at = xml.find("<item ", at + 1)) {
        const size_t end = xml.find("</item>", at);
        PackagedItem item{text_at(at), {}};
        constexpr std::string_view label = "<response_label ident=\"";
        // Stopping at the item's end keeps the next item's labels out. A failed search ends the
        // loop too, because npos is larger than any offset.
        for (size_t l = xml.find(label, at); l < end; l = xml.find(label, l + 1)) {
            const size_t id = l + label.size();
            item.options.emplace_back(std::string(xml.substr(id, xml.find('"', id) - id)), text_at(l));
        }
        items.push_back(std::move(item));
    }
    return items;
}

TEST(IngestCanvas, QtiPackageComesBackWhole) {
    testing::support::TempDir dir("canvas-round-trip");
    testing::support::put(dir / "media" / "beaker.png", "\x89PNG not really");
    // The texts are chosen to be easy to confuse: an option with a comma in it, one that is
    // literally "<em>", and a formula that is the beginning of another option's formula.
    const std::vector<Spec> specs = {
        {"brine", "What is dissolved?", {"Salt", "Sugar", "Sand"}, {"A"}},
        {"image", "Which part is the **wall**?", {"X", "Y", "Z"}, {"B"}},
        {"organelles",
         "Which are organelles?",
         {"Mitochondria", "Starch, in plastids", "Ribosome", "Cell wall"},
         {"A", "C"},
         true},
        {"ineq", "Is x < 3 & y > \"2\"?", {"Yes", "No", "<em>"}, {"C"}},
        {"water", "Which is H#sub[2]O?", {"H#sub[2]O", "H#sub[2]O#sub[2]", "Heavy water"}, {"A"}},
    };
    const Catalog catalog = catalog_of(specs, dir.path);
    AssessmentFile record;
    record.assessment.id = "quiz3";
    record.assessment.title = "Quiz 3";
    for (size_t i = 0; i < specs.size(); ++i) {
        model::assessment::Placement placement;
        placement.number = static_cast<uint32_t>(i + 1);
        placement.item = "bio::" + specs[i].id;
        placement.key = specs[i].key;
        record.items.push_back(placement);
    }
    // Form A keeps the bank's order; form B shuffles both questions and options with a fixed seed.
    record.forms = {{"A", 0, false, false}, {"B", 11, true, true}};

    for (const model::assessment::Form& form : record.forms) {
        export_::qti::Options settings;
        settings.form = form;
        auto package = export_::qti::build(catalog, record, settings);
        ASSERT_TRUE(package.has_value()) << package.error().message();
        // Answer identifier -> question number and bank letter.
        std::map<std::string, std::pair<uint32_t, std::string>> answers;
        for (size_t i = 0; i < specs.size(); ++i) {
            const model::item::Item& item = catalog.entries[i].item;
            // The identifiers are derived without the form and follow the bank's option order, so
            // they tie a shuffled option in the package back to its letter. One the map lacks
            // makes the at() calls below throw.
            const std::vector<std::string> ids = export_::qti::answer_ids("quiz3", "bio::" + specs[i].id, item);
            for (size_t o = 0; o < ids.size(); ++o) {
                answers[ids[o]] = {static_cast<uint32_t>(i + 1), item.options[o].id};
            }
        }
        const std::vector<PackagedItem> items = items_of(package->assessment_xml);
        ASSERT_EQ(items.size(), specs.size());
        for (const bool tagged : {true, false}) {
            // Ada answers every question with its first two options shown, Bob with the last.
            std::vector<std::string> header = {"name", "id", "sis_id", "section", "submitted", "attempt"};
            std::vector<std::string> ada = {"Ada", "1", "1001", "S1", "2026-03-09", "1"};
            std::vector<std::string> bob = {"Bob", "2", "1002", "S1", "2026-03-09", "1"};
            std::map<std::pair<std::string, uint32_t>, std::vector<std::string>> expected;
            for (size_t k = 0; k < items.size(); ++k) {
                const PackagedItem& item = items[k];
                // The number before the colon follows the shown position, not the record's
                // numbering, so the two differ once the questions are shuffled. Each question
                // takes two columns, and the header and both rows must push two values to stay
                // aligned.
                header.push_back(fmt::format("{}: {}", 500 + k, tagged ? item.question : without_tags(item.question)));
                header.push_back("1");
                const uint32_t number = answers.at(item.options[0].first).first;
                const auto cell = [&](size_t o) {
                    std::string text = tagged ? item.options[o].second : without_tags(item.options[o].second);
                    std::string escaped;
                    for (char c : text) {
                        // A bare comma separates the chosen answers in a cell, so one inside an
                        // answer is escaped. Choosing "Mitochondria" and "Starch, in plastids"
                        // gives "Mitochondria,Starch\, in plastids".
                        escaped += c == ',' ? std::string("\\,") : std::string(1, c);
                    }
                    return escaped;
                };
                const bool multiple = specs[number - 1].multiple;
                // Only a multiple-response question gets two answers from Ada; the others get the
                // first option shown.
                ada.push_back(multiple ? cell(0) + "," + cell(1) : cell(0));
                ada.push_back("0");
                bob.push_back(cell(item.options.size() - 1));
                bob.push_back("0");
                std::vector<std::string> chosen = {answers.at(item.options[0].first).second};
                if (multiple) {
                    chosen.push_back(answers.at(item.options[1].first).second);
                    // The letters were collected in shown order and the vectors are compared
                    // element by element: C shown before A must still be expected as A, C.
                    std::sort(chosen.begin(), chosen.end());
                }
                // Responses are expected under the sis_id column's value, not the shorter id
                // beside it.
                expected[{"1001", number}] = chosen;
                expected[{"1002", number}] = {answers.at(item.options.back().first).second};
            }
            std::string text;
            for (const auto* row : {&header, &ada, &bob}) {
                testing::csv::write_record(text, std::vector<std::string_view>(row->begin(), row->end()));
            }
            platform::csv::Reader reader = data::export_reader("analysis.csv", text);
            const data::responses::Sitting sitting =
                data::responses::sitting_of("BIO 101", "2026s", "quiz3", std::nullopt, form.id);
            auto table = data::canvas::read_table("analysis.csv", reader, text.size(), sitting, record, catalog);
            ASSERT_TRUE(table.has_value()) << table.error().message();
            // A warning counts as a failure even when the answers match. The check does not stop
            // the test, so the responses are still compared.
            EXPECT_TRUE(table->warnings.empty()) << "form " << form.id << (tagged ? " HTML: " : " stripped: ")
                                                 << fmt::format("{}", fmt::join(table->warnings, "\n"));
            std::map<std::pair<std::string, uint32_t>, std::vector<std::string>> stored;
            for (const data::responses::Response& r : testing::responses::responses_of(*table)) {
                stored[{r.student_key, r.item_number}] = r.selected;
            }
            // Comparing whole maps catches a missing or extra response as well as a wrong letter.
            EXPECT_EQ(stored, expected) << "form " << form.id << (tagged ? " HTML" : " stripped");
        }
    }
}

}  // namespace
}  // namespace quillbrook::commands

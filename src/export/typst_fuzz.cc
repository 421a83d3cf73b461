// libFuzzer target of the Typst export's course files as `export typst` and `template config` read
// them: the input laid down as templates/typst.yaml and a template, separated by the first NUL byte,
// in a course of this process's own; the configuration read and resolved for a document, shown as
// `template config` shows it, and the document rendered from a small record with the template's
// marker regions found, checked and filled. The first byte chooses the document (exam, key or
// answer sheet) and whether its template is the course's "{variant}.typ", the record's
// "{assessment}-{variant}.typ" or typst.yaml's own `template` path. Every input must end in a text or
// an error; the sanitizers report anything else.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "export/typst.h"
#include "export/typst/config.h"
#include "model/assessment.h"
#include "model/catalog.h"
#include "model/layout.h"
#include "platform/yaml/emitter.h"
#include "testing/fuzz_folder.h"

namespace {

using namespace quillbrook;
namespace fs = std::filesystem;
using export_::typst::config::Variant;

model::catalog::Catalog make_pool(const fs::path& root) {
    model::catalog::Catalog catalog;
    catalog.root = root;
    for (const char* id : {"q1", "q2"}) {
        model::catalog::Entry entry;
        entry.item.id = id;
        entry.item.stem = std::string("Which is *") + id + "*?";
        for (const char* letter : {"A", "B", "C"}) {
            model::item::Choice choice;
            choice.id = letter;
            choice.text = std::string("Option `") + letter + "`";
            entry.item.options.push_back(choice);
        }
        entry.global_id = std::string("bank::") + id;
        catalog.index[entry.global_id] = catalog.entries.size();
        catalog.entries.push_back(entry);
    }
    return catalog;
}

model::assessment::AssessmentFile make_record() {
    model::assessment::AssessmentFile record;
    record.assessment.id = "mid";
    record.assessment.title = "Midterm";
    for (uint32_t n : {1u, 2u}) {
        model::assessment::Placement placement;
        placement.number = n;
        placement.item = n == 1 ? "bank::q1" : "bank::q2";
        placement.key = {"B"};
        record.items.push_back(placement);
    }
    return record;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path& folder = testing::fuzz_folder::emptied("typst-fuzz");
    static const model::catalog::Catalog catalog = make_pool(folder);
    static const model::assessment::AssessmentFile record = make_record();
    if (size == 0) {
        return 0;
    }
    constexpr Variant variants[] = {Variant::Exam, Variant::Key, Variant::AnswerSheet};
    const Variant variant = variants[data[0] % 3];
    const uint8_t place = (data[0] / 3) % 3;
    std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    const size_t nul = std::min(bytes.find('\0'), bytes.size());
    const std::string_view config_text = bytes.substr(0, nul);
    const std::string_view template_text = bytes.substr(std::min(nul + 1, bytes.size()));

    const model::layout::Layout layout{folder};
    fs::create_directories(layout.templates());
    testing::fuzz_folder::put(layout.typst_config(), config_text);
    const std::string stem(export_::typst::config::name(variant));
    const fs::path template_file = place == 0   ? layout.templates() / (stem + ".typ")
                                   : place == 1 ? layout.templates() / ("mid-" + stem + ".typ")
                                                : layout.templates() / "own.typ";
    testing::fuzz_folder::put(template_file, template_text);

    auto file = export_::typst::load_config(folder);
    if (!file) {
        return 0;
    }
    export_::typst::Options options;
    options.variant = variant;
    options.config = file->resolve(variant);
    (void)platform::yaml::emit(export_::typst::config::write_render_config(options.config));
    if (place == 2 && !options.config.template_) {
        options.template_ = template_file;
    }
    (void)export_::typst::render(catalog, record, options);
    return 0;
}

// libFuzzer target of a whole course as `validate` loads and checks it: the input laid down as a
// course of this process's own, its pieces separated by NUL bytes: course.yaml, then two bank files
// and two assessment records, so that what only the files together decide is fuzzed too (bank ids
// met twice, global ids across banks, records that place items of other banks or share an id,
// coverage of the course's objectives). The course is loaded as every command loads it, then
// checked as `validate` checks it and its coverage worked out as `catalog --coverage` does. Every
// input must end in findings or an error; the sanitizers report anything else.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "model/assessment.h"
#include "model/catalog.h"
#include "model/layout.h"
#include "testing/fuzz_folder.h"

namespace {

using namespace quillbrook;
namespace fs = std::filesystem;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path& folder = testing::fuzz_folder::emptied("course-load-fuzz");
    const model::layout::Layout layout{folder};
    fs::create_directories(layout.banks());
    fs::create_directories(layout.assessments());
    const fs::path files[] = {layout.course_file(), layout.banks() / "first.yaml", layout.banks() / "second.yaml",
                              layout.assessments() / "first.yaml", layout.assessments() / "second.yaml"};
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (const fs::path& file : files) {
        if (bytes.empty()) {
            break;
        }
        const size_t end = std::min(bytes.find('\0'), bytes.size());
        testing::fuzz_folder::put(file, bytes.substr(0, end));
        bytes.remove_prefix(std::min(end + 1, bytes.size()));
    }
    auto catalog = model::catalog::Catalog::load(folder);
    if (!catalog) {
        return 0;
    }
    (void)catalog->validate();
    (void)catalog->coverage();
    auto stored = model::assessment::load_stored(layout.assessments());
    if (!stored) {
        return 0;
    }
    (void)model::assessment::duplicate_ids(*stored);
    for (const model::assessment::AssessmentFile& record : model::assessment::sorted(std::move(*stored))) {
        (void)catalog->validate_record(record);
    }
    return 0;
}

// libFuzzer target of the Gradescope reader as `ingest gradescope` runs it: the export read from
// disk by read_compact, its printed letters turned into bank letters, and its rows enriched into the
// compact table. The first byte chooses the export's shape: the other bytes as one zip archive
// (question files read where they lie in it), or as up to eight files of a folder, separated by NUL
// bytes, each piece's first line naming its file ("" for "{n}.csv"), so that names, copies of one
// question and people met in several files are fuzzed too. Its second bit gives the record forms
// that shuffle options, so that the export's key must pick the form; its third and fourth bits
// name a form as `--form` does (none, "A", "B", or "C", which only a record without forms
// accepts), so that a named form is checked against the key. Every input must end in a table or an error; the
// sanitizers report anything else.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "data/gradescope.h"
#include "model/assessment.h"
#include "model/catalog.h"
#include "testing/fuzz_folder.h"

namespace {

using namespace quillbrook;
namespace fs = std::filesystem;

model::catalog::Catalog make_pool() {
    model::catalog::Catalog catalog;
    for (const char* id : {"q1", "q2", "q3"}) {
        model::catalog::Entry entry;
        entry.item.id = id;
        entry.item.stem = std::string("Which is ") + id + "?";
        for (const char* letter : {"A", "B", "C", "D"}) {
            model::item::Choice choice;
            choice.id = letter;
            choice.text = std::string("Option ") + letter;
            entry.item.options.push_back(choice);
        }
        entry.global_id = std::string("bank::") + id;
        catalog.index[entry.global_id] = catalog.entries.size();
        catalog.entries.push_back(entry);
    }
    return catalog;
}

model::assessment::AssessmentFile make_record(bool shuffled) {
    model::assessment::AssessmentFile record;
    record.assessment.id = "mid1";
    for (uint32_t n : {1u, 2u, 3u}) {
        model::assessment::Placement placement;
        placement.number = n;
        placement.item = "bank::q" + std::to_string(n);
        placement.key = {"B"};
        record.items.push_back(placement);
    }
    if (shuffled) {
        record.forms.push_back({"A", 11, false, true});
        record.forms.push_back({"B", 12, false, true});
    }
    return record;
}

// Lays the export out on disk and returns the path `ingest gradescope` would be given.
fs::path lay_out(uint8_t shape, std::string_view bytes) {
    const fs::path& folder = testing::fuzz_folder::emptied("gradescope-fuzz");
    const fs::path dir = folder / "export";
    fs::create_directories(dir);
    if ((shape & 1) != 0) {
        const fs::path zip = folder / "export.zip";
        testing::fuzz_folder::put(zip, bytes);
        return zip;
    }
    for (size_t n = 1; n <= 8 && !bytes.empty(); ++n) {
        const size_t end = std::min(bytes.find('\0'), bytes.size());
        std::string_view piece = bytes.substr(0, end);
        bytes.remove_prefix(std::min(end + 1, bytes.size()));
        const size_t line = std::min(piece.find('\n'), piece.size());
        std::string name(piece.substr(0, std::min<size_t>(line, 64)));
        piece.remove_prefix(std::min(line + 1, piece.size()));
        for (char& c : name) {
            c = c == '/' || c == '\r' ? '_' : c;
        }
        if (name.empty() || name == "." || name == "..") {
            name = std::to_string(n) + ".csv";
        }
        testing::fuzz_folder::put(dir / name, piece);
    }
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const model::catalog::Catalog catalog = make_pool();
    static const model::assessment::AssessmentFile plain = make_record(false);
    static const model::assessment::AssessmentFile shuffled = make_record(true);
    if (size == 0) {
        return 0;
    }
    const uint8_t shape = data[0];
    const fs::path path = lay_out(shape, std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
    const model::assessment::AssessmentFile& record = (shape & 2) != 0 ? shuffled : plain;
    auto read = data::gradescope::read_compact(path);
    if (!read) {
        return 0;
    }
    for (const data::gradescope::Question& question : read->questions) {
        (void)question.partial_credit();
    }
    static const std::optional<std::string> named[] = {std::nullopt, "A", "B", "C"};
    const std::optional<std::string>& form = named[(shape >> 2) & 3];
    auto reading = data::gradescope::to_bank_letters(read->questions, record, catalog, form);
    if (!reading) {
        return 0;
    }
    const data::responses::Sitting context =
        data::responses::sitting_of("BIO 101", "2026s", "mid1", std::nullopt, reading->form);
    const size_t rows = read->rows.person.size();
    const data::responses::Table table = data::gradescope::to_table(std::move(*read), context, record, catalog);
    if (table.size() != rows) {
        __builtin_trap();  // one stored row per student row
    }
    return 0;
}

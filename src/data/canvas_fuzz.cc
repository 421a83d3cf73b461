// libFuzzer target of the Canvas reader: any bytes as a Student Analysis export, read against a
// small record whose two items the question texts and answers can match. Every input must end in
// responses or an error; the sanitizers report anything else.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "data/canvas.h"

namespace {

using namespace quillbrook;

model::catalog::Catalog make_pool() {
    model::catalog::Catalog catalog;
    for (const char* id : {"q1", "q2"}) {
        model::catalog::Entry entry;
        entry.item.id = id;
        entry.item.stem = std::string("<p>What is <b>") + id + "</b>?</p>";
        for (const char* letter : {"A", "B", "C"}) {
            model::item::Choice choice;
            choice.id = letter;
            choice.text = std::string("Option &amp; ") + letter;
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
    record.assessment.id = "quiz";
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
    static const model::catalog::Catalog catalog = make_pool();
    static const model::assessment::AssessmentFile record = make_record();
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    data::gradescope::Context context{"BIO 101", "2026s", "quiz", std::nullopt, std::nullopt};
    (void)data::canvas::ingest_text("export.csv", bytes, context, record, catalog);
    (void)data::canvas::normalize(bytes);
    return 0;
}

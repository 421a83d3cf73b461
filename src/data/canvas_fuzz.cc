// libFuzzer target of the Canvas reader as `ingest canvas` runs it: any bytes as a Student Analysis
// export, streamed into the compact table against a small record whose two items the question
// texts and answers can match. The first byte's low six bits set how many bytes the reader takes at
// a time, so that records, quoted fields and byte-order marks fall across the pieces' edges as they
// fall across the 256 KiB pieces of a large file; its two high bits vary the record: the attempt
// kept (the highest, by default, or the latest), and alternate forms with the sitting stamped with
// one of them and a second item that takes several answers. Every input must end in a table or an
// error; the sanitizers report anything else.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/canvas.h"
#include "data/export_csv.h"
#include "data/responses.h"
#include "model/assessment.h"
#include "model/catalog.h"
#include "model/taxonomy.h"
#include "platform/csv/csv.h"

namespace {

using namespace quillbrook;

model::catalog::Catalog make_pool(bool multiple) {
    model::catalog::Catalog catalog;
    for (const char* id : {"q1", "q2"}) {
        model::catalog::Entry entry;
        entry.item.id = id;
        if (multiple && id == std::string_view("q2")) {
            entry.item.format = model::taxonomy::Format::MultipleResponse;
        }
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

model::assessment::AssessmentFile make_record(bool latest, bool forms) {
    model::assessment::AssessmentFile record;
    record.assessment.id = "quiz";
    if (latest) {
        record.assessment.scoring_policy = model::assessment::ScoringPolicy::KeepLatest;
    }
    for (uint32_t n : {1u, 2u}) {
        model::assessment::Placement placement;
        placement.number = n;
        placement.item = n == 1 ? "bank::q1" : "bank::q2";
        placement.key = forms && n == 2 ? std::vector<std::string>{"A", "C"} : std::vector<std::string>{"B"};
        record.items.push_back(placement);
    }
    if (forms) {
        record.forms.push_back({"A", 11, true, true});
        record.forms.push_back({"B", 12, true, true});
    }
    return record;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const model::catalog::Catalog single = make_pool(false);
    static const model::catalog::Catalog multiple = make_pool(true);
    static const model::assessment::AssessmentFile records[] = {make_record(false, false), make_record(true, false),
                                                                make_record(false, true), make_record(true, true)};
    if (size == 0) {
        return 0;
    }
    const size_t piece = 1 + data[0] % 64;
    const bool forms = (data[0] & 0x80) != 0;
    const model::assessment::AssessmentFile& record = records[data[0] >> 6];
    const model::catalog::Catalog& catalog = forms ? multiple : single;
    std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    size_t at = 0;
    // The reader open_export gives, over a source that hands out the input's bytes.
    platform::csv::Reader reader = platform::csv::stream(
        "export.csv",
        [&](char* into, size_t room) -> Result<size_t> {
            const size_t n = std::min(room, bytes.size() - at);
            std::memcpy(into, bytes.data() + at, n);
            at += n;
            return n;
        },
        data::kExportLengths, data::kExportQuotes);
    reader.chunk = piece;
    const data::responses::Sitting context = data::responses::sitting_of(
        "BIO 101", "2026s", "quiz", std::nullopt, forms ? std::optional<std::string>("B") : std::nullopt);
    auto table = data::canvas::read_table("export.csv", reader, bytes.size(), context, record, catalog);
    if (table) {
        // Every row names entries of the table's lists, wherever a later attempt put it.
        const auto& rows = table->rows;
        for (size_t i = 0; i < table->size(); ++i) {
            if (rows.sitting[i] >= table->sittings.size() || rows.student[i] >= table->students.size() ||
                rows.identity[i] >= table->identities.size() || rows.question[i] >= table->questions.size() ||
                rows.selected[i] >= table->letter_sets.size()) {
                __builtin_trap();
            }
        }
    }
    (void)data::canvas::normalize(bytes);
    return 0;
}

// libFuzzer target of the store's write as an ingest runs it into a store that already holds the
// administration: any bytes as the stored file (the first byte's lowest bit: CSV or Parquet), read
// through the row filter that decides the stored rows as they come and merged with a small set of
// new responses: a stored student answering a stored question anew (keyed as stored, or, with the
// fourth bit, by the e-mail address or SID the stored rows give, as an older store was keyed) and a
// new student. The second bit writes the other form, so that the stored file is the twin that is
// taken over; the third gives the write keyed pseudonyms, so that stored students take theirs.
// Every input must end in a written file that reads back with the set's rows, or an error; the
// sanitizers report anything else.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "data/responses.h"
#include "data/store.h"
#include "testing/fuzz_folder.h"
#include "testing/responses.h"

namespace {

using namespace quillbrook;
namespace fs = std::filesystem;
using data::responses::Response;
using data::responses::ResponseSet;

// The set an ingest of the stored file's administration would write: the first stored row's
// student answering its question again, and a new student answering it too.
ResponseSet new_set(const data::responses::Table& stored, bool by_identifier) {
    ResponseSet set;
    Response again;
    if (stored.empty()) {
        again.administration_id = "BIO 101/2026s/mid";
        again.course = "BIO 101";
        again.term = "2026s";
        again.assessment_id = "mid";
        again.student_key = "s-1";
        again.item_number = 1;
        again.item_ref = "bank::q1";
    } else {
        again = testing::responses::response_of(stored.row(0));
        if (by_identifier && (again.email || again.sid)) {
            again.student_key = again.email ? *again.email : *again.sid;
        }
    }
    again.selected = {"A"};
    again.correct = true;
    again.credit = 1;
    again.points_possible = 1;
    again.score = 1;
    Response other = again;
    other.student_key = "new-student";
    other.sid = "999999";
    other.email = "new.student@example.edu";
    set.responses = {again, other};
    return set;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const uint8_t flags = data[0];
    const fs::path& folder = testing::fuzz_folder::emptied("store-write-fuzz");
    const fs::path root = folder / "course" / "data";
    fs::create_directories(root);
    const fs::path scratch = folder / ((flags & 1) != 0 ? "stored.csv" : "stored.parquet");
    testing::fuzz_folder::put(scratch, std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));

    // The administration the stored file holds, where it can be read; the file then lies where the
    // store keeps that administration, as the ingest finds it.
    auto whole = data::store::read_path_table(scratch);
    const data::responses::Table stored = whole ? std::move(*whole) : data::responses::Table{};
    data::responses::Table set = testing::responses::table_of(new_set(stored, (flags & 8) != 0));
    const std::string administration = set.sittings.front().administration_id;
    data::store::Store store;
    store.root = root;
    store.csv = (flags & 2) != 0 ? (flags & 1) == 0 : (flags & 1) != 0;
    store.lock_wait = std::chrono::milliseconds(0);
    fs::path at = store.path_for(administration);
    at.replace_extension(scratch.extension());
    std::error_code error;
    fs::rename(scratch, at, error);

    const std::string salt = "fuzz salt";
    if ((flags & 4) != 0) {
        data::responses::pseudonymize(set, salt);
        store.pseudonym = [&salt](std::string_view key) { return data::responses::pseudonym(salt, key); };
    }
    auto written = store.write(set);
    if (!written) {
        return 0;
    }
    auto back = data::store::read_table(store, administration);
    if (!back || back->size() < set.size()) {
        __builtin_trap();  // what was written reads back, the new rows with it
    }
    return 0;
}

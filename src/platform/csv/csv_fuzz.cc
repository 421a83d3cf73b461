// libFuzzer target: splits arbitrary bytes as CSV as the grading exports and the store read it,
// and reads them as a store file, so crashes, hangs and sanitizer findings in the reader show up; every record read
// must write out and read back as the same fields.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "data/store_csv.h"
#include "platform/csv/csv.h"

namespace {

using namespace quillbrook::platform::csv;

void round_trip(const Record& record) {
    std::vector<std::string_view> fields;
    for (size_t i = 0; i < record.size(); ++i) {
        fields.push_back(record[i]);
    }
    // Behind a header line, as in a real file: a leading byte-order mark would be dropped.
    std::string text = "h\n";
    write_record(text, fields);
    Reader again = reader("again.csv", text, Lengths::Flexible);
    Record back;
    (void)next(again, back);
    auto more = next(again, back);
    // A record of one empty field writes as an empty line, which reads as no record.
    if (record.size() == 1 && record[0].empty()) {
        return;
    }
    if (!more || !*more || back.size() != record.size()) {
        __builtin_trap();
    }
    for (size_t i = 0; i < record.size(); ++i) {
        if (back[i] != record[i]) {
            __builtin_trap();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    for (Lengths lengths : {Lengths::Flexible, Lengths::Strict}) {
        Reader r = reader("fuzz.csv", text, lengths, lengths == Lengths::Strict ? Quotes::Lenient : Quotes::Strict);
        Record record;
        while (true) {
            auto more = next(r, record);
            if (!more || !*more) {
                break;
            }
            (void)check_utf8(r, record);
            round_trip(record);
        }
    }
    (void)quillbrook::data::store_csv::parse("fuzz.csv", text);
    return 0;
}

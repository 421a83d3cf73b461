// libFuzzer target: splits arbitrary bytes as CSV as the grading exports and the store read it, so
// crashes, hangs and sanitizer findings in the reader show up; every record read must write out
// and read back as the same fields. The same bytes streamed in small chunks, from a source that
// gives a few bytes per call, under a small record limit, must read exactly as the text in memory
// does under that limit: the same records at the same places, or the same error.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "platform/csv/csv.h"
#include "testing/csv.h"

namespace {

using namespace quillbrook::platform::csv;
using quillbrook::testing::csv::write_record;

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

// One reader's records, fields and places, or its error, as one text.
std::string transcript(Reader& r) {
    std::string out;
    Record record;
    while (true) {
        auto more = next(r, record);
        if (!more) {
            return out + "error " + more.error().message();
        }
        if (!*more) {
            return out;
        }
        out += std::to_string(record.position.record) + ":" + std::to_string(record.position.line) + ":" +
               std::to_string(record.position.byte);
        for (size_t i = 0; i < record.size(); ++i) {
            out += "|" + std::to_string(record[i].size()) + ":" + std::string(record[i]);
        }
        out += "\n";
    }
}

void streams_alike(std::string_view text, Lengths lengths, Quotes quotes) {
    // The first byte picks the chunk and the bytes per call, the second the record limit.
    const size_t chunk = text.empty() ? 1 : 1 + static_cast<uint8_t>(text[0]) % 16;
    const size_t most = text.size() < 2 ? 1 : 1 + static_cast<uint8_t>(text[1]) % 7;
    const size_t limit = text.size() < 3 ? 64 : 4 + static_cast<uint8_t>(text[2]) % 120;
    Reader whole = reader("fuzz.csv", text, lengths, quotes);
    whole.max_record = limit;
    auto at = std::make_shared<size_t>(0);
    Reader streamed = stream(
        "fuzz.csv",
        [text, most, at](char* into, size_t size) -> quillbrook::Result<size_t> {
            const size_t n = std::min({most, size, text.size() - *at});
            std::memcpy(into, text.data() + *at, n);
            *at += n;
            return n;
        },
        lengths, quotes);
    streamed.max_record = limit;
    streamed.chunk = chunk;
    if (transcript(whole) != transcript(streamed)) {
        __builtin_trap();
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
        streams_alike(text, lengths, lengths == Lengths::Strict ? Quotes::Lenient : Quotes::Strict);
    }
    return 0;
}

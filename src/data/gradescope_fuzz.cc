// libFuzzer target of the Gradescope reader: any bytes as one question file, parsed and turned into
// responses. Every input must end in a question or an error; the sanitizers report anything else.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "data/gradescope.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace gradescope = quillbrook::data::gradescope;
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto question = gradescope::parse_question_text("7.csv", 7, bytes);
    if (!question) {
        return 0;
    }
    gradescope::Context context{"BIO 101", "2026s", "mid1", "A", std::nullopt};
    auto import = gradescope::to_responses({*question}, context);
    if (import && import->set.responses.size() != question->rows.size()) {
        __builtin_trap();
    }
    (void)question->keyed();
    (void)question->partial_credit();
    return 0;
}

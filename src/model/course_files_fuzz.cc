// libFuzzer target of the course files as the commands read them: any bytes as course.yaml, a
// bank file or an assessment record (the first byte chooses), parsed with the program's limits and
// read by the record readers `validate`, `lint` and every other command use. Whatever reads must
// write and read back as the same record. Every input must end in a record or an error; the
// sanitizers report anything else.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "model/assessment.h"
#include "model/bank.h"
#include "model/course.h"
#include "platform/yaml/emitter.h"
#include "util/yaml.h"

namespace {

using namespace quillbrook;

// Reads the text with `read`, writes what it read and reads that again: the same record.
template <class Read, class Write>
void round_trip(std::string_view text, Read read, Write write) {
    auto record = util::yaml::parse(text, read);
    if (!record) {
        return;
    }
    auto written = platform::yaml::emit(write(*record));
    if (!written) {
        return;
    }
    auto again = util::yaml::parse(*written, read);
    if (!again) {
        __builtin_trap();
    }
    auto rewritten = platform::yaml::emit(write(*again));
    if (!rewritten || *rewritten != *written) {
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 3) {
        case 0:
            round_trip(text, model::course::read_course_file,
                       [](const model::course::CourseFile& file) { return model::course::write(file); });
            break;
        case 1:
            round_trip(text, model::bank::BankFile::deserialize,
                       [](const model::bank::BankFile& file) { return file.serialize(); });
            break;
        default:
            round_trip(text, model::assessment::read_assessment_file,
                       [](const model::assessment::AssessmentFile& file) { return model::assessment::write(file); });
            break;
    }
    return 0;
}

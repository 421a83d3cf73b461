// libFuzzer target of the zip reader as the Gradescope reader uses it: any bytes as an archive, every
// listed entry viewed where it lies (stored) or inflated (deflated) under a small limit. Every input
// must end in entries or an error; the sanitizers report anything else.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/zipfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace zipfile = quillbrook::util::zipfile;
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto entries = zipfile::list(bytes);
    if (!entries) {
        return 0;
    }
    std::string inflated;
    for (const zipfile::Listed& entry : *entries) {
        auto text = zipfile::view(bytes, entry, 1 << 20, inflated);
        if (text && text->size() != entry.size) {
            __builtin_trap();
        }
    }
    return 0;
}

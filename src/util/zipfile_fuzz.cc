// libFuzzer target of the zip reader: any bytes as an archive, every listed entry extracted under a
// small limit. Every input must end in entries or an error; the sanitizers report anything else.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "util/zipfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace zipfile = quillbrook::util::zipfile;
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto entries = zipfile::list(bytes);
    if (!entries) {
        return 0;
    }
    for (const zipfile::Listed& entry : *entries) {
        auto text = zipfile::extract(bytes, entry, 1 << 20);
        if (text && text->size() != entry.size) {
            __builtin_trap();
        }
    }
    return 0;
}

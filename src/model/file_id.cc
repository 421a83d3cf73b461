// The rule for ids that name files (see file_id.h).
#include "model/file_id.h"

#include <string>

#include <fmt/format.h>

namespace quillbrook::model::file_id {

bool is_valid(std::string_view id) {
    if (id.empty() || id == "." || id == "..") {
        return false;
    }
    for (size_t i = 0; i < id.size(); ++i) {
        auto byte = static_cast<unsigned char>(id[i]);
        if (byte < 0x20 || byte == 0x7F || byte == '/' || byte == '\\') {
            return false;
        }
        // C1 controls U+0080..U+009F are encoded as C2 80..C2 9F.
        if (byte == 0xC2 && i + 1 < id.size()) {
            auto next = static_cast<unsigned char>(id[i + 1]);
            if (next >= 0x80 && next <= 0x9F) {
                return false;
            }
        }
    }
    return true;
}

Status check(std::string_view id) {
    if (!is_valid(id)) {
        return fail(Error::usage(fmt::format("`{}` cannot be used as a file name", id)));
    }
    return {};
}

}  // namespace quillbrook::model::file_id

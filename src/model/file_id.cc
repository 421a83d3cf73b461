// The rule for ids that name files (see file_id.h).
#include "model/file_id.h"

#include <string>

#include <fmt/format.h>

#include "util/text.h"

namespace quillbrook::model::file_id {

// Decides byte by byte whether an id may serve as a file name, and check turns a refusal into a
// usage error.
bool is_valid(std::string_view id) {
    if (id.empty() || id == "." || id == "..") {
        return false;
    }
    for (size_t i = 0; i < id.size(); ++i) {
        // Without the unsigned cast, bytes from 0x80 up could turn negative and be refused as
        // below 0x20.
        auto byte = static_cast<unsigned char>(id[i]);
        if (byte < 0x20 || byte == 0x7F || byte == '/' || byte == '\\') {
            return false;
        }
        if (util::text::is_c1_control_at(id, i)) {
            return false;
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

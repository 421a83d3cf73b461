// Reading, writing and listing the project's YAML, text and JSON files; the bytes go through the
// whole-file layer, which writes atomically.
#include "util/yaml.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <nlohmann/json.hpp>

#include "platform/file.h"
#include "util/num.h"
#include "util/text.h"

namespace quillbrook::util::yaml {

namespace fs = std::filesystem;

namespace {

// The text after the last dot decides, so "x.yaml.bak" is refused. A name whose only dot comes
// first, such as ".yaml", counts as having no extension, and so does a name without a dot.
bool has_yaml_extension(std::string_view name) {
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) {
        return false;
    }
    std::string ext(name.substr(dot + 1));
    // Shifts only A-Z, by 32, so the match does not depend on the locale: "YML" becomes "yml".
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return ext == "yml" || ext == "yaml";
}

// Finds a number that JSON cannot hold (NaN or an infinity).
bool has_non_finite(const nlohmann::json& value) {
    if (value.is_number_float()) {
        return !std::isfinite(value.get<double>());
    }
    // For an object the loop yields the member values, so a NaN is found at any depth of nested
    // arrays and objects.
    if (value.is_structured()) {
        for (const auto& item : value) {
            if (has_non_finite(item)) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

Result<std::string> read_file(const fs::path& path) {
    QB_TRY_ASSIGN(text, platform::file::read(path));
    // A single malformed byte anywhere refuses the whole file, so a caller never gets a partly
    // readable text.
    if (!text::is_valid_utf8(text)) {
        return fail(Error::read_write(path, error::SysError::invalid_utf8()));
    }
    return text;
}

Status write(const fs::path& path, const Out& document, const platform::file::Options& options) {
    // The whole text is made before the file is touched, so a document the emitter refuses leaves
    // an existing file as it was.
    auto text = platform::yaml::emit(document);
    if (!text) {
        return fail(Error::other(std::move(text).error()));
    }
    return platform::file::write(path, *text, options);
}

Result<bool> write_new(const fs::path& path, const Out& document, const fs::path& within) {
    // As in write, a refused document fails before anything is created at the path.
    auto text = platform::yaml::emit(document);
    if (!text) {
        return fail(Error::other(std::move(text).error()));
    }
    return platform::file::write_new(path, *text, within);
}

Status write_json(const fs::path& path, const nlohmann::json& value, const platform::file::Options& options) {
    // The JSON library writes NaN and infinities as null, so without this check the number would
    // be lost without an error.
    if (has_non_finite(value)) {
        return fail(Error::other("cannot write NaN or an infinite number as JSON"));
    }
    std::string text;
    try {
        // Throws when a string in the value is not valid UTF-8; the file is written only after the
        // dump has succeeded.
        text = value.dump(2);
    } catch (const nlohmann::json::exception& e) {
        // Drop the library's "[json.exception.type_error.316] " prefix.
        std::string message = e.what();
        if (!message.empty() && message.front() == '[') {
            size_t end = message.find("] ");
            if (end != std::string::npos) {
                message.erase(0, end + 2);
            }
        }
        return fail(Error::other(message));
    }
    text += "\n";
    return platform::file::write(path, text, options);
}

Result<std::vector<fs::path>> list_yaml(const fs::path& dir) {
    std::vector<fs::path> out;
    struct stat info {};
    // Asked first so that a missing directory can be told from one that cannot be opened: only
    // ENOENT gives the empty list.
    if (::stat(dir.c_str(), &info) != 0) {
        if (errno == ENOENT) {
            return out;
        }
        return fail(Error::read_write_errno(dir, errno));
    }
    DIR* handle = ::opendir(dir.c_str());
    if (handle == nullptr) {
        return fail(Error::read_write_errno(dir, errno));
    }
    while (true) {
        // readdir returns null both at the end and on failure, and only errno tells them apart, so
        // it is cleared before each call.
        errno = 0;
        struct dirent* entry = ::readdir(handle);
        if (entry == nullptr) {
            // Saved before closedir, which may change errno.
            int code = errno;
            ::closedir(handle);
            if (code != 0) {
                return fail(Error::read_write_errno(dir, code));
            }
            break;
        }
        std::string_view name = entry->d_name;
        if (name == "." || name == ".." || !has_yaml_extension(name)) {
            continue;
        }
        // Copies the name, since the next readdir may overwrite the entry it lies in.
        fs::path path = dir / std::string(name);
        struct stat file {};
        // stat follows links, so a link to a regular file is listed under its own name. A dangling
        // link or a directory named "dir.yaml" is skipped without an error.
        if (::stat(path.c_str(), &file) == 0 && S_ISREG(file.st_mode)) {
            out.push_back(std::move(path));
        }
    }
    std::sort(out.begin(), out.end(), [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
    return out;
}

Parsed<std::string> flexible_string(const Node& node, const Ctx& at) {
    constexpr std::string_view expected = "a version such as \"1.0\"";
    if (!node.is_scalar() || platform::yaml::is_null(node) || platform::yaml::as_bool(node)) {
        return platform::yaml::invalid_type(node, at, expected);
    }
    // Tried before the float reading so that large whole numbers keep their exact digits; a double
    // cannot hold every integer above 2^53.
    if (auto whole = platform::yaml::as_integer(node)) {
        constexpr auto max_u64 = static_cast<platform::yaml::Uint128>(UINT64_MAX);
        // The lowest 64-bit integer has a magnitude one above INT64_MAX; the sum is made in 128
        // bits because it would overflow a signed 64-bit value.
        constexpr auto max_neg = static_cast<platform::yaml::Uint128>(INT64_MAX) + 1;
        if ((!whole->negative && whole->magnitude <= max_u64) || (whole->negative && whole->magnitude <= max_neg)) {
            std::string digits;
            auto magnitude = whole->magnitude;
            // Runs at least once so that 0 gives "0". Digits come out last first and go in at the
            // front: 16 gives "6", then "16", and finally "16.0".
            do {
                digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
                magnitude /= 10;
            } while (magnitude > 0);
            return (whole->negative ? "-" : "") + digits + ".0";
        }
    }
    // Also takes whole numbers outside the 64-bit range if they read as floats. One decimal is
    // kept, so 1.10 becomes "1.1".
    if (auto real = platform::yaml::as_float(node)) {
        return num::fixed(*real, 1);
    }
    return std::string(node.text);
}

}  // namespace quillbrook::util::yaml

/*
 * Builds error values and turns them into the text a user reads. The static functions each wrap
 * their arguments in one alternative of the variant, moving strings in so that the Error owns its
 * data. Nothing is formatted until message() visits the variant with MessageOf, which makes paths
 * printable through display_path and system failures through SysError::text.
 */
#include "error.h"

#include <cstring>

#include "platform/utf8.h"

namespace quillbrook::error {

std::string SysError::text() const {
    if (code == 0) {
        return description;
    }
    return description + " (os error " + std::to_string(code) + ")";
}

// The text from strerror is copied into the description here, so a later strerror call cannot
// change a stored error.
SysError SysError::from_errno(int code) {
    return SysError{code, std::strerror(code)};
}

SysError SysError::invalid_utf8() {
    return SysError{0, "stream did not contain valid UTF-8"};
}

std::string display_path(const std::string& path) {
    std::string out;
    out.reserve(path.size());
    for (const auto ch : platform::utf8::chars(path)) {
        if (!ch.valid) {
            out += "\xEF\xBF\xBD";
        } else {
            // Valid characters are copied by offset from the input, so a path that is valid UTF-8
            // comes back byte for byte.
            out.append(path, ch.begin, ch.size());
        }
    }
    return out;
}

namespace {

// std::visit needs an overload for every alternative, so a new one in the variant does not compile
// until it gets its message here.
struct MessageOf {
    std::string operator()(const Error::ReadWrite& e) const {
        return "cannot read or write " + display_path(e.path) + ": " + e.source.text();
    }
    std::string operator()(const Error::Yaml& e) const {
        return display_path(e.path) + " is not valid quillbrook YAML: " + e.source;
    }
    std::string operator()(const Error::Csv& e) const {
        return display_path(e.path) + " is not valid CSV: " + e.source;
    }
    std::string operator()(const Error::Problems& e) const {
        std::string out = std::to_string(e.problems.size()) + " problem(s) found:\n";
        for (size_t i = 0; i < e.problems.size(); ++i) {
            // The break goes before each entry but the first, so the message ends without a
            // newline.
            if (i > 0) {
                out += "\n";
            }
            out += "  - " + e.problems[i];
        }
        return out;
    }
    std::string operator()(const Error::Unknown& e) const {
        std::string out = "unknown " + e.kind + " `" + e.id + "`";
        if (e.referrer) {
            out += " (referenced by " + *e.referrer + ")";
        }
        return out;
    }
    std::string operator()(const Error::Blueprint& e) const { return "cannot satisfy the blueprint: " + e.message; }
    std::string operator()(const Error::Date& e) const { return "`" + e.text + "` is not a date in YYYY-MM-DD form"; }
    std::string operator()(const Error::Usage& e) const { return e.message; }
    std::string operator()(const Error::Other& e) const { return e.message; }
};

}  // namespace

std::string Error::message() const {
    return std::visit(MessageOf{}, value);
}

Error Error::usage(std::string message) {
    return Error{Usage{std::move(message)}};
}
Error Error::other(std::string message) {
    return Error{Other{std::move(message)}};
}
Error Error::read_write(std::string path, SysError source) {
    return Error{ReadWrite{std::move(path), std::move(source)}};
}
// errno is not read here: the caller must save it before another call overwrites it.
Error Error::read_write_errno(std::string path, int code) {
    return read_write(std::move(path), SysError::from_errno(code));
}
Error Error::yaml(std::string path, std::string source) {
    return Error{Yaml{std::move(path), std::move(source)}};
}
Error Error::csv(std::string path, std::string source) {
    return Error{Csv{std::move(path), std::move(source)}};
}
Error Error::problems(std::vector<std::string> problems) {
    return Error{Problems{std::move(problems)}};
}
Error Error::unknown(std::string kind, std::string id, std::optional<std::string> referrer) {
    return Error{Unknown{std::move(kind), std::move(id), std::move(referrer)}};
}
Error Error::blueprint(std::string message) {
    return Error{Blueprint{std::move(message)}};
}
Error Error::date(std::string text) {
    return Error{Date{std::move(text)}};
}

}  // namespace quillbrook::error

// The one error type of the program. Every fallible operation returns Result<T>; callers pass the
// Error up unchanged and only main prints it, once, as "error: {message}".
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace quillbrook::error {

// A system error: the OS error number with its description, or a description alone
// (number 0) for failures such as invalid UTF-8 that have no number.
struct SysError {
    int code = 0;
    std::string description;

    // "No such file or directory (os error 2)", or the description alone when code is 0.
    std::string text() const;

    static SysError from_errno(int code);
    static SysError invalid_utf8();  // "stream did not contain valid UTF-8"
};

// The paths an error names are held as their native bytes (std::filesystem::path::native(); a path
// converts to it implicitly), which keeps <filesystem> out of this header that nearly every file
// includes.
struct Error {
    struct ReadWrite {
        std::string path;
        SysError source;
    };
    struct Yaml {
        std::string path;
        std::string source;
    };
    struct Csv {
        std::string path;
        std::string source;
    };
    struct Problems {
        std::vector<std::string> problems;
    };
    struct Unknown {
        std::string kind;
        std::string id;
        std::optional<std::string> referrer;
    };
    struct Blueprint {
        std::string message;
    };
    struct Date {
        std::string text;
    };
    struct Usage {
        std::string message;
    };
    struct Other {
        std::string message;
    };

    std::variant<ReadWrite, Yaml, Csv, Problems, Unknown, Blueprint, Date, Usage, Other> value;

    // The display text shown after "error: ".
    std::string message() const;

    static Error usage(std::string message);
    static Error other(std::string message);
    static Error read_write(std::string path, SysError source);
    // Convenience: ReadWrite from the current errno.
    static Error read_write_errno(std::string path, int code);
    static Error yaml(std::string path, std::string source);
    static Error csv(std::string path, std::string source);
    static Error problems(std::vector<std::string> problems);
    static Error unknown(std::string kind, std::string id, std::optional<std::string> referrer = {});
    static Error blueprint(std::string message);
    static Error date(std::string text);

    template <class V>
    bool is() const {
        return std::holds_alternative<V>(value);
    }
    template <class V>
    const V& as() const {
        return std::get<V>(value);
    }
};

// A path shown as text: its bytes decoded as UTF-8 with U+FFFD for every invalid sequence. Takes the
// native bytes, which a std::filesystem::path converts to.
std::string display_path(const std::string& path);

}  // namespace quillbrook::error

namespace quillbrook {

using error::Error;

template <class T>
using Result = std::expected<T, Error>;

// Result of an operation that yields nothing but may fail.
using Status = std::expected<void, Error>;

// Shorthand to build the failing side of a Result.
inline std::unexpected<Error> fail(Error e) {
    return std::unexpected<Error>(std::move(e));
}

}  // namespace quillbrook

// Evaluates a Result expression and returns its error from the enclosing function on failure.
#define QB_TRY(expr)                                                   \
    do {                                                               \
        auto&& qb_try_result_ = (expr);                                \
        if (!qb_try_result_) {                                         \
            return std::unexpected(std::move(qb_try_result_).error()); \
        }                                                              \
    } while (0)

// Declares `var` from a Result expression, returning its error on failure.
#define QB_TRY_ASSIGN(var, expr)                                  \
    auto var##_result_ = (expr);                                  \
    if (!var##_result_) {                                         \
        return std::unexpected(std::move(var##_result_).error()); \
    }                                                             \
    auto var = std::move(*var##_result_)

/*
 * Pins the exact wording of error messages and the way display_path treats bytes that are not
 * UTF-8. A deliberate change of wording in MessageOf has to be repeated in the table here.
 */
#include "error.h"

#include <gtest/gtest.h>
#include <filesystem>

namespace quillbrook::error {
namespace {

TEST(Error, MessagesOfEveryVariant) {
    struct Case {
        Error error;
        std::string message;
    };
    // The first case takes its text for code 2 from strerror, so it relies on the platform's
    // wording. The entry "a\nb" shows that later lines of a problem get no indent.
    const Case cases[] = {
        {Error::read_write_errno("banks/x.yaml", 2),
         "cannot read or write banks/x.yaml: No such file or directory (os error 2)"},
        {Error::read_write("c.yaml", SysError::invalid_utf8()),
         "cannot read or write c.yaml: stream did not contain valid UTF-8"},
        {Error::yaml("course.yaml", "missing field `course`"),
         "course.yaml is not valid quillbrook YAML: missing field `course`"},
        {Error::csv("a.csv", "bad"), "a.csv is not valid CSV: bad"},
        {Error::problems({"one"}), "1 problem(s) found:\n  - one"},
        {Error::problems({"a\nb", "c"}), "2 problem(s) found:\n  - a\nb\n  - c"},
        {Error::unknown("item", "q7"), "unknown item `q7`"},
        {Error::unknown("assessment", "m1", "assessments"), "unknown assessment `m1` (referenced by assessments)"},
        {Error::blueprint("x"), "cannot satisfy the blueprint: x"},
        {Error::date(""), "`` is not a date in YYYY-MM-DD form"},
        {Error::usage("plain"), "plain"},
        {Error::other("text"), "text"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.message(), c.message);
    }
}

TEST(Error, PathWithInvalidUtf8IsShownWithReplacementCharacters) {
    // The literal is split because "b" is a hex digit and would otherwise be read as part of the
    // \xff escape.
    std::filesystem::path p(std::string("a\xff") + "b.yaml");
    EXPECT_EQ(display_path(p),
              "a\xEF\xBF\xBD"
              "b.yaml");
}

}  // namespace
}  // namespace quillbrook::error

// The pieces of `init` that can be checked without a course directory: the standard .gitignore
// text and how it is merged into a .gitignore the user already has.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillbrook::commands::project {

// The .gitignore that `init` writes into a new course: generated output, PDF files, salt files and
// editor noise stay out of version control.
inline constexpr std::string_view kGitignore =
    "# Generated output: exports, rendered exams, reports.\n"
    "build/\n"
    "reports/\n"
    "\n"
    "# Typst and PDF artifacts.\n"
    "*.pdf\n"
    "\n"
    "# The pseudonymization salt must never be committed. Without it, hashed student\n"
    "# ids can be reversed by brute force; with it in the repository, so can they.\n"
    "*.salt\n"
    ".quillbrook-salt\n"
    "\n"
    "# Editor and OS noise.\n"
    ".DS_Store\n"
    "*.swp\n";

// The text of an existing .gitignore with the rules of kGitignore that it lacks appended, each
// paragraph of the standard text that contributes a rule coming with its comment lines (those the
// file lacks too). The existing text is kept byte for byte in front. Lines are compared after
// dropping trailing white space (a CRLF file matches). Nothing when every rule is present already.
std::optional<std::string> merge_gitignore(std::string_view existing);

}  // namespace quillbrook::commands::project

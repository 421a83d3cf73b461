// The one rule for the image paths of items and stimuli: a path names a file inside the course
// directory, relative to it. Validation reports every path that breaks the rule, and every export
// refuses such a path before it writes anything; all of them name an image by its normalised path,
// so the paper, the package and the review agree on one file.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "error.h"

namespace quillbrook::model::asset_path {

// The path as the course names it: "/" between parts (a "\" counts as one), empty and "." parts
// dropped, and each ".." taking back the part before it, all without looking at the disk. Refused
// with Error::Usage ("image `{path}` ..."): an empty path, an absolute one (a leading "/" or "\",
// or a drive letter), one holding a control character, one whose ".." parts climb above the course
// directory, and one that names the course directory itself.
Result<std::string> normalize(std::string_view path);

// The normalised path of an image that is a regular file inside the course directory `root`:
// normalize, then the file must exist, and where links lead to it, it must still lie inside the
// course (a cloned course could link to the user's own files). Refused with Error::Usage as above,
// or because the file does not exist, is not a regular file, or lies outside the course.
Result<std::string> locate(const std::filesystem::path& root, std::string_view path);

}  // namespace quillbrook::model::asset_path

// The standard directories of a course directory. `init` creates them in one step, in a fixed
// order, before it writes course.yaml and the other starter files. The optional `templates`
// directory is not part of the layout: it is created only when templates are dumped into it.
#pragma once

#include <filesystem>
#include <vector>

#include "error.h"

namespace quillbrook::model::layout {

struct Layout {
    // The course directory, as given (it may be relative).
    std::filesystem::path root;

    std::filesystem::path banks() const { return root / "banks"; }
    std::filesystem::path assessments() const { return root / "assessments"; }
    std::filesystem::path data() const { return root / "data"; }
    std::filesystem::path reports() const { return root / "reports"; }
    std::filesystem::path build() const { return root / "build"; }
    std::filesystem::path schema() const { return root / "schema"; }
    std::filesystem::path course_file() const { return root / "course.yaml"; }
    std::filesystem::path templates() const { return root / "templates"; }

    // The directories create_all makes, in order: root, banks, assessments, data, reports,
    // build, schema.
    std::vector<std::filesystem::path> directories() const;

    // Creates every directory of the list with its missing ancestors; existing directories are
    // fine. The first failure stops the walk with Error::ReadWrite naming that directory; the
    // directories made before it stay.
    Status create_all() const;
};

}  // namespace quillbrook::model::layout

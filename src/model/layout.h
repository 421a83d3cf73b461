// The one owner of the paths of a course directory: its standard directories, which `init` creates
// in one step and in a fixed order, and the names of the files in them. Code that needs a path of
// the course asks the layout instead of spelling "assessments" or "course.yaml" itself. The
// optional `templates` directory is not part of the created layout: it is made only when
// templates are dumped into it.
#pragma once

#include <filesystem>
#include <string_view>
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
    std::filesystem::path gitignore() const { return root / ".gitignore"; }

    // banks/{id}.yaml: the file of the bank `id`.
    std::filesystem::path bank_file(std::string_view id) const;
    // assessments/{id}.yaml: the file of the assessment record `id`.
    std::filesystem::path record_file(std::string_view id) const;
    // templates/typst.yaml: the Typst template settings of the course.
    std::filesystem::path typst_config() const { return templates() / "typst.yaml"; }

    // The directories create_all makes, in order: root, banks, assessments, data, reports,
    // build, schema.
    std::vector<std::filesystem::path> directories() const;

    // Creates every directory of the list with its missing ancestors; existing directories are
    // fine, but not one reached through a link that leads out of the course. The first failure
    // stops the walk with Error::ReadWrite naming that directory or link; the directories made
    // before it stay.
    Status create_all() const;
};

}  // namespace quillbrook::model::layout

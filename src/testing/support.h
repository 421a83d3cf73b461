// Support for the unit tests (header only, so nothing of it reaches the library): a temporary
// directory of its own for every test, small writers and readers of whole files, a builder of
// fixture courses on disk, and the capture of what a function prints to standard output.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "model/layout.h"
#include "print.h"

namespace quillbrook::testing::support {

// A new, empty directory under the system's temporary directory with a name no other test, process
// or build can be given (mkdtemp), removed with everything in it when the value goes away. Tests
// that run side by side never see each other's files.
struct TempDir {
    std::filesystem::path path;

    explicit TempDir(std::string_view label = "test") {
        std::string pattern =
            (std::filesystem::temp_directory_path() / ("qb-" + std::string(label) + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            ADD_FAILURE() << "cannot create a temporary directory from " << pattern;
        }
        path = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::filesystem::path operator/(const std::filesystem::path& relative) const { return path / relative; }
};

// Writes `text` as the whole file at `file`, creating missing parent directories. Tests write their
// inputs with this and not with the program's own writer, so a fault of the writer cannot hide
// itself.
inline void put(const std::filesystem::path& file, std::string_view text) {
    std::error_code ignored;
    std::filesystem::create_directories(file.parent_path(), ignored);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out) {
        ADD_FAILURE() << "cannot write " << file;
    }
}

// The whole file at `file` as bytes; the empty text when it cannot be read.
inline std::string slurp(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Everything `fn` prints through print::out while it runs.
template <class Fn>
std::string printed(Fn&& fn) {
    print::flush();
    ::testing::internal::CaptureStdout();
    std::forward<Fn>(fn)();
    print::flush();
    return ::testing::internal::GetCapturedStdout();
}

// ---- fixture courses ----

// The course file of the fixture courses: one course, no objectives or lectures.
inline constexpr std::string_view kCourseFile = "course: {code: BIO 101, title: Biology, term: 2026s}\n";

// One item as a flow mapping: id, status, level and two options (A correct), then any further
// keys given in `more` ("topic: cells, points: 2").
inline std::string item(std::string_view id, std::string_view status = "approved", int level = 1,
                        std::string_view more = "") {
    std::string text = "{id: " + std::string(id) + ", status: " + std::string(status) +
                       ", level: " + std::to_string(level) + ", stem: Stem of " + std::string(id) +
                       ", options: [{id: A, text: yes, correct: true}, {id: B, text: no}]";
    if (!more.empty()) {
        text += ", " + std::string(more);
    }
    return text + "}";
}

// A bank file holding `items` (flow mappings such as item() gives), one per line; `extra` is put
// between the bank header and the items (more top-level keys).
inline std::string bank(std::string_view id, const std::vector<std::string>& items, std::string_view extra = "") {
    std::string text =
        "bank: {id: " + std::string(id) + ", title: Bank " + std::string(id) + "}\n" + std::string(extra) + "items:\n";
    for (const std::string& one : items) {
        text += "- " + one + "\n";
    }
    return text;
}

// A course directory in a temporary directory of its own, built file by file:
//     FixtureCourse course;
//     course.course().bank("bio", {item("q1"), item("q2", "draft", 2)});
//     auto catalog = model::catalog::Catalog::load(course.root());
// Paths come from the course layout, so the fixture follows it wherever it moves.
struct FixtureCourse {
    TempDir dir{"course"};

    const std::filesystem::path& root() const { return dir.path; }
    model::layout::Layout layout() const { return model::layout::Layout{dir.path}; }

    // Any file, by its path relative to the course directory.
    FixtureCourse& file(const std::filesystem::path& relative, std::string_view text) {
        put(dir.path / relative, text);
        return *this;
    }
    // course.yaml (the standard fixture course unless another text is given).
    FixtureCourse& course(std::string_view text = kCourseFile) {
        put(layout().course_file(), text);
        return *this;
    }
    // banks/{id}.yaml with the given items.
    FixtureCourse& bank(std::string_view id, const std::vector<std::string>& items, std::string_view extra = "") {
        put(layout().banks() / (std::string(id) + ".yaml"), support::bank(id, items, extra));
        return *this;
    }
    // assessments/{name}.yaml with the given text.
    FixtureCourse& record(std::string_view name, std::string_view text) {
        put(layout().assessments() / (std::string(name) + ".yaml"), text);
        return *this;
    }
};

}  // namespace quillbrook::testing::support

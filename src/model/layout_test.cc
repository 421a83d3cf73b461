// Tests of the course directory layout: creation order, idempotence, and the failure that a plain
// file in the way of a directory causes.
#include "model/layout.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "testing/support.h"

namespace quillbrook::model::layout {
namespace {

namespace fs = std::filesystem;

class LayoutTest : public ::testing::Test {
protected:
    testing::support::TempDir temp_{"layout"};
    // A reference into `temp_`, so `temp_` must be declared first: members are initialised in
    // declaration order.
    const fs::path& dir_ = temp_.path;
};

TEST(Layout, NamesTheFilesOfTheCourse) {
    const Layout layout{"course"};
    EXPECT_EQ(layout.course_file(), fs::path("course/course.yaml"));
    EXPECT_EQ(layout.bank_file("unit-1"), fs::path("course/banks/unit-1.yaml"));
    // The suffix is appended to the id. Replacing the extension instead would turn `quiz.v2` into
    // quiz.yaml and make it collide with `quiz.v1`.
    EXPECT_EQ(layout.record_file("quiz.v2"), fs::path("course/assessments/quiz.v2.yaml"));
    EXPECT_EQ(layout.typst_config(), fs::path("course/templates/typst.yaml"));
    EXPECT_EQ(layout.gitignore(), fs::path("course/.gitignore"));
}

TEST_F(LayoutTest, CreatesEveryDirectoryUnderAMissingRoot) {
    // Neither `nested` nor `course` exists yet, so the root needs its own parent made before any
    // standard directory.
    Layout layout{dir_ / "nested" / "course"};
    ASSERT_TRUE(layout.create_all().has_value());
    for (const char* name : {"banks", "assessments", "data", "reports", "build", "schema"}) {
        EXPECT_TRUE(fs::is_directory(layout.root / name)) << name;
    }
    EXPECT_FALSE(fs::exists(layout.root / "templates"));
    EXPECT_EQ(layout.directories().front(), layout.root);
    EXPECT_EQ(layout.directories().size(), 7u);
}

TEST_F(LayoutTest, ExistingLayoutIsLeftAsItIs) {
    Layout layout{dir_};
    ASSERT_TRUE(layout.create_all().has_value());
    // Shows that the second run keeps what an existing directory holds.
    std::ofstream(dir_ / "banks" / "b.yaml") << "kept\n";
    ASSERT_TRUE(layout.create_all().has_value());
    std::ifstream in(dir_ / "banks" / "b.yaml");
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "kept");
}

TEST_F(LayoutTest, PlainFileInTheWayStopsAtThatDirectory) {
    // `data` comes fourth in the order, after the root, banks and assessments. The walk therefore
    // leaves those three in place, fails here, and does not go on to reports, build or schema.
    std::ofstream(dir_ / "data") << "not a directory\n";
    Layout layout{dir_};
    auto result = layout.create_all();
    ASSERT_FALSE(result.has_value());
    ASSERT_TRUE(result.error().is<Error::ReadWrite>());
    EXPECT_EQ(result.error().as<Error::ReadWrite>().path, dir_ / "data");
    // The expected text includes the system's own wording and number for EEXIST, 17 on Linux.
    EXPECT_EQ(result.error().message(),
              "cannot read or write " + (dir_ / "data").string() + ": File exists (os error 17)");
    EXPECT_TRUE(fs::is_directory(dir_ / "banks"));
    EXPECT_TRUE(fs::is_directory(dir_ / "assessments"));
    for (const char* later : {"reports", "build", "schema"}) {
        EXPECT_FALSE(fs::exists(dir_ / later)) << later;
    }
}

TEST_F(LayoutTest, RootBelowAPlainFileFailsNamingTheRoot) {
    std::ofstream(dir_ / "file") << "x\n";
    // The root is first in the list, so the error carries the requested root and not the plain
    // file above it that blocks the way.
    Layout layout{dir_ / "file" / "course"};
    auto result = layout.create_all();
    ASSERT_FALSE(result.has_value());
    ASSERT_TRUE(result.error().is<Error::ReadWrite>());
    EXPECT_EQ(result.error().as<Error::ReadWrite>().path, layout.root);
}

}  // namespace
}  // namespace quillbrook::model::layout

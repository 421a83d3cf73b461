// Tests of writing the schema files into a course and of the schema command's output.
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "authoring/jsonschema.h"
#include "testing/jsonschema.h"
#include "testing/support.h"

namespace quillbrook::authoring::jsonschema {
namespace {

namespace fs = std::filesystem;

using testing::jsonschema::render;
using testing::support::slurp;
using ScratchDir = testing::support::TempDir;

TEST(JsonSchemaWrite, CreatesTheDirectoryAndWritesTheThreeFilesInOrder) {
    ScratchDir scratch;
    // Neither `missing` nor `course` exists, so write_all has to create the parents too. The
    // directory is also passed as the course, the boundary the writes must stay within.
    fs::path dir = scratch.path / "missing" / "course" / "schema";
    auto written = write_all(dir, dir);
    ASSERT_TRUE(written) << written.error().message();
    ASSERT_EQ(written->size(), 3u);
    for (std::size_t i = 0; i < files().size(); ++i) {
        EXPECT_EQ((*written)[i], dir / files()[i].file_name);
        EXPECT_EQ(slurp((*written)[i]), render(files()[i].build())) << (*written)[i];
    }
}

TEST(JsonSchemaWrite, ReplacesExistingFilesWithTheSameBytes) {
    ScratchDir scratch;
    fs::path dir = scratch.path / "schema";
    fs::create_directories(dir);
    // The temporary stream closes at the end of this statement, so the stale text is on disk
    // before write_all runs.
    std::ofstream(dir / "bank.schema.json") << "stale";
    ASSERT_TRUE(write_all(dir, dir));
    std::string first = slurp(dir / "bank.schema.json");
    // Comparing the first result with the rendered schema anchors the second: without it, two
    // equally wrong writes would pass.
    EXPECT_EQ(first, render(bank_schema()));
    ASSERT_TRUE(write_all(dir, dir));
    EXPECT_EQ(slurp(dir / "bank.schema.json"), first);
}

TEST(JsonSchemaWrite, DirectoryThatCannotBeCreatedIsAReadWriteErrorNamingIt) {
    ScratchDir scratch;
    std::ofstream(scratch.path / "schema") << "a file, not a directory";
    // The file blocks the directory itself in the first case and its parent in the second. Both
    // times the error must carry `dir` as passed, not the path that is in the way.
    for (fs::path dir : {scratch.path / "schema", scratch.path / "schema" / "inner"}) {
        auto written = write_all(dir, dir);
        ASSERT_FALSE(written) << dir;
        ASSERT_TRUE(written.error().is<Error::ReadWrite>()) << written.error().message();
        EXPECT_EQ(written.error().as<Error::ReadWrite>().path, dir);
        // Only the start of the message is fixed; the reason after the colon is left open.
        EXPECT_TRUE(written.error().message().starts_with("cannot read or write " + dir.string() + ": "))
            << written.error().message();
    }
}

// The function only formats the paths it is given, so no files are needed. The leading `./` must
// survive into the output.
TEST(JsonSchemaWrite, CommandOutputForTheDefaultCourseDirectory) {
    std::vector<fs::path> written;
    for (const SchemaFile& file : files()) {
        written.push_back(fs::path(".") / "schema" / file.file_name);
    }
    EXPECT_EQ(schema_command_output(written),
              "wrote ./schema/course.schema.json\n"
              "wrote ./schema/bank.schema.json\n"
              "wrote ./schema/assessment.schema.json\n"
              "\n"
              "Add this to the top of a bank file so your editor validates as you type:\n"
              "  # yaml-language-server: $schema=../schema/bank.schema.json\n");
}

}  // namespace
}  // namespace quillbrook::authoring::jsonschema

// Tests of writing the schema files into a course and of the schema command's output.
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "authoring/jsonschema.h"

namespace quillbrook::authoring::jsonschema {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// A fresh directory under the system's temporary directory, removed at the end of the test.
struct ScratchDir {
    fs::path path;
    ScratchDir() {
        std::string pattern = (fs::temp_directory_path() / "qb-jsonschema-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~ScratchDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

TEST(JsonSchemaWrite, CreatesTheDirectoryAndWritesTheThreeFilesInOrder) {
    ScratchDir scratch;
    fs::path dir = scratch.path / "missing" / "course" / "schema";
    auto written = write_all(dir);
    ASSERT_TRUE(written) << written.error().message();
    ASSERT_EQ(written->size(), 3u);
    for (std::size_t i = 0; i < files().size(); ++i) {
        EXPECT_EQ((*written)[i], dir / files()[i].file_name);
        EXPECT_EQ(read_file((*written)[i]), render(files()[i].build())) << (*written)[i];
    }
}

TEST(JsonSchemaWrite, ReplacesExistingFilesWithTheSameBytes) {
    ScratchDir scratch;
    fs::path dir = scratch.path / "schema";
    fs::create_directories(dir);
    std::ofstream(dir / "bank.schema.json") << "stale";
    ASSERT_TRUE(write_all(dir));
    std::string first = read_file(dir / "bank.schema.json");
    EXPECT_EQ(first, render(bank_schema()));
    ASSERT_TRUE(write_all(dir));
    EXPECT_EQ(read_file(dir / "bank.schema.json"), first);
}

TEST(JsonSchemaWrite, DirectoryThatCannotBeCreatedIsAReadWriteErrorNamingIt) {
    ScratchDir scratch;
    std::ofstream(scratch.path / "schema") << "a file, not a directory";
    for (fs::path dir : {scratch.path / "schema", scratch.path / "schema" / "inner"}) {
        auto written = write_all(dir);
        ASSERT_FALSE(written) << dir;
        ASSERT_TRUE(written.error().is<Error::ReadWrite>()) << written.error().message();
        EXPECT_EQ(written.error().as<Error::ReadWrite>().path, dir);
        EXPECT_TRUE(written.error().message().starts_with("cannot read or write " + dir.string() + ": "))
            << written.error().message();
    }
}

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

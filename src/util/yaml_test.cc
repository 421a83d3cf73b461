// Tests of the project file operations: reading with its ReadWrite failures, atomic writes
// (parents created, old content kept on failure, links followed, modes kept), JSON output,
// the YAML listing of a directory, and the schema_version reader.
#include "util/yaml.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>

#include "platform/file.h"
#include "testing/support.h"

namespace quillbrook::util::yaml {
namespace {

namespace fs = std::filesystem;
using testing::support::put;
using testing::support::slurp;

// GoogleTest builds the fixture anew for each test, so every test works with a TempDir of its own.
class YamlFiles : public ::testing::Test {
protected:
    testing::support::TempDir temp{"yaml"};
    // Names in the directory, temporary files included.
    static std::vector<std::string> names(const fs::path& where) {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(where)) {
            out.push_back(entry.path().filename().string());
        }
        // A directory iterator gives entries in no fixed order, so they are sorted before being
        // compared with a list.
        std::sort(out.begin(), out.end());
        return out;
    }
    const fs::path& dir = temp.path;
};

// Returns only the version. The code is read as a required field, which is why the texts meant to
// succeed carry a `code` line as well.
Parsed<std::string> read_version(const Node& node, const Ctx& at) {
    std::string version = "1.0";
    std::string code;
    auto done = platform::yaml::read_record(node, at, "Course",
                                            {platform::yaml::defaulted("schema_version", version, flexible_string),
                                             platform::yaml::required("code", code, platform::yaml::read_text)});
    if (!done) {
        return std::unexpected(done.error());
    }
    return version;
}

TEST_F(YamlFiles, ReadFailures) {
    auto missing = read(dir / "none.yaml", read_version);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(),
              "cannot read or write " + (dir / "none.yaml").string() + ": No such file or directory (os error 2)");

    // The path exists but has no bytes to read, so the system error differs from that of a missing
    // file.
    auto directory = read(dir, read_version);
    ASSERT_FALSE(directory);
    EXPECT_EQ(directory.error().message(), "cannot read or write " + dir.string() + ": Is a directory (os error 21)");

    // The byte E9 is "é" in Latin-1, but in UTF-8 it starts a three-byte sequence, which the line
    // feed after it cannot continue.
    put(dir / "latin1.yaml", "code: caf\xe9\n");
    auto latin1 = read(dir / "latin1.yaml", read_version);
    ASSERT_FALSE(latin1);
    EXPECT_EQ(latin1.error().message(),
              "cannot read or write " + (dir / "latin1.yaml").string() + ": stream did not contain valid UTF-8");

    // The bytes are readable and valid UTF-8, and only the unclosed bracket is wrong, so the error
    // is Yaml and not ReadWrite.
    put(dir / "bad.yaml", "schema_version: 1\ncode: [\n");
    auto bad = read(dir / "bad.yaml", read_version);
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().is<Error::Yaml>());

    // Empty text passes the UTF-8 check and fails only in the parser, so the message is the
    // parser's, with the path put in front by read.
    put(dir / "empty.yaml", "");
    auto empty = read(dir / "empty.yaml", read_version);
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().message(),
              (dir / "empty.yaml").string() + " is not valid quillbrook YAML: EOF while parsing a value");

    put(dir / "ok.yaml", "schema_version: 2\ncode: x\n");
    auto ok = read(dir / "ok.yaml", read_version);
    ASSERT_TRUE(ok) << ok.error().message();
    EXPECT_EQ(*ok, "2.0");
}

TEST_F(YamlFiles, WriteCreatesParentsAndReplacesWholeFiles) {
    // Neither "a" nor "a/b" exists yet, so the write has to create both.
    fs::path target = dir / "a" / "b" / "course.yaml";
    ASSERT_TRUE(write(target, Out::map().add("code", Out::str("1.0"))));
    // The quotes keep the value a string; a bare 1.0 would read back as a number.
    EXPECT_EQ(slurp(target), "code: '1.0'\n");
    // Longer than the text that replaces it, so writing over the old bytes without shortening the
    // file would leave a visible tail.
    put(target, "# a comment\ncode: old\nextra: long text that is longer than the new one\n");
    ASSERT_TRUE(write(target, Out::map().add("code", Out::str("new"))));
    EXPECT_EQ(slurp(target), "code: new\n");
    // A temporary file left beside the target would show up as a second name.
    EXPECT_EQ(names(target.parent_path()), std::vector<std::string>{"course.yaml"});
    ASSERT_TRUE(platform::file::write(dir / "plain.txt", "any text\nas is"));
    EXPECT_EQ(slurp(dir / "plain.txt"), "any text\nas is");
}

TEST_F(YamlFiles, FailedWritesLeaveTheOldContent) {
    // The parent is a regular file: ReadWrite names the parent, nothing is written.
    put(dir / "file", "keep");
    auto under_file = platform::file::write(dir / "file" / "x.yaml", "new");
    ASSERT_FALSE(under_file);
    EXPECT_EQ(under_file.error().as<Error::ReadWrite>().path, dir / "file");
    EXPECT_EQ(slurp(dir / "file"), "keep");

    // The target is a directory: ReadWrite names the target; no temporary is left behind.
    fs::create_directory(dir / "target.yaml");
    put(dir / "target.yaml" / "inside", "keep");
    auto onto_dir = platform::file::write(dir / "target.yaml", "new");
    ASSERT_FALSE(onto_dir);
    EXPECT_EQ(onto_dir.error().as<Error::ReadWrite>().path, dir / "target.yaml");
    EXPECT_EQ(slurp(dir / "target.yaml" / "inside"), "keep");

    // The writer refuses the record: Error::Other, the old file untouched.
    put(dir / "record.yaml", "code: old\n");
    // The byte FF occurs nowhere in UTF-8. The emitter reports it, so write returns before it
    // reaches the file layer.
    auto refused = write(dir / "record.yaml", Out::map().add("path", Out::str("bad\xff")));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "path contains invalid UTF-8 characters");
    EXPECT_EQ(slurp(dir / "record.yaml"), "code: old\n");

    // The write itself fails half-way (file size limit): the old content survives and the
    // temporary is removed.
    put(dir / "big.yaml", "old content\n");
    struct rlimit old_limit {};
    ::getrlimit(RLIMIT_FSIZE, &old_limit);
    // By default SIGXFSZ ends the process. With the signal ignored, a write past the limit fails
    // with EFBIG instead and can be tested.
    auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old_limit;
    // Lowers only the soft limit; the hard limit stays, so the old value can be set again without
    // privileges.
    small.rlim_cur = 16;
    ::setrlimit(RLIMIT_FSIZE, &small);
    // The result is kept and checked only after the limit and the handler are restored. A failing
    // ASSERT leaves the test at once and would otherwise keep the 16-byte limit for the rest of
    // the process.
    auto too_big = platform::file::write(dir / "big.yaml", std::string(4096, 'x'));
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    ::signal(SIGXFSZ, old_handler);
    ASSERT_FALSE(too_big);
    EXPECT_EQ(too_big.error().as<Error::ReadWrite>().path, dir / "big.yaml");
    EXPECT_EQ(too_big.error().as<Error::ReadWrite>().source.code, EFBIG);
    EXPECT_EQ(slurp(dir / "big.yaml"), "old content\n");
    // Covers all the failures above at once: each would add a name here if its temporary file
    // stayed behind.
    EXPECT_EQ(names(dir), (std::vector<std::string>{"big.yaml", "file", "record.yaml", "target.yaml"}));
}

TEST_F(YamlFiles, DevicesAreWrittenInPlaceNotReplaced) {
    // A link to a device must not replace the device with a regular file.
    fs::create_symlink("/dev/null", dir / "null.yaml");
    ASSERT_TRUE(platform::file::write(dir / "null.yaml", "x"));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    // Not every system has this device, so the check is conditional. Where it exists, opening it
    // works and each write fails with ENOSPC.
    if (fs::is_character_file("/dev/full")) {
        auto full = platform::file::write("/dev/full", "x");
        ASSERT_FALSE(full);
        EXPECT_EQ(full.error().as<Error::ReadWrite>().source.code, ENOSPC);
        EXPECT_TRUE(fs::is_character_file("/dev/full"));
    }
}

TEST_F(YamlFiles, WriteThroughSymbolicLinkKeepsTheLinkAndModes) {
    fs::create_directory(dir / "real");
    put(dir / "real" / "course.yaml", "code: old\n");
    ::chmod((dir / "real" / "course.yaml").c_str(), 0640);
    // The link target is relative, so it is resolved from the directory holding the link, not from
    // the working directory.
    fs::create_symlink("real/course.yaml", dir / "link.yaml");
    ASSERT_TRUE(platform::file::write(dir / "link.yaml", "code: new\n"));
    // Renaming a new file over the link's own path would have turned the link into a regular file
    // and left the real one old.
    EXPECT_TRUE(fs::is_symlink(dir / "link.yaml"));
    EXPECT_EQ(slurp(dir / "real" / "course.yaml"), "code: new\n");
    struct stat info {};
    ASSERT_EQ(::stat((dir / "real" / "course.yaml").c_str(), &info), 0);
    // The mask drops the file type bits. 0640 differs from the 0644 a new file gets under a umask
    // of 022, so a mode that was not carried over would be noticed.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(names(dir / "real"), std::vector<std::string>{"course.yaml"});

    // New files get 0666 reduced by the umask.
    mode_t old_mask = ::umask(022);
    ASSERT_TRUE(platform::file::write(dir / "fresh.yaml", "x"));
    ::umask(old_mask);
    ASSERT_EQ(::stat((dir / "fresh.yaml").c_str(), &info), 0);
    // 0666 with the bits of 022 cleared is 0644. The umask is set for this one write so that the
    // result does not depend on the environment.
    EXPECT_EQ(info.st_mode & 07777, 0644u);
}

TEST_F(YamlFiles, WriteJson) {
    nlohmann::json value = nlohmann::json::object();
    // Added before "a" on purpose: the library keeps members sorted by key, so the output starts
    // with "a".
    value["b"] = 1;
    value["a"] = nlohmann::json::array({"x\ty\x01", 1.5, true, nullptr});
    // Empty objects and arrays stay on one line, even in the indented layout.
    value["c"] = nlohmann::json::object();
    value["d"] = nlohmann::json::array();
    ASSERT_TRUE(write_json(dir / "out" / "v.json", value));
    EXPECT_EQ(slurp(dir / "out" / "v.json"),
              "{\n"
              "  \"a\": [\n"
              "    \"x\\ty\\u0001\",\n"
              "    1.5,\n"
              "    true,\n"
              "    null\n"
              "  ],\n"
              "  \"b\": 1,\n"
              "  \"c\": {},\n"
              "  \"d\": []\n"
              "}\n");
    ASSERT_TRUE(write_json(dir / "empty.json", nlohmann::json::object()));
    EXPECT_EQ(slurp(dir / "empty.json"), "{}\n");

    put(dir / "keep.json", "old");
    // The NaN sits inside an array, so it is found only if the search goes down into the elements.
    auto nan = write_json(dir / "keep.json", nlohmann::json::array({std::numeric_limits<double>::quiet_NaN()}));
    ASSERT_FALSE(nan);
    EXPECT_TRUE(nan.error().is<Error::Other>());
    // Passes the search for NaN and fails in the dump, the other way write_json can refuse a
    // value.
    auto bad_utf8 = write_json(dir / "keep.json", nlohmann::json("bad\xff"));
    ASSERT_FALSE(bad_utf8);
    EXPECT_TRUE(bad_utf8.error().is<Error::Other>());
    // Finding the text at position 0 means the message starts with it, so the library's bracketed
    // prefix is gone.
    EXPECT_EQ(bad_utf8.error().message().rfind("invalid UTF-8", 0), 0u) << bad_utf8.error().message();
    // Both refusals come before the file is opened for writing, so the old text is still there.
    EXPECT_EQ(slurp(dir / "keep.json"), "old");
}

TEST_F(YamlFiles, ListYamlFiltersAndSortsByBytes) {
    fs::path banks = dir / "banks";
    fs::create_directory(banks);
    // The names mix cases of the extension with near misses: another extension, a lone leading dot
    // and a suffix after "yaml".
    for (const char* name : {"a.yaml", "B.yaml", "x.YML", "a.yml", "notes.txt", ".yaml", "x.yaml.bak", "c.Yaml"}) {
        put(banks / name, "x: 1\n");
    }
    fs::create_directory(banks / "dir.yaml");
    // Listed as "y.yaml", the name of the link, although it leads to "a.yaml"; the dangling link
    // made next is left out.
    fs::create_symlink("a.yaml", banks / "y.yaml");
    fs::create_symlink("missing.yaml", banks / "dangling.yaml");
    auto listed = list_yaml(banks);
    ASSERT_TRUE(listed) << listed.error().message();
    std::vector<fs::path> expected;
    // In byte order a capital comes before every small letter, so "B.yaml" is first, and "a.yaml"
    // precedes "a.yml" because "a" is below "m".
    for (const char* name : {"B.yaml", "a.yaml", "a.yml", "c.Yaml", "x.YML", "y.yaml"}) {
        expected.push_back(banks / name);
    }
    EXPECT_EQ(*listed, expected);

    // A missing directory is a success with no files, so callers need no check of their own.
    auto missing = list_yaml(dir / "assessments");
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->empty());

    // Here stat succeeds, because the file exists, and the failure comes from opendir.
    auto file = list_yaml(banks / "a.yaml");
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().as<Error::ReadWrite>().path, banks / "a.yaml");

    // A path below a regular file is not a missing directory: its metadata cannot be read.
    auto below_file = list_yaml(banks / "a.yaml" / "sub");
    ASSERT_FALSE(below_file);
    EXPECT_EQ(below_file.error().as<Error::ReadWrite>().path, banks / "a.yaml" / "sub");
}

TEST(YamlFlexibleString, SchemaVersionForms) {
    struct Case {
        std::string yaml;
        std::string result;
    };
    // Quoted values and texts that are no number stay as written, and numbers get one decimal.
    // 1.25 is exact in binary and so lies midway; the expected "1.2" has the even digit. Refused
    // values start at column 17, after the 16 characters of the key, colon and space, while an
    // empty value is reported at column 16.
    const Case cases[] = {
        {"1", "1.0"},
        {"2", "2.0"},
        {"1.0", "1.0"},
        {"1.25", "1.2"},
        {"1.10", "1.1"},
        {"'2'", "2"},
        {"\"1.0\"", "1.0"},
        {"1.0.0", "1.0.0"},
        {"01", "01"},
        {"v2", "v2"},
        {"-3", "-3.0"},
        {"0x10", "16.0"},
        {"1e2", "100.0"},
        {"~", "invalid type: unit value, expected a version such as \"1.0\" at line 1 column 17"},
        {"", "invalid type: unit value, expected a version such as \"1.0\" at line 1 column 16"},
        {"true", "invalid type: boolean `true`, expected a version such as \"1.0\" at line 1 column 17"},
        {"[1]", "invalid type: sequence, expected a version such as \"1.0\" at line 1 column 17"},
        {"{a: 1}", "invalid type: map, expected a version such as \"1.0\" at line 1 column 17"},
    };
    for (const auto& c : cases) {
        auto version = parse("schema_version: " + c.yaml + "\ncode: x\n", read_version);
        // Puts the version or the error message into one string, so a single table column can hold
        // either outcome.
        std::string got = version ? *version : version.error();
        if (!version) {
            // The reader names the place of the key.
            ASSERT_EQ(got.rfind("schema_version: ", 0), 0u) << got;
            // Cuts the 16 characters of "schema_version: ", leaving the message as the table
            // spells it.
            got = got.substr(16);
        }
        EXPECT_EQ(got, c.result) << c.yaml;
    }
}

}  // namespace
}  // namespace quillbrook::util::yaml

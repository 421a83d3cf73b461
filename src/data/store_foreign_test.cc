// Tests of store files that other hands have touched: CSV files edited by hand (a key left empty,
// a column of the user's own), and files replaced by an ingest while a reader lists the store.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "data/store.h"
#include "platform/file.h"
#include "testing/store.h"
#include "testing/support.h"
#include "util/text.h"

namespace quillbrook::data::store {
namespace {

namespace fs = std::filesystem;
using responses::ResponseSet;
using testing::support::TempDir;

constexpr std::string_view kAdministration = testing::store::kMidterm;
using testing::store::midterm_answers;

std::vector<std::string> lines_of(const fs::path& path) {
    const std::string text = platform::file::read(path).value();
    std::vector<std::string> out;
    for (const std::string_view line : util::text::split_lines(text)) {
        out.emplace_back(line);
    }
    return out;
}

std::vector<std::string> split(std::string_view line) {
    std::vector<std::string> out;
    for (size_t comma = line.find(',');; comma = line.find(',')) {
        out.emplace_back(line.substr(0, comma));
        if (comma == std::string_view::npos) {
            return out;
        }
        line.remove_prefix(comma + 1);
    }
}

// The CSV file with one field of one record (counted from 1, after the header) emptied.
void empty_field(const fs::path& path, size_t record, std::string_view column) {
    std::vector<std::string> lines = lines_of(path);
    const std::vector<std::string> header = split(lines[0]);
    const size_t at = static_cast<size_t>(std::ranges::find(header, column) - header.begin());
    std::vector<std::string> fields = split(lines[record]);
    fields.at(at).clear();
    lines[record] = fmt::format("{}", fmt::join(fields, ","));
    ASSERT_TRUE(platform::file::write(path, fmt::format("{}\n", fmt::join(lines, "\n"))));
}

// A row without its administration, student or question cannot be told from others: the file is
// not read, every reader of the whole store stops at it, and the listing skips it.
TEST(StoreForeign, AnEmptyKeyOfACsvFileStopsEveryRead) {
    for (const std::string_view column : {"administration_id", "student_key", "item_number"}) {
        TempDir dir("store-empty-key");
        Store store = Store::open(dir / "data").value();
        store.csv = true;
        ASSERT_TRUE(testing::store::write(store, midterm_answers({"s1", "s2"}, "A")));
        const fs::path path = store.path_for(kAdministration);
        empty_field(path, 3, column);
        const std::string fault = fmt::format(
            "{} cannot be read: row 3 has an empty `{}`; every stored response needs one", path.string(), column);

        const auto one = read_path_table(path);
        ASSERT_FALSE(one) << column;
        EXPECT_EQ(one.error().message(), fault);
        const auto all = read_all_table(store);
        ASSERT_FALSE(all) << column;
        EXPECT_EQ(all.error().message(), fault);
        EXPECT_FALSE(read_assessment_table(store, "midterm")) << column;
        const Summaries listed = summarize(store).value();
        EXPECT_TRUE(listed.files.empty());
        EXPECT_EQ(listed.warnings, std::vector<std::string>{fmt::format("skipping {}: {}", path.string(), fault)});
        const auto written = testing::store::write(store, midterm_answers({"s3"}, "B"));
        ASSERT_FALSE(written);
        EXPECT_TRUE(written.error().message().ends_with(fault)) << written.error().message();
    }
    // An empty text where a response may have none (the course) reads.
    TempDir dir("store-empty-course");
    Store store = Store::open(dir / "data").value();
    store.csv = true;
    ASSERT_TRUE(testing::store::write(store, midterm_answers({"s1"}, "A")));
    empty_field(store.path_for(kAdministration), 1, "course");
    EXPECT_TRUE(read_path_table(store.path_for(kAdministration)));
}

// A column the user added to a CSV file keeps its values on the rows a write keeps; the new rows
// have it empty. A write that cannot keep it (the Parquet form, or a Parquet file beside) is
// refused, naming it and how to keep it, and leaves the file as it was.
TEST(StoreForeign, AUsersOwnCsvColumnIsKeptOrTheWriteRefused) {
    TempDir dir("store-user-column");
    Store store = Store::open(dir / "data").value();
    store.csv = true;
    ASSERT_TRUE(testing::store::write(store, midterm_answers({"s1", "s2"}, "A")));
    const fs::path path = store.path_for(kAdministration);
    std::vector<std::string> lines = lines_of(path);
    lines[0] += ",my notes";
    for (size_t i = 1; i < lines.size(); ++i) {
        lines[i] += fmt::format(",\"note, {}\"", i);
    }
    ASSERT_TRUE(platform::file::write(path, fmt::format("{}\n", fmt::join(lines, "\n"))));
    const std::vector<std::string> before = lines_of(path);

    Store parquet = store;
    parquet.csv = false;
    const auto moved = testing::store::write(parquet, midterm_answers({"s2"}, "B"));
    ASSERT_FALSE(moved);
    EXPECT_NE(moved.error().message().find("has the column `my notes` of your own, which a Parquet store file "
                                           "cannot keep"),
              std::string::npos)
        << moved.error().message();
    EXPECT_NE(moved.error().message().find("ingest with --format csv"), std::string::npos);
    EXPECT_EQ(lines_of(path), before);
    EXPECT_FALSE(fs::exists(parquet.path_for(kAdministration)));

    // s2 answers anew: s1's rows keep their notes, s2's new rows and s3's have none.
    ASSERT_TRUE(testing::store::write(store, midterm_answers({"s2", "s3"}, "B")));
    const std::vector<std::string> after = lines_of(path);
    ASSERT_EQ(after.size(), 7u);
    EXPECT_TRUE(after[0].ends_with(",dropped,my notes"));
    EXPECT_TRUE(after[1].starts_with("BIO 101/2026s/midterm,BIO 101,2026s,midterm,,,s1,") &&
                after[1].ends_with(",\"note, 1\""))
        << after[1];
    EXPECT_TRUE(after[2].ends_with(",\"note, 2\"")) << after[2];
    for (size_t i = 3; i < after.size(); ++i) {
        EXPECT_TRUE(after[i].ends_with("false,false,")) << after[i];
    }
    const ResponseSet back = testing::store::read_path(path).value();
    EXPECT_EQ(back.responses.size(), 6u);

    // A Parquet file beside the CSV file: their rows are merged, and the column cannot follow.
    ASSERT_TRUE(testing::store::write(path.parent_path() / (path.stem().string() + ".parquet"),
                                      std::vector<testing::store::FlatResponse>{}));
    const auto twins = testing::store::write(store, midterm_answers({"s4"}, "C"));
    ASSERT_FALSE(twins);
    EXPECT_NE(twins.error().message().find("`my notes`"), std::string::npos) << twins.error().message();
    EXPECT_EQ(lines_of(path), after);
}

// Readers that list the store while an ingest replaces its file with the other form's, again and
// again: never a file reported as missing, the administration's rows read once or, when the file was
// replaced at every listing, left out.
TEST(StoreForeign, AFileReplacedAfterTheListingIsReadInItsNewForm) {
    TempDir dir("store-replaced");
    Store store = Store::open(dir / "data").value();
    const ResponseSet set = midterm_answers({"s1", "s2", "s3"}, "A");
    ASSERT_TRUE(testing::store::write(store, set));
    const pid_t writer = ::fork();
    if (writer == 0) {
        Store flipping = store;
        for (int i = 0; i < 60; ++i) {
            flipping.csv = i % 2 == 0;
            if (!testing::store::write(flipping, set)) {
                ::_exit(1);
            }
        }
        ::_exit(0);
    }
    int status = 0;
    size_t reads = 0;
    while (::waitpid(writer, &status, WNOHANG) == 0) {
        const Summaries listed = summarize(store).value();
        for (const std::string& warning : listed.warnings) {
            ADD_FAILURE() << warning;
        }
        const auto all = read_all_table(store);
        ASSERT_TRUE(all) << all.error().message();
        for (const std::string& warning : all->warnings) {
            EXPECT_FALSE(warning.starts_with("skipping")) << warning;
        }
        // A reader that found the file replaced at every listing leaves it out; it never reads a
        // part of it, nor the rows twice.
        EXPECT_TRUE(all->size() == set.responses.size() || all->empty()) << all->size();
        const auto one = read_table(store, kAdministration);
        if (one) {
            EXPECT_EQ(one->size(), set.responses.size());
        } else {
            EXPECT_NE(one.error().message().find("no stored responses"), std::string::npos) << one.error().message();
        }
        ++reads;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_GT(reads, 0u);
    // Once the writer is done, the file it left is read whole.
    EXPECT_EQ(read_all_table(store).value().size(), set.responses.size());
    EXPECT_EQ(read_table(store, kAdministration).value().size(), set.responses.size());
}

}  // namespace
}  // namespace quillbrook::data::store

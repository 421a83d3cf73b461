// Tests of what the ingest command takes from its options: the sitting and the salt file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "commands/ingest_input.h"

namespace quillbrook::commands::ingest_input {
namespace {

namespace fs = std::filesystem;

TEST(IngestInput, SittingFromCourseRecordAndOptions) {
    model::catalog::Catalog catalog;
    catalog.course.course.code = "BIO 101";
    catalog.course.course.term = "Fall 2025";
    catalog.course.course.slug = "bio101";
    model::assessment::AssessmentFile record;
    record.assessment.id = "mid1";
    record.assessment.date = util::date::Date{2025, 10, 15};
    cli::IngestCommon options;
    // Differs from the record's id on purpose: the expected "mid1" shows that the id comes from
    // the record and not from this option.
    options.assessment = "other-name";

    auto plain = sitting(catalog, record, options);
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->administration_id, "BIO 101/Fall 2025/mid1");
    EXPECT_EQ(plain->date, (util::date::Date{2025, 10, 15}));
    EXPECT_EQ(plain->form, std::nullopt);

    record.assessment.term = "";  // an empty term still overrides the course's
    // The blanks around the date must be accepted, and November must replace the record's October
    // date.
    options.date = " 2025-11-02 ";
    options.form = "B";
    auto given = sitting(catalog, record, options);
    ASSERT_TRUE(given.has_value());
    // The empty term keeps its place between the separators, which leaves two slashes in a row.
    EXPECT_EQ(given->administration_id, "BIO 101//mid1");
    EXPECT_EQ(given->date, (util::date::Date{2025, 11, 2}));
    EXPECT_EQ(given->form, "B");

    record.assessment.date.reset();
    options.date.reset();
    EXPECT_EQ(sitting(catalog, record, options)->date, std::nullopt);
    // Month 13 has the right shape but is no date. The message quotes the text without its leading
    // blank.
    options.date = " 2025-13-01";
    auto bad = sitting(catalog, record, options);
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().message(), "`2025-13-01` is not a date in YYYY-MM-DD form");
}

TEST(IngestInput, ReadsAndChecksTheSalt) {
    // The process id in the name keeps test runs going on at the same time from sharing the file.
    fs::path file = fs::temp_directory_path() / ("qb-salt-" + std::to_string(::getpid()));
    auto salt_of = [&](std::string_view bytes) {
        // The stream is a temporary, so it is closed and flushed at the end of this statement,
        // before read_salt opens the file. Opening it truncates the file, so nothing of an earlier
        // salt is left.
        std::ofstream(file, std::ios::binary) << bytes;
        return read_salt(file);
    };
    const std::string hex64(64, 'a');
    EXPECT_EQ(salt_of(hex64 + "\n"), hex64);
    // Blanks go wherever they stand; a vertical tab and other bytes stay.
    EXPECT_EQ(salt_of(" 0123 4567\t89ab\r\ncdef\f\v\xff"), "0123456789abcdef\v\xff");
    // Sixteen bytes in the file, but only 15 once the newline is dropped, which is one below the
    // limit.
    auto short_ = salt_of("abcdefghijklmno\n");
    ASSERT_FALSE(short_.has_value());
    EXPECT_EQ(short_.error().message(), "the salt in " + file.string() + " is only 15 byte(s); use at least 16");
    // Removed at this point because the next check needs a path where no file exists.
    fs::remove(file);

    auto missing = read_salt(file);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message(),
              "cannot read or write " + file.string() + ": No such file or directory (os error 2)");
    auto none = read_salt(std::nullopt);
    ASSERT_FALSE(none.has_value());
    EXPECT_TRUE(none.error().is<Error::Usage>());
    EXPECT_EQ(none.error().message(),
              "--pseudonymize needs --salt-file. Generate one with `openssl rand -hex 32 > ~/.quillbrook-salt` and "
              "keep it OUT of the course repository: without a secret key, hashed student ids can be reversed by "
              "brute force in under a second");
}

}  // namespace
}  // namespace quillbrook::commands::ingest_input

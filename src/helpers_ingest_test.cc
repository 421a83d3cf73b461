// Tests of the ingest routines: the administration context, the salt file and a table's pseudonyms.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "helpers.h"

namespace quillbrook::helpers {
namespace {

namespace fs = std::filesystem;

// The administration id is assembled as course code, term and record id joined by slashes. The
// date and the form come from the options; where they give no date, the record's own date stands
// in.
TEST(HelpersContext, FromCourseRecordAndOptions) {
    model::catalog::Catalog catalog;
    catalog.course.course.code = "BIO 101";
    catalog.course.course.term = "Fall 2025";
    catalog.course.course.slug = "bio101";
    model::assessment::AssessmentFile record;
    record.assessment.id = "mid1";
    record.assessment.date = util::date::Date{2025, 10, 15};
    cli::IngestCommon options;
    // Differs from the record's id on purpose: the ids checked below end in mid1, so the name
    // typed for the record does not reach the context.
    options.assessment = "other-name";

    auto plain = context(catalog, record, options);
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->administration_id(), "BIO 101/Fall 2025/mid1");
    EXPECT_EQ(plain->date, (util::date::Date{2025, 10, 15}));
    EXPECT_EQ(plain->form, std::nullopt);

    record.assessment.term = "";  // an empty term still overrides the course's
    // The blanks around the date are accepted, and this date wins over the record's October one.
    options.date = " 2025-11-02 ";
    options.form = "B";
    auto given = context(catalog, record, options);
    ASSERT_TRUE(given.has_value());
    EXPECT_EQ(given->administration_id(), "BIO 101//mid1");
    EXPECT_EQ(given->date, (util::date::Date{2025, 11, 2}));
    EXPECT_EQ(given->form, "B");

    // With no date in the record or the options, the context is still built and merely carries
    // none.
    record.assessment.date.reset();
    options.date.reset();
    EXPECT_EQ(context(catalog, record, options)->date, std::nullopt);
    // The message quotes the date without its leading blank.
    options.date = " 2025-13-01";
    auto bad = context(catalog, record, options);
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().message(), "`2025-13-01` is not a date in YYYY-MM-DD form");
}

TEST(HelpersSalt, ReadsAndChecksTheSalt) {
    // The process id in the name keeps test runs that overlap from sharing one salt file.
    fs::path file = fs::temp_directory_path() / ("qb-salt-" + std::to_string(::getpid()));
    auto salt_of = [&](std::string_view bytes) {
        // The temporary stream truncates the file and closes at the end of this statement, so
        // read_salt sees the complete new bytes. Binary mode keeps the line ends as given.
        std::ofstream(file, std::ios::binary) << bytes;
        return read_salt(file);
    };
    const std::string hex64(64, 'a');
    EXPECT_EQ(salt_of(hex64 + "\n"), hex64);
    // Blanks go wherever they stand; a vertical tab and other bytes stay.
    EXPECT_EQ(salt_of(" 0123 4567\t89ab\r\ncdef\f\v\xff"), "0123456789abcdef\v\xff");
    // The file holds 16 bytes, but the length is checked after blanks are removed: 15 letters
    // remain, one too few.
    auto short_ = salt_of("abcdefghijklmno\n");
    ASSERT_FALSE(short_.has_value());
    EXPECT_EQ(short_.error().message(), "the salt in " + file.string() + " is only 15 byte(s); use at least 16");
    fs::remove(file);

    auto missing = read_salt(file);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message(),
              "cannot read or write " + file.string() + ": No such file or directory (os error 2)");
    // An absent path is refused before a file is opened.
    auto none = read_salt(std::nullopt);
    ASSERT_FALSE(none.has_value());
    EXPECT_TRUE(none.error().is<Error::Usage>());
    EXPECT_EQ(none.error().message(),
              "--pseudonymize needs --salt-file. Generate one with `openssl rand -hex 32 > ~/.quillbrook-salt` and "
              "keep it OUT of the course repository: without a secret key, hashed student ids can be reversed by "
              "brute force in under a second");
}

// A table's students take the pseudonyms whole responses take: keyed by the student key, with id,
// name and e-mail dropped and the section kept; two spellings of one e-mail key become one student.
TEST(HelpersPseudonyms, TableAsResponses) {
    using data::responses::Response;
    auto response = [](std::string key, std::optional<std::string> sid, std::optional<std::string> email,
                       std::optional<std::string> section, uint32_t item) {
        Response r;
        r.administration_id = "BIO/F/q";
        r.student_key = std::move(key);
        r.sid = std::move(sid);
        r.name = "Someone";
        r.email = std::move(email);
        r.section = std::move(section);
        r.item_number = item;
        // Quarters are exact in binary, so the comparison of whole responses below can use plain
        // equality.
        r.credit = item * 0.25;
        return r;
    };
    data::responses::ResponseSet set;
    set.responses = {
        response("1001", "1001", "ada@x.edu", "S1", 1),
        response("1001", "1001", "ada@x.edu", "S1", 2),
        response("bob@x.edu", std::nullopt, "bob@x.edu", "S2", 1),
        response("cy", std::nullopt, std::nullopt, "S1", 1),
        response("1001", std::nullopt, "ada@x.edu", std::nullopt, 3),
        response(" Bob@X.EDU", std::nullopt, "Bob@X.EDU", "S2", 2),
    };
    data::responses::Table table = data::responses::to_table(set);
    const std::string salt = "0123456789abcdef0123456789abcdef";
    pseudonymize(table, salt);
    // The set is pseudonymized by its own method from the same input, which makes it an
    // independent reference for the table. Both need the same salt, or no key would match.
    set.pseudonymize(salt);
    EXPECT_TRUE(table.responses() == set.responses);
    // Six responses carry four key spellings; the two of Bob's address fall together, leaving
    // 1001, Bob and cy.
    EXPECT_EQ(table.students.size(), 3u);
    // An identity is now just its section: S1, S2 and none.
    EXPECT_EQ(table.identities.size(), 3u);
}

}  // namespace
}  // namespace quillbrook::helpers

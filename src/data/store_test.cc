// Tests of the response store: names, listing, writing per administration, reading back.
#include "data/store.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <set>

#include <fmt/format.h>

#include "data/store_csv.h"
#include "platform/arrow/arrow.h"
#include "platform/file.h"
#include "platform/parquet/reader.h"
#include "testing/parquet.h"
#include "testing/parquet_batch.h"
#include "testing/responses.h"
#include "testing/store.h"
#include "testing/support.h"
#include "util/hash.h"

namespace quillbrook::data::store {
namespace {

namespace fs = std::filesystem;
using responses::Response;
using responses::ResponseSet;
using testing::store::read;
using testing::store::read_all;
using testing::store::read_assessment;
using testing::store::read_path;
using testing::store::write;

// Names a fresh directory from the process id and a random number, so that tests running side by
// side do not share one. It does not create the directory: Store::open does, so a test has to open
// a store before it writes files by hand. The destructor removes whatever is left, and a directory
// already gone is no error.
struct TempDir {
    fs::path path = fs::temp_directory_path() /
                    ("qb-store-" + std::to_string(::getpid()) + "-" + std::to_string(std::random_device{}()));
    ~TempDir() { fs::remove_all(path); }
};

// Builds a row with just the fields that most tests need; the rest keep their defaults, and a test
// sets others on the result.
Response response(std::string administration, std::string student, uint32_t item,
                  std::optional<std::string> form = {}) {
    Response r;
    r.administration_id = std::move(administration);
    // Takes the text after the last slash, so "c/t/m1" gives "m1". Without a slash, rfind returns
    // npos, adding 1 wraps to 0 and the whole id is taken. It reads the member because the
    // parameter has already been moved from.
    r.assessment_id = r.administration_id.substr(r.administration_id.rfind('/') + 1);
    r.student_key = std::move(student);
    r.item_number = item;
    r.form = std::move(form);
    return r;
}

// Keeps row order and repeats, so a comparison with its result checks the order of the stored rows
// as well as who is in them.
std::vector<std::string> students(const ResponseSet& set) {
    std::vector<std::string> out;
    for (const Response& r : set.responses) {
        out.push_back(r.student_key);
    }
    return out;
}

// The cases fix the rules of a stem: ASCII letters become lower case, digits, '-' and '.' stay,
// each run of other bytes (underscores included) becomes one '_', and underscores at either end
// are dropped. "Ünïcode" thus loses its first letter altogether and gets one '_' for the two bytes
// of "ï". If nothing remains, the stem is "responses".
TEST(Store, Sanitize) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"ECON 101/Fall 2025/midterm-1", "econ_101_fall_2025_midterm-1"},
        {"__X__", "x"},
        {"a__b", "a_b"},
        {"Ünïcode", "n_code"},
        {"", "responses"},
        {"***", "responses"},
        {"abc-1.2", "abc-1.2"},
        {"A/B", "a_b"},
        {"a b", "a_b"},
    };
    for (const auto& [text, stem] : cases) {
        EXPECT_EQ(sanitize(text), stem) << text;
    }
}

TEST(Store, OpenCreatesTheDirectoryAndRefusesAFile) {
    TempDir dir;
    // Neither "a" nor the temporary directory exists yet, so open has to create the parents too.
    auto store = Store::open(dir.path / "a" / "data");
    ASSERT_TRUE(store);
    EXPECT_TRUE(fs::is_directory(dir.path / "a" / "data"));
    EXPECT_FALSE(store->csv);

    ASSERT_TRUE(platform::file::write(dir.path / "file", "x"));
    auto refused = Store::open(dir.path / "file");
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().is<Error::ReadWrite>());
}

TEST(Store, FilesListsStoreExtensionsInByteOrder) {
    TempDir dir;
    Store store = Store::open(dir.path).value();
    // Extensions match by exact case, which leaves out "a.CSV" and "x.Parquet". The name ".csv" is
    // left out too, since std::filesystem takes a leading dot as part of the stem and sees no
    // extension.
    for (const char* name : {"b.parquet", "b.csv", "a.CSV", "x.Parquet", ".csv", "notes.txt", "9.csv"}) {
        ASSERT_TRUE(platform::file::write(dir.path / name, ""));
    }
    // The listing goes by name alone, so a directory with a store extension is expected in it.
    fs::create_directory(dir.path / "folder.csv");
    std::vector<std::string> names;
    const std::vector<fs::path> files = store.files().value();
    for (const fs::path& p : files) {
        names.push_back(p.filename().string());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"9.csv", "b.csv", "b.parquet", "folder.csv"}));

    // A store whose directory has gone since it was opened lists as empty instead of failing.
    fs::remove_all(dir.path);
    EXPECT_TRUE(store.files().value().empty());
    EXPECT_TRUE(summarize(store).value().files.empty());
}

TEST(Store, WritesOneFilePerAdministrationInIdOrder) {
    for (bool csv : {false, true}) {
        TempDir dir;
        Store store = Store::open(dir.path).value();
        store.csv = csv;
        ResponseSet set;
        // The ids arrive as b, a, b, so the order of the files written must come from the ids and
        // not from the first row seen.
        set.responses = {response("b/1", "s1", 1), response("a/1", "s2", 1), response("b/1", "s0", 2)};
        auto written = write(store, set);
        ASSERT_TRUE(written) << written.error().message();
        const std::string ext = csv ? ".csv" : ".parquet";
        std::vector<fs::path> paths;
        for (const Written& file : *written) {
            paths.push_back(file.path);
        }
        EXPECT_EQ(paths, (std::vector<fs::path>{dir.path / ("a_1" + ext), dir.path / ("b_1" + ext)}));
        auto b = read(store, "b/1");
        ASSERT_TRUE(b) << b.error().message();
        // The rows of one administration keep the order they had in the set: s1 stays ahead of s0,
        // so they are not sorted by student.
        EXPECT_EQ(b->responses, (std::vector<Response>{set.responses[0], set.responses[2]}));
        // An empty set is a success that writes no file.
        EXPECT_TRUE(write(store, ResponseSet{}).value().empty());
    }
}

TEST(Store, AnotherIdWithTheSameStemIsRefused) {
    TempDir dir;
    Store store = Store::open(dir.path).value();
    ResponseSet set;
    // Both ids sanitize to "a_b". Files are written in id order and 'A' sorts before 'a' in bytes,
    // so `A/B` gets the file and `a b` is refused. The write as a whole fails, but what it had
    // already written is not undone.
    set.responses = {response("A/B", "s1", 1), response("a b", "s2", 1)};
    auto paths = write(store, set);
    ASSERT_FALSE(paths);
    EXPECT_EQ(paths.error().message(), (dir.path / "a_b.parquet").string() +
                                           " holds the responses of `A/B`; `a b` has the same file name, so it is not "
                                           "written");
    // The first administration's file stays, and reading the other id finds nothing of it.
    EXPECT_EQ(students(read(store, "A/B").value()), std::vector<std::string>{"s1"});
    // The file name for `a b` does exist, but its rows carry the other id. Reading compares the
    // exact id in the rows, so the answer is the same as for an administration with no file.
    auto other = read(store, "a b");
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().message(), "no stored responses for `a b` in " + dir.path.string());
}

TEST(Store, ReingestingOneFormKeepsTheOtherForms) {
    TempDir dir;
    Store store = Store::open(dir.path).value();
    ResponseSet first;
    first.responses = {response("c/t/m", "a1", 1, "A"), response("c/t/m", "b1", 1, "B")};
    ASSERT_TRUE(write(store, first));
    ResponseSet again;
    // Names only form B and a student not yet stored. A write that replaced the whole file would
    // lose a1, and one that replaced the whole form would lose b1.
    again.responses = {response("c/t/m", "b2", 1, "B")};
    ASSERT_TRUE(write(store, again));
    // Form B's other student stays: an export of part of a form adds to it.
    EXPECT_EQ(students(read(store, "c/t/m").value()), (std::vector<std::string>{"a1", "b1", "b2"}));
}

TEST(Store, ReportsMissingAdministrations) {
    TempDir dir;
    Store store = Store::open(dir.path).value();
    auto missing = read(store, "Nope/1");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "no stored responses for `Nope/1` in " + dir.path.string());
}

TEST(Store, UnreadableFilesFailAloneAndAreSkippedByTheWholeStore) {
    TempDir dir;
    Store store = Store::open(dir.path).value();
    ResponseSet set;
    set.responses = {response("c/t/m1", "s1", 1), response("c/t/M1", "s2", 1), response("c/t/m2", "s3", 1)};
    // m1 and M1 share a stem: write them to separate stores' worth of names by hand.
    set.responses[1].administration_id = "c/t/other";
    // The assessment ids "m1" and "M1" now differ only in case while their administrations have
    // different stems, which lets the assessment read below show that ids match by exact case.
    set.responses[1].assessment_id = "M1";
    ASSERT_TRUE(write(store, set));
    ASSERT_TRUE(platform::file::write(dir.path / "broken.parquet", "not parquet"));

    // The file for this id exists, so the failure is its read error and not the "no stored
    // responses" message.
    auto broken = read(store, "broken");
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().message().starts_with("cannot read " + (dir.path / "broken.parquet").string()));

    auto all = read_all(store);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->responses.size(), 3u);
    ASSERT_EQ(all->warnings.size(), 1u);
    // The warning is "skipping", the path and then the same reason a direct read of the file
    // gives.
    EXPECT_TRUE(all->warnings[0].starts_with("skipping " + (dir.path / "broken.parquet").string() + ": cannot read "));

    auto m1 = read_assessment(store, "m1").value();
    EXPECT_EQ(students(m1), std::vector<std::string>{"s1"});
    // The read of one assessment reports the broken file too, since rows of m1 could have been in
    // it.
    EXPECT_EQ(m1.warnings.size(), 1u);

    auto summaries = summarize(store).value();
    // Files for m1, other and m2; the unreadable one appears as a warning and not as an entry with
    // zero counts.
    ASSERT_EQ(summaries.files.size(), 3u);
    EXPECT_EQ(summaries.warnings, all->warnings);
}

// The table reads of one administration and of one assessment, in both forms: the rows of the
// exact administration or assessment, the twin note of a CSV file beside a Parquet one, and the
// refusals of an unreadable file and of an administration with no file.
TEST(Store, TablesReadAsTheResponses) {
    for (bool csv : {false, true}) {
        TempDir dir;
        Store store = Store::open(dir.path).value();
        store.csv = csv;
        ResponseSet set;
        // Three students by three items in two administrations make 18 rows, and c/t/m2 adds one
        // more. The rows of the two m1 administrations alternate in the set, so the write has to
        // separate them.
        for (const char* student : {"s2", "s1", "s3"}) {
            for (uint32_t item = 1; item <= 3; ++item) {
                set.responses.push_back(response("c/t/m1", student, item, item == 2 ? "B" : "A"));
                set.responses.push_back(response("c/u/m1", student, item));
            }
        }
        set.responses.push_back(response("c/t/m2", "s9", 1));
        ASSERT_TRUE(write(store, set));
        size_t stored = 0;
        const std::vector<fs::path> paths = store.files().value();
        for (const fs::path& path : paths) {
            stored += read_path_table(path).value().size();
        }
        EXPECT_EQ(stored, set.responses.size());
        auto one = read_table(store, "c/t/m1").value();
        EXPECT_EQ(one.size(), 9u);
        for (size_t i = 0; i < one.size(); ++i) {
            EXPECT_EQ(one.row(i).administration_id(), "c/t/m1");
        }
        auto pooled = read_assessment_table(store, "m1").value();
        // Nine rows each from c/t/m1 and c/u/m1; c/t/m2 is another assessment and is left out.
        EXPECT_EQ(pooled.size(), 18u);
        EXPECT_TRUE(pooled.warnings.empty());
        // In the Parquet pass this file is a CSV twin. Its unclosed quote would make it fail if it
        // were parsed, so a result whose sole warning is the twin note shows that the Parquet file
        // was read in its place. In the CSV pass the same line overwrites the store's own file,
        // which is why the next check runs for Parquet only.
        ASSERT_TRUE(platform::file::write(dir.path / "c_t_m1.csv", "administration_id\n\"unclosed\n"));
        if (!csv) {
            EXPECT_EQ(
                read_table(store, "c/t/m1").value().warnings,
                std::vector<std::string>{twin_note(dir.path / "c_t_m1.csv", dir.path / "c_t_m1.parquet", "c/t/m1")});
        }
        ASSERT_TRUE(platform::file::write(dir.path / "broken.parquet", "not parquet"));
        // A read across files skips the broken one with a warning, while the next line, which asks
        // for that file by its id, has to fail.
        EXPECT_FALSE(read_assessment_table(store, "m1").value().warnings.empty());
        EXPECT_FALSE(read_table(store, "broken").has_value());
        EXPECT_EQ(read_table(store, "c/t/m3").error().message(),
                  fmt::format("no stored responses for `c/t/m3` in {}", dir.path.string()));
    }
}

// A filtered read holds exactly the rows the filter accepts, in order, in both forms and across
// pages and blocks of rows; one that accepts none holds no values either.
TEST(Store, FilteredReadsHoldTheRowsTheyKeep) {
    ResponseSet set;
    // Each student has 40 consecutive rows with items 1 to 40, which gives 625 students. The sid
    // repeats after 300 of them, so s0, s300 and s600 share "id0" and a sid does not stand for one
    // student.
    for (uint32_t i = 0; i < 25000; ++i) {
        Response r = response("c/t/m1", "s" + std::to_string(i / 40), i % 40 + 1);
        r.sid = "id" + std::to_string(i / 40 % 300);
        r.selected = {std::string(1, static_cast<char>('A' + i % 5))};
        r.credit = i % 3 == 0 ? 1.0 : 0.0;
        r.bonus = i >= 20000;
        set.responses.push_back(std::move(r));
    }
    const RowFilter odd_questions = [](const responses::Row& row) { return row.item_number() % 2 == 1; };
    const RowFilter none = [](const responses::Row&) { return false; };
    for (bool csv : {false, true}) {
        TempDir dir;
        Store store = Store::open(dir.path).value();
        store.csv = csv;
        ASSERT_TRUE(write(store, set));
        const fs::path path = store.files().value().front();
        // The whole read, cut down afterwards, is the reference, so the filtered read is held to
        // the stored order as well as to the right rows. Half of the 25000 rows have an odd item
        // number.
        std::vector<Response> expected = testing::responses::responses_of(read_path_table(path).value());
        std::erase_if(expected, [](const Response& r) { return r.item_number % 2 == 0; });
        EXPECT_EQ(testing::responses::responses_of(read_path_table(path, odd_questions).value()), expected) << path;
        const responses::Table empty = read_path_table(path, none).value();
        EXPECT_TRUE(empty.empty());
        // The lists of students, sittings and questions are empty too: a rejected row must leave
        // nothing behind in them.
        EXPECT_TRUE(empty.students.empty() && empty.sittings.empty() && empty.questions.empty());
    }
}

// A read that names fewer row fields holds those exactly as a whole read does and leaves the
// others' columns empty, in both forms, over several pages, and when two files are joined.
TEST(Store, ProjectedReadsHoldTheFieldsNamed) {
    using responses::Field;
    using responses::Fields;
    ResponseSet set;
    for (uint32_t i = 0; i < 25000; ++i) {
        // The first 20000 rows are students s0 to s499 in one administration and the rest are s500
        // to s624 in the other, so the assessment read joins two files. No student is in both, but
        // sids are: s200 and s500 both have "id200".
        Response r = response(i < 20000 ? "c/t/m1" : "c/u/m1", "s" + std::to_string(i / 40), i % 40 + 1);
        r.sid = "id" + std::to_string(i / 40 % 300);
        r.section = i % 7 == 0 ? std::optional<std::string>("S1") : std::nullopt;
        r.selected = {std::string(1, static_cast<char>('A' + i % 5))};
        r.eliminated = i % 11 == 0 ? std::vector<std::string>{"C"} : std::vector<std::string>{};
        // The optional fields go absent at different intervals (7, 11, 13 and 17 rows), so gaps
        // fall in different rows from one column to the next and a value shifted by a row or put
        // in the wrong column shows up.
        r.correct = i % 13 == 0 ? std::nullopt : std::optional<bool>(i % 3 == 0);
        r.credit = i % 3 == 0 ? 1.0 : 0.25 * (i % 4);
        // Twice the credit, so the two columns differ wherever the credit is not zero: row 5 has
        // credit 0.25 and score 0.5.
        r.score = r.credit * 2;
        r.response_time_seconds = i % 17 == 0 ? std::optional<double>(i * 0.5) : std::nullopt;
        set.responses.push_back(std::move(r));
    }
    // From no field at all to several; between them the cases name each of the seven fields
    // compared below, and each field is also left out by at least one case.
    const Fields cases[] = {
        Fields::only({}),
        Fields::only({Field::Selected, Field::Correct, Field::Credit, Field::Seconds}),
        Fields::only({Field::Correct, Field::Credit}),
        Fields::only({Field::Identity, Field::Eliminated, Field::Score}),
    };
    for (bool csv : {false, true}) {
        TempDir dir;
        Store store = Store::open(dir.path).value();
        store.csv = csv;
        ASSERT_TRUE(write(store, set));
        const responses::Table whole = read_assessment_table(store, "m1").value();
        ASSERT_EQ(whole.size(), set.responses.size());
        for (const Fields fields : cases) {
            const responses::Table part = read_assessment_table(store, "m1", fields).value();
            const std::string at = fmt::format("csv {} fields {:#x}", csv, fields.bits);
            // Holds for the empty selection as well: the number of rows does not depend on which
            // fields are held.
            ASSERT_EQ(part.size(), whole.size()) << at;
            EXPECT_EQ(part.rows.held, fields) << at;
            // A column is either as long as the table or empty. A partly filled one would put
            // values against the wrong rows.
            EXPECT_EQ(part.rows.identity.size(), fields.has(Field::Identity) ? whole.size() : 0) << at;
            EXPECT_EQ(part.rows.eliminated.size(), fields.has(Field::Eliminated) ? whole.size() : 0) << at;
            EXPECT_EQ(part.rows.score.size(), fields.has(Field::Score) ? whole.size() : 0) << at;
            EXPECT_EQ(part.rows.timed.size(), fields.has(Field::Seconds) ? whole.size() : 0) << at;
            for (size_t i = 0; i < whole.size(); ++i) {
                const responses::Row a = whole.row(i);
                const responses::Row b = part.row(i);
                // The sitting, the student and the question are compared in every case, since a
                // projected read has them whichever fields it names.
                ASSERT_EQ(a.sitting(), b.sitting()) << at << " row " << i;
                ASSERT_EQ(a.student_key(), b.student_key()) << at << " row " << i;
                ASSERT_TRUE(testing::responses::same(a.question(), b.question())) << at << " row " << i;
                if (fields.has(Field::Identity)) {
                    ASSERT_EQ(a.identity(), b.identity()) << at << " row " << i;
                }
                if (fields.has(Field::Selected)) {
                    ASSERT_EQ(a.selected(), b.selected()) << at << " row " << i;
                }
                if (fields.has(Field::Eliminated)) {
                    ASSERT_EQ(a.eliminated(), b.eliminated()) << at << " row " << i;
                }
                if (fields.has(Field::Correct)) {
                    ASSERT_EQ(a.correct(), b.correct()) << at << " row " << i;
                }
                if (fields.has(Field::Credit)) {
                    ASSERT_EQ(a.credit(), b.credit()) << at << " row " << i;
                }
                if (fields.has(Field::Score)) {
                    ASSERT_EQ(a.score(), b.score()) << at << " row " << i;
                }
                if (fields.has(Field::Seconds)) {
                    ASSERT_EQ(a.seconds(), b.seconds()) << at << " row " << i;
                }
            }
        }
    }
}

TEST(Store, ReadPathNeedsAnExactExtension) {
    // No such file exists, so the message shows that the extension is judged before the file is
    // opened. As in the listing, upper case does not count.
    auto result = read_path("d/x.CSV");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "d/x.CSV is not a response file; expected a .parquet or .csv");
}

TEST(Store, SummarizeCountsAndFallsBackToTheStem) {
    TempDir dir;
    Store store = Store::open(dir.path).value();
    ResponseSet set;
    // Three rows, but s1 and item 2 each occur twice, hence two students and two items below.
    set.responses = {response("z/1", "s1", 1), response("z/1", "s1", 2), response("z/1", "s2", 2)};
    ASSERT_TRUE(write(store, set));
    // This file has a header of one column and no rows. It is still readable, so it is listed, and
    // with no id to show it goes by its stem.
    ASSERT_TRUE(platform::file::write(dir.path / "empty.csv", "administration_id\n"));
    // A hand-edited file with two administrations is listed under the smaller id.
    ASSERT_TRUE(platform::file::write(
        dir.path / "mixed.csv",
        "administration_id,course,term,assessment_id,date,form,student_key,sid,email,section,item_number,item_ref,"
        "item_version,selected,eliminated,correct,credit,points_possible,score,response_time_seconds,level,"
        "learning_objectives,topics,bonus,dropped\n"
        "q/2,,,,,,s,,,,1,,0,,,,0.0,0.0,0.0,,0,,,false,false\n"
        "q/1,,,,,,s,,,,1,,0,,,,0.0,0.0,0.0,,0,,,false,false\n"));
    auto summaries = summarize(store).value();
    ASSERT_EQ(summaries.files.size(), 3u);
    // Entries follow the file names: empty.csv, mixed.csv, z_1.parquet.
    const StoredSummary& empty = summaries.files[0];
    EXPECT_EQ(empty.administration, "empty");
    EXPECT_EQ(empty.rows + empty.students + empty.items, 0u);
    // The row of q/2 comes first in the file, so the id shown is the smallest and not the first
    // one met.
    EXPECT_EQ(summaries.files[1].administration, "q/1");
    EXPECT_EQ(summaries.files[1].rows, 2u);
    const StoredSummary& z = summaries.files[2];
    EXPECT_EQ(z.administration, "z/1");
    EXPECT_EQ(z.rows, 3u);
    EXPECT_EQ(z.students, 2u);
    EXPECT_EQ(z.items, 2u);
    EXPECT_TRUE(summaries.warnings.empty());
}

// The listing counts without building responses, yet lists exactly the files the readers read, with
// the counts of their rows, and skips the others with the readers' own reasons: also where the fault
// lies in a column the listing does not count.
TEST(Store, SummarizeAgreesWithReadingEveryRow) {
    TempDir dir;
    Store store = Store::open(dir.path).value();
    ResponseSet set;
    for (const char* administration : {"a/1", "b/1"}) {
        for (uint32_t item = 1; item <= 3; ++item) {
            // s1 comes back after s2. A tally that only compared a key with the one before it
            // would count three students here, where there are two.
            for (const char* student : {"s1", "s2", "s1"}) {
                set.responses.push_back(response(administration, student, item));
                // Gives the topics column real values, since the damage done further down is to
                // that column's chunk.
                set.responses.back().topics = {"cells"};
            }
        }
    }
    set.responses.push_back(response("a/0", "s9", 9));
    ASSERT_TRUE(write(store, set));
    // From here on `write` means this lambda, which puts raw bytes under a name and hides the
    // store's write; the store itself therefore has to be filled first.
    const auto write = [&](const std::string& name, std::string_view bytes) {
        ASSERT_TRUE(platform::file::write(dir.path / name, bytes));
    };
    // A Parquet file whose `topics` chunk is overwritten.
    std::string parquet = testing::support::slurp(dir.path / "b_1.parquet");
    auto reader = platform::parquet::parse(parquet);
    ASSERT_TRUE(reader);
    const size_t topics = *reader->schema.index_of("topics");
    const auto& chunk = *reader->meta.row_groups[0].columns[topics].meta_data;
    // Only the bytes of the topics column change. The footer and the counted columns stay intact,
    // so a listing that read just what it counts would miss the fault. The result is saved as b_2,
    // which leaves b_1 readable.
    std::fill_n(parquet.begin() + chunk.data_page_offset, chunk.total_compressed_size, '\xff');
    write("b_2.parquet", parquet);
    // Parquet files of one column, with rows and without.
    const platform::arrow::Schema one{{{"administration_id", platform::arrow::Type::Utf8, false}}};
    // The missing columns matter only where there are rows: c_1 with two rows is skipped, while
    // c_2 with none is listed.
    for (const auto& [name, rows] : {std::pair{"c_1.parquet", 2}, std::pair{"c_2.parquet", 0}}) {
        auto batch = platform::arrow::make_batch(
            one, {testing::parquet::utf8_array(std::vector<std::string>(static_cast<size_t>(rows), "c/1"))});
        ASSERT_TRUE(batch);
        ASSERT_TRUE(testing::parquet::write_file(dir.path / name, *batch));
    }
    // CSV files: a bad number, text that is not UTF-8 in a column not counted, a short record.
    std::string header;
    store_csv::append_header(header);
    const std::string row = "d/1,,,,,,s,,,,1,,0,,,,0.0,0.0,0.0,,0,,,false,false\n";
    // The good file of the group, with the same row twice: two rows, one student, one item.
    write("d_1.csv", header + row + row);
    // The bad number is in the score column, which the listing does not count.
    write("d_2.csv", header + row + "d/1,,,,,,s,,,,1,,0,,,,0.0,0.0,x,,0,,,false,false\n");
    // The byte 0xC3 opens a two-byte UTF-8 sequence and '(' cannot continue it. The fault sits in
    // the course column, also not counted.
    write("d_3.csv", header + row + "d/1,\xc3(,,,,,s,,,,1,,0,,,,0.0,0.0,0.0,,0,,,false,false\n");
    // Seven fields where the header has 25. The counted student key is there, but the item number
    // is not.
    write("d_4.csv", header + row + "d/1,,,,,,s\n");
    // A file of no bytes, without even a header, counts as readable and empty, so it is listed
    // under its stem.
    write("d_5.csv", "");

    const Summaries summaries = summarize(store).value();
    const ResponseSet all = read_all(store).value();
    EXPECT_EQ(summaries.warnings, all.warnings);
    // The skipped files are b_2, c_1, d_2, d_3 and d_4.
    EXPECT_EQ(summaries.warnings.size(), 5u);
    std::vector<std::string> listed;
    for (const StoredSummary& summary : summaries.files) {
        listed.push_back(summary.path.filename().string());
        const ResponseSet rows = read_path(summary.path).value();
        std::set<std::string> students;
        std::set<uint32_t> items;
        // "~" sorts after the ids used here, so the first row replaces it. A file without rows
        // keeps its stem, which is the listing's own fallback.
        std::string smallest = rows.responses.empty() ? summary.path.stem().string() : "~";
        for (const Response& r : rows.responses) {
            students.insert(r.student_key);
            items.insert(r.item_number);
            smallest = std::min(smallest, r.administration_id);
        }
        EXPECT_EQ(summary.rows, rows.responses.size()) << listed.back();
        EXPECT_EQ(summary.students, students.size()) << listed.back();
        EXPECT_EQ(summary.items, items.size()) << listed.back();
        EXPECT_EQ(summary.administration, smallest) << listed.back();
    }
    EXPECT_EQ(listed, (std::vector<std::string>{"a_0.parquet", "a_1.parquet", "b_1.parquet", "c_2.parquet", "d_1.csv",
                                                "d_5.csv"}));
}

// The exact bytes of both file forms for a small set whose rows use every kind of column value:
// the store's files must not change when the code that writes them is reshaped.
TEST(Store, WrittenFilesKeepTheirBytes) {
    // The id has a two-byte letter, and the item number is above 2147483647, the largest signed
    // 32-bit value, so it comes through only if it is handled as unsigned.
    Response full = response("BIO 1/Hiver 2025/é1", "s-0123456789ab", 4'000'000'000u, "B");
    full.course = "BIO 1";
    full.term = "Hiver 2025";
    full.date = util::date::Date{2025, 3, 5};
    full.sid = "1234";
    full.email = "a@b.c";
    // Has both quotes and a comma, so the CSV form must quote the field and double the quotes
    // inside it.
    full.section = "say \"hi\", L01";
    full.item_ref = "bio::q-cell-001";
    full.item_version = 3;
    full.selected = {"A", "C"};
    full.eliminated = {"D"};
    full.correct = false;
    full.credit = 0.5;
    full.points_possible = 2.0;
    full.score = 1.0;
    full.response_time_seconds = 12.34;
    full.level = model::taxonomy::CognitiveLevel::from_number(4);
    full.learning_objectives = {"lo-1", "lo-2"};
    full.topics = {"cellule", "«mitose»"};
    full.bonus = true;
    // The opposite of `full`: the optional fields and lists stay unset, which fixes how absent
    // values are written.
    Response bare = response("BIO 1/Hiver 2025/é1", "s-2", 1);
    // A very small credit and, next, a negative zero: values whose written form depends on how
    // numbers are formatted. Negative zero equals 0.0 in a comparison, so only the bytes can tell
    // the two apart.
    bare.credit = 1e-7;
    bare.score = -0.0;
    bare.dropped = true;
    Response again = full;
    again.student_key = "s-3";
    again.correct = true;
    // NaN is not equal to itself, so comparing rows after reading them back could not check this
    // value; comparing bytes can.
    again.credit = std::nan("");
    ResponseSet set;
    set.responses = {full, bare, again};

    testing::support::TempDir dir("store-bytes");
    for (const bool csv : {false, true}) {
        // Both passes use one directory, so the CSV file is written while the Parquet file of the
        // same administration is already there.
        Store store = Store::open(dir.path).value();
        store.csv = csv;
        auto paths = write(store, set);
        ASSERT_TRUE(paths) << paths.error().message();
        // All three rows have the same administration id, so one file holds them.
        ASSERT_EQ(paths->size(), 1u);
        const std::string bytes = testing::support::slurp(paths->front().path);
        // The digests depend on every row built above as well as on the writers: changing a value
        // in this test changes the expected hashes too. A mismatch prints the form and the file's
        // length, the first hint of what differs.
        EXPECT_EQ(util::hash::hex(util::hash::sha256(bytes)),
                  csv ? "27c0ea9abc7e44b602209774f945ba21d5070805f6616c7c073e915e392369d7"
                      : "d6bab1427f64ec6be0baf1014f2932fa2981eb5fbdc7e86828d28ccade0702fd")
            << (csv ? "csv, " : "parquet, ") << bytes.size() << " bytes";
    }
}

}  // namespace
}  // namespace quillbrook::data::store

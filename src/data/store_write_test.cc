// Tests of the store's writes: merging forms and sittings, one response per student and question,
// the two file forms of one administration, and writers that overlap in time.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "data/store.h"
#include "platform/dir_lock.h"
#include "platform/file.h"
#include "testing/store.h"
#include "testing/support.h"

namespace quillbrook::data::store {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using responses::Response;
using responses::ResponseSet;
using testing::store::read;
using testing::store::read_all;
using testing::store::read_assessment;
using testing::store::read_path;
using testing::store::write;
using testing::support::TempDir;

constexpr std::string_view kAdministration = "BIO 101/2026s/midterm";
constexpr std::string_view kStem = "bio_101_2026s_midterm";

// One ingest: students answering 4 questions with `letter`, under a form and a date.
struct Ingest {
    std::vector<int> students;
    std::string letter;
    std::optional<std::string> form;
    std::string date = "2026-03-02";
    bool csv = false;
};

ResponseSet responses_of(const Ingest& ingest, uint32_t questions = 4) {
    ResponseSet set;
    for (uint32_t q = 1; q <= questions; ++q) {
        for (int s : ingest.students) {
            Response r;
            r.administration_id = std::string(kAdministration);
            r.course = "BIO 101";
            r.term = "2026s";
            r.assessment_id = "midterm";
            r.date = util::date::Date::from_str(ingest.date).value();
            r.form = ingest.form;
            r.student_key = std::to_string(s);
            r.item_number = q;
            r.selected = {ingest.letter};
            set.responses.push_back(std::move(r));
        }
    }
    return set;
}

// "student:letter" per stored response, counted: what the store holds, whatever the row order.
std::map<std::string, int> held(const ResponseSet& set) {
    std::map<std::string, int> out;
    for (const Response& r : set.responses) {
        ++out[r.student_key + ":" + r.selected.at(0) + ":" + r.form.value_or("-") + ":" + r.date->to_string()];
    }
    return out;
}

std::vector<int> range(int first, int last) {
    std::vector<int> out;
    for (int s = first; s <= last; ++s) {
        out.push_back(s);
    }
    return out;
}

std::map<std::string, int> expected(std::initializer_list<std::pair<Ingest, int>> parts) {
    std::map<std::string, int> out;
    for (const auto& [ingest, count] : parts) {
        for (int s : ingest.students) {
            out[std::to_string(s) + ":" + ingest.letter + ":" + ingest.form.value_or("-") + ":" + ingest.date] = count;
        }
    }
    return out;
}

std::vector<std::string> data_files(const fs::path& root) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root)) {
        names.push_back(entry.path().filename().string());
    }
    std::ranges::sort(names);
    return names;
}

Result<std::vector<Written>> ingest(const fs::path& root, const Ingest& what) {
    Store store = Store::open(root).value();
    store.csv = what.csv;
    return write(store, responses_of(what));
}

// Every order of labelled and unlabelled ingests, and sittings on two dates, in both file forms:
// the store keeps one response per student and question, the newer ingest's, reports the responses
// it took from another form or sitting, and keeps the students of its own sitting it does not hold.
TEST(StoreWrite, MergesFormsAndSittingsKeepingOneResponsePerStudentAndQuestion) {
    // e2 holds students 1001, 1002 and 1004, not 1003.
    const Ingest e1{range(1001, 1003), "A", {}};
    const Ingest e2{{1001, 1002, 1004}, "B", {}};
    const Ingest e1_a{range(1001, 1003), "A", "A"};
    const Ingest e2_a{{1001, 1002, 1004}, "B", "A"};
    const Ingest main_sitting{range(2001, 2006), "A", {}};
    const Ingest makeup{range(2101, 2102), "C", {}, "2026-03-09"};
    const Ingest retake{range(2001, 2001), "D", {}, "2026-03-09"};
    struct Case {
        const char* name;
        std::vector<Ingest> runs;  // the last one's report is checked
        std::map<std::string, int> stored;
        std::vector<std::string> replaced;
        // Students and sitting group of each "kept ... student(s)" note.
        std::vector<std::pair<int, std::string>> kept;
        bool matched = true;  // a student of the last ingest is a stored one
    };
    std::vector<Case> cases = {
        {"unlabelled, then labelled",
         {e1, e2_a},
         expected({{e2_a, 4}, {{{1003}, "A", {}}, 4}}),
         {"replaced 8 stored response(s) of 2 student(s) from an earlier ingest (no form, 2026-03-02)"},
         {}},
        {"labelled, then unlabelled",
         {e1_a, e2},
         expected({{e2, 4}, {{{1003}, "A", "A"}, 4}}),
         {"replaced 8 stored response(s) of 2 student(s) from an earlier ingest (A, 2026-03-02)"},
         {}},
        {"the same sitting again",
         {e1, e2},
         expected({{e2, 4}, {{{1003}, "A", {}}, 4}}),
         {},
         {{1, "no form, 2026-03-02"}}},
        {"the same form again",
         {e1_a, e2_a},
         expected({{e2_a, 4}, {{{1003}, "A", "A"}, 4}}),
         {},
         {{1, "A, 2026-03-02"}}},
        {"a late batch of others",
         {e1, {{1004, 1005}, "B", {}}},
         expected({{e1, 4}, {{{1004, 1005}, "B", {}}, 4}}),
         {},
         {{3, "no form, 2026-03-02"}},
         false},
        {"a make-up sitting", {main_sitting, makeup}, expected({{main_sitting, 4}, {makeup, 4}}), {}, {}},
        {"the main sitting again after the make-up",
         {main_sitting, makeup, main_sitting},
         expected({{main_sitting, 4}, {makeup, 4}}),
         {},
         {}},
        {"a student sitting both",
         {main_sitting, retake},
         expected({{{range(2002, 2006), "A", {}}, 4}, {retake, 4}}),
         {"replaced 4 stored response(s) of 1 student(s) from an earlier ingest (no form, 2026-03-02)"},
         {}},
    };
    for (const bool csv : {false, true}) {
        for (Case& c : cases) {
            TempDir dir("store-merge");
            const fs::path root = dir / "data";
            Result<std::vector<Written>> last;
            for (Ingest run : c.runs) {
                run.csv = csv;
                last = ingest(root, run);
                ASSERT_TRUE(last) << c.name << ": " << last.error().message();
            }
            ASSERT_EQ(last->size(), 1u);
            EXPECT_EQ(last->front().replaced, c.replaced) << c.name;
            std::vector<std::string> kept;
            for (const auto& [students, group] : c.kept) {
                kept.push_back(fmt::format(
                    "kept {} stored student(s) of this sitting ({}) that this export does not "
                    "hold{}; to replace the sitting with this export alone, remove {} and ingest "
                    "again",
                    students, group, c.matched ? "" : ", and no student of this export matched a stored one",
                    error::display_path(last->front().path)));
            }
            EXPECT_EQ(last->front().kept, kept) << c.name;
            EXPECT_FALSE(last->front().removed) << c.name;
            EXPECT_EQ(data_files(root), std::vector<std::string>{std::string(kStem) + (csv ? ".csv" : ".parquet")})
                << c.name;
            EXPECT_EQ(held(read_path(last->front().path).value()), c.stored) << c.name << (csv ? " (csv)" : "");
        }
    }
}

// An ingest in one form takes over the administration's file in the other form: its responses
// move into the new file, and the old file goes.
TEST(StoreWrite, TheOtherFormsFileIsTakenOverAndRemoved) {
    TempDir dir("store-twins");
    const fs::path root = dir / "data";
    const Ingest b{range(2001, 2009), "B", "B", "2026-03-02", true};
    const Ingest a{range(1001, 1012), "A", "A", "2026-03-02", false};
    const Ingest c{range(3001, 3005), "C", "C", "2026-03-02", true};
    ASSERT_TRUE(ingest(root, b));
    auto to_parquet = ingest(root, a);
    ASSERT_TRUE(to_parquet) << to_parquet.error().message();
    EXPECT_EQ(to_parquet->front().removed, root / (std::string(kStem) + ".csv"));
    EXPECT_EQ(data_files(root), std::vector<std::string>{std::string(kStem) + ".parquet"});
    EXPECT_EQ(held(read_path(root / (std::string(kStem) + ".parquet")).value()), expected({{a, 4}, {b, 4}}));

    EXPECT_EQ(to_parquet->front().removed_rows, 36u);
    EXPECT_EQ(to_parquet->front().removed_moved, 36u);

    auto back = ingest(root, c);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(back->front().removed, root / (std::string(kStem) + ".parquet"));
    EXPECT_EQ(data_files(root), std::vector<std::string>{std::string(kStem) + ".csv"});
    EXPECT_EQ(held(read_path(root / (std::string(kStem) + ".csv")).value()), expected({{a, 4}, {b, 4}, {c, 4}}));

    // Two of the taken-over file's students answer again: their 8 responses are not moved.
    const Ingest again{range(3001, 3002), "D", "D", "2026-03-02", false};
    auto partly = ingest(root, again);
    ASSERT_TRUE(partly) << partly.error().message();
    EXPECT_EQ(partly->front().removed_rows, 104u);
    EXPECT_EQ(partly->front().removed_moved, 96u);
}

// A pseudonymised ingest over a store written with ids: the stored students take their pseudonyms,
// those the ingest holds are replaced, the others keep their answers, and no id or e-mail address
// is left in the file.
TEST(StoreWrite, APseudonymisedIngestPseudonymisesTheStoredIds) {
    TempDir dir("store-pseudonymise");
    Store store = Store::open(dir / "data").value();
    store.csv = true;
    ResponseSet raw = responses_of(Ingest{range(1001, 1003), "A", {}});
    for (Response& r : raw.responses) {
        r.sid = r.student_key;
        r.email = "s" + r.student_key + "@x.org";
        r.section = "S1";
    }
    ASSERT_TRUE(write(store, raw));

    const auto hashed = [](std::string_view key) { return "p-" + std::string(key); };
    ResponseSet keyed = responses_of(Ingest{range(1001, 1002), "B", {}});
    for (Response& r : keyed.responses) {
        r.student_key = hashed(r.student_key);
    }
    store.pseudonym = hashed;
    auto written = write(store, keyed);
    ASSERT_TRUE(written) << written.error().message();
    EXPECT_EQ(written->front().pseudonymised, 1u);
    EXPECT_EQ(written->front().kept.size(), 1u);  // p-1003, whom the ingest does not hold
    const ResponseSet back = read_path(written->front().path).value();
    std::map<std::string, int> stored;
    for (const Response& r : back.responses) {
        EXPECT_EQ(r.sid, std::nullopt);
        EXPECT_EQ(r.email, std::nullopt);
        EXPECT_EQ(r.section, r.student_key == "p-1003" ? std::optional<std::string>("S1") : std::nullopt);
        ++stored[r.student_key + ":" + r.selected.at(0)];
    }
    EXPECT_EQ(stored, (std::map<std::string, int>{{"p-1001:B", 4}, {"p-1002:B", 4}, {"p-1003:A", 4}}));
}

// A store keyed before e-mail addresses were folded, or before a person was matched across the
// export's files: the stored student is the new one, and their kept responses take the new key.
TEST(StoreWrite, AStudentStoredUnderAnotherKeyStaysOneStudent) {
    TempDir dir("store-rekey");
    Store store = Store::open(dir / "data").value();
    auto answers = [](std::string key, std::optional<std::string> sid, std::string email, uint32_t questions,
                      std::string letter) {
        ResponseSet set = responses_of(Ingest{{0}, letter, {}}, questions);
        for (Response& r : set.responses) {
            r.student_key = key;
            r.sid = sid;
            r.email = email;
        }
        return set;
    };
    ResponseSet old = answers("Ana@U.EDU", {}, "Ana@U.EDU ", 4, "A");
    for (Response& r : answers("s@x.org", {}, "s@x.org", 4, "A").responses) old.responses.push_back(std::move(r));
    ASSERT_TRUE(write(store, old));

    ResponseSet now = answers("ana@u.edu", {}, "ana@u.edu", 2, "C");
    for (Response& r : answers("1001", "1001", "S@x.org", 1, "B").responses) now.responses.push_back(std::move(r));
    auto written = write(store, now);
    ASSERT_TRUE(written) << written.error().message();
    EXPECT_TRUE(written->front().kept.empty());
    std::map<std::string, int> stored;
    const ResponseSet back = read_path(written->front().path).value();
    for (const Response& r : back.responses) {
        ++stored[r.student_key + " q" + std::to_string(r.item_number) + " " + r.selected.at(0)];
    }
    EXPECT_EQ(stored, (std::map<std::string, int>{{"1001 q1 B", 1},
                                                  {"1001 q2 A", 1},
                                                  {"1001 q3 A", 1},
                                                  {"1001 q4 A", 1},
                                                  {"ana@u.edu q1 C", 1},
                                                  {"ana@u.edu q2 C", 1},
                                                  {"ana@u.edu q3 A", 1},
                                                  {"ana@u.edu q4 A", 1}}));
}

// A stored student whose key neither is a key of the new set nor its e-mail address is known only
// by the identifiers of the stored rows: the first row that names a student of the set decides for
// every row of that student, the rows before it included, as it does for a file read whole.
TEST(StoreWrite, AStudentKnownByTheIdentifiersOfLaterRowsIsOneStudentThroughout) {
    for (bool csv : {false, true}) {
        TempDir dir("store-rekey-rows");
        Store store = Store::open(dir / "data").value();
        store.csv = csv;
        ResponseSet old = responses_of(Ingest{{7}, "A", {}}, 3);
        for (Response& r : old.responses) {
            r.student_key = "old-7";
            r.sid = r.item_number == 1 ? "x9" : "1001";
        }
        ASSERT_TRUE(write(store, old));
        ResponseSet now = responses_of(Ingest{{1001}, "B", {}}, 2);
        for (Response& r : now.responses) {
            r.sid = "1001";
        }
        auto written = write(store, now);
        ASSERT_TRUE(written) << written.error().message();
        std::map<std::string, int> stored;
        const ResponseSet back = read_path(written->front().path).value();
        for (const Response& r : back.responses) {
            ++stored[r.student_key + " q" + std::to_string(r.item_number) + " " + r.selected.at(0)];
        }
        EXPECT_EQ(stored, (std::map<std::string, int>{{"1001 q1 B", 1}, {"1001 q2 B", 1}, {"1001 q3 A", 1}}))
            << (csv ? "csv" : "parquet");
    }
}

// Two files left by a write that ended before removing the old one (the new one holds everything,
// some of it newer): the next write counts every response once, the newer file's where they
// overlap.
TEST(StoreWrite, TwinsThatOverlapCountEachResponseOnceTheNewerFilesFirst) {
    TempDir dir("store-leftover");
    const fs::path root = dir / "data";
    const fs::path csv_file = root / (std::string(kStem) + ".csv");
    const Ingest old_a{range(1001, 1004), "A", "A", "2026-03-02", true};
    const Ingest new_a{range(1001, 1004), "D", "A", "2026-03-02", false};
    ASSERT_TRUE(ingest(root, old_a));
    fs::copy_file(csv_file, dir / "kept.csv");
    ASSERT_TRUE(ingest(root, new_a));
    fs::copy_file(dir / "kept.csv", csv_file);  // the old file back, as if never removed
    fs::last_write_time(csv_file, fs::file_time_type::clock::now() - 1h);

    const Ingest b{range(2001, 2002), "B", "B"};
    auto written = ingest(root, b);
    ASSERT_TRUE(written) << written.error().message();
    EXPECT_EQ(held(read_path(written->front().path).value()), expected({{new_a, 4}, {b, 4}}));
    EXPECT_EQ(data_files(root), std::vector<std::string>{std::string(kStem) + ".parquet"});
}

// Twins made by hand: readers read the Parquet file only and say so, once.
TEST(StoreWrite, ReadersOfHandMadeTwinsReadTheParquetFileAndSaySo) {
    TempDir dir("store-hand-twins");
    const fs::path root = dir / "data";
    ASSERT_TRUE(ingest(root, {range(1001, 1012), "A", {}, "2026-03-02", true}));
    fs::rename(root / (std::string(kStem) + ".csv"), dir / "copy.csv");
    ASSERT_TRUE(ingest(root, {range(2001, 2009), "B", {}}));
    fs::copy_file(dir / "copy.csv", root / (std::string(kStem) + ".csv"));
    ResponseSet other;
    other = responses_of({range(5001, 5001), "A", {}});
    for (Response& r : other.responses) {
        r.administration_id = "BIO 101/2026s/final";
        r.assessment_id = "final";
    }
    Store store = Store::open(root).value();
    ASSERT_TRUE(write(store, other));

    const std::string note = (root / (std::string(kStem) + ".csv")).string() + " and " +
                             (root / (std::string(kStem) + ".parquet")).string() +
                             " both hold responses of `BIO 101/2026s/midterm`; reading " +
                             (root / (std::string(kStem) + ".parquet")).string() + " only";
    for (const bool csv : {false, true}) {
        store.csv = csv;  // the form a store writes does not change what it reads
        auto one = read(store, kAdministration);
        ASSERT_TRUE(one) << one.error().message();
        EXPECT_EQ(one->responses.size(), 36u);
        EXPECT_EQ(one->warnings, std::vector<std::string>{note});
    }
    auto all = read_all(store).value();
    EXPECT_EQ(all.responses.size(), 36u + 4u);
    EXPECT_EQ(all.warnings, std::vector<std::string>{note});
    auto midterm = read_assessment(store, "midterm").value();
    EXPECT_EQ(midterm.responses.size(), 36u);
    EXPECT_EQ(midterm.warnings, std::vector<std::string>{note});
    auto final_exam = read_assessment(store, "final").value();
    EXPECT_EQ(final_exam.responses.size(), 4u);
    EXPECT_TRUE(final_exam.warnings.empty());
}

// Runs `body` in a child process; its exit status is the body's result.
pid_t in_child(const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::_exit(body());
    }
    return pid;
}

int exit_status(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

// Two writers of different forms started at the same moment: both succeed, and neither loses the
// other's rows nor the stored ones, in every round.
TEST(StoreWrite, WritersStartedTogetherKeepEachOthersRows) {
    TempDir dir("store-race");
    const fs::path root = dir / "data";
    const Ingest c{range(1, 150), "C", "C"};
    const Ingest a{range(1001, 1050), "A", "A"};
    const Ingest b{range(2001, 2050), "B", "B"};
    for (int round = 0; round < 4; ++round) {
        fs::remove_all(root);
        ASSERT_TRUE(ingest(root, c));
        int go[2];
        ASSERT_EQ(::pipe(go), 0);
        std::vector<pid_t> writers;
        for (const Ingest& form : {a, b}) {
            writers.push_back(in_child([&] {
                ::close(go[1]);
                char byte = 0;
                (void)!::read(go[0], &byte, 1);  // both wait for the same moment
                return ingest(root, form) ? 0 : 1;
            }));
        }
        ::close(go[0]);
        ::close(go[1]);
        for (pid_t pid : writers) {
            EXPECT_EQ(exit_status(pid), 0) << "round " << round;
        }
        auto stored = read(Store::open(root).value(), kAdministration);
        ASSERT_TRUE(stored);
        EXPECT_EQ(held(*stored), expected({{a, 4}, {b, 4}, {c, 4}})) << "round " << round;
    }
}

// A writer that finds the store held (here by a stopped process) gives up after its wait with the
// "busy" error and writes nothing; once the holder is gone it writes.
TEST(StoreWrite, AWriterGivesUpOnAStoreHeldTooLong) {
    TempDir dir("store-busy");
    const fs::path root = dir / "data";
    const Ingest c{range(1, 5), "C", "C"};
    ASSERT_TRUE(ingest(root, c));
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = in_child([&] {
        auto held = platform::dir_lock::exclusive(root, 1s);
        (void)!::write(ready[1], "x", 1);
        ::raise(SIGSTOP);
        return held && *held ? 0 : 1;
    });
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);

    Store store = Store::open(root).value();
    store.lock_wait = 100ms;
    auto refused = write(store, responses_of({range(2001, 2002), "B", "B"}));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "the response store " + root.string() +
                                             " is busy: another quillbrook process is writing to it; try again");
    EXPECT_EQ(held(read(store, kAdministration).value()), expected({{c, 4}}));

    ::kill(holder, SIGCONT);
    EXPECT_EQ(exit_status(holder), 0);
    ASSERT_TRUE(write(store, responses_of({range(2001, 2002), "B", "B"})));
    EXPECT_EQ(held(read(store, kAdministration).value()), expected({{c, 4}, {{range(2001, 2002), "B", "B"}, 4}}));
}

// A write that fails part way (here the file-size limit, which also stops a full disk's writer)
// leaves the stored file as it was and no temporary file, in both forms; the store file of either
// form is larger than one piece of the streamed writes.
TEST(StoreWrite, AWriteThatFailsPartWayLeavesTheStoredFileIntact) {
    for (const bool csv : {true, false}) {
        TempDir dir("store-fail");
        const fs::path root = dir / "data";
        ASSERT_TRUE(ingest(root, {range(1, 3), "C", "C", "2026-03-02", csv}));
        const std::vector<std::string> before = data_files(root);
        const fs::path file = root / (std::string(kStem) + (csv ? ".csv" : ".parquet"));
        const std::string stored = testing::support::slurp(file);
        const pid_t writer = in_child([&] {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{64 << 10, 64 << 10};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            Store store = Store::open(root).value();
            store.csv = csv;
            auto failed = write(store, responses_of({range(1, 20000), "B", "B", "2026-03-02", csv}, 10));
            return failed ? 1 : 0;
        });
        EXPECT_EQ(exit_status(writer), 0) << (csv ? "csv" : "parquet");
        EXPECT_EQ(data_files(root), before);
        EXPECT_EQ(testing::support::slurp(file), stored);
    }
}

// A store file behind a link that leaves the course is not written through; one inside is.
TEST(StoreWrite, AStoreFileLinkedOutOfTheCourseIsNotWrittenThrough) {
    TempDir dir("store-link");
    const fs::path root = dir / "course" / "data";
    fs::create_directories(root);
    fs::create_directories(dir / "course" / "shared");
    // A store file of the user's own, outside the course.
    ASSERT_TRUE(ingest(dir / "mine", {range(7, 7), "D", {}}));
    fs::copy_file(dir / "mine" / (std::string(kStem) + ".parquet"), dir / "elsewhere.parquet");
    const std::string mine = testing::support::slurp(dir / "elsewhere.parquet");
    const fs::path file = root / (std::string(kStem) + ".parquet");
    fs::create_symlink("../../elsewhere.parquet", file);
    auto refused = ingest(root, {range(1, 2), "A", {}});
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message().find("outside the course directory"), std::string::npos);
    EXPECT_EQ(testing::support::slurp(dir / "elsewhere.parquet"), mine);

    fs::remove(file);
    fs::create_symlink("../shared/responses.parquet", file);
    ASSERT_TRUE(ingest(root, {range(1, 2), "A", {}}));
    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_EQ(read_path(dir / "course" / "shared" / "responses.parquet").value().responses.size(), 8u);
}

}  // namespace
}  // namespace quillbrook::data::store

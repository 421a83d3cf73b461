// Tests of the write-back of a plan: only the planned blocks change, statistics not computed this
// time are kept, and any failure leaves every bank file as it was.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <random>

#include <gtest/gtest.h>

#include "analysis/calibrate.h"
#include "model/bank.h"
#include "platform/file.h"

namespace quillbrook::analysis::calibrate {
namespace {

namespace fs = std::filesystem;
using model::item::Calibration;

// Owns a directory for one test: the constructor creates it and the destructor deletes it with
// everything inside. The process id and a random number in the name keep test runs in parallel
// from sharing files. `path` has a default initializer, so it is set before either body uses it.
struct TempDir {
    fs::path path = fs::temp_directory_path() /
                    ("qb-apply-" + std::to_string(::getpid()) + "-" + std::to_string(std::random_device{}()));
    TempDir() { fs::create_directories(path); }
    ~TempDir() { fs::remove_all(path); }
};

// Two bank files: "a.yaml" with defaults, a comment and two items, one of them calibrated with
// IRT parameters; "b.yaml" with one item.
constexpr std::string_view kBankA = R"(# kept by hand
schema_version: "1.0"
bank: {id: a, title: A}
defaults: {author: Dr. Reyes, points: 2, topics: [cells]}
items:
- id: one
  status: draft
  level: 1
  stem: First
  options: [{id: A, text: x, correct: true}, {id: B, text: y}]
  calibration:
    administrations: [old]
    fingerprint: "0000000000000000"
    p_value: 0.5
    mean_response_time_seconds: 31.5
    option_stats: {A: {selection_rate: 0.5, point_biserial: 0.3}, B: {selection_rate: 0.5}}
    irt: {model: 2pl, a: 1.2, b: -0.4, n: 40}
    flags: [too_hard]
- id: two
  status: draft
  level: 1
  stem: Second
  options: [{id: A, text: x, correct: true}, {id: B, text: y}, {id: C, text: z}]
)";
// The failure cases below spoil this second bank. Its first 60 bytes end inside the id of the
// item, at `- id: t`, which is what the case with the cut-off file relies on.
constexpr std::string_view kBankB = R"(schema_version: "1.0"
bank: {id: b, title: B}
items:
- id: three
  status: draft
  level: 2
  stem: Third
  options: [{id: A, text: x, correct: true}, {id: B, text: y}]
)";

// A newly computed block with the p-value as its only variable part. It leaves the response time,
// the IRT parameters, the flags and the point-biserial of option A unset, so a test can tell
// values carried over from the old block from values replaced by this one.
Calibration fresh(double p) {
    Calibration c;
    c.administrations = {"C/T/mid"};
    c.updated = util::date::Date{2026, 12, 1};
    c.fingerprint = "1111111111111111";
    c.n_examinees = 12;
    c.p_value = p;
    c.point_biserial = 0.25;
    c.option_stats["A"].selection_rate = 0.75;
    c.option_stats["A+B"].selection_rate = 0.25;
    return c;
}

// `dir` must stay declared before `a` and `b`, whose initializers read it; being first, it is also
// destroyed last. Each instance has its own directory, so a bank spoiled in one case does not
// reach the next.
struct Banks {
    TempDir dir;
    fs::path a = dir.path / "a.yaml";
    fs::path b = dir.path / "b.yaml";
    Plan plan;

    Banks() {
        // EXPECT is used because the ASSERT macros return from the function on failure, which does
        // not compile in a constructor.
        EXPECT_TRUE(platform::file::write(a, kBankA));
        EXPECT_TRUE(platform::file::write(b, kBankB));
        // The first two changes share bank a and the third belongs to bank b. Tests rely on this
        // order: index 2 is the change they spoil, and a comes before b in the list of written
        // files.
        plan.changes = {change("a::one", a, 0.6), change("a::two", a, 0.7), change("b::three", b, 0.8)};
    }
    static Change change(std::string id, fs::path path, double p) {
        Change c;
        c.global_id = std::move(id);
        c.bank_path = std::move(path);
        c.calibration = fresh(p);
        c.lines = {"p-value moved"};
        return c;
    }
    // Dereferences the read result unchecked, so the file must exist and be readable. That holds
    // in the failure cases too: a file with mode 0444 can still be read, and the missing bank is a
    // third path, not b.yaml.
    std::string bytes(const fs::path& path) const { return *platform::file::read(path); }
    void expect_untouched() const {
        EXPECT_EQ(bytes(a), kBankA);
        EXPECT_EQ(bytes(b), kBankB);
    }
};

TEST(CalibrateApply, ReplacesOnlyThePlannedBlocks) {
    Banks banks;
    // Both files are loaded before `apply` rewrites them; these copies are the baseline for the
    // comparison at the end.
    const model::bank::BankFile before_a = *model::bank::BankFile::load(banks.a);
    const model::bank::BankFile before_b = *model::bank::BankFile::load(banks.b);
    const auto written = apply(banks.plan, banks.dir.path);
    ASSERT_TRUE(written) << written.error().message();
    // Bank a has two changes but appears once: the result lists files, not changes.
    EXPECT_EQ(*written, (std::vector<fs::path>{banks.a, banks.b}));

    // Compared as data, the files differ in the calibration blocks alone; defaults stay out of the items.
    model::bank::BankFile after_a = *model::bank::BankFile::load(banks.a);
    model::bank::BankFile after_b = *model::bank::BankFile::load(banks.b);
    // Item two and item three had no calibration, so there is nothing to merge and the stored
    // block equals the planned one. The merge into item one has a test of its own.
    EXPECT_EQ(after_a.items[1].calibration, fresh(0.7));
    EXPECT_EQ(after_b.items[0].calibration, fresh(0.8));
    EXPECT_FALSE(after_a.items[1].author);
    EXPECT_FALSE(after_a.items[1].points);
    // Putting the old blocks back into the loaded copies removes the one permitted difference, so
    // the equality checks below cover every other field of the files at once.
    for (size_t i = 0; i < after_a.items.size(); ++i) {
        after_a.items[i].calibration = before_a.items[i].calibration;
    }
    after_b.items[0].calibration = before_b.items[0].calibration;
    EXPECT_EQ(after_a, before_a);
    EXPECT_EQ(after_b, before_b);
    // The YAML comment at the top of bank a does not survive, so bytes cannot be compared after a
    // successful write; the checks above compare loaded data instead.
    EXPECT_EQ(banks.bytes(banks.a).find("# kept by hand"), std::string::npos);
    // The written files pass the bank check, joined option keys included.
    EXPECT_EQ(model::bank::BankFile::load(banks.a)->validate(nullptr), std::vector<std::string>{});
}

TEST(CalibrateApply, KeepsWhatWasNotComputedThisTime) {
    Banks banks;
    ASSERT_TRUE(apply(banks.plan, banks.dir.path));
    const auto bank = model::bank::BankFile::load(banks.a);
    ASSERT_TRUE(bank && bank->items[0].calibration);
    const Calibration& one = *bank->items[0].calibration;
    // The expected block starts from the new values, and the lines below add what only the old
    // block in `kBankA` had.
    Calibration expected = fresh(0.6);
    expected.mean_response_time_seconds = 31.5;
    // The old fit is carried over whole, with a 1.2, b -0.4 and n 40, because the new block has
    // none.
    expected.irt = model::item::IrtParams{model::item::IrtModel::TwoPl, 1.2, -0.4, {}, {}, {}, 40, false};
    // Option rows merge field by field. A takes the new rate 0.75 but keeps its old point-biserial
    // 0.3; B has no new row and keeps its old rate 0.5; A+B exists only in the new block.
    expected.option_stats["A"].point_biserial = 0.3;
    expected.option_stats["B"].selection_rate = 0.5;
    // Flags are computed every time: an empty list clears them.
    EXPECT_EQ(one, expected);
}

TEST(CalibrateApply, MultipleResponseOptionRowsAreReplacedWhole) {
    // The old rows of a multiple-response item may count selections, not options: none of them
    // survives, while the other statistics not computed this time are still kept.
    Banks banks;
    std::string text(kBankA);
    // A replacement of length zero is an insertion: the format line goes in front of the stem of
    // item one, and item two stays a single-answer item.
    text.replace(text.find("  stem: First"), 0, "  format: multiple_response\n");
    // Overwrites the bank that the constructor of `Banks` wrote, so it has to come before `apply`
    // reads the file.
    ASSERT_TRUE(platform::file::write(banks.a, text));
    ASSERT_TRUE(apply(banks.plan, banks.dir.path));
    const auto bank = model::bank::BankFile::load(banks.a);
    ASSERT_TRUE(bank && bank->items[0].calibration);
    const Calibration& one = *bank->items[0].calibration;
    // For a single-answer item the old row B with rate 0.5 would be kept. Here only the new rows A
    // and A+B remain, and A does not regain its old point-biserial.
    EXPECT_EQ(one.option_stats, fresh(0.6).option_stats);
    EXPECT_EQ(one.mean_response_time_seconds, 31.5);
    EXPECT_TRUE(one.irt);
}

TEST(CalibrateApply, NothingIsWrittenWhenABankCannotBeWritten) {
    struct Case {
        const char* name;
        std::function<void(Banks&)> spoil;
        std::string error;  // start of the message; empty to skip the check
    };
    // Each case spoils bank b or the change that belongs to it, while both changes of bank a stay
    // valid. An implementation that wrote a and then stopped at b would therefore be caught by the
    // byte check on a.
    const Case cases[] = {
        {"an item deleted since the plan", [](Banks& b) { b.plan.changes[2].global_id = "b::gone"; },
         "unknown item `b::gone` (referenced by "},
        {"an unparsable bank", [](Banks& b) { ASSERT_TRUE(platform::file::write(b.b, kBankB.substr(0, 60))); }, ""},
        {"a read-only bank", [](Banks& b) { ::chmod(b.b.c_str(), 0444); }, "cannot read or write "},
        {"a missing bank", [](Banks& b) { b.plan.changes[2].bank_path = b.dir.path / "c.yaml"; },
         "cannot read or write "},
    };
    for (const Case& c : cases) {
        Banks banks;
        c.spoil(banks);
        // Read after the spoiling, since one case changes b.yaml itself; `kBankB` would be the
        // wrong baseline there.
        const std::string b_before = banks.bytes(banks.b);
        const auto result = apply(banks.plan, banks.dir.path);
        ASSERT_FALSE(result) << c.name;
        // Every string starts with the empty string, so a case with an empty `error` checks only
        // that `apply` fails.
        EXPECT_TRUE(result.error().message().starts_with(c.error)) << c.name << ": " << result.error().message();
        EXPECT_EQ(banks.bytes(banks.a), kBankA) << c.name;
        EXPECT_EQ(banks.bytes(banks.b), b_before) << c.name;
    }
    // The table compares only the start of each message. This checks the unknown-item message in
    // full, including the bank path, which is known only once the temporary directory exists.
    Banks banks;
    banks.plan.changes[2].global_id = "b::gone";
    EXPECT_EQ(apply(banks.plan, banks.dir.path).error().message(),
              "unknown item `b::gone` (referenced by " + banks.b.string() +
                  " — the bank changed since the plan was built; re-run calibration)");
}

TEST(CalibrateApply, AFailedWritePutsBackTheFilesAlreadyReplaced) {
    Banks banks;
    std::vector<fs::path> attempts;
    // Refuses bank b with a full-disk error and really writes any other path, so bank a has been
    // replaced on disk by the time b fails. Each attempt is recorded first, including the one that
    // fails.
    const FileWriter failing_b = [&](const fs::path& path, std::string_view bytes) -> Status {
        attempts.push_back(path);
        if (path == banks.b) {
            return fail(Error::read_write(path, error::SysError::from_errno(ENOSPC)));
        }
        return platform::file::write(path, bytes);
    };
    const auto result = apply_with(banks.plan, failing_b);
    ASSERT_FALSE(result);
    // When the files can be put back, the caller gets the write error of b with nothing appended.
    EXPECT_EQ(result.error().message(),
              "cannot read or write " + banks.b.string() + ": " + error::SysError::from_errno(ENOSPC).text());
    // The third attempt restores bank a through the same writer. Bank b is not attempted again, as
    // its write never succeeded.
    EXPECT_EQ(attempts, (std::vector<fs::path>{banks.a, banks.b, banks.a}));
    banks.expect_untouched();

    // When putting a file back fails too, the error names it.
    const FileWriter failing_all = [&](const fs::path& path, std::string_view bytes) -> Status {
        // Accepts new bytes for bank a but refuses its original ones, so the first write succeeds
        // and the restoring write fails. This needs a.yaml to hold exactly `kBankA` at the start,
        // which the check above has just confirmed.
        if (path == banks.b || bytes == kBankA) {
            return fail(Error::read_write(path, error::SysError::from_errno(EIO)));
        }
        return platform::file::write(path, bytes);
    };
    const auto twice = apply_with(banks.plan, failing_all);
    ASSERT_FALSE(twice);
    EXPECT_TRUE(twice.error().message().ends_with(
        "; these bank files were already rewritten and could not be put back: " + banks.a.string()))
        << twice.error().message();
}

// An empty plan counts as success with an empty list of written files, not as an error.
TEST(CalibrateApply, EmptyPlanWritesNothing) {
    EXPECT_EQ(apply(Plan{}, fs::path(".")), std::vector<fs::path>{});
}

}  // namespace
}  // namespace quillbrook::analysis::calibrate

// Tests of the salt fingerprint kept beside the store files, and of the checks that keep one key
// per student across ingests.
#include "data/store_salt.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/store.h"
#include "platform/file.h"
#include "testing/store.h"
#include "testing/support.h"

namespace quillbrook::data::store_salt {
namespace {

namespace fs = std::filesystem;
using testing::store::midterm_answers;
using testing::support::TempDir;

// Every test here writes to and checks this one administration. The refusal test expects its id,
// `BIO 101/2026s/midterm`, in the error text.
constexpr std::string_view kAdministration = testing::store::kMidterm;
const std::string kSalt1 = "0123456789abcdef0123456789abcdef";
const std::string kSalt2 = "fedcba9876543210fedcba9876543210";

// Takes the ids by value and overwrites each in place, so key i still belongs to id i and the
// caller's list is untouched.
std::vector<std::string> keys_of(std::string_view salt, std::vector<std::string> ids) {
    for (std::string& id : ids) {
        id = responses::pseudonym(salt, id);
    }
    return ids;
}

// Works on its own copy of the store, so the fingerprint and the key function set here never reach
// the caller's `store`, and successive calls can use different salts on one directory. Without a
// salt the ids go in raw and no fingerprint is set.
Result<std::vector<store::Written>> write(store::Store store, const std::optional<std::string>& salt,
                                          const std::vector<std::string>& ids) {
    if (salt) {
        store.salt_fingerprint = fingerprint(*salt);
        // Captures the optional by copy, so the stored function does not refer back to this call's
        // parameter.
        store.pseudonym = [salt](std::string_view key) { return responses::pseudonym(*salt, key); };
        return testing::store::write(store, midterm_answers(keys_of(*salt, ids)));
    }
    return testing::store::write(store, midterm_answers(ids));
}

TEST(StoreSalt, TheFingerprintNamesTheSaltWithoutHoldingIt) {
    const std::string one = fingerprint(kSalt1);
    EXPECT_EQ(one.size(), 16u);
    EXPECT_EQ(one, fingerprint(kSalt1));
    EXPECT_NE(one, fingerprint(kSalt2));
    // A fingerprint is half as long as the salt, so a mere slice of the salt would pass the length
    // check; this search rules that out.
    EXPECT_EQ(kSalt1.find(one), std::string::npos);
    EXPECT_TRUE(is_pseudonym(responses::pseudonym(kSalt1, "1001")));
    // Near misses of the form: a raw id, 11 digits, 13 digits, upper-case digits and a wrong
    // prefix.
    for (const std::string_view key :
         {"1001", "s-0123456789a", "s-0123456789abc", "s-0123456789AB", "x-0123456789ab"}) {
        EXPECT_FALSE(is_pseudonym(key)) << key;
    }
}

// Each write, in order, on one store in both file forms: refused ones leave the store file and the
// listing as they were.
TEST(StoreSalt, WritesWithOtherKeysAreRefusedAndTheListingStaysAsItWas) {
    for (const bool csv : {false, true}) {
        TempDir dir("store-salt");
        store::Store store = store::Store::open(dir / "data").value();
        store.csv = csv;
        ASSERT_TRUE(write(store, kSalt1, {"1001", "1002", "1003"}));
        const fs::path file = store.path_for(kAdministration);
        const std::string bytes = platform::file::read(file).value();
        // The fingerprint file is already in the directory at this point, yet the listing holds
        // the store file alone.
        EXPECT_EQ(store.files().value(), std::vector<fs::path>{file});
        const std::string kept_text = platform::file::read(path_for(store, kAdministration)).value();
        EXPECT_NE(kept_text.find(fingerprint(kSalt1)), std::string::npos);
        EXPECT_EQ(kept_text.find(kSalt1), std::string::npos);
        EXPECT_EQ(kept(store, kAdministration).value(), fingerprint(kSalt1));

        struct Case {
            std::optional<std::string> salt;
            bool refused;
        };
        // The refused cases come first because `bytes` was taken after the first write; the
        // accepted kSalt1 write changes the file, so a refusal after it could not be compared with
        // `bytes`.
        for (const Case& c : {Case{std::nullopt, true}, Case{kSalt2, true}, Case{kSalt1, false}}) {
            const std::optional<std::string> print = c.salt ? std::optional(fingerprint(*c.salt)) : std::nullopt;
            const Status checked = check(store, kAdministration, print);
            const auto written = write(store, c.salt, {"1001", "1004"});
            EXPECT_EQ(!checked, c.refused) << c.salt.value_or("raw");
            ASSERT_EQ(!written, c.refused) << c.salt.value_or("raw");
            if (c.refused) {
                EXPECT_TRUE(written.error().is<Error::Usage>());
                EXPECT_NE(written.error().message().find("`BIO 101/2026s/midterm`"), std::string::npos);
                // The check made ahead of an ingest and the one made by the write itself must give
                // the same text.
                EXPECT_EQ(written.error().message(), checked.error().message());
                EXPECT_EQ(platform::file::read(file).value(), bytes);
            }
        }
        const store::Summaries listed = store::summarize(store).value();
        ASSERT_EQ(listed.files.size(), 1u);
        // 1001, 1002 and 1003 come from the first write and 1004 from the accepted one. The
        // repeated 1001 has the same key under the same salt, so it is not counted again.
        EXPECT_EQ(listed.files.front().students, 4u);
        EXPECT_TRUE(listed.warnings.empty());
    }
}

TEST(StoreSalt, AStoreWrittenBeforeFingerprintsIsToldByItsKeysAndTakesTheNextFingerprint) {
    TempDir dir("store-salt-old");
    store::Store store = store::Store::open(dir / "data").value();
    // Calls the shared writer directly, with no fingerprint set on the store, so pseudonyms are
    // stored without a fingerprint file, as in an older store.
    ASSERT_TRUE(testing::store::write(store, midterm_answers(keys_of(kSalt1, {"1001", "1002"}))));
    EXPECT_FALSE(kept(store, kAdministration).value());
    EXPECT_FALSE(check(store, kAdministration, std::nullopt));
    // With nothing kept to compare against, even a salt other than the one behind the stored keys
    // is accepted.
    EXPECT_TRUE(check(store, kAdministration, fingerprint(kSalt2)));

    ASSERT_TRUE(write(store, kSalt2, {"1001"}));
    EXPECT_EQ(kept(store, kAdministration).value(), fingerprint(kSalt2));
    // The write above fixed kSalt2's fingerprint, so the salt of the oldest rows is now the one
    // refused.
    EXPECT_FALSE(write(store, kSalt1, {"1001"}));

    // Ids among the keys: a store of raw ids, which a raw ingest may add to.
    TempDir raw_dir("store-salt-raw");
    store::Store raw = store::Store::open(raw_dir / "data").value();
    // One raw id, 1002, is enough: a raw ingest is refused only when every stored key is a
    // pseudonym.
    ASSERT_TRUE(testing::store::write(raw, midterm_answers({responses::pseudonym(kSalt1, "1001"), "1002"})));
    EXPECT_TRUE(check(raw, kAdministration, std::nullopt));
}

TEST(StoreSalt, AFingerprintFileThatHoldsNoneIsAnError) {
    TempDir dir("store-salt-damaged");
    store::Store store = store::Store::open(dir / "data").value();
    // A file that is present but unreadable as a fingerprint must not pass for a missing one,
    // which would let any salt in.
    ASSERT_TRUE(platform::file::write(path_for(store, kAdministration), "# edited\nnot a fingerprint\n"));
    const Status checked = check(store, kAdministration, fingerprint(kSalt1));
    ASSERT_FALSE(checked);
    EXPECT_NE(checked.error().message().find("does not hold a salt fingerprint"), std::string::npos);
}

// The kept-students note says when no student of the export is a stored one (another salt, or
// other ids): the class would be counted twice.
TEST(StoreSalt, TheKeptNoteSaysWhenNoStudentOfTheExportMatched) {
    TempDir dir("store-salt-note");
    store::Store store = store::Store::open(dir / "data").value();
    ASSERT_TRUE(write(store, std::nullopt, {"1001", "1002"}));
    const auto some = write(store, std::nullopt, {"1001"});
    ASSERT_TRUE(some);
    // The second export lacks 1002, so one note tells of the student kept; 1001 matched, so the
    // extra warning is absent.
    ASSERT_EQ(some->front().kept.size(), 1u);
    EXPECT_EQ(some->front().kept.front().find("no student of this export matched"), std::string::npos);
    // 2001 matches neither stored student. Both are kept, still under a single note, which now
    // carries the warning.
    const auto none = write(store, std::nullopt, {"2001"});
    ASSERT_TRUE(none);
    ASSERT_EQ(none->front().kept.size(), 1u);
    EXPECT_NE(none->front().kept.front().find(
                  "that this export does not hold, and no student of this export matched a stored one; to replace"),
              std::string::npos);
}

}  // namespace
}  // namespace quillbrook::data::store_salt

/*
 * Checks check_leading_zeros against stored ids built in memory, so no store files are involved. A
 * table of cases pairs an export with stored ids, raw or pseudonymised, and with the clash
 * expected, if any. Each case runs through the same loop, which compares the whole message and so
 * pins down which pair is named and how many SIDs are counted.
 */
#include "commands/ingest_stored.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "testing/responses.h"

namespace quillbrook::commands::ingest_stored {
namespace {

using data::responses::pseudonym;

// Used both to build the stored pseudonyms and to check against them; with two different salts no
// pseudonym would match.
const std::string salt = "0123456789abcdef0123456789abcdef";

// An export whose students have these SIDs.
data::responses::Table export_of(const std::vector<std::string>& sids) {
    data::responses::ResponseSet set;
    for (const std::string& sid : sids) {
        data::responses::Response& r = set.responses.emplace_back();
        r.administration_id = "C/T/q";
        r.student_key = sid;
        r.sid = sid;
        r.item_number = 1;
    }
    return testing::responses::table_of(set);
}

// Keys and SIDs are the same here, as for students stored under their SIDs.
StoredIds raw(const std::vector<std::string>& sids) {
    StoredIds out;
    out.keys.insert(sids.begin(), sids.end());
    out.sids.insert(sids.begin(), sids.end());
    return out;
}

// `sids` stays empty, so a match can only come from hashing candidates with the salt.
StoredIds pseudonymised(const std::vector<std::string>& sids) {
    StoredIds out;
    for (const std::string& sid : sids) {
        out.keys.insert(pseudonym(salt, sid));
    }
    return out;
}

// The export's SIDs against the stored ones of the administration: refused where one differs from a
// stored SID only in leading zeros, raw or as pseudonyms.
TEST(IngestStored, LeadingZerosAgainstTheStore) {
    struct Clash {
        std::string exported, stored;
        size_t count;
    };
    struct Case {
        std::string what;
        std::vector<std::string> exported;
        StoredIds stored;
        bool salted;
        std::optional<Clash> clash;  // absent: accepted
    };
    // In the first case 3000 comes first but has no stored partner, so 1000 is the SID named, and
    // 1000 and 2000 make the count 2. "A1000" is accepted beside "A01000" because the letter rules
    // out the comparison. The stored SID of 21 digits lies one zero beyond the last candidate
    // tried for "1".
    const Case cases[] = {
        {"zeros dropped", {"3000", "1000", "2000"}, raw({"001000", "002000"}), false, Clash{"1000", "001000", 2}},
        {"zeros added", {"001000"}, raw({"1000"}), false, Clash{"001000", "1000", 1}},
        {"stored as given beside", {"001000", "3000"}, raw({"001000", "002000"}), false, std::nullopt},
        {"new students only", {"3000", "A1000"}, raw({"001000", "A01000"}), false, std::nullopt},
        {"empty store", {"1000"}, StoredIds{}, false, std::nullopt},
        {"pseudonyms, zeros dropped",
         {"1000", "2000"},
         pseudonymised({"001000", "002000"}),
         true,
         Clash{"1000", "001000", 2}},
        {"pseudonyms, zeros added", {"0001000"}, pseudonymised({"1000"}), true, Clash{"0001000", "1000", 1}},
        {"pseudonyms, as given", {"001000"}, pseudonymised({"001000"}), true, std::nullopt},
        {"pseudonyms, wider than 20 digits", {"1"}, pseudonymised({std::string(20, '0') + "1"}), true, std::nullopt},
        {"pseudonyms without the salt", {"1000"}, pseudonymised({"001000"}), false, std::nullopt},
    };
    for (const Case& c : cases) {
        const Status checked = check_leading_zeros(export_of(c.exported), c.stored,
                                                   c.salted ? std::optional<std::string>(salt) : std::nullopt, "C/T/q");
        if (!c.clash) {
            // gtest evaluates the streamed part only on failure, so error() isn't called on a
            // status that holds no error.
            EXPECT_TRUE(checked.has_value()) << c.what << ": " << checked.error().message();
            continue;
        }
        // ASSERT and not EXPECT, since the next check reads error(), which needs a failed status.
        ASSERT_FALSE(checked.has_value()) << c.what;
        // The leading 1 counts entries in the error, not SIDs: all clashes share one entry, with
        // their number inside its text.
        EXPECT_EQ(checked.error().message(),
                  fmt::format("1 problem(s) found:\n  - {} in the export, {} stored: the export may have been re-saved "
                              "by a spreadsheet, which drops the leading zeros of ids ({} SID(s) of the export "
                              "differ from stored SIDs of `C/T/q` only in leading zeros); download it again and "
                              "ingest it without opening it in a spreadsheet",
                              c.clash->exported, c.clash->stored, c.clash->count))
            << c.what;
    }
}

}  // namespace
}  // namespace quillbrook::commands::ingest_stored

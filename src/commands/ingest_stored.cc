/*
 * Finds SIDs in an export that match an already stored student except for leading zeros, and
 * refuses such an export. check_against_store is the way in from `root`: it leaves the store
 * unread when no SID consists of digits, and otherwise collects the stored ids and hands them to
 * check_leading_zeros. That check compares raw SIDs through a map keyed by their digits, then,
 * given a salt, hashes zero-padded candidates and looks for them among the stored keys. Nothing is
 * written here.
 */
#include "commands/ingest_stored.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "data/export_ids.h"
#include "data/store.h"
#include "util/text.h"

namespace quillbrook::commands::ingest_stored {

namespace {

namespace fs = std::filesystem;

// An empty id doesn't count as digits. Blanks do disqualify an id, so callers trim first.
bool digits_only(std::string_view id) {
    return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The widest SID whose pseudonym is tried with its zeros put back.
constexpr size_t kWidest = 20;

// The stored SID that `sid`, not stored as given, differs from only in leading zeros, if any.
std::optional<std::string> stored_with_other_zeros(const std::string& sid, const StoredIds& stored,
                                                   const std::map<std::string_view, std::string_view>& by_digits,
                                                   const std::optional<std::string>& salt) {
    const std::string_view digits = data::export_ids::without_leading_zeros(sid);
    // A raw match is tried first, as it needs no hashing. The map holds views, so the result is
    // copied into a string of its own.
    if (const auto found = by_digits.find(digits); found != by_digits.end()) {
        return std::string(found->second);
    }
    if (!salt || stored.keys.empty()) {
        return std::nullopt;
    }
    // Starts from the bare digits and adds one zero per turn: for "0001000" it tries "1000",
    // "01000", "001000" and so on. `sid` itself is skipped, because the caller has already looked
    // it up.
    std::string candidate(digits);
    while (true) {
        if (candidate != sid && stored.keys.contains(data::responses::pseudonym(*salt, candidate))) {
            return candidate;
        }
        // Tested after the lookup, so the widest candidate is still tried: "1" gives 20
        // candidates. A `sid` longer than 20 digits raises the limit to its own length.
        if (candidate.size() >= std::max(kWidest, sid.size())) {
            return std::nullopt;
        }
        candidate.insert(candidate.begin(), '0');
    }
}

}  // namespace

StoredIds stored_ids(const fs::path& root, std::string_view administration_id) {
    StoredIds out;
    data::store::Store store;
    store.root = root;
    for (const bool csv : {false, true}) {
        store.csv = csv;
        const fs::path path = store.path_for(administration_id);
        // With an error_code, exists doesn't throw; a path that can't be examined is passed over
        // like an absent one.
        std::error_code error;
        if (!fs::exists(path, error)) {
            continue;
        }
        // The first row of each stored student is enough.
        std::vector<char> seen;
        const data::store::RowFilter first = [&](const data::responses::Row& row) {
            // Rows of another administration are turned away before the student is marked, or they
            // would hide that student's first matching row.
            if (row.administration_id() != administration_id) {
                return false;
            }
            const uint32_t student = row.table->rows.student[row.index];
            // The number of students isn't known while the file is being read, so the marks grow
            // with the highest index met.
            if (seen.size() <= student) {
                seen.resize(student + 1, 0);
            }
            const bool fresh = seen[student] == 0;
            seen[student] = 1;
            return fresh;
        };
        auto table = data::store::read_path_table(path, first);
        if (!table) {
            continue;
        }
        for (size_t i = 0; i < table->size(); ++i) {
            const data::responses::Row row = table->row(i);
            out.keys.insert(row.student_key());
            if (const std::optional<std::string>& sid = row.identity().sid) {
                // Trimmed like the export's SIDs in check_leading_zeros, so both sides compare in
                // the same form.
                out.sids.insert(std::string(util::text::trim(*sid)));
            }
        }
    }
    return out;
}

Status check_leading_zeros(const data::responses::Table& set, const StoredIds& stored,
                           const std::optional<std::string>& salt, std::string_view administration_id) {
    if (stored.keys.empty()) {
        return {};
    }
    // Stored SIDs of digits (and keys, which are the SIDs of students stored with them) by their
    // digits without leading zeros.
    std::map<std::string_view, std::string_view> by_digits;
    // SIDs come before keys, and emplace keeps the first entry, so a stored SID is the one named
    // when several ids share the same digits. The values point into `stored`, which must outlive
    // the map.
    for (const auto* ids : {&stored.sids, &stored.keys}) {
        for (const std::string& sid : *ids) {
            if (digits_only(sid)) {
                by_digits.emplace(data::export_ids::without_leading_zeros(sid), sid);
            }
        }
    }
    std::optional<std::pair<std::string, std::string>> first;  // export SID, stored SID
    size_t clashes = 0;
    std::vector<char> seen(set.identities.size(), 0);
    std::set<std::string, std::less<>> checked;
    for (size_t i = 0; i < set.size(); ++i) {
        const uint32_t identity = set.rows.identity[i];
        // An identity can have many rows, one per item for example; it is examined at its first
        // row only.
        if (seen[identity] != 0) {
            continue;
        }
        seen[identity] = 1;
        const std::optional<std::string>& given = set.identities[identity].sid;
        if (!given) {
            continue;
        }
        std::string sid(util::text::trim(*given));
        // An id stored as given, raw or as a pseudonym, is no clash even if a variant with other
        // zeros is stored too. The insert into `checked` stands last, so two identities with the
        // same SID count as one clash.
        if (!digits_only(sid) || stored.sids.contains(sid) || stored.keys.contains(sid) ||
            (salt && stored.keys.contains(data::responses::pseudonym(*salt, sid))) || !checked.insert(sid).second) {
            continue;
        }
        if (std::optional<std::string> other = stored_with_other_zeros(sid, stored, by_digits, salt)) {
            ++clashes;
            // Only the first clash in row order is named in the message; the others just raise the
            // count.
            if (!first) {
                first.emplace(std::move(sid), std::move(*other));
            }
        }
    }
    if (!first) {
        return {};
    }
    return fail(Error::problems({fmt::format(
        "{} in the export, {} stored: the export may have been re-saved by a spreadsheet, which drops the leading "
        "zeros of ids ({} SID(s) of the export differ from stored SIDs of `{}` only in leading zeros); download "
        "it again and ingest it without opening it in a spreadsheet",
        first->first, first->second, clashes, administration_id)}));
}

Status check_against_store(const data::responses::Table& set, const fs::path& root,
                           const std::optional<std::string>& salt, std::string_view administration_id) {
    const bool digits = std::any_of(set.identities.begin(), set.identities.end(),
                                    [](const auto& who) { return who.sid && digits_only(util::text::trim(*who.sid)); });
    if (!digits) {
        return {};
    }
    return check_leading_zeros(set, stored_ids(root, administration_id), salt, administration_id);
}

}  // namespace quillbrook::commands::ingest_stored

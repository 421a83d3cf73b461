// The salt fingerprint kept beside an administration's store files, and the checks that keep one
// key per student.
#include "data/store_salt.h"

#include <fmt/format.h>

#include "data/store_csv.h"
#include "data/store_parquet.h"
#include "data/store_tally.h"
#include "util/hash.h"
#include "util/text.h"

namespace quillbrook::data::store_salt {

namespace {

namespace fs = std::filesystem;

// What the fingerprint keys: any fixed text serves, as long as it never changes.
constexpr std::string_view kFixedText = "quillbrook salt fingerprint";
// Sixteen hex digits carry the first 64 bits of the digest. The same constant cuts the fingerprint
// and validates a kept one, so changing it makes `kept` fail on the files already written.
constexpr size_t kDigits = 16;

// Exact length and lowercase only: "AB12" fails for four digits, as does "ab1".
bool is_hex_digits(std::string_view text, size_t digits) {
    return text.size() == digits && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// `pseudonymize` says whether the refused run has a fingerprint of its own: without one it lacks
// the option, with one it used another salt.
std::string refusal(std::string_view administration_id, bool pseudonymize) {
    if (!pseudonymize) {
        return fmt::format(
            "the responses of `{}` are stored under keyed pseudonyms; ingest with --pseudonymize and the same "
            "--salt-file as before, or every student would be stored a second time under their ids",
            administration_id);
    }
    return fmt::format(
        "the responses of `{}` are stored under keyed pseudonyms made with another salt file; ingest with the "
        "--salt-file of its earlier ingests, or every student would be stored a second time under another key",
        administration_id);
}

}  // namespace

// The salt is the HMAC key and the fixed text the message, so equal salts give equal fingerprints
// and the kept file need not hold the salt.
std::string fingerprint(std::string_view salt) {
    const util::hash::Digest digest = util::hash::hmac_sha256(salt, kFixedText);
    return util::hash::hex(digest).substr(0, kDigits);
}

fs::path path_for(const store::Store& store, std::string_view administration_id) {
    return store.root / (store::sanitize(administration_id) + ".salt-fingerprint");
}

// No file gives an empty optional, which callers take as "nothing recorded"; a file without a
// valid fingerprint is a failure, so a damaged one is not mistaken for a missing one.
Result<std::optional<std::string>> kept(const store::Store& store, std::string_view administration_id) {
    const fs::path path = path_for(store, administration_id);
    if (!platform::file::entry_exists(path)) {
        return std::optional<std::string>();
    }
    QB_TRY_ASSIGN(text, platform::file::read(path));
    for (const std::string_view line : util::text::split_lines(text)) {
        const std::string_view value = util::text::trim(line);
        // Passes over the two `#` lines that `keep` writes above the value.
        if (value.empty() || value.starts_with('#')) {
            continue;
        }
        if (is_hex_digits(value, kDigits)) {
            return std::optional<std::string>(std::string(value));
        }
        // Only the first line of content counts; a valid fingerprint below a malformed line is not
        // looked for.
        break;
    }
    return fail(Error::other(
        fmt::format("{} does not hold a salt fingerprint; restore it (from version control, for instance) so that "
                    "ingests can tell whether they use the salt file of the stored pseudonyms",
                    error::display_path(path))));
}

// "s-0123456789ab" matches, "s-2" does not. The prefix test comes first, so `substr(2)` never
// starts past the end.
bool is_pseudonym(std::string_view key) {
    return key.starts_with("s-") && is_hex_digits(key.substr(2), 12);
}

Status check_kept(const store::Store& store, std::string_view administration_id,
                  const std::optional<std::string>& fingerprint) {
    QB_TRY_ASSIGN(known, kept(store, administration_id));
    // An empty `fingerprint` differs from a known one, so a run without pseudonyms is refused here
    // as well.
    if (known && known != fingerprint) {
        return fail(Error::usage(refusal(administration_id, fingerprint.has_value())));
    }
    return {};
}

Status check(const store::Store& store, std::string_view administration_id,
             const std::optional<std::string>& fingerprint) {
    QB_TRY(check_kept(store, administration_id, fingerprint));
    if (fingerprint) {
        return {};
    }
    // A store written before fingerprints: its keys tell.
    bool any = false;
    // Looks at both the Parquet and the CSV form, through a copy of the store whose `csv` flag
    // selects the path.
    for (const bool csv : {false, true}) {
        store::Store form = store;
        form.csv = csv;
        const fs::path path = form.path_for(administration_id);
        if (!platform::file::entry_exists(path)) {
            continue;
        }
        store_tally::Tally of_file;
        const Status counted = csv ? store_csv::tally(path, of_file) : store_parquet::tally(path, of_file);
        // A failed tally may hold just part of the file, so its keys are not used as evidence.
        if (!counted) {
            continue;
        }
        for (const std::string& key : of_file.students) {
            // One key of another shape settles it: the stored keys are not all pseudonyms, and
            // plain ids are accepted.
            if (!is_pseudonym(key)) {
                return {};
            }
            any = true;
        }
    }
    // Without this flag, a store with no students would look like one holding only pseudonyms.
    if (any) {
        return fail(Error::usage(refusal(administration_id, false)));
    }
    return {};
}

// Leaves an existing file as it is, without comparing the fingerprints; telling a mismatch is the
// work of `check_kept`.
Status keep(const store::Store& store, std::string_view administration_id, const std::string& fingerprint,
            const platform::file::Options& options) {
    const fs::path path = path_for(store, administration_id);
    if (platform::file::entry_exists(path)) {
        return {};
    }
    return platform::file::write(
        path,
        fmt::format("# The fingerprint of the salt file that the keyed pseudonyms of this administration were "
                    "made with (not the salt itself).\n# Ingests with another salt file are refused.\n{}\n",
                    fingerprint),
        options);
}

}  // namespace quillbrook::data::store_salt

// Which salt an administration's keyed pseudonyms were made with. The store keeps, beside the
// store files of each administration written with pseudonyms, a small file with a fingerprint of
// the salt: a keyed hash of a fixed text, from which the salt cannot be recovered. An ingest with
// another salt, or without pseudonyms, would store each student a second time under another key;
// both are refused before anything is written.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "data/store.h"
#include "error.h"
#include "platform/file.h"

namespace quillbrook::data::store_salt {

// The fingerprint of a salt: 16 lower-case hex digits of the HMAC-SHA256, keyed by the salt, of a
// fixed text.
std::string fingerprint(std::string_view salt);

// The fingerprint file of an administration: root / "{sanitize(id)}.salt-fingerprint". Its
// extension is not a store file's, so neither the listing nor the readers take it for one.
std::filesystem::path path_for(const store::Store& store, std::string_view administration_id);

// The fingerprint kept for an administration; none without a file. Failure: Error::ReadWrite, or
// Error::Other "{path} does not hold a salt fingerprint; ..." for a file damaged or edited.
Result<std::optional<std::string>> kept(const store::Store& store, std::string_view administration_id);

// Whether a stored student key has the form of a keyed pseudonym ("s-" and 12 lower-case hex
// digits).
bool is_pseudonym(std::string_view key);

// Refuses a write of the administration whose keyed pseudonyms (`fingerprint` none: raw ids) are
// not those of the fingerprint kept for it: the check a write makes under the store's lock.
// Failure: Error::Usage naming the administration, or kept's.
Status check_kept(const store::Store& store, std::string_view administration_id,
                  const std::optional<std::string>& fingerprint);

// Refuses an ingest of the administration whose keys would not be the stored ones: with pseudonyms
// of this fingerprint when another one is kept, and without pseudonyms (`fingerprint` none) when a
// fingerprint is kept or, for a store written before fingerprints, every stored key of the
// administration's files is a pseudonym. Files that cannot be read are left to the write, which
// refuses them. Failure: as check_kept.
Status check(const store::Store& store, std::string_view administration_id,
             const std::optional<std::string>& fingerprint);

// Writes the administration's fingerprint file when it has none (a store written before
// fingerprints takes the fingerprint of its next pseudonymised ingest). Failure: as
// platform::file::write.
Status keep(const store::Store& store, std::string_view administration_id, const std::string& fingerprint,
            const platform::file::Options& options);

}  // namespace quillbrook::data::store_salt

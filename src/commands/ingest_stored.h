// What the ingest command compares with the responses the store already holds of the
// administration, before anything is written.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "data/responses.h"
#include "error.h"

namespace quillbrook::commands::ingest_stored {

// The stored students of one administration: their keys, and the SIDs their rows hold.
struct StoredIds {
    std::set<std::string, std::less<>> keys;
    std::set<std::string, std::less<>> sids;
};

// Read from the administration's store files in `root` (either form; nothing when there are none).
// A file that cannot be read gives nothing here: the write refuses it with its own error.
StoredIds stored_ids(const std::filesystem::path& root, std::string_view administration_id);

// Refuses an export with a SID (digits only) that is not stored as given but equals a stored SID
// once leading zeros are removed from both: a spreadsheet that re-saved the export dropped them,
// and the class would be stored a second time. With a salt the stored keys are compared as
// pseudonyms too: those of the SID without its leading zeros and with zeros put back in front up
// to 20 digits. Error::Problems "{export SID} in the export, {stored SID} stored: ...".
Status check_leading_zeros(const data::responses::Table& set, const StoredIds& stored,
                           const std::optional<std::string>& salt, std::string_view administration_id);

// check_leading_zeros against the administration's stored SIDs in `root`; the store is read only
// when the export has a SID of digits.
Status check_against_store(const data::responses::Table& set, const std::filesystem::path& root,
                           const std::optional<std::string>& salt, std::string_view administration_id);

}  // namespace quillbrook::commands::ingest_stored

// What the ingest command takes from its options besides the export: the sitting its rows are
// stamped with and the salt of the pseudonyms.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "cli.h"
#include "data/responses.h"
#include "error.h"
#include "model/assessment.h"
#include "model/catalog.h"

namespace quillbrook::commands::ingest_input {

// The sitting of an ingest: the course code as written, the record's term (else the course's), the
// record's id, the --form label and the --date (else the record's date). Error::Date when --date is
// not a date.
Result<data::responses::Sitting> sitting(const model::catalog::Catalog& catalog,
                                         const model::assessment::AssessmentFile& record,
                                         const cli::IngestCommon& options);

// The salt of the pseudonyms: the bytes of the file less every space, tab, line feed, form feed
// and carriage return. Error::Usage without a path or when fewer than 16 bytes remain; the salt
// itself never appears in a message.
Result<std::string> read_salt(const std::optional<std::filesystem::path>& path);

}  // namespace quillbrook::commands::ingest_input

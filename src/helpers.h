// Routines shared by the command handlers: loading the course and an assessment record, picking
// the form an export shows, printing the summary of a record, and parsing the LEVEL=COUNT and
// ID=COUNT pieces of the assemble options.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli.h"
#include "error.h"
#include "model/assessment.h"
#include "model/catalog.h"
#include "model/taxonomy.h"

namespace quillbrook::helpers {

// Level → count, iterated by ascending level (the shape of Blueprint::level_counts).
using LevelMap = std::map<model::taxonomy::CognitiveLevel, std::uint64_t>;
// Objective id → count, iterated in byte order of the ids (Blueprint::objective_minimums).
using StringMap = std::map<std::string, std::uint64_t>;

// Refuses a --course directory without course.yaml (a mistyped path is not a course): Error::Usage
// naming the directory as typed.
Status require_course(const cli::Cli& cli);

// Loads the course named by --course into the catalog. A directory without course.yaml is refused
// with Error::Usage naming the directory as typed; other failures are the catalog's.
Result<model::catalog::Catalog> load(const cli::Cli& cli);

// The record of `assessments` named "{id}.yaml", whatever id it holds inside; else the first record
// of `assessments` (in load order) whose id is `id`; else Error::Unknown naming the directory. An
// id that cannot name a file (model::file_id::check) is refused first with Error::Usage.
Result<model::assessment::AssessmentFile> load_record(const model::catalog::Catalog& catalog, std::string_view id);

// The form of `record` that an export shows: the declared form whose id is `form_id` exactly, else
// the first whose id equals it ignoring ASCII letter case, with its declared spelling, seed and
// flags; for a record that declares no forms, a form `form_id` with seed 0 and no shuffling.
// Error::Usage naming the declared forms when none matches.
Result<model::assessment::Form> pick_form(const model::assessment::AssessmentFile& record, std::string_view form_id);

// Prints the summary of a record: header, totals, working time, counts by level and one row per
// placement.
void print_record(const model::catalog::Catalog& catalog, const model::assessment::AssessmentFile& record);

// One row of a "By level:" list: two spaces, the level number, its label padded to 12 characters,
// the count, a line feed.
std::string level_row(model::taxonomy::CognitiveLevel level, std::uint64_t count);

// Parses LEVEL=COUNT pieces (the pieces of --levels or --bonus); a later piece for a level replaces
// an earlier one. The first bad piece fails with Error::Usage.
Result<LevelMap> parse_level_map(const std::vector<std::string>& pieces);

// Parses ID=COUNT pieces (the pieces of --require); any id is accepted, the empty one included.
Result<StringMap> parse_string_map(const std::vector<std::string>& pieces);

}  // namespace quillbrook::helpers

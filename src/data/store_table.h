// Reading the response store into the compact table (data/responses.h): the same files, the same
// choice between a Parquet file and its CSV twin, the same warnings as Store::read and its kin,
// without a record per response.
#pragma once

#include <filesystem>
#include <string_view>

#include "data/responses.h"
#include "data/store.h"
#include "error.h"

namespace quillbrook::data::store {

// One store file by its extension, as read_path.
Result<responses::Table> read_path_table(const std::filesystem::path& path);

// The rows of one administration, as Store::read.
Result<responses::Table> read_table(const Store& store, std::string_view administration_id);

// Every readable file's rows, as Store::read_all.
Result<responses::Table> read_all_table(const Store& store);

// The rows of one assessment in every administration, as Store::read_assessment.
Result<responses::Table> read_assessment_table(const Store& store, std::string_view assessment_id);

}  // namespace quillbrook::data::store

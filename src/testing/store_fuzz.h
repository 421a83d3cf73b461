// What the two store fuzz targets share: the input laid down as one file of a store of this
// process's own, then read as the commands read a store: listed as `data` lists it (every file
// tallied) and read into the compact table as `analyze`, `report` and `calibrate` read it. The
// listing and the read must agree on the file: both read it or both skip it (the read stops where a
// row lacks a value every response needs).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "data/store.h"
#include "data/store_missing.h"
#include "testing/fuzz_folder.h"

namespace quillbrook::testing::store_fuzz {

inline int read_as_commands_do(const uint8_t* data, size_t size, std::string_view file_name) {
    const std::filesystem::path& root = fuzz_folder::emptied("store-fuzz");
    fuzz_folder::put(root / file_name, std::string_view(reinterpret_cast<const char*>(data), size));
    data::store::Store store;
    store.root = root;
    auto listed = data::store::summarize(store);
    auto table = data::store::read_all_table(store);
    if (!listed) {
        __builtin_trap();  // the listing skips a damaged file with a warning
    }
    if (!table) {
        // Only a row without a value every response needs stops the whole read (any other damage
        // skips the file with a warning), and the listing skips that file.
        if (!data::store_missing::is_missing(table.error()) || !listed->files.empty()) {
            __builtin_trap();
        }
        return 0;
    }
    const bool listed_ok = listed->files.size() == 1;
    const bool read_ok = std::none_of(table->warnings.begin(), table->warnings.end(),
                                      [](const std::string& warning) { return warning.starts_with("skipping "); });
    if (listed_ok != read_ok || (listed_ok && listed->files.front().rows != table->size())) {
        __builtin_trap();
    }
    return 0;
}

}  // namespace quillbrook::testing::store_fuzz

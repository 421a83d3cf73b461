// The folder a fuzz target lays an input down in as files (header only, without gtest): one of
// this process's own under the system's temporary directory, "qb-{name}-{pid}", so that targets
// and runs side by side never meet.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

namespace quillbrook::testing::fuzz_folder {

// The folder, emptied of what the last input left there. It is removed when the process exits; a
// process uses one name.
inline const std::filesystem::path& emptied(std::string_view name) {
    namespace fs = std::filesystem;
    static const struct Folder {
        fs::path path;
        ~Folder() {
            std::error_code error;
            fs::remove_all(path, error);
        }
    } folder{fs::temp_directory_path() / ("qb-" + std::string(name) + "-" + std::to_string(getpid()))};
    std::error_code error;
    fs::remove_all(folder.path, error);
    fs::create_directories(folder.path, error);
    return folder.path;
}

// Writes `bytes` as the whole file `path`, whose folder exists.
inline void put(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace quillbrook::testing::fuzz_folder

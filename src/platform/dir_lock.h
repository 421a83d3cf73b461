// An exclusive lock on a directory for writers that read, change and replace files in it: flock(2)
// on a descriptor of the directory itself, so no lock file is needed. The kernel releases the lock
// when its holder ends, killed or not, so a dead writer never blocks the next one. Readers take no
// lock; they rely on whole-file renames.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>

#include "error.h"

namespace quillbrook::platform::dir_lock {

// A held lock, released when the value goes.
struct Held {
    int fd = -1;

    Held() = default;
    explicit Held(int descriptor) : fd(descriptor) {}
    Held(Held&& other) noexcept : fd(other.fd) { other.fd = -1; }
    Held& operator=(Held&& other) noexcept;
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held();
};

// Takes the exclusive lock on `dir`, trying again every few milliseconds for at most `wait`. Empty
// when another process still holds it after the wait. Errors: ReadWrite naming `dir` when it cannot
// be opened or locked.
Result<std::optional<Held>> exclusive(const std::filesystem::path& dir, std::chrono::milliseconds wait);

}  // namespace quillbrook::platform::dir_lock

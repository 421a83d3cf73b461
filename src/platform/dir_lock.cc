// The directory lock: flock on an O_DIRECTORY descriptor, polled without blocking.
#include "platform/dir_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace quillbrook::platform::dir_lock {

Held& Held::operator=(Held&& other) noexcept {
    if (this != &other) {
        if (fd >= 0) {
            ::close(fd);
        }
        fd = other.fd;
        other.fd = -1;
    }
    return *this;
}

Held::~Held() {
    if (fd >= 0) {
        ::close(fd);  // closing the last descriptor of the open directory releases the lock
    }
}

Result<std::optional<Held>> exclusive(const std::filesystem::path& dir, std::chrono::milliseconds wait) {
    Held held(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (held.fd < 0) {
        return fail(Error::read_write_errno(dir, errno));
    }
    // Polled rather than blocking, so that the wait has an end however long the holder keeps it
    // (a stopped or hung process).
    constexpr std::chrono::milliseconds pause{20};
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (::flock(held.fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) {
            continue;
        }
        if (errno != EWOULDBLOCK) {
            return fail(Error::read_write_errno(dir, errno));
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::optional<Held>{};
        }
        std::this_thread::sleep_for(pause);
    }
    return std::optional<Held>{std::move(held)};
}

}  // namespace quillbrook::platform::dir_lock

// Support for the unit tests (header only): running a check without root's rights. Root reads and
// writes every file whatever its permissions say, so a test of an unreadable file proves nothing
// when the tests run as root (as CI does); such a check runs in a child process that has become
// an unprivileged user first.
#pragma once

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

namespace quillbrook::testing::unprivileged {

// User and group "nobody" (65534 on Debian): the rights a root test process gives up to.
inline constexpr uid_t nobody = 65534;

// How a check ended: `failure` is what the check returned (empty: it held); `not_run` says why it
// could not run without root's rights (empty: it ran).
struct Outcome {
    std::string failure;
    std::string not_run;
};

// Runs `check`, which returns the empty text when it holds and else what went wrong, without
// root's rights: here when this process is not root; as root, in a child process that becomes user
// and group nobody and then first makes sure it reaches `needed` (a path the check works on; a
// temporary directory inside root's home would not be reachable).
inline Outcome run(const std::filesystem::path& needed, const std::function<std::string()>& check) {
    if (::geteuid() != 0) {
        return {check(), ""};
    }
    int ends[2];
    if (::pipe(ends) != 0) {
        return {"", std::string("cannot create a pipe: ") + std::strerror(errno)};
    }
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(ends[0]);
        ::close(ends[1]);
        return {"", std::string("cannot start a process: ") + std::strerror(errno)};
    }
    if (child == 0) {
        // The child reports "N<why not>" or "R<failure>" through the pipe and ends without running
        // the test program's exit handlers.
        ::close(ends[0]);
        std::string report;
        std::error_code unreachable;
        if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0) {
            report = std::string("Ncannot become user nobody: ") + std::strerror(errno);
        } else if (!std::filesystem::exists(std::filesystem::symlink_status(needed, unreachable)) || unreachable) {
            report = "Nuser nobody cannot reach " + needed.string() + ": " + unreachable.message();
        } else {
            report = "R" + check();
        }
        for (std::size_t done = 0; done < report.size();) {
            const ssize_t wrote = ::write(ends[1], report.data() + done, report.size() - done);
            if (wrote <= 0) {
                break;
            }
            done += static_cast<std::size_t>(wrote);
        }
        ::_exit(0);
    }
    ::close(ends[1]);
    std::string report;
    char buffer[4096];
    for (ssize_t got; (got = ::read(ends[0], buffer, sizeof buffer)) != 0;) {
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            break;
        }
        report.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(ends[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    if (report.empty() || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return {"the unprivileged check ended without a verdict (wait status " + std::to_string(status) + ")", ""};
    }
    if (report[0] == 'N') {
        return {"", report.substr(1)};
    }
    return {report.substr(1), ""};
}

}  // namespace quillbrook::testing::unprivileged

// The directory lock between processes: a holder that is stopped keeps it, so the waiter gives up
// after its wait; a holder that is killed loses it at once.
#include "platform/dir_lock.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "testing/support.h"

namespace quillbrook::platform::dir_lock {
namespace {

using namespace std::chrono_literals;
using testing::support::TempDir;

TEST(DirLock, AStoppedHolderKeepsItAndAKilledOneReleasesIt) {
    TempDir dir("lock");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        auto held = exclusive(dir.path, 1s);
        const char byte = held && *held ? 'y' : 'n';
        (void)!::write(ready[1], &byte, 1);
        ::raise(SIGSTOP);
        ::_exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, 'y');

    const auto start = std::chrono::steady_clock::now();
    auto waited = exclusive(dir.path, 200ms);
    ASSERT_TRUE(waited);
    EXPECT_FALSE(waited->has_value());
    EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);

    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    auto after = exclusive(dir.path, 0ms);
    ASSERT_TRUE(after);
    EXPECT_TRUE(after->has_value());
    // Held by this process now: another descriptor of the same directory cannot take it.
    auto second = exclusive(dir.path, 0ms);
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->has_value());
    *after = Held{};
    auto released = exclusive(dir.path, 0ms);
    ASSERT_TRUE(released);
    EXPECT_TRUE(released->has_value());
}

TEST(DirLock, AMissingDirectoryIsAnError) {
    TempDir dir("lock");
    auto missing = exclusive(dir / "none", 0ms);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(),
              "cannot read or write " + (dir / "none").string() + ": No such file or directory (os error 2)");
}

}  // namespace
}  // namespace quillbrook::platform::dir_lock

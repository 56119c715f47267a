/*
 * Checks that an archive root has one lock holder at a time, both inside a process and between
 * processes, and that a refusal carries a kind callers can tell apart. A forked child probes the
 * lock while the parent holds, moves and releases it.
 */
#include "core/archive/ArchiveLock.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace dunmere {
namespace {

TEST(ArchiveLock, OneWriterAtATime) {
    test::TempDir tmp;
    std::optional<ArchiveLock> first(std::in_place, tmp.path());
    EXPECT_TRUE(first->isHeld());
    EXPECT_TRUE(std::filesystem::is_regular_file(tmp / ".archive-lock"));

    try {
        ArchiveLock second(tmp.path());
        FAIL() << "a second writer got the lock";
    } catch (const ArchiveLockError& error) {
        EXPECT_EQ(error.kind(), ArchiveLockError::Kind::busy);
        EXPECT_EQ(std::string(error.what()),
                  "Another import or index rebuild is already working on the archive at " +
                      tmp.path().string() + ". Wait for it to finish, then try again.");
    }

    // Another process is refused too, and gets the lock once this one lets go.
    const auto childTakes = [&] {
        // The child leaves through ::_exit, so it never returns into the test runner or destroys
        // its copies of the parent's objects. Its exit code is the answer: 0 took the lock, 1
        // busy, 2 another lock error.
        const pid_t pid = ::fork();
        if (pid == 0) {
            try {
                ArchiveLock lock(tmp.path());
                ::_exit(0);
            } catch (const ArchiveLockError& e) {
                ::_exit(e.kind() == ArchiveLockError::Kind::busy ? 1 : 2);
            }
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WEXITSTATUS(status);
    };
    EXPECT_EQ(childTakes(), 1);

    ArchiveLock moved = std::move(*first);
    // Destroying the moved-from lock must not let go of what moved now holds; the next probe still
    // expects busy.
    first.reset();
    EXPECT_TRUE(moved.isHeld());
    EXPECT_EQ(childTakes(), 1);
    moved.release();
    EXPECT_FALSE(moved.isHeld());
    EXPECT_EQ(childTakes(), 0);
    // The last child ended without running its lock's destructor, so this also shows that such an
    // end does not block the next taker.
    EXPECT_NO_THROW(ArchiveLock again(tmp.path()));
}

TEST(ArchiveLock, MissingArchiveRootIsUnavailable) {
    test::TempDir tmp;
    try {
        ArchiveLock lock(tmp / "absent");
        FAIL();
    } catch (const ArchiveLockError& error) {
        EXPECT_EQ(error.kind(), ArchiveLockError::Kind::unavailable);
        EXPECT_EQ(error.errorCode(), ENOENT);
    }
}

} // namespace
} // namespace dunmere

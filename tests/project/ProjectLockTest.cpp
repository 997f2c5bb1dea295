/*
 * Tests the per-project lock. A TProjectLock built from a project path writes the holder's process
 * id and a newline into that path plus ".lock", with owner-only permissions. A second lock on the
 * same path throws EProjectRunning carrying the holder's id, and the file is gone once the holder
 * is destroyed. A file naming an ended process is taken over. RunningProcess reports a live
 * holder's id or nothing, and asking never leaves a file behind.
 */
#include "project/ProjectLock.h"

#include "support/TempHome.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace glimar;
namespace fs = std::filesystem;

namespace {

// Each test gets its own home folder. `options` is the project path the lock is keyed on, and
// `lockFile` is where the lock must appear: the same path with ".lock" appended.
struct ProjectLock : ::testing::Test {
    test::TempHome home;
    std::string options = (home.Path() / "site.prj").string();
    fs::path lockFile = home.Path() / "site.prj.lock";
};

// The expected lock file content for a holder: the decimal id and a newline, so 1234 gives
// "1234\n".
std::string Id(pid_t pid) {
    return std::to_string(pid) + "\n";
}

// A process id that surely belongs to no one now: a child's, after its end.
pid_t DeadProcessId() {
    const pid_t child = ::fork();
    // _exit ends the child at once without running the parent's exit handlers or flushing its
    // copied streams; waitpid then reaps it.
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

} // namespace

TEST_F(ProjectLock, ASecondRunIsRefusedWithTheFirstsProcessUntilTheFirstEnds) {
    {
        const TProjectLock first(options);
        EXPECT_EQ(test::TempHome::ReadFile(lockFile), Id(::getpid()));
        struct stat mode {};
        ASSERT_EQ(::stat(lockFile.c_str(), &mode), 0);
        // Only the permission bits are compared: owner read and write, nothing for group or
        // others.
        EXPECT_EQ(mode.st_mode & 0777, 0600u);
        try {
            // This is the same process and the same path, so the expected Pid of the refusal is
            // this process's own id.
            const TProjectLock second(options);
            ADD_FAILURE() << "a second lock was taken";
        } catch (const EProjectRunning& running) {
            EXPECT_EQ(running.Pid(), ::getpid());
            EXPECT_EQ(running.Message(),
                      "the project is running (process " + std::to_string(::getpid()) + ")");
        }
        // The refused run left the holder's file as it was.
        EXPECT_EQ(test::TempHome::ReadFile(lockFile), Id(::getpid()));
    }
    // Leaving the scope destroys `first`, which must remove the file so that a later lock on the
    // path succeeds.
    EXPECT_FALSE(fs::exists(lockFile));
    const TProjectLock again(options);
    EXPECT_TRUE(fs::exists(lockFile));
}

TEST_F(ProjectLock, AFileLeftByADeadRunIsTakenOver) {
    const pid_t dead = DeadProcessId();
    // Extra text after the dead id must not block the takeover, and the new holder's file holds
    // only its own id.
    home.WriteFile("site.prj.lock", Id(dead) + "left over by a crash");
    const TProjectLock lock(options);
    EXPECT_EQ(test::TempHome::ReadFile(lockFile), Id(::getpid()));
}

TEST_F(ProjectLock, AFolderThatCannotHoldTheFileIsNamedWithTheCause) {
    home.WriteFile("afile", "x");
    try {
        // The project's parent is a regular file, so creating the lock fails with ENOTDIR. The
        // error must be a plain Exception naming the lock path and the system message, not
        // EProjectRunning.
        const TProjectLock lock((home.Path() / "afile" / "site.prj").string());
        ADD_FAILURE() << "a lock below a file was taken";
    } catch (const EProjectRunning&) {
        ADD_FAILURE() << "a missing folder was taken for a running project";
    } catch (const Exception& error) {
        EXPECT_EQ(error.Message(), "cannot make the lock file " +
                                       (home.Path() / "afile" / "site.prj.lock").string() +
                                       ": Not a directory");
    }
}

TEST_F(ProjectLock, TheRunningProcessIsTheHoldersWhileItHoldsAndNoneAfter) {
    EXPECT_EQ(RunningProcess(options), std::nullopt);
    {
        const TProjectLock held(options);
        EXPECT_EQ(RunningProcess(options), ::getpid());
    }
    EXPECT_EQ(RunningProcess(options), std::nullopt);
    // A file that a dead run left is no run; asking leaves no file behind either way.
    home.WriteFile("site.prj.lock", Id(DeadProcessId()));
    EXPECT_EQ(RunningProcess(options), std::nullopt);
    // With the stale file removed, the last query covers the case of no file at all.
    fs::remove(lockFile);
    EXPECT_EQ(RunningProcess(options), std::nullopt);
    EXPECT_FALSE(fs::exists(lockFile));
}

// The lock beside a result: exclusive between processes, gone with its
// holder however it dies, and its file removed when released.

#include "platform/os/file_lock.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "support/scratch_dir.h"

namespace offerscan {
namespace {

// A child process that takes the lock and holds it until killed; returns its
// id once it holds the lock.
pid_t hold_in_child(const std::string& path) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    auto lock = FileLock::try_acquire(path);
    const char held = lock ? '1' : '0';
    if (write(ready[1], &held, 1) != 1) _exit(2);
    for (;;) pause();
  }
  close(ready[1]);
  char held = '0';
  if (read(ready[0], &held, 1) != 1 || held != '1') {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(ready[0]);
    return -1;
  }
  close(ready[0]);
  return pid;
}

TEST(FileLock, HeldByAnotherLiveProcessOnly) {
  testing::ScratchDir dir;
  const std::string path = dir.file("result.xlsx.lock");
  const pid_t holder = hold_in_child(path);
  ASSERT_GT(holder, 0);
  EXPECT_EQ(FileLock::try_acquire(path), nullptr) << "held by the child";

  // Killed: the lock dies with it, although its file stays.
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  EXPECT_TRUE(std::filesystem::exists(path));
  auto lock = FileLock::try_acquire(path);
  ASSERT_NE(lock, nullptr) << "a lock file left by a killed run blocks nobody";
  lock.reset();
  EXPECT_FALSE(std::filesystem::exists(path)) << "removed when released";
}

TEST(FileLock, ExclusiveWithinOneProcessToo) {
  testing::ScratchDir dir;
  const std::string path = dir.file("x.lock");
  auto first = FileLock::try_acquire(path);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(FileLock::try_acquire(path), nullptr);
  first.reset();
  EXPECT_NE(FileLock::try_acquire(path), nullptr);
}

TEST(FileLock, FolderThatCannotHoldItIsAnError) {
  testing::ScratchDir dir;
  EXPECT_THROW(FileLock::try_acquire(dir.file("missing/x.lock")), std::system_error);
}

}  // namespace
}  // namespace offerscan

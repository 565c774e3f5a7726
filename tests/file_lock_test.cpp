// The lock beside a result: exclusive between processes, gone with its
// holder however it dies, and its file removed when released.

#include "platform/os/file_lock.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include <gtest/gtest.h>

#include "platform/os/file_lock_record.h"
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

// The record outlives a killed holder; the next holder reads it, and its own
// first record starts the file afresh.
TEST(FileLockRecord, OutlivesAKilledHolderAndANewHolderStartsAfresh) {
  testing::ScratchDir dir;
  const std::string path = dir.file("result.xlsx.lock");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    auto lock = FileLock::try_acquire(path);
    if (!lock) _exit(2);
    for (int i = 1; i <= 5; ++i) lock->write_record("record " + std::to_string(i));
    if (write(ready[1], "1", 1) != 1) _exit(2);
    for (;;) pause();
  }
  close(ready[1]);
  char held = '0';
  ASSERT_EQ(read(ready[0], &held, 1), 1);
  close(ready[0]);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);

  auto lock = FileLock::try_acquire(path);
  ASSERT_NE(lock, nullptr);
  EXPECT_EQ(lock->read_record(), "record 5");
  lock->write_record("new holder");
  EXPECT_EQ(lock->read_record(), "new holder");
  lock->release_keeping_file();
  EXPECT_TRUE(std::filesystem::exists(path));
  auto again = FileLock::try_acquire(path);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->read_record(), "new holder");
}

// Someone removes the lock file during a run: the next record makes it
// again, locked as before, and starts it afresh with that record; the
// holder still removes it at the end.
TEST(FileLockRecord, ALockFileRemovedWhileHeldIsMadeAgainByTheNextRecord) {
  testing::ScratchDir dir;
  const std::string path = dir.file("result.xlsx.lock");
  auto lock = FileLock::try_acquire(path);
  ASSERT_NE(lock, nullptr);
  lock->write_record("first");
  lock->write_record("second");
  std::filesystem::remove(path);
  lock->write_record("third");
  ASSERT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(FileLock::try_acquire(path), nullptr) << "the file made again is held";
  EXPECT_EQ(lock->read_record(), "third");
  lock->write_record("fourth");
  EXPECT_EQ(lock->read_record(), "fourth");
  std::ifstream file(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const auto slot = lock_record::newest(bytes);
  ASSERT_TRUE(slot);
  EXPECT_EQ(slot->sequence, 2u) << "the new file's records are counted from its first";
  lock.reset();
  EXPECT_FALSE(std::filesystem::exists(path));
}

// A write cut short (a byte of the slot being written is wrong, or the file
// ends inside it) leaves the other slot's record; a file without a whole
// slot has no record.
TEST(FileLockRecord, AWriteCutShortLeavesThePreviousRecord) {
  using lock_record::kSlotSize;
  const std::string older = lock_record::slot_bytes(6, "older");
  const std::string newer = lock_record::slot_bytes(7, "newer");
  // The header is 22 bytes and "7 5\n" ends at 26: byte 28 is in the text.
  std::string torn = newer;
  torn[28] ^= 1;
  const struct {
    const char* name;
    std::string file;
    std::string record;
  } cases[] = {
      {"both whole", older + newer, "newer"},
      {"newer torn", older + torn, "older"},
      {"newer cut off", older + newer.substr(0, 28), "older"},
      {"only the first slot", newer.substr(0, kSlotSize), "newer"},
      {"older torn", torn + older, "older"},
      {"empty", "", ""},
      {"nothing whole", torn + std::string(10, 'x'), ""},
  };
  for (const auto& c : cases) {
    const auto slot = lock_record::newest(c.file);
    EXPECT_EQ(slot ? slot->text : std::string(), c.record) << c.name;
  }
}

}  // namespace
}  // namespace offerscan

// The Windows side of the platform units, in process: UTF-8 paths reaching
// the system as UTF-16 (Chinese folders, "\" and "/", drive letters and
// \\?\ paths), the save that waits while another program holds its target,
// the lock file, the code pages, the clock and its pause. Runs under Wine as
// on Windows; what only a console can show (the dialogue in Chinese, Ctrl+C)
// is run through offerscan.exe in a terminal by tests/win64/console.py.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "batch/result_workbook.h"
#include "batch/run_stats.h"
#include "batch/run_text.h"
#include "platform/error.h"
#include "platform/lists/list_cells.h"
#include "platform/os/atomic_file.h"
#include "platform/os/console.h"
#include "platform/os/file_lock.h"
#include "platform/os/file_system.h"
#include "platform/os/interrupt.h"
#include "platform/os/startup.h"
#include "platform/os/win32_text.h"
#include "platform/text/charset.h"
#include "platform/xlsx/workbook.h"
#include "support/fake_console.h"
#include "support/files.h"
#include "support/scratch_dir.h"

namespace offerscan {
namespace {

namespace fs = std::filesystem;

std::string utf8_of(const fs::path& path) {
  return to_utf8(path.native());
}

// A folder of Chinese names under the scratch folder, in UTF-8 with the
// system's separators.
std::string chinese_folder(const testing::ScratchDir& dir) {
  const fs::path folder = dir.path() / fs::path(u8"客户 数据") / fs::path(u8"五月");
  fs::create_directories(folder);
  return utf8_of(folder);
}

std::vector<std::string> phones_in(const std::string& path) {
  std::vector<std::string> phones;
  for (const CellView cell : read_list_cells(path).cells) phones.emplace_back(cell.text);
  return phones;
}

// Saves and restores the process-wide held-target wait.
class HeldTargetWaitScope {
 public:
  explicit HeldTargetWaitScope(HeldTargetWait wait) { set_held_target_wait(std::move(wait)); }
  ~HeldTargetWaitScope() { set_held_target_wait(nullptr); }
};

std::size_t temp_files_in(const std::string& folder) {
  std::size_t count = 0;
  for (const auto& entry : fs::directory_iterator(fs::path(to_utf16(folder)))) {
    if (to_utf8(entry.path().filename().native()).find(".tmp-") != std::string::npos) ++count;
  }
  return count;
}

// ---- paths ------------------------------------------------------------------

TEST(Utf16Paths, ChineseFoldersWithEitherSeparatorReachTheSameFiles) {
  testing::ScratchDir dir;
  const std::string folder = chinese_folder(dir);
  std::string forward = folder;
  std::replace(forward.begin(), forward.end(), '\\', '/');
  const std::string list = folder + "\\号码 清单.xlsx";
  testing::write_phone_list(list, {"13800138001", "13800138002"});

  // The same file by backslashes, by slashes, and by the \\?\ form that
  // long paths take.
  for (const std::string& path :
       {list, forward + "/号码 清单.xlsx", "\\\\?\\" + folder + "\\号码 清单.xlsx"}) {
    SCOPED_TRACE(path);
    EXPECT_TRUE(anything_at(path));
    EXPECT_EQ(path_kind(path), PathKind::file);
    EXPECT_EQ(phones_in(path), (std::vector<std::string>{"13800138001", "13800138002"}));
    InputFile file(path);
    EXPECT_GT(file.size(), 0u);
    char head[2] = {};
    EXPECT_EQ(file.read(head, 2), 2u);
    EXPECT_EQ(std::string(head, 2), "PK");
  }
  EXPECT_EQ(path_kind(folder), PathKind::folder);
  EXPECT_EQ(path_kind(folder + "\\没有.xlsx"), PathKind::nothing);
  EXPECT_EQ(path_kind(folder + "\\没有的文件夹\\没有.xlsx"), PathKind::nothing);
  EXPECT_FALSE(anything_at(folder + "\\没有的文件夹\\没有.xlsx"));

  remove_file(list);
  EXPECT_FALSE(anything_at(list));
  remove_file(list);  // already gone: no failure
}

TEST(Utf16Paths, TheResultIsWrittenBesideAListInAChineseFolder) {
  testing::ScratchDir dir;
  const std::string folder = chinese_folder(dir);
  const std::string list = folder + "\\5.20 名单.xlsx";
  testing::write_phone_list(list, {"13800138001"});

  const std::string typed = "\"" + list + "\"";  // as "copy as path" gives it
  const LocalTime stamp{std::chrono::sys_days{std::chrono::year{2024} / 5 / 6}.time_since_epoch() +
                        std::chrono::hours{7} + std::chrono::minutes{8} + std::chrono::seconds{9}};
  const std::string result = res_path_for(unquote_path(typed), stamp);
  EXPECT_EQ(result, folder + "\\5.20 名单20240506 07-08-09.xlsx");

  Workbook wk = init(result);
  wk.active_sheet().append_row(
      {CellValue(std::string("13800138001")), CellValue(std::string("流量"))});
  wk.save(result);
  EXPECT_TRUE(fs::exists(fs::path(to_utf16(result))));
  EXPECT_EQ(phones_in(result), (std::vector<std::string>{"手机号", "13800138001"}));
  EXPECT_EQ(temp_files_in(folder), 0u);
}

TEST(Utf16Paths, FailuresNameTheSystemsReason) {
  testing::ScratchDir dir;
  const std::string folder = chinese_folder(dir);
  EXPECT_THROW(InputFile(folder + "\\没有.xlsx"), std::system_error);
  EXPECT_THROW(InputFile{folder}, std::system_error);
  try {
    Workbook::load(folder + "\\没有.xlsx");
    FAIL() << "loaded a missing file";
  } catch (const SpreadsheetError& e) {
    EXPECT_NE(std::string(e.what()).find("no such file"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("五月"), std::string::npos) << e.what();
  }
  // A save into a folder that does not exist fails with the system's text,
  // which arrives as UTF-8 whatever the ANSI code page.
  try {
    Workbook::create().save(folder + "\\没有的文件夹\\结果.xlsx");
    FAIL() << "saved into a missing folder";
  } catch (const SpreadsheetError& e) {
    EXPECT_TRUE(is_valid_utf8(e.what())) << e.what();
  }
}

// ---- the save while another program holds the target -----------------------

struct HeldTarget {
  explicit HeldTarget(const std::string& path)
      : handle(CreateFileW(to_utf16(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~HeldTarget() { release(); }
  void release() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    handle = INVALID_HANDLE_VALUE;
  }
  HANDLE handle;
};

TEST(HeldTarget, TheSaveWaitsUntilTheHolderLetsGoAndThenReplacesTheFile) {
  testing::ScratchDir dir;
  const std::string folder = chinese_folder(dir);
  const std::string path = folder + "\\结果.xlsx";
  testing::write_phone_list(path, {"13800138001"});

  HeldTarget holder(path);
  ASSERT_NE(holder.handle, INVALID_HANDLE_VALUE);
  std::vector<unsigned> tries;
  // The watch hears of each wait as it begins and ends, so a run can leave
  // the time out of its own.
  std::string told;
  HeldTargetWaitScope scope([&](const std::string& target, unsigned failed_tries) {
    EXPECT_EQ(target, path);
    tries.push_back(failed_tries);
    told += "w";
    if (failed_tries == 3) holder.release();
  });
  set_held_target_watch([&](bool waiting) { told += waiting ? "(" : ")"; });
  testing::write_phone_list(path, {"13800138001", "13800138002"});
  set_held_target_watch({});
  EXPECT_EQ(tries, (std::vector<unsigned>{1, 2, 3}));
  EXPECT_EQ(told, "(w)(w)(w)");
  EXPECT_EQ(phones_in(path), (std::vector<std::string>{"13800138001", "13800138002"}));
  EXPECT_EQ(temp_files_in(folder), 0u);
}

TEST(HeldTarget, CtrlCDuringTheWaitKeepsThePreviousSave) {
  testing::ScratchDir dir;
  const std::string folder = chinese_folder(dir);
  const std::string path = folder + "\\结果.xlsx";
  testing::write_phone_list(path, {"13800138001"});

  HeldTarget holder(path);
  ASSERT_NE(holder.handle, INVALID_HANDLE_VALUE);
  HeldTargetWaitScope scope([](const std::string&, unsigned) { throw InterruptedError(); });
  int waiting = 0;
  set_held_target_watch([&](bool begins) { waiting += begins ? 1 : -1; });
  EXPECT_THROW(testing::write_phone_list(path, {"13800138001", "13800138002"}), InterruptedError);
  set_held_target_watch({});
  EXPECT_EQ(waiting, 0) << "the watch hears that the wait ended";
  holder.release();
  EXPECT_EQ(phones_in(path), (std::vector<std::string>{"13800138001"}));
  EXPECT_EQ(temp_files_in(folder), 0u);
}

// The wait a run gives its saves: one line asking to close the file, which
// takes the place of a progress line, and a Ctrl+C that ends it at once.
TEST(HeldTarget, TheRunsWaitAsksOnceAndEndsAtOnceOnCtrlC) {
  testing::ScratchDir dir;
  const std::string path = dir.file("held.xlsx");
  testing::write_phone_list(path, {"13800138001"});
  HeldTarget holder(path);
  ASSERT_NE(holder.handle, INVALID_HANDLE_VALUE);
  testing::FakeConsole console("", /*err_terminal=*/true);
  const HeldFileWait wait(console);
  std::thread presser([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    request_interrupt();
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(testing::write_phone_list(path, {"13800138002"}), InterruptedError);
  presser.join();
  clear_interrupt();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
  EXPECT_EQ(console.err_text(), "\r\x1b[Kcannot save " + path +
                                    ": another program has it open; close it there, and saving "
                                    "is tried again every 2 seconds\n");
  EXPECT_EQ(console.titles(),
            std::vector<std::string>{"offerscan waiting for held.xlsx to be closed"});
  holder.release();
  EXPECT_EQ(phones_in(path), (std::vector<std::string>{"13800138001"}));
}

// A save whose caller asked for no wait fails at once, with the system's
// reason, and keeps the previous content.
TEST(HeldTarget, WithoutAWaitTheSaveFailsAtOnce) {
  testing::ScratchDir dir;
  const std::string folder = chinese_folder(dir);
  const std::string path = folder + "\\结果.xlsx";
  testing::write_phone_list(path, {"13800138001"});
  HeldTarget holder(path);
  ASSERT_NE(holder.handle, INVALID_HANDLE_VALUE);
  int waiting = 0;
  set_held_target_watch([&](bool) { ++waiting; });
  EXPECT_THROW(testing::write_phone_list(path, {"13800138002"}), SpreadsheetError);
  set_held_target_watch({});
  EXPECT_EQ(waiting, 0);
  holder.release();
  EXPECT_EQ(phones_in(path), (std::vector<std::string>{"13800138001"}));
  EXPECT_EQ(temp_files_in(folder), 0u);
}

// Only a file held by another program waits: other failures end the save at
// once, as on POSIX. (Windows refuses to replace a read-only file, Wine
// replaces it as POSIX does; neither waits.)
TEST(HeldTarget, AReadOnlyFileOrAFolderAtTheTargetNeverWaits) {
  testing::ScratchDir dir;
  const std::string read_only = dir.file("只读.xlsx");
  testing::write_phone_list(read_only, {"13800138001"});
  ASSERT_TRUE(SetFileAttributesW(to_utf16(read_only).c_str(), FILE_ATTRIBUTE_READONLY));
  const std::string folder = dir.file("文件夹.xlsx");
  fs::create_directory(fs::path(to_utf16(folder)));

  unsigned waits = 0;
  HeldTargetWaitScope scope([&](const std::string&, unsigned) { ++waits; });
  try {
    testing::write_phone_list(read_only, {"13800138002"});
  } catch (const SpreadsheetError&) {
    EXPECT_EQ(phones_in(read_only), (std::vector<std::string>{"13800138001"}));
  }
  EXPECT_THROW(testing::write_phone_list(folder, {"13800138002"}), SpreadsheetError);
  EXPECT_EQ(waits, 0u);
  SetFileAttributesW(to_utf16(read_only).c_str(), FILE_ATTRIBUTE_NORMAL);
}

// ---- the lock file ----------------------------------------------------------

TEST(FileLockWin32, OneHolderAtATimeAndTheFileGoesWithTheLock) {
  testing::ScratchDir dir;
  const std::string path = chinese_folder(dir) + "\\结果.xlsx.lock";
  {
    auto first = FileLock::try_acquire(path);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(anything_at(path));
    EXPECT_EQ(FileLock::try_acquire(path), nullptr);
  }
  EXPECT_FALSE(anything_at(path));
  auto again = FileLock::try_acquire(path);
  EXPECT_NE(again, nullptr);
}

// A holder that dies without releasing (here: its lock dropped, its file
// kept) leaves the file with its record for the next holder, which the old
// delete-on-close file did not.
TEST(FileLockWin32, TheRecordOutlivesAHolderThatDiesWithoutReleasing) {
  testing::ScratchDir dir;
  const std::string path = chinese_folder(dir) + "\\结果.xlsx.lock";
  {
    auto first = FileLock::try_acquire(path);
    ASSERT_NE(first, nullptr);
    first->write_record("one");
    first->write_record("two");
    EXPECT_EQ(first->read_record(), "two");
    first->release_keeping_file();
  }
  EXPECT_TRUE(anything_at(path));
  auto next = FileLock::try_acquire(path);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->read_record(), "two");
  next.reset();
  EXPECT_FALSE(anything_at(path));
}

// Someone moves the lock file aside during a run (every opener shares
// deletion, so it may): the next record makes it again at its path, held,
// with that record alone; the file moved aside is let go.
TEST(FileLockWin32, ALockFileMovedAsideIsMadeAgainByTheNextRecord) {
  testing::ScratchDir dir;
  const std::string path = chinese_folder(dir) + "\\结果.xlsx.lock";
  const std::string aside = chinese_folder(dir) + "\\移走.lock";
  auto lock = FileLock::try_acquire(path);
  ASSERT_NE(lock, nullptr);
  lock->write_record("first");
  ASSERT_TRUE(MoveFileExW(to_utf16(path).c_str(), to_utf16(aside).c_str(), 0));
  lock->write_record("second");
  ASSERT_TRUE(anything_at(path));
  EXPECT_EQ(FileLock::try_acquire(path), nullptr) << "the file made again is held";
  EXPECT_EQ(lock->read_record(), "second");
  auto taken = FileLock::try_acquire(aside);
  EXPECT_NE(taken, nullptr) << "the file moved aside is no longer locked";
  taken.reset();
  lock.reset();
  EXPECT_FALSE(anything_at(path));
}

TEST(FileLockWin32, ALockFileLeftBehindBlocksNobody) {
  testing::ScratchDir dir;
  const std::string path = dir.file("left.lock");
  HANDLE left = CreateFileW(to_utf16(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(left, INVALID_HANDLE_VALUE);
  CloseHandle(left);
  auto lock = FileLock::try_acquire(path);
  EXPECT_NE(lock, nullptr);
}

// ---- code pages -------------------------------------------------------------

TEST(CodePages, GbkAnswersDecodeWithOrWithoutGb18030) {
  EXPECT_EQ(decode_to_utf8("\xD5\xC5\xC8\xFD", "GBK"), "张三");
  EXPECT_EQ(decode_to_utf8("\xD5\xC5\xC8\xFD", "gb2312"), "张三");
  EXPECT_EQ(decode_to_utf8("\xD5", "gbk"), std::nullopt);  // cut off mid-character
  EXPECT_EQ(decode_to_utf8("caf\xE9", "ISO-8859-1"), "café");
  EXPECT_EQ(decode_to_utf8(std::string("\xFF\xFE\x20\x5F", 4), "utf-16"), "张");
  EXPECT_EQ(decode_to_utf8(std::string("\xFE\xFF\x5F\x20", 4), "utf-16"), "张");
  EXPECT_EQ(decode_to_utf8(std::string("\x5F\x20\xFE\xFF", 4), "utf-16"), "张\uFEFF");  // no mark
  EXPECT_EQ(decode_to_utf8(std::string("\x5F\x20", 2), "utf-16be"), "张");
  EXPECT_EQ(decode_to_utf8(std::string("\x20\x5F", 2), "utf-16le"), "张");
  EXPECT_EQ(decode_to_utf8(std::string("\xFF\xFE\x20", 3), "utf-16le"), std::nullopt);  // odd
  EXPECT_EQ(decode_to_utf8(std::string("\x00\xD8", 2), "utf-16le"), std::nullopt);      // unpaired
  EXPECT_EQ(decode_to_utf8("abc", "no-such-charset"), std::nullopt);
}

TEST(CodePages, FourByteGb18030Sequences) {
  if (!decodes_four_byte_gb18030()) {
    GTEST_SKIP() << "this system lacks code page 54936 (GB18030), as Wine does; GBK still decodes";
  }
  EXPECT_EQ(decode_to_utf8("\xD5\xC5\xC8\xFD\x95\x32\x82\x36", "gbk"), "张三𠀀");
}

// ---- clock ------------------------------------------------------------------

TEST(ClockWin32, LocalTimeToTheMicrosecond) {
  SYSTEMTIME before{};
  GetLocalTime(&before);
  const LocalTime now = real_clock().now();
  const auto day = std::chrono::floor<std::chrono::days>(now);
  const std::chrono::year_month_day date{day};
  const std::chrono::hh_mm_ss time{now - day};
  EXPECT_EQ(static_cast<int>(date.year()), before.wYear);
  EXPECT_EQ(static_cast<unsigned>(date.month()), before.wMonth);
  const long seconds_of_day = static_cast<long>(time.hours().count()) * 3600 +
                              static_cast<long>(time.minutes().count()) * 60 +
                              static_cast<long>(time.seconds().count());
  const long expected = before.wHour * 3600L + before.wMinute * 60L + before.wSecond;
  EXPECT_LE(std::abs(seconds_of_day - expected), 2) << "not the local time";

  // Readings in quick succession differ below the millisecond.
  bool finer_than_ms = false;
  for (int i = 0; i < 50 && !finer_than_ms; ++i) {
    finer_than_ms = real_clock().now().time_since_epoch().count() % 1000 != 0;
  }
  EXPECT_TRUE(finer_than_ms);
}

TEST(ClockWin32, APauseEndsAtOnceOnCtrlC) {
  std::thread presser([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    request_interrupt();
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(real_clock().pause(10000), InterruptedError);
  presser.join();
  clear_interrupt();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
}

}  // namespace
}  // namespace offerscan

// The override decides; without it, the user's UI language does (Chinese
// gives "zh", any other "en").
// The unattended part of a run asks the system to stay awake (the display
// may sleep) and lets go at its end, on the process console whatever its
// streams are. The state is read back as SetThreadExecutionState gives the
// one before: Wine keeps it, though nothing there sleeps.
TEST(ConsoleWin32, TheUnattendedPartKeepsTheSystemAwakeAndLetsGo) {
  offerscan::Console& console = offerscan::process_console();
  {
    const offerscan::Unattended unattended(console);
    EXPECT_EQ(SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED),
              static_cast<EXECUTION_STATE>(ES_CONTINUOUS | ES_SYSTEM_REQUIRED));
  }
  EXPECT_EQ(SetThreadExecutionState(ES_CONTINUOUS), static_cast<EXECUTION_STATE>(ES_CONTINUOUS));
}

TEST(UserLanguageWin32, TheOverrideDecidesElseTheUiLanguage) {
  ASSERT_EQ(_putenv_s("OFFERSCAN_LANG", "zh"), 0);
  EXPECT_EQ(offerscan::user_language(), "zh");
  ASSERT_EQ(_putenv_s("OFFERSCAN_LANG", "en"), 0);
  EXPECT_EQ(offerscan::user_language(), "en");
  ASSERT_EQ(_putenv_s("OFFERSCAN_LANG", "fr"), 0);  // not a language of the tool: ignored
  const std::string chosen = offerscan::user_language();
  EXPECT_TRUE(chosen == "zh" || chosen == "en") << chosen;
  ASSERT_EQ(_putenv_s("OFFERSCAN_LANG", ""), 0);
  EXPECT_EQ(offerscan::user_language(), chosen);
}

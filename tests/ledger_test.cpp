// The completion of a dead run's account, from the lock file it left: what the
// files hold decides, so every entry of the list ends up once in the result or
// the workbook of numbers without a row, in order.

#include "batch/ledger.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "batch/outcome.h"
#include "batch/result_workbook.h"
#include "batch/unwritten_book.h"
#include "platform/error.h"
#include "platform/lists/list_cells.h"
#include "platform/os/file_lock.h"
#include "platform/os/file_system.h"
#include "platform/xlsx/workbook.h"
#include "support/files.h"
#include "support/scratch_dir.h"

namespace offerscan {
namespace {

const std::vector<std::string> kPhones = {"13800000001", "13800000002", "13800000003",
                                          "13800000004", "13800000005"};

class Completion : public ::testing::Test {
 protected:
  testing::ScratchDir dir_;
  std::string list_ = dir_.file("phones.xlsx");
  std::string result_ = dir_.file("phones20240506 07-08-09.xlsx");
  std::string unwritten_ = unwritten_path_for(result_);

  void SetUp() override { testing::write_phone_list(list_, kPhones); }

  // A workbook at `path` with the header and `column_a` below it.
  static void book(const std::string& path, const std::vector<std::string>& column_a) {
    Workbook wk = Workbook::create_with_header({{"手机号", 14}, {"原因", 30}});
    for (const std::string& text : column_a) wk.active_sheet().append_row({text, "x"});
    wk.save(path);
  }

  // A lock file left by a dead run, holding `record` as it wrote it.
  void dead_lock(const std::string& record) {
    auto lock = FileLock::try_acquire(result_ + ".lock");
    ASSERT_NE(lock, nullptr);
    lock->write_record(record);
    lock->release_keeping_file();
  }

  std::string complete() {
    std::ostringstream said;
    complete_dead_runs(list_, said);
    return said.str();
  }

  // Column A of the data rows of `path`.
  static std::vector<std::string> column_a(const std::string& path) {
    if (!anything_at(path)) return {};
    std::vector<std::string> texts = read_phone_list(path);
    texts.erase(texts.begin());
    return texts;
  }
};

// A record as the earlier version wrote it: the list path as typed (here
// relative to a folder the next run is not in), no file name, no end.
TEST_F(Completion, RecordOfTheEarlierVersionIsCompleted) {
  book(result_, {"13800000001"});
  book(unwritten_, {"13800000002"});
  const std::string fingerprint = fingerprint_of(load_phone_list(list_));
  dead_lock(R"({"list":"phones.xlsx","fingerprint":")" + fingerprint +
            R"(","numbers":5,"accounted":2,"cells":0,"result":"x.xlsx","result_rows":1,)"
            R"("unwritten":"x 未写入.xlsx","unwritten_rows":1,"started":"2024-05-06 07:08:09",)"
            R"("saved":"2024-05-06 07:08:12"})");

  const std::string said = complete();

  EXPECT_EQ(column_a(result_), (std::vector<std::string>{"13800000001"}));
  EXPECT_EQ(column_a(unwritten_),
            (std::vector<std::string>{"13800000002", "13800000003", "13800000004", "13800000005"}))
      << said;
  EXPECT_FALSE(anything_at(result_ + ".lock"));
}

// The record trails the files by what the run saved after it, and staff typed
// rows below: only the rows that continue the list count.
TEST_F(Completion, RowsBelowTheRecordCountOnlyWhenTheyContinueTheList) {
  struct Case {
    const char* name;
    std::vector<std::string> result;
    std::vector<std::string> unwritten;
    std::vector<std::string> added;  // to " 未写入" by the completion
  };
  const std::vector<Case> cases = {
      {"nothing after the record",
       {"13800000001"},
       {},
       {"13800000002", "13800000003", "13800000004", "13800000005"}},
      {"a row saved after it",
       {"13800000001", "13800000002"},
       {},
       {"13800000003", "13800000004", "13800000005"}},
      {"a 合计 under the result",
       {"13800000001", "合计"},
       {},
       {"13800000002", "13800000003", "13800000004", "13800000005"}},
      {"a row, then a 合计",
       {"13800000001", "13800000002", "合计"},
       {"备注"},
       {"13800000003", "13800000004", "13800000005"}},
      {"the closing account saved, the lock not yet removed",
       {"13800000001"},
       {"13800000002", "13800000003", "13800000004", "13800000005"},
       {}},
  };
  const std::string fingerprint = fingerprint_of(load_phone_list(list_));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    remove_file(unwritten_);
    book(result_, c.result);
    if (!c.unwritten.empty()) book(unwritten_, c.unwritten);
    RunRecord record;
    record.list_path = absolute_path(list_);
    record.list_name = "phones.xlsx";
    record.fingerprint = fingerprint;
    record.numbers = 5;
    record.accounted = 1;
    record.result_rows = 1;
    dead_lock(record_text(record));
    const std::string said = complete();
    std::vector<std::string> expected = c.unwritten;
    expected.insert(expected.end(), c.added.begin(), c.added.end());
    EXPECT_EQ(column_a(unwritten_), expected) << said;
    EXPECT_FALSE(anything_at(result_ + ".lock"));
  }
}

// A lock the version before today's cleaning left: its record does not say
// by which rules it read the list, and those rules read these cells
// otherwise (the "1" at the top a leading row, the number behind U+200D and
// 1.3800000003E10 cells that are not numbers: 3 numbers and 2 cells, where
// today's rules read 5 numbers and 1 cell). 3:3946dda0707feb2a is the
// fingerprint that version's own reading gives this list. Each entry ends up
// once, in order, whatever the dead run saved after its record.
TEST_F(Completion, RecordOfTheFirstRulesIsCompletedByThem) {
  const std::vector<std::string> cells = {
      "1", "13800000001", "\u200d13800000002", "1.3800000003E10", "13800000004", "13800000005"};
  testing::write_phone_list(list_, cells);
  struct Case {
    const char* name;
    std::vector<std::string> unwritten;  // what the dead run saved after its record
    std::vector<std::string> added;      // by the completion
  };
  const std::vector<Case> cases = {
      {"nothing after the record",
       {},
       {"\u200d13800000002", "1.3800000003E10", "13800000004", "13800000005"}},
      {"the two cells and a number saved after it",
       {"\u200d13800000002", "1.3800000003E10", "13800000004"},
       {"13800000005"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    remove_file(unwritten_);
    book(result_, {"13800000001"});
    if (!c.unwritten.empty()) book(unwritten_, c.unwritten);
    // The path as JSON writes it (a Windows path's backslashes escaped).
    dead_lock(R"({"list":)" + nlohmann::json(absolute_path(list_)).dump() +
              R"(,"list_name":"phones.xlsx","fingerprint":"3:3946dda0707feb2a","numbers":3,)"
              R"("accounted":1,"cells":0,"result":"x.xlsx","result_rows":1,)"
              R"("unwritten":"x 未写入.xlsx","unwritten_rows":0,"started":"2024-05-06 07:08:09",)"
              R"("saved":"2024-05-06 07:08:12"})");

    const std::string said = complete();

    std::vector<std::string> expected = c.unwritten;
    expected.insert(expected.end(), c.added.begin(), c.added.end());
    EXPECT_EQ(column_a(result_), (std::vector<std::string>{"13800000001"}));
    EXPECT_EQ(column_a(unwritten_), expected) << said;
    EXPECT_EQ(said.find("gone or changed"), std::string::npos) << said;
    EXPECT_FALSE(anything_at(result_ + ".lock"));
    // Once only: the next run finds no lock.
    EXPECT_EQ(complete(), "");
    EXPECT_EQ(column_a(unwritten_), expected);
  }
}

// A record that says it was read by today's rules is not read by the first:
// the fingerprint of the first rules' reading does not pass for it.
TEST_F(Completion, RecordOfTodaysRulesIsNotReadByTheFirst) {
  testing::write_phone_list(list_, {"13800000001", "\u200d13800000002", "13800000003"});
  book(result_, {"13800000001"});
  RunRecord record;
  record.list_path = absolute_path(list_);
  record.list_name = "phones.xlsx";
  record.fingerprint = fingerprint_of(load_phone_list(list_, ListRules::kFirst));
  record.numbers = 2;
  record.accounted = 1;
  record.result_rows = 1;
  dead_lock(record_text(record));

  const std::string said = complete();

  EXPECT_NE(said.find("gone or changed"), std::string::npos) << said;
  EXPECT_EQ(column_a(unwritten_), std::vector<std::string>{});
}

// A number's row that cannot be saved leaves it and the cell waiting before
// it unaccounted, in the counts the run ends with too; given again once the
// save can succeed, both stand in the file once, in the list's order.
TEST_F(Completion, FailedUnwrittenSaveKeepsTheWaitingCells) {
  testing::write_phone_list(list_, {"13800000001", "not a number", "13800000002", "13800000003"});
  const PhoneList list = load_phone_list(list_);
  ASSERT_EQ(list.not_numbers.size(), 1u);
  Ledger ledger(list, list_, result_, FileLock::try_acquire(result_ + ".lock"),
                "2024-05-06 07:08:09");
  NumberResult row;
  row.row = {CellValue("13800000001")};
  ledger.record(0, row);
  ledger.record(1, NumberResult{});  // the cell: waits for the next save
  NumberResult failed;
  failed.outcome = Outcome::kSubscriberQueryFailed;
  // A file at the workbook's path that is no workbook: the save cannot add to
  // it. The name is UTF-8, as the program's own.
  const std::filesystem::path in_the_way(
      std::u8string(reinterpret_cast<const char8_t*>(unwritten_.data()), unwritten_.size()));
  std::ofstream(in_the_way) << "not a workbook";
  EXPECT_THROW(ledger.record(2, failed), SpreadsheetError);
  EXPECT_EQ(ledger.pending(), 3u);
  EXPECT_EQ(ledger.first_pending_row(), list.not_numbers[0].row);
  EXPECT_EQ(ledger.next(), 2u);
  std::filesystem::remove(in_the_way);
  ledger.record(2, failed);
  EXPECT_EQ(ledger.pending(), 1u);
  EXPECT_EQ(ledger.first_pending_row(), list.numbers[2].row);
  EXPECT_EQ(column_a(unwritten_), (std::vector<std::string>{"not a number", "13800000002"}));
  EXPECT_EQ(ledger.counts().rows, 1u);
  EXPECT_EQ(ledger.counts().unwritten_total(), 2u);
  ledger.record(3, row);
  ledger.finish();
  EXPECT_EQ(ledger.pending(), 0u);
  EXPECT_FALSE(anything_at(result_ + ".lock"));
}

// A save that fails (here: no folder yet) keeps none of its rows, so the
// rows given again once the save can succeed stand in the file once.
TEST(UnwrittenBookSave, FailedSaveKeepsNoRow) {
  testing::ScratchDir dir;
  const std::string folder = dir.file("later");
  const std::string path = folder + "/x 未写入.xlsx";
  UnwrittenBook book(path);
  const auto row = [](std::size_t i) {
    return UnwrittenRowView{i == 0 ? "13800000001" : "13800000002", "r", "d"};
  };
  EXPECT_THROW(book.add(1, row), SpreadsheetError);
  std::filesystem::create_directory(folder);
  book.add(2, row);
  std::vector<std::string> texts = read_phone_list(path);
  EXPECT_EQ(texts, (std::vector<std::string>{"手机号", "13800000001", "13800000002"}));
}

}  // namespace
}  // namespace offerscan

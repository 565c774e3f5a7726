// The run's account, kept in one place: the result workbook, the workbook of
// numbers without a row and the record in the lock file beside them. The list
// is one ordered sequence of entries (a number, or a cell that is not one; a
// repeated number is an entry each time), and every entry ends up exactly once
// in one of the two workbooks, in order, however the run ends: by its own
// account (record, account_rest), or, when the run dies first, by the next run
// in the folder (complete_dead_runs), which reads what the files hold.
// The record is written after every save, and the lock file goes only once the
// account it describes is on disk.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <numeric>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "batch/outcome.h"
#include "batch/phone_list.h"
#include "batch/run_end.h"
#include "batch/unwritten_book.h"
#include "platform/os/file_lock.h"
#include "platform/xlsx/workbook.h"

namespace offerscan {

// The record a run keeps in its lock file (the ledger writes it after each
// save of either workbook): when the run is killed (or the power goes) its lock
// dies with it but the file stays, and the next run started on a list in the
// same folder completes the dead run's account from it. A record written by an
// earlier version of the tool, without the members it lacks, still reads.
struct RunRecord {
  // The list's path, made absolute when the run started, and its file name:
  // a list found neither there nor by its name beside the lock file (a folder
  // renamed, another drive letter) cannot be named.
  std::string list_path;
  std::string list_name;
  // Of the numbers read from the list and the cells that are not numbers, in
  // order (fingerprint_of), as the rules of the run's version read them: 2
  // for today's; 0 for a record from before the member, written by the
  // first rules or by today's.
  std::string fingerprint;
  int rules = static_cast<int>(ListRules::kCurrent);
  std::size_t numbers = 0;
  // How many entries of the list, from the first, were on disk (a row, or a
  // row in the workbook of numbers without a row) when both workbooks held the
  // row counts below: `accounted` numbers and `cells` cells that are not
  // numbers. Rows saved after the record was written stand below those counts.
  std::size_t accounted = 0;
  std::size_t cells = 0;
  // As the run formed them; a completion finds both beside the lock file.
  std::string result_path;
  std::size_t result_rows = 0;  // data rows, the header not counted
  std::string unwritten_path;
  std::size_t unwritten_rows = 0;
  std::string started;  // local time of the run's start
  std::string saved;    // local time of the record
  // Set when the run ended early and wrote its end here before its closing
  // save: the rows it meant to write for the entries after the accounted ones
  // (Chinese, as the workbook holds them). Without it the run died unannounced.
  struct End {
    std::string stopped_reason;  // empty: no number is singled out
    std::string stopped_detail;
    std::string rest_reason;
    std::string rest_detail;
  };
  std::optional<End> end;
};

// The record's fingerprint of `list`, and the record as the lock file holds it.
std::string fingerprint_of(const PhoneList& list);
std::string record_text(const RunRecord& record);

// What the two workbooks of a run hold, as the ledger saved them: the rows it
// wrote to the result, and the numbers and cells it wrote to the workbook of
// numbers without a row by their 原因 (Chinese, as written), in order of
// first use. The summary and the end in the window's title count from this
// alone, so that what they say is what the files hold however the run ended.
struct LedgerCounts {
  std::size_t rows = 0;
  std::vector<std::pair<std::string, std::size_t>> unwritten;
  std::size_t unwritten_total() const {
    return std::transform_reduce(unwritten.begin(), unwritten.end(), std::size_t{0}, std::plus<>(),
                                 [](const auto& run) { return run.second; });
  }
};

// One entry of the list: the number numbers[index] or the cell
// not_numbers[index] of the PhoneList it was made from.
struct ListEntry {
  bool is_number = true;
  std::size_t index = 0;
};

// The words of the row of a number, entry `at`, in the workbook of numbers
// without a row.
using NumberRow = std::function<UnwrittenRowView(std::size_t at, std::string_view phone)>;

class Ledger {
 public:
  // Takes over `lock`, held on `res_path` + ".lock", and writes the first
  // record; the result workbook is created with its header (init) and the
  // workbook of numbers without a row when it gets its first row. `list_path`
  // is where the list was read from; the record keeps it absolute.
  // Throws SpreadsheetError naming the file and the reason.
  Ledger(const PhoneList& list, const std::string& list_path, std::string res_path,
         std::unique_ptr<FileLock> lock, const std::string& started);
  ~Ledger();
  Ledger(const Ledger&) = delete;
  Ledger& operator=(const Ledger&) = delete;

  const std::vector<ListEntry>& entries() const { return entries_; }
  const std::string& result_path() const { return record_.result_path; }
  const std::string& unwritten_path() const { return book_.path(); }

  // Records what became of entry `position`, which must be the next one: a cell
  // that is not a number waits and is saved with the next number's
  // save; a number's row or its row in the workbook of numbers without a row
  // is saved at once, then the record. Throws SpreadsheetError when a save
  // fails; the entry is then not accounted for.
  void record(std::size_t position, const NumberResult& result);

  // The end of the list: cells still waiting are saved, and the lock file
  // goes. Throws SpreadsheetError when the save fails (the lock file stays).
  void finish();

  // An early end: the first number not yet recorded gets the table of ends'
  // stopped row for `end` (its 说明 `detail` where the table gives none), the
  // entries after it their rest rows, cells waiting to be saved included, in
  // one save. The
  // record names the end first, so that when the save fails (a full disk, a
  // folder made read-only) the lock file stays with everything the next run
  // needs to write the same rows. True when the account is on disk and the
  // lock file is gone.
  bool account_rest(RunEnd end, const std::string& detail);

  // Why the last save failed, when account_rest or finish returned false or
  // threw; and how many entries, from which list row, are not on disk.
  const std::string& failure() const { return failure_; }
  std::size_t pending() const { return entries_.size() - saved_; }
  // The first entry not yet recorded: the one an early end stops at.
  std::size_t next() const { return next_; }
  std::size_t first_pending_row() const;

  LedgerCounts counts() const { return counts_; }
  // Texts of the workbook of numbers without a row cut to Excel's cell limit.
  std::size_t unwritten_cells_cut() const { return book_.cells_cut(); }

 private:
  // Saves the entries from saved_ to `end` to the workbook of numbers without
  // a row in one save, a number's row as `number` words it, and counts them.
  void save_unwritten(std::size_t end, NumberRow number);
  void keep_record();

  const PhoneList& list_;
  std::vector<ListEntry> entries_;
  std::unique_ptr<FileLock> lock_;
  RunRecord record_;
  std::optional<Workbook> result_;
  UnwrittenBook book_;
  // Entries recorded, and of them those on disk: the cells recorded since
  // the last save wait for the next one, which saves them with it.
  std::size_t next_ = 0;
  std::size_t saved_ = 0;
  LedgerCounts counts_;
  std::string failure_;
};

// Completes the account of every run whose lock file in the folder of
// `list_path` no live process holds: one line on `err` for each. A lock that
// a live run holds, or whose record is not whole, is left alone. A completion
// whose save fails keeps the lock file for a later try and says why.
void complete_dead_runs(const std::string& list_path, std::ostream& err);

}  // namespace offerscan

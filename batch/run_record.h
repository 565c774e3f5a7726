// The record a run keeps in its lock file (ledger.h writes it after each save
// of either workbook): when the run is killed (or the power goes) its lock
// dies with it but the file stays, and the next run started on a list in the
// same folder completes the dead run's account from it. A record written by an
// earlier version of the tool, without the members it lacks, still reads.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "batch/phone_list.h"

namespace offerscan {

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

std::string fingerprint_of(const PhoneList& list);

std::string record_text(const RunRecord& record);
// Nullopt for a text that is not a whole record.
std::optional<RunRecord> parse_record(const std::string& text);

// Data rows of the workbook at `path` (its header not counted); 0 when there
// is no file. Throws SpreadsheetError when it cannot be read.
std::size_t data_rows(const std::string& path);

}  // namespace offerscan

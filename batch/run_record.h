// The record a run keeps in its lock file, and the completion of the account
// of a run that died without one. A run rewrites its record after each save
// of either workbook; when it is killed (or the power goes) its lock dies
// with it but the file stays, and the next run started on a list in the same
// folder adds the numbers the dead run never reached to that run's workbook
// of numbers without a row.
#pragma once

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>

#include "batch/phone_list.h"

namespace offerscan {

struct RunRecord {
  std::string list_path;
  // Of the numbers read from the list and the cells that are not numbers, in
  // order (fingerprint_of).
  std::string fingerprint;
  std::size_t numbers = 0;
  // How many numbers, from the first, were accounted for (a row, or a row in
  // the workbook of numbers without a row) when both workbooks held the row
  // counts below. A number saved after the record was written shows as one
  // more row in one of them.
  std::size_t accounted = 0;
  // How many of the list's cells that are not numbers were recorded in the
  // workbook of numbers without a row (each just before the number after
  // it), with the row counts below.
  std::size_t cells = 0;
  std::string result_path;
  std::size_t result_rows = 0;  // data rows, the header not counted
  std::string unwritten_path;
  std::size_t unwritten_rows = 0;
  std::string started;  // local time of the run's start
  std::string saved;    // local time of the record
};

std::string fingerprint_of(const PhoneList& list);

std::string record_text(const RunRecord& record);
// Nullopt for a text that is not a whole record.
std::optional<RunRecord> parse_record(const std::string& text);

// Data rows of the workbook at `path` (its header not counted); 0 when there
// is no file. Throws SpreadsheetError when it cannot be read.
std::size_t data_rows(const std::string& path);

// Completes the account of every run whose lock file in the folder of
// `list_path` no live process holds: one line on `err` for each. A lock that
// a live run holds, or whose record is not complete, is left alone. Errors
// (a workbook that cannot be written) are told on `err` and leave the lock
// file for a later try.
void complete_dead_runs(const std::string& list_path, std::ostream& err);

}  // namespace offerscan

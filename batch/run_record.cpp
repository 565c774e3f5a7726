#include "batch/run_record.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "batch/list_account.h"
#include "batch/run_end.h"
#include "batch/unwritten_book.h"
#include "batch/unwritten_text.h"
#include "platform/error.h"
#include "platform/lang/message.h"
#include "platform/os/file_lock.h"
#include "platform/os/file_system.h"
#include "platform/xlsx/workbook.h"

namespace offerscan {
namespace {

constexpr const char* kLockSuffix = ".xlsx.lock";

std::string folder_of(const std::string& path) {
  const auto cut = path.find_last_of("/\\");
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

}  // namespace

std::string fingerprint_of(const PhoneList& list) {
  std::uint64_t hash = 1469598103934665603ull;
  for (const PhoneEntry& entry : list.numbers) {
    for (unsigned char c : entry.text) {
      hash ^= c;
      hash *= 1099511628211ull;
    }
    hash ^= 0xFF;  // between numbers, so "1","23" differs from "12","3"
    hash *= 1099511628211ull;
  }
  // The cells that are not numbers are written among the numbers: an edit of
  // one, or of where it stands, changes what the account would hold.
  for (const NotANumberCell& cell : list.not_numbers) {
    for (unsigned char c : cell.cell + '\x01' + std::to_string(cell.before)) {
      hash ^= c;
      hash *= 1099511628211ull;
    }
    hash ^= 0xFE;
    hash *= 1099511628211ull;
  }
  char text[40];
  std::snprintf(text, sizeof text, "%zu:%016llx", list.numbers.size(),
                static_cast<unsigned long long>(hash));
  return text;
}

std::string record_text(const RunRecord& record) {
  const nlohmann::ordered_json json = {{"list", record.list_path},
                                       {"fingerprint", record.fingerprint},
                                       {"numbers", record.numbers},
                                       {"accounted", record.accounted},
                                       {"cells", record.cells},
                                       {"result", record.result_path},
                                       {"result_rows", record.result_rows},
                                       {"unwritten", record.unwritten_path},
                                       {"unwritten_rows", record.unwritten_rows},
                                       {"started", record.started},
                                       {"saved", record.saved}};
  return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<RunRecord> parse_record(const std::string& text) {
  const auto json = nlohmann::json::parse(text, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return std::nullopt;
  try {
    RunRecord record;
    record.list_path = json.at("list").get<std::string>();
    record.fingerprint = json.at("fingerprint").get<std::string>();
    record.numbers = json.at("numbers").get<std::size_t>();
    record.accounted = json.at("accounted").get<std::size_t>();
    record.cells = json.at("cells").get<std::size_t>();
    record.result_path = json.at("result").get<std::string>();
    record.result_rows = json.at("result_rows").get<std::size_t>();
    record.unwritten_path = json.at("unwritten").get<std::string>();
    record.unwritten_rows = json.at("unwritten_rows").get<std::size_t>();
    record.started = json.at("started").get<std::string>();
    record.saved = json.at("saved").get<std::string>();
    if (record.accounted > record.numbers) return std::nullopt;
    return record;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

std::size_t data_rows(const std::string& path) {
  if (path_kind(path) == PathKind::nothing) return 0;
  const std::uint32_t last = Workbook::load(path).active_sheet().last_row();
  return last > 1 ? last - 1 : 0;
}

namespace {

// One dead run's account, its lock held by us. True when the lock file may go.
bool complete_one(const RunRecord& record, std::ostream& err) {
  std::optional<PhoneList> list;
  try {
    list = load_phone_list(record.list_path);
  } catch (const Error&) {
  }
  if (!list || fingerprint_of(*list) != record.fingerprint) {
    err << tr("An earlier run on {0} (started {1}) ended without its account, and the list is "
              "gone or changed since: the numbers it did not reach cannot be named; its rows "
              "are in {2}",
              record.list_path, record.started, record.result_path)
        << std::endl;
    return true;
  }
  // After the last record the run could save, in the list's order, the cells
  // that are not numbers standing before the next number (one save), then
  // that number (one row in either workbook); a record follows each save,
  // and the run's closing account is one save. What the workbooks hold
  // beyond the record's row counts tells which of the two happened.
  const std::vector<NotANumberCell>& cells = list->not_numbers;
  const std::size_t result_rows = data_rows(record.result_path);
  const std::size_t unwritten_rows = data_rows(record.unwritten_path);
  const std::size_t new_rows =
      result_rows > record.result_rows ? result_rows - record.result_rows : 0;
  const std::size_t new_unwritten =
      unwritten_rows > record.unwritten_rows ? unwritten_rows - record.unwritten_rows : 0;
  std::size_t accounted = record.accounted;
  std::size_t next_cell = std::min(record.cells, cells.size());
  std::size_t cells_due = 0;  // not yet recorded, standing before number `accounted`
  while (next_cell + cells_due < cells.size() && cells[next_cell + cells_due].before <= accounted) {
    ++cells_due;
  }
  if (accounted < list->numbers.size() && (new_rows > 0 || new_unwritten > cells_due)) {
    ++accounted;
    next_cell += cells_due;
  } else if (cells_due > 0 && new_unwritten >= cells_due) {
    next_cell += cells_due;
  }

  const RunEndRow& end = run_end(RunEnd::kCompletedLater);
  const std::string detail =
      unwritten_text(tr_noop_ctx("unwritten workbook", "{0} (last saved at {1})"),
                     unwritten_text(end.rest_detail), record.saved);
  const std::string reason = unwritten_text(end.rest_reason);
  const std::string not_a_number = unwritten_text(kReasonNotAPhoneNumber);
  std::vector<UnwrittenRow> rows;
  for (std::size_t i = accounted; i <= list->numbers.size(); ++i) {
    for (; next_cell < cells.size() && cells[next_cell].before <= i; ++next_cell) {
      rows.push_back({cells[next_cell].cell, not_a_number, not_a_number_zh(cells[next_cell].why)});
    }
    if (i < list->numbers.size()) rows.push_back({list->numbers[i].text, reason, detail});
  }
  if (rows.empty()) return true;
  UnwrittenBook book(record.unwritten_path);
  book.add(rows);
  err << tr("An earlier run on {0} (started {1}) ended without its account: the {2} numbers it "
            "did not reach are added to {3}, which now lists {4} numbers; give that file at the "
            "first prompt to run them",
            record.list_path, record.started, rows.size(), record.unwritten_path,
            unwritten_rows + rows.size())
      << std::endl;
  return true;
}

}  // namespace

void complete_dead_runs(const std::string& list_path, std::ostream& err) {
  const std::string folder = folder_of(list_path);
  for (const std::string& name : files_in(folder.empty() ? "." : folder, kLockSuffix)) {
    const std::string lock_path = folder + name;
    std::unique_ptr<FileLock> lock;
    try {
      lock = FileLock::try_acquire(lock_path);
    } catch (const std::system_error&) {
      continue;
    }
    if (!lock) continue;  // a live run's
    const std::optional<RunRecord> record = parse_record(lock->read_record());
    if (!record) {
      // A run that has just created its lock file, or one that never wrote a
      // whole record: nothing to go by.
      lock->release_keeping_file();
      continue;
    }
    try {
      if (!complete_one(*record, err)) lock->release_keeping_file();
    } catch (const std::exception& error) {
      err << error.what() << std::endl;
      lock->release_keeping_file();
    }
  }
}

}  // namespace offerscan

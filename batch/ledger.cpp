#include "batch/ledger.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "batch/list_account.h"
#include "batch/result_workbook.h"
#include "batch/run_text.h"
#include "platform/error.h"
#include "platform/lang/message.h"
#include "platform/lists/list_cells.h"
#include "platform/os/file_system.h"
#include "platform/os/interrupt.h"

namespace offerscan {

// The end's members are read by their names (from_json); record_text writes
// them in this order.
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(RunRecord::End, stopped_reason, stopped_detail, rest_reason,
                                   rest_detail)

std::string fingerprint_of(const PhoneList& list) {
  std::uint64_t hash = 1469598103934665603ull;
  // FNV-1a over the bytes, then a mark that ends the item: "1","23" differs
  // from "12","3".
  const auto mix = [&hash](std::string_view bytes, unsigned char end) {
    for (unsigned char c : bytes) hash = (hash ^ c) * 1099511628211ull;
    hash = (hash ^ end) * 1099511628211ull;
  };
  for (const PhoneEntry entry : list.numbers) mix(entry.text, 0xFF);
  // The cells that are not numbers are written among the numbers: an edit of
  // one, or of where it stands, changes what the account would hold.
  for (const NotANumberCell& cell : list.not_numbers) {
    mix(cell.cell + '\x01' + std::to_string(cell.before), 0xFE);
  }
  char text[40];
  std::snprintf(text, sizeof text, "%zu:%016llx", list.numbers.size(),
                static_cast<unsigned long long>(hash));
  return text;
}

std::string record_text(const RunRecord& record) {
  nlohmann::ordered_json json = {{"list", record.list_path},
                                 {"list_name", record.list_name},
                                 {"fingerprint", record.fingerprint},
                                 {"rules", record.rules},
                                 {"numbers", record.numbers},
                                 {"accounted", record.accounted},
                                 {"cells", record.cells},
                                 {"result", record.result_path},
                                 {"result_rows", record.result_rows},
                                 {"unwritten", record.unwritten_path},
                                 {"unwritten_rows", record.unwritten_rows},
                                 {"started", record.started},
                                 {"saved", record.saved}};
  if (record.end) {
    json["end"] = {{"stopped_reason", record.end->stopped_reason},
                   {"stopped_detail", record.end->stopped_detail},
                   {"rest_reason", record.end->rest_reason},
                   {"rest_detail", record.end->rest_detail}};
  }
  return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

namespace {

constexpr std::string_view kLockSuffix = ".lock";

std::string folder_of(const std::string& path) {
  const auto cut = path.find_last_of("/\\");
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

std::string name_of(const std::string& path) {
  return path.substr(folder_of(path).size());
}

std::string text_of(const PhoneList& list, const ListEntry& entry) {
  return entry.is_number ? std::string(list.numbers[entry.index].text)
                         : list.not_numbers[entry.index].cell;
}

RunRecord::End end_texts(RunEnd end, const std::string& detail) {
  const RunEndRow& row = run_end(end);
  RunRecord::End texts;
  if (row.stopped_reason != nullptr) {
    texts.stopped_reason = unwritten_text(row.stopped_reason);
    texts.stopped_detail =
        row.stopped_detail != nullptr ? unwritten_text(row.stopped_detail) : detail;
  }
  if (row.rest_reason != nullptr) texts.rest_reason = unwritten_text(row.rest_reason);
  if (row.rest_detail != nullptr) texts.rest_detail = unwritten_text(row.rest_detail);
  return texts;
}

// The rows of the entries from `from` on, given one at a time
// (UnwrittenBook::add), so that the million entries of a long list are never
// copied into rows: each cell that is not a number as such, each number as
// `number` words it. Their views hold until the next call.
std::function<UnwrittenRowView(std::size_t)> entry_rows(const PhoneList& list,
                                                        const std::vector<ListEntry>& entries,
                                                        std::size_t from, NumberRow number) {
  return [&list, &entries, from, number = std::move(number),
          reason = unwritten_text(kReasonNotAPhoneNumber),
          why = std::string()](std::size_t i) mutable {
    const ListEntry& entry = entries[from + i];
    if (entry.is_number) return number(from + i, list.numbers[entry.index].text);
    const NotANumberCell& cell = list.not_numbers[entry.index];
    why = not_a_number_zh(cell.why);
    return UnwrittenRowView{cell.cell, reason, why};
  };
}

// The numbers of an early end from entry `from` on: the first as the stopped
// one (when the end names one), every other as the rest.
NumberRow rest_words(const std::vector<ListEntry>& entries, std::size_t from,
                     const RunRecord::End& texts) {
  std::size_t stopped = entries.size();
  if (!texts.stopped_reason.empty()) {
    stopped =
        std::ranges::find(entries.begin() + from, entries.end(), true, &ListEntry::is_number) -
        entries.begin();
  }
  return [&texts, stopped](std::size_t at, std::string_view phone) -> UnwrittenRowView {
    if (at == stopped) return {phone, texts.stopped_reason, texts.stopped_detail};
    return {phone, texts.rest_reason, texts.rest_detail};
  };
}

std::string now_label() {
  // The wall clock, not the run's: the time is a label for the reader.
  return format_local_time(real_clock().now()).substr(0, 19);
}

// The list's entries in the order its rows stand.
std::vector<ListEntry> entries_of(const PhoneList& list) {
  std::vector<ListEntry> entries;
  entries.reserve(list.numbers.size() + list.not_numbers.size());
  std::size_t cell = 0;
  for (std::size_t i = 0; i <= list.numbers.size(); ++i) {
    for (; cell < list.not_numbers.size() && list.not_numbers[cell].before <= i; ++cell) {
      entries.push_back({false, cell});
    }
    if (i < list.numbers.size()) entries.push_back({true, i});
  }
  return entries;
}

// The entry position the record's counts give, or nullopt when they do not
// fit the list (a record of some other list).
std::optional<std::size_t> accounted_position(const RunRecord& record,
                                              const std::vector<ListEntry>& entries) {
  if (record.accounted > entries.size() || record.cells > entries.size() - record.accounted) {
    return std::nullopt;
  }
  // The entries on disk are the first ones, those numbers and cells.
  const std::size_t position = record.accounted + record.cells;
  const auto numbers =
      std::ranges::count(entries.begin(), entries.begin() + position, true, &ListEntry::is_number);
  if (static_cast<std::size_t>(numbers) != record.accounted) return std::nullopt;
  return position;
}

// Nullopt for a text that is not a whole record.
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
    // Members later versions added.
    if (json.contains("list_name")) record.list_name = json.at("list_name").get<std::string>();
    record.rules = json.contains("rules") ? json.at("rules").get<int>() : 0;
    if (json.contains("end")) record.end = json.at("end").get<RunRecord::End>();
    if (record.accounted > record.numbers) return std::nullopt;
    return record;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

// Data rows of the workbook at `path` (its header not counted); 0 when there
// is no file. Throws SpreadsheetError when it cannot be read.
std::size_t data_rows(const std::string& path) {
  if (path_kind(path) == PathKind::nothing) return 0;
  const std::uint32_t last = Workbook::load(path).active_sheet().last_row();
  return last > 1 ? last - 1 : 0;
}

// Column A of the data rows of the workbook at `path` below its first
// `skip` data rows (row 1 is the header), one text per row ("" for an empty
// cell); nothing when there is no file.
std::vector<std::string> rows_beyond(const std::string& path, std::size_t skip) {
  std::vector<std::string> texts;
  const std::size_t last = data_rows(path) + 1;
  const std::size_t first = skip + 2;
  if (last < first) return texts;
  texts.resize(last - first + 1);
  for (const CellView cell : read_list_cells(path).cells) {
    if (cell.row >= first && cell.row <= last) texts[cell.row - first] = cell.text;
  }
  return texts;
}

// The list a dead run read: at its recorded path, else by its file name in
// the lock's folder (a renamed folder, another drive letter, a relative path
// typed elsewhere), taken only when its entries are the ones the run had.
// A record that does not say by which rules its run read the list was
// written by the first rules or by today's: a list that today's rules read
// otherwise (a number behind an invisible mark, 1.3800138E10, a sequence
// number at the top) is read by the first rules too, and its entries are
// then the ones that run walked.
std::optional<PhoneList> find_list(const RunRecord& record, const std::string& lock_folder) {
  const std::string name = record.list_name.empty() ? name_of(record.list_path) : record.list_name;
  for (const std::string& place : {record.list_path, lock_folder + name}) {
    for (const ListRules rules : {ListRules::kCurrent, ListRules::kFirst}) {
      if (record.rules != 0 && record.rules != static_cast<int>(rules)) continue;
      try {
        PhoneList list = load_phone_list(place, rules);
        if (fingerprint_of(list) == record.fingerprint) return list;
      } catch (const std::exception&) {
        break;  // no list there, by any rules
      }
    }
  }
  return std::nullopt;
}

// One dead run's account, its lock held by us; the lock file goes after it.
void complete_one(const RunRecord& record, const std::string& lock_path, std::ostream& err) {
  const std::string folder = folder_of(lock_path);
  const std::string result_path = lock_path.substr(0, lock_path.size() - kLockSuffix.size());
  const std::string unwritten_path = unwritten_path_for(result_path);
  const std::optional<PhoneList> list = find_list(record, folder);
  const std::vector<ListEntry> entries = list ? entries_of(*list) : std::vector<ListEntry>{};
  const std::optional<std::size_t> recorded =
      list ? accounted_position(record, entries) : std::nullopt;
  if (!recorded) {
    err << tr("An earlier run on {0} (started {1}) ended without its account, and the list is "
              "gone or changed since: the numbers it did not reach cannot be named; its rows "
              "are in {2}",
              record.list_path, record.started, result_path)
        << std::endl;
    return;
  }
  // The run saved in the list's order, and wrote the record after each save:
  // whatever it saved after its last record stands right below the recorded
  // row counts, in the order of the entries. Rows below those that do not
  // continue the list (a 合计, a note, a sorted result) are staff's.
  const std::vector<std::string> result_rows = rows_beyond(result_path, record.result_rows);
  const std::vector<std::string> unwritten_rows =
      rows_beyond(unwritten_path, record.unwritten_rows);
  std::size_t position = *recorded;
  std::size_t in_result = 0;
  std::size_t in_unwritten = 0;
  for (; position < entries.size(); ++position) {
    const ListEntry& entry = entries[position];
    const std::string text = text_of(*list, entry);
    if (entry.is_number && in_result < result_rows.size() && result_rows[in_result] == text) {
      ++in_result;
    } else if (in_unwritten < unwritten_rows.size() && unwritten_rows[in_unwritten] == text) {
      ++in_unwritten;
    } else {
      break;
    }
  }
  // The end the run recorded (its stopped number was named only if the run
  // got as far as saving it), else the table's for a completion, its 说明
  // with the time of the last save.
  RunRecord::End texts = record.end.value_or(end_texts(RunEnd::kCompletedLater, ""));
  if (!record.end) {
    texts.rest_detail = unwritten_text(tr_noop_ctx("unwritten workbook", "{0} (last saved at {1})"),
                                       texts.rest_detail, record.saved);
  }
  const std::size_t rest = entries.size() - position;
  if (rest == 0) return;
  UnwrittenBook book(unwritten_path);
  book.add(rest, entry_rows(*list, entries, position, rest_words(entries, position, texts)));
  err << tr(record.end ? tr_noop("An earlier run on {0} (started {1}) could not save its account: "
                                 "the {2} entries it did not finish are added to {3}, which now "
                                 "lists {4}; give that file at the first prompt to run them")
                       : tr_noop("An earlier run on {0} (started {1}) ended without its account: "
                                 "the {2} numbers it did not reach are added to {3}, which now "
                                 "lists {4} numbers; give that file at the first prompt to run "
                                 "them"),
            record.list_path, record.started, rest, unwritten_path, data_rows(unwritten_path))
      << std::endl;
}

}  // namespace

Ledger::Ledger(const PhoneList& list, const std::string& list_path, std::string res_path,
               std::unique_ptr<FileLock> lock, const std::string& started)
    : list_(list),
      entries_(entries_of(list)),
      lock_(std::move(lock)),
      book_(unwritten_path_for(res_path)) {
  record_.list_path = absolute_path(list_path);
  record_.list_name = name_of(list_path);
  record_.fingerprint = fingerprint_of(list);
  record_.numbers = list.numbers.size();
  record_.result_path = std::move(res_path);
  record_.result_rows = data_rows(record_.result_path);
  record_.unwritten_path = book_.path();
  record_.unwritten_rows = data_rows(book_.path());
  record_.started = started;
  keep_record();
  test_point("before_first_save");
  result_.emplace(init(record_.result_path));
}

Ledger::~Ledger() {
  // A run that leaves without its account keeps the lock file, and with it
  // everything the next run needs.
  if (lock_) lock_->release_keeping_file();
}

std::size_t Ledger::first_pending_row() const {
  if (saved_ >= entries_.size()) return 0;
  const ListEntry& entry = entries_[saved_];
  return entry.is_number ? list_.numbers[entry.index].row : list_.not_numbers[entry.index].row;
}

void Ledger::keep_record() {
  record_.saved = now_label();
  try {
    lock_->write_record(record_text(record_));
  } catch (const std::system_error& error) {
    throw SpreadsheetError(in_both_languages([&] {
      return tr("{0}: cannot write the lock file: {1}", record_.result_path + ".lock",
                error.code().message());
    }));
  }
}

void Ledger::save_unwritten(std::size_t end, NumberRow number) {
  if (end == saved_) return;
  const auto rows = entry_rows(list_, entries_, saved_, std::move(number));
  // The reasons as the rows are written, a run of one reason as one pair:
  // the rest of a long list is a million rows of the same two.
  std::vector<std::pair<std::string, std::size_t>> runs;
  book_.add(end - saved_, [&](std::size_t i) {
    const UnwrittenRowView row = rows(i);
    if (runs.empty() || runs.back().first != row.reason) runs.emplace_back(row.reason, 0);
    ++runs.back().second;
    return row;
  });
  for (auto& [reason, n] : runs) {
    auto& counts = counts_.unwritten;
    const auto known = std::ranges::find(counts, reason, &decltype(runs)::value_type::first);
    if (known == counts.end()) {
      counts.emplace_back(std::move(reason), n);
    } else {
      known->second += n;
    }
  }
  record_.cells += std::ranges::count(entries_.begin() + saved_, entries_.begin() + end, false,
                                      &ListEntry::is_number);
  record_.unwritten_rows += end - saved_;
  saved_ = end;
}

void Ledger::record(std::size_t position, const NumberResult& result) {
  if (position != next_) throw Error("ledger: entry " + std::to_string(position) + " out of order");
  const ListEntry& entry = entries_.at(position);
  if (!entry.is_number) {
    ++next_;  // it waits for the next save
    return;
  }
  if (result.outcome == Outcome::kRowWritten) {
    save_unwritten(next_, nullptr);
    result_->active_sheet().append_row(result.row);
    result_->save(record_.result_path);
    test_point("after_result_save");
    ++counts_.rows;
    ++record_.result_rows;
  } else {
    // The number's row goes with the cells waiting before it, in one save.
    const UnwrittenRow row = unwritten_row_of(text_of(list_, entry), result);
    save_unwritten(next_ + 1, [&row](std::size_t, std::string_view) {
      return UnwrittenRowView{row.phone, row.reason, row.detail};
    });
    test_point("after_unwritten_save");
  }
  // On disk now, whatever the record below meets.
  saved_ = ++next_;
  ++record_.accounted;
  keep_record();
}

void Ledger::finish() {
  // No record after this save: the lock file goes at once, and a kill in
  // between leaves rows that continue the list, which the completion counts.
  try {
    save_unwritten(next_, nullptr);
  } catch (const std::exception& error) {
    failure_ = error.what();
    throw;
  }
  test_point("before_lock_removal");
  lock_.reset();  // the account is whole: the lock file goes
}

bool Ledger::account_rest(RunEnd end, const std::string& detail) {
  if (!lock_) return true;
  record_.end = end_texts(end, detail);
  // The end goes into the record first: should the save below fail, the
  // next run writes these same rows from it. A record that cannot be written
  // does not keep the save from being tried.
  try {
    keep_record();
  } catch (const std::exception&) {
  }
  try {
    save_unwritten(entries_.size(), rest_words(entries_, saved_, *record_.end));
  } catch (const std::exception& error) {
    failure_ = error.what();
    return false;
  }
  next_ = entries_.size();
  test_point("before_lock_removal");
  lock_.reset();
  return true;
}

void complete_dead_runs(const std::string& list_path, std::ostream& err) {
  const std::string folder = folder_of(list_path);
  for (const std::string& name : files_in(folder.empty() ? "." : folder, ".xlsx.lock")) {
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
      complete_one(*record, lock_path, err);
    } catch (const std::exception& error) {
      err << tr("An earlier run on {0} (started {1}) ended without its account, and it cannot "
                "be completed now: {2}; its lock file {3} stays, and the next run in this "
                "folder tries again",
                record->list_path, record->started, error.what(), lock_path)
          << std::endl;
      lock->release_keeping_file();
    }
  }
}

}  // namespace offerscan

#include "batch/list_account.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "batch/unwritten_book.h"
#include "platform/lang/message.h"
#include "platform/lists/large_pages.h"
#include "platform/lists/list_readers.h"
#include "platform/xlsx/cell_ref.h"

namespace offerscan {
namespace {

// Cells named in one line of the list's account before "and N more".
constexpr std::size_t kCellsNamed = 10;

// Each form is a whole message with its number first, so that a translation
// can place the number where its language wants it.
template <class... Args>
std::string counted(std::size_t n, const char* one, const char* many, const Args&... args) {
  // The count becomes {0}, so the extra arguments start at {1} in both forms. Zero takes the
  // plural form.
  return tr(n == 1 ? one : many, n, args...);
}

// Up to kCellsNamed items, each as `word` gives it, joined by ", ", then
// "and N more"; `total` when only the first items were gathered.
template <class Items, class Word = std::identity>
std::string named(const Items& items, Word word = {}, std::size_t total = 0) {
  total = std::max(total, items.size());
  std::string text;
  for (std::size_t i = 0; i < items.size() && i < kCellsNamed; ++i) {
    if (!text.empty()) text += ", ";
    text += word(items[i]);
  }
  if (total > kCellsNamed) text += " " + tr("and {0} more", total - kCellsNamed);
  return text;
}

std::string quoted(const std::string& text) {
  return "\"" + text + "\"";
}

// Why a cell is not a number, for the console and as its key in the workbook
// of numbers without a row, in the order of the enumerators.
struct NotANumberTexts {
  NotANumber why;
  const char* console;
  const char* workbook;
};

constexpr NotANumberTexts kNotANumberTexts[] = {
    {NotANumber::kNone, "", ""},
    {NotANumber::kScientific, tr_noop("digits lost to scientific notation"),
     tr_noop_ctx("unwritten workbook", "digits lost to scientific notation")},
    {NotANumber::kSeveralNumbers, tr_noop("several numbers in one cell"),
     tr_noop_ctx("unwritten workbook", "several numbers in one cell")},
    {NotANumber::kSequenceNumber, tr_noop("fewer than 5 digits, a sequence number"),
     tr_noop_ctx("unwritten workbook", "fewer than 5 digits, a sequence number")},
    {NotANumber::kFraction, tr_noop("a number with a fraction"),
     tr_noop_ctx("unwritten workbook", "a number with a fraction")},
    {NotANumber::kDate, tr_noop("a date"), tr_noop_ctx("unwritten workbook", "a date")},
    {NotANumber::kBoolean, tr_noop("TRUE/FALSE"), tr_noop_ctx("unwritten workbook", "TRUE/FALSE")},
    {NotANumber::kText, tr_noop("text"), tr_noop_ctx("unwritten workbook", "text")},
};

constexpr bool in_enum_order() {
  for (std::size_t i = 0; i < std::size(kNotANumberTexts); ++i) {
    if (static_cast<std::size_t>(kNotANumberTexts[i].why) != i) return false;
  }
  return std::size(kNotANumberTexts) == static_cast<std::size_t>(NotANumber::kText) + 1;
}
static_assert(in_enum_order(), "one row per NotANumber, in the enumerators' order");

std::string skipped_text(const PhoneList& list) {
  std::string text = named(list.skipped, [&](const SkippedCell& cell) {
    return cell_name(list, cell.row) + " (" + quoted(cell.cell) + ")";
  });
  if (list.blank_rows_skipped > 0) {
    const std::string blank =
        counted(list.blank_rows_skipped, tr_noop("{0} blank row"), tr_noop("{0} blank rows"));
    text = text.empty() ? blank : tr("{0} and {1}", text, blank);
  }
  return text;
}

std::string not_numbers_text(const PhoneList& list) {
  return named(list.not_numbers, [&](const NotANumberCell& cell) {
    return cell_name(list, cell.row) + " (" + quoted(cell.cell) + ": " +
           tr(kNotANumberTexts[static_cast<std::size_t>(cell.why)].console) + ")";
  });
}

// A cleaned number of at most 12 digits and its place in the list as one
// integer: its length in the top 4 bits (so that 012345 and 12345 differ),
// its value in the next 40 and the place in the low 20 (kMaxListCells is
// 2^20). Integers sort as (number, place). Longer numbers do not fit.
constexpr unsigned kPlaceBits = 20;
constexpr std::size_t kKeyDigits = 12;
static_assert(kMaxListCells <= std::size_t{1} << kPlaceBits);

std::optional<std::uint64_t> number_key(std::string_view digits, std::size_t place) {
  if (digits.size() > kKeyDigits || place >= std::size_t{1} << kPlaceBits) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) value = value * 10 + static_cast<unsigned>(c - '0');
  return std::uint64_t{digits.size()} << 60 | value << kPlaceBits | place;
}

// How many numbers appear more than once, and the place of the one whose
// second appearance comes first (the example), or nullopt. By integers: a
// list in order (most are) is counted as it is walked; another is sorted as
// 8 MB of integers for a moment, not a node a number in a hash map.
std::optional<std::size_t> repeats(const PhoneNumbers& numbers, std::size_t& repeated) {
  std::unordered_map<std::string, std::size_t> long_seen;  // the rare numbers beyond 12 digits
  std::size_t first_second = numbers.size();
  repeated = 0;
  // The number at `place` is seen a second time.
  const auto repeat = [&](std::size_t place) {
    ++repeated;
    first_second = std::min(first_second, place);
  };
  const auto seen_long = [&](std::string_view text, std::size_t place) {
    if (++long_seen[std::string(text)] == 2) repeat(place);
  };
  // Equal numbers stand together in a list in order: a run of one number is
  // one repeated number, its second entry the first second appearance. Keys
  // (below) go in the order of (length, text), digits being digits, so the
  // order is told from the texts.
  bool in_order = true;
  std::size_t run = 0;
  std::string_view last;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    const std::string_view text = numbers[i].text;
    if (text.size() > kKeyDigits) {
      seen_long(text, i);
      continue;
    }
    if (run > 0 && (text.size() < last.size() || (text.size() == last.size() && text < last))) {
      in_order = false;
      break;
    }
    run = run > 0 && text == last ? run + 1 : 1;
    if (run == 2) repeat(i);
    last = text;
  }
  if (!in_order) {
    // Counted again from the start, over the keys sorted.
    long_seen.clear();
    first_second = numbers.size();
    repeated = 0;
    std::vector<std::uint64_t> keys;
    keys.reserve(numbers.size());
    hint_large_pages(keys.data(), keys.capacity() * sizeof(std::uint64_t));
    for (std::size_t i = 0; i < numbers.size(); ++i) {
      const std::string_view text = numbers[i].text;
      if (const auto key = number_key(text, i)) {
        keys.push_back(*key);
      } else {
        seen_long(text, i);
      }
    }
    std::sort(keys.begin(), keys.end());
    constexpr std::uint64_t kPlace = (std::uint64_t{1} << kPlaceBits) - 1;
    for (std::size_t i = 1; i < keys.size(); ++i) {
      if (keys[i] >> kPlaceBits != keys[i - 1] >> kPlaceBits) continue;
      if (i < 2 || keys[i - 2] >> kPlaceBits != keys[i] >> kPlaceBits) repeat(keys[i] & kPlace);
    }
  }
  if (first_second < numbers.size()) return first_second;
  return std::nullopt;
}

std::string read_line(const PhoneList& list, const std::string& path) {
  const std::size_t n = list.numbers.size();
  std::string line =
      list.sheet_name.empty()
          ? counted(n, tr_noop("Read {0} number from {1}"), tr_noop("Read {0} numbers from {1}"),
                    path)
          : counted(n, tr_noop("Read {0} number from sheet \"{1}\" of {2}"),
                    tr_noop("Read {0} numbers from sheet \"{1}\" of {2}"), list.sheet_name, path);
  if (list.table_read > 1) {
    line += "; " + tr("read table {0} of {1} of the page, whose first column holds the most mobile "
                      "numbers",
                      list.table_read, list.tables);
  }
  if (!list.skipped.empty() || list.blank_rows_skipped > 0) {
    line += "; " + tr("skipped {0}", skipped_text(list));
  }
  if (!list.hidden_sheets.empty()) {
    line += "; " + counted(list.hidden_sheets.size(), tr_noop("{0} hidden sheet passed over: {1}"),
                           tr_noop("{0} hidden sheets passed over: {1}"),
                           named(list.hidden_sheets, quoted));
  }
  const auto hidden = std::ranges::count(list.numbers, true, &PhoneEntry::hidden);
  if (hidden > 0) {
    line += "; " + counted(hidden, tr_noop("{0} of them in a hidden row"),
                           tr_noop("{0} of them in hidden rows"));
  }
  return line;
}

// "column B holds 12000 mobile numbers; column A holds 序号 1–12000: move
// column B to A, or delete column A, and save the list", so that the user
// mends the file once and the run asks the right cells.
std::string wrong_column_text(const PhoneList& list, const std::string& path) {
  const WrongColumn& wrong = *list.wrong_column;
  const ColumnShape& shape = list.column_a;
  std::string holds;
  if (wrong.sequence) {
    holds = wrong.header.empty() ? tr("the sequence {0}–{1}", shape.first, shape.last)
                                 : tr("{0} {1}–{2}", quoted(wrong.header), shape.first, shape.last);
  } else {
    holds = wrong.header.empty()
                ? counted(shape.number_cells, tr_noop("{0} code of {1} digits, such as {2}"),
                          tr_noop("{0} codes of {1} digits, such as {2}"), shape.code_length,
                          shape.example)
                : counted(shape.number_cells, tr_noop("{2}: {0} code of {1} digits"),
                          tr_noop("{2}: {0} codes of {1} digits"), shape.code_length,
                          quoted(wrong.header));
  }
  const std::string column_a =
      list.sheet_name.empty() ? tr("column A holds {0}", holds)
                              : tr("column A of sheet \"{0}\" holds {1}", list.sheet_name, holds);
  const ListCells::Elsewhere& place = wrong.numbers;
  if (place.is_sheet) {
    return counted(
        place.count,
        tr_noop_refusal("{1}: sheet \"{2}\" holds {0} mobile number; {3}: move sheet \"{2}\" "
                        "before sheet \"{4}\", or delete sheet \"{4}\", and save the list; then "
                        "run again"),
        tr_noop_refusal("{1}: sheet \"{2}\" holds {0} mobile numbers; {3}: move sheet \"{2}\" "
                        "before sheet \"{4}\", or delete sheet \"{4}\", and save the list; then "
                        "run again"),
        path, place.place, column_a, list.sheet_name);
  }
  return counted(
      place.count,
      tr_noop_refusal("{1}: column {2} holds {0} mobile number; {3}: move column {2} to A, or "
                      "delete column A, and save the list; then run again"),
      tr_noop_refusal("{1}: column {2} holds {0} mobile numbers; {3}: move column {2} to A, or "
                      "delete column A, and save the list; then run again"),
      path, place.place, column_a);
}

}  // namespace

std::string not_a_number_zh(NotANumber why) {
  return unwritten_text(kNotANumberTexts[static_cast<std::size_t>(why)].workbook);
}

std::vector<std::string> list_account(const PhoneList& list, const std::string& path) {
  std::vector<std::string> lines{read_line(list, path)};

  for (const ListCells::UnclosedQuote& quote : list.unclosed_quotes) {
    lines.push_back(counted(
        quote.lines,
        tr_noop("{0} line after the quote that opens in {1} would have been taken into one "
                "field: the quote is never closed, and the line is read as a record of its own"),
        tr_noop("{0} lines after the quote that opens in {1} would have been taken into one "
                "field: the quote is never closed, and the lines are read as records of their own"),
        cell_name(list, quote.record)));
  }

  if (!list.other_tables.empty()) {
    std::size_t mobile = 0;
    for (const PhoneList::OtherTable& table : list.other_tables) mobile += table.mobile;
    lines.push_back(counted(
        mobile,
        tr_noop("{0} more mobile number stands in the first column of other tables of the page, "
                "which are not read: {1}. If the page splits one list over several tables, put "
                "them into one table and save it, or save each table as a list of its own"),
        tr_noop("{0} more mobile numbers stand in the first column of other tables of the page, "
                "which are not read: {1}. If the page splits one list over several tables, put "
                "them into one table and save it, or save each table as a list of its own"),
        named(list.other_tables, [](const PhoneList::OtherTable& table) {
          return tr("table {0} ({1})", table.number, table.mobile);
        })));
  }

  if (!list.cleaned.empty()) {
    const CleanedEntry& example = list.cleaned.front();
    const PhoneEntry entry = list.numbers[example.index];
    lines.push_back(counted(list.cleaned.size(),
                            tr_noop("{0} cell cleaned of formatting, such as {1}: {2} → {3}"),
                            tr_noop("{0} cells cleaned of formatting, such as {1}: {2} → {3}"),
                            cell_name(list, entry.row), quoted(example.cell), entry.text));
  }
  // Only the numbers named are worded: a fixed-line list of a million
  // numbers names ten.
  std::vector<std::string> not_mobile;
  std::size_t not_mobile_count = 0;
  for (const PhoneEntry entry : list.numbers) {
    if (entry.mobile) continue;
    if (++not_mobile_count <= kCellsNamed) {
      not_mobile.push_back(cell_name(list, entry.row) + " (" + std::string(entry.text) + ")");
    }
  }
  if (!not_mobile.empty()) {
    lines.push_back(counted(
        not_mobile_count,
        tr_noop("{0} number is not 11 digits beginning with 1 and is sent as it stands: {1}"),
        tr_noop("{0} numbers are not 11 digits beginning with 1 and are sent as they stand: {1}"),
        named(not_mobile, {}, not_mobile_count)));
  }
  if (!list.not_numbers.empty()) {
    lines.push_back(counted(list.not_numbers.size(),
                            tr_noop("{0} cell is not a phone number and is not sent (it is "
                                    "recorded with the numbers without a row): {1}"),
                            tr_noop("{0} cells are not phone numbers and are not sent (they are "
                                    "recorded with the numbers without a row): {1}"),
                            not_numbers_text(list)));
  }

  // Repeats, by the cleaned number: the first one that repeats is the example.
  std::size_t repeated = 0;
  if (const auto first_repeat = repeats(list.numbers, repeated)) {
    const PhoneEntry example = list.numbers[*first_repeat];
    std::vector<std::string> rows;
    for (const PhoneEntry entry : list.numbers) {
      if (entry.text == example.text) rows.push_back(cell_name(list, entry.row));
    }
    lines.push_back(counted(
        repeated,
        tr_noop("{0} number appears more than once and is processed each time, such as {1} ({2})"),
        tr_noop("{0} numbers appear more than once and are processed each time, such as {1} ({2})"),
        example.text, named(rows)));
  }

  using Issue = ListCell::Issue;
  struct Kind {
    Issue issue;
    const char* one;
    const char* many;
  };
  static constexpr Kind kKinds[] = {
      {Issue::kFormulaWithoutValue,
       tr_noop("{0} cell holds a formula whose value the file does not store, and gives no "
               "number: {1}. Open the list in the spreadsheet program, save it and run again."),
       tr_noop(
           "{0} cells hold a formula whose value the file does not store, and give no number: {1}. "
           "Open the list in the spreadsheet program, save it and run again.")},
      {Issue::kErrorValue,
       tr_noop("{0} cell holds an error value and gives no number: {1}. Correct it in the list."),
       tr_noop("{0} cells hold an error value and give no number: {1}. Correct them in the list.")},
      {Issue::kTooLong, tr_noop("{0} cell holds a text too long for a phone number: {1}."),
       tr_noop("{0} cells hold a text too long for a phone number: {1}.")},
      {Issue::kNone, tr_noop("{0} empty cell between numbers: {1}."),
       tr_noop("{0} empty cells between numbers: {1}.")},
  };
  for (const Kind& kind : kKinds) {
    std::vector<std::string> names;
    for (const NoNumberCell& cell : list.without_number) {
      if (cell.issue == kind.issue) names.push_back(cell_name(list, cell.row));
    }
    if (!names.empty()) lines.push_back(counted(names.size(), kind.one, kind.many, named(names)));
  }
  return lines;
}

std::string refusal_of(const PhoneList& list, const std::string& path) {
  // Every entry becomes a row below the header of the result or of the
  // workbook of numbers without a row, and a sheet holds kMaxRows rows: a
  // longer list could neither finish nor save its account.
  if (list.numbers.size() + list.not_numbers.size() > kMaxRows - 1) {
    return ListError(path, tr_refusal("more than {0} numbers, more than a result sheet holds",
                                      kMaxRows - 1))
        .what();
  }
  if (list.wrong_column) return wrong_column_text(list, path);
  if (!list.numbers.empty()) return {};
  std::vector<std::string> found;
  if (!list.not_numbers.empty()) {
    found.push_back(counted(list.not_numbers.size(), tr_noop("{0} cell that is not one: {1}"),
                            tr_noop("{0} cells that are not one: {1}"), not_numbers_text(list)));
  }
  if (!list.skipped.empty()) {
    found.push_back(tr("only rows without a number, skipped: {0}", skipped_text(list)));
  }
  if (!list.without_number.empty()) {
    found.push_back(counted(list.without_number.size(), tr_noop("{0} cell that gives no number"),
                            tr_noop("{0} cells that give no number")));
  }
  if (found.empty() && list.elsewhere.empty()) {
    found.push_back(list.sheet_name.empty() ? tr("the file is empty")
                                            : tr("sheet \"{0}\" is empty", list.sheet_name));
  }
  for (const ListCells::Elsewhere& place : list.elsewhere) {
    found.push_back(place.is_sheet
                        ? counted(place.count, tr_noop("sheet \"{1}\" holds {0} number"),
                                  tr_noop("sheet \"{1}\" holds {0} numbers"), place.place)
                        : counted(place.count, tr_noop("column {1} holds {0} number"),
                                  tr_noop("column {1} holds {0} numbers"), place.place));
  }
  std::string where = list.sheet_name.empty()
                          ? tr_refusal("{0} holds no phone number in column A", path)
                          : tr_refusal("{0} holds no phone number in column A of sheet \"{1}\"",
                                       path, list.sheet_name);
  std::string text;
  for (const std::string& part : found) text += (text.empty() ? "" : "; ") + part;
  return where + ": " + text;
}

}  // namespace offerscan

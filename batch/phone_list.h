// The phone list as a run takes it, whatever kind of file it came from: the
// cleaned numbers of the first column with their rows, the leading rows
// skipped, and the cells that give no number, each named by its row, so that
// the run can say what it read and what it left out. These are the run's
// rules over the cells the list readers give (platform/lists/list_cells.h),
// the same for every kind of list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "batch/phone_cleaning.h"
#include "platform/lists/list_cells.h"

namespace offerscan {

// One of a list's numbers, as PhoneNumbers gives it: its text is a view
// into the list, valid while the list lives.
struct PhoneEntry {
  std::size_t row = 0;    // 1-based row of the sheet, or record of a text list
  bool hidden = false;    // its row is hidden
  bool mobile = true;     // 11 digits beginning with 1
  std::string_view text;  // the number as sent and written: cleaned
};

// A list's numbers, in order. A million of them are held at once, so a
// number is the index of its cell in the column the reader gave (4 bytes),
// and the column itself is kept: its records give the row and whether it is
// hidden, its buffer the text. The cell of a number cleaning changed holds
// the cleaned number instead; what the cell held is kept apart
// (PhoneList::cleaned).
class PhoneNumbers {
 public:
  std::size_t size() const { return numbers_.size(); }
  bool empty() const { return numbers_.empty(); }
  PhoneEntry operator[](std::size_t i) const {
    const std::uint32_t number = numbers_[i];
    const CellView cell = cells_[number & ~kMobile];
    return {cell.row, cell.hidden, (number & kMobile) != 0, cell.text};
  }
  void reserve(std::size_t numbers);
  // The column the numbers are cells of (push_back_cell); taken before the
  // first of them, and read through cells() while the list is made.
  void adopt_cells(CellColumn cells) { cells_ = std::move(cells); }
  const CellColumn& cells() const { return cells_; }
  // A number that is cell `cell` of that column as it stands, or, with
  // `cleaned`, that number in place of what the cell held.
  void push_back_cell(std::size_t cell, bool mobile);
  void push_back_cell(std::size_t cell, bool mobile, std::string_view cleaned);

  using const_iterator = IndexIterator<PhoneNumbers, PhoneEntry>;
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }

 private:
  static constexpr std::uint32_t kMobile = std::uint32_t{1} << 31;  // above the cell's index

  CellColumn cells_;
  std::vector<std::uint32_t> numbers_;  // the cell's index, and kMobile
};

// A number whose cell cleaning changed: its index in PhoneList::numbers and
// what the cell held.
struct CleanedEntry {
  std::size_t index = 0;
  std::string cell;
};

// A place of the first column that gives no number: an empty row between two
// numbers (issue kNone), or a cell with an issue anywhere after the leading
// rows skipped, before the first number and after the last one too.
struct NoNumberCell {
  std::size_t row = 0;
  ListCell::Issue issue = ListCell::Issue::kNone;
};

// A cell that holds something but does not read as a phone number; it is
// not sent, and the run records it where the walk reaches it.
struct NotANumberCell {
  std::size_t row = 0;
  std::string cell;  // what it held
  NotANumber why = NotANumber::kText;
  std::size_t before = 0;  // the index in numbers of the number after it
};

// A leading row passed over: a title, a header, "sep=".
struct SkippedCell {
  std::size_t row = 0;
  std::string cell;
};

// What the whole-number cells of the first column look like, past the
// leading rows: the numbers and the sequence numbers, in row order.
struct ColumnShape {
  std::size_t number_cells = 0;
  std::size_t mobile = 0;
  // Some cell is fixed-line shaped or service shaped: a phone list's.
  bool phone_shaped = false;
  // Each cell one more than the one before, all below kSequenceEnd: from
  // first to last (last is not followed once the cells are no sequence).
  bool sequence = true;
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  // The length all cells share; 0 when they differ.
  std::size_t code_length = 0;
  std::string example;  // the first cell's digits
};

// A first column that is plainly no list of phone numbers while the file
// holds mobile numbers elsewhere: the run is refused before anything is
// created, saying where they are.
struct WrongColumn {
  bool sequence = false;         // else codes of one length
  std::string header;            // the leading cell just above, when any
  ListCells::Elsewhere numbers;  // where the most mobile numbers are
};

struct PhoneList {
  std::string kind;        // "xlsx", "xls", "csv", ...
  std::string sheet_name;  // empty for a text list
  PhoneNumbers numbers;
  // The numbers cleaning changed, in order.
  std::vector<CleanedEntry> cleaned;
  // The leading cells skipped (phone_list_of), in row order; and how many
  // leading rows were empty.
  std::vector<SkippedCell> skipped;
  std::size_t blank_rows_skipped = 0;
  // In row order.
  std::vector<NoNumberCell> without_number;
  std::vector<NotANumberCell> not_numbers;
  // As the reader found them.
  std::vector<std::string> hidden_sheets;
  std::vector<ListCells::Elsewhere> elsewhere;
  std::vector<ListCells::UnclosedQuote> unclosed_quotes;
  ColumnShape column_a;
  std::optional<WrongColumn> wrong_column;
  // A web page: the table read (1-based; 0 for other kinds), how many
  // tables it holds, and the mobile numbers in the first column of each
  // table not read, where there are any.
  std::size_t table_read = 0;
  std::size_t tables = 0;
  struct OtherTable {
    std::size_t number = 0;
    std::size_t mobile = 0;
  };
  std::vector<OtherTable> other_tables;
};

// The rules every kind of list follows. The header rule: leading cells
// without an issue whose text holds no run of five digits, that the cleaning
// does not take as a number and that are not whole numbers (titles, blank
// rows, headers, "sep="; not "138 0013 8000", not a sequence number 1) are
// skipped. Every other cell is cleaned (phone_cleaning.h) into a number, or
// is a cell that is not one; a formula without a stored value, an error
// value and a text too long for a number give no number, and so does each
// empty row between two numbers (empty rows after the last number are the
// sheet's margin, whatever follows them; a row a rowspan covers is no gap).
// Of a web page's tables, the one whose first column holds the most mobile
// numbers is read (the reader's choice on a tie). Then the column rule
// (wrong_column_of) over `elsewhere` as the cells give it.
// `rules` kFirst reads the list as the first rules did (phone_cleaning.h):
// what a record of a run by them was made from.
PhoneList phone_list_of(ListCells cells, ListRules rules = ListRules::kCurrent);

// The first sheet number a sheet cannot have: a sequence of row numbers
// stays below it.
inline constexpr std::uint64_t kSequenceEnd = 1'048'577;

// The column rule. The first column is refused only when all three hold:
// it holds no mobile number and no header above it names phone numbers
// (号码, 手机, 电话); its whole-number cells are a sequence (at least three,
// each one more than the one before, below kSequenceEnd), or codes of one
// length, at least 5 and not 11, none of which is fixed-line or service
// shaped; and another place of `elsewhere` holds mobile numbers, at
// least half as many as those cells. Lists of a few numbers, fixed-line
// lists, mixed lists and lists with many wrong numbers are read.
std::optional<WrongColumn> wrong_column_of(const PhoneList& list);

// read_list_cells, then the rules. Only when the first column holds no
// mobile number is the file read a second time for the mobile numbers of
// its other columns and sheets (a list that holds them costs nothing more).
// Throws SpreadsheetError naming the file and the reason. By the first
// rules the file is read once.
PhoneList load_phone_list(const std::string& path, ListRules rules = ListRules::kCurrent);

// "A7" for a cell of a worksheet (an Excel 2003 XML one too); "record 7" (in
// the user's language) for a text list, "table row 7" for a web page's table.
std::string cell_name(const PhoneList& list, std::size_t row);

}  // namespace offerscan

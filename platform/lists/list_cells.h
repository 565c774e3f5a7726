// What a reader of one kind of phone list (.xlsx, .xls, .csv, a web page's
// table, an Excel 2003 XML workbook) finds: the first-column cells of the
// first visible worksheet or table (or the first field of each record of a
// text list), in order, each with its row, as the file states them. Nothing
// here decides what a cell means: the rules that turn these cells into the
// run's phone numbers (a header row, cells that give no number, gaps) belong
// to the run and apply to every kind alike.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace offerscan {

struct ListCell {
  enum class Issue {
    kNone,
    kFormulaWithoutValue,  // a formula whose value the file does not store
    kErrorValue,           // #N/A, #DIV/0!, ...
    kTooLong,              // longer than any phone number can be; text not kept
  };
  // What the cell held, as far as the file tells: a text list's fields are
  // all text; a spreadsheet says number, date (a number shown through a date
  // format), or TRUE/FALSE.
  enum class Type { kText, kNumber, kDate, kBoolean };
  std::size_t row = 0;  // 1-based row of the sheet, or record of a text list
  std::string text;     // the number's text; empty when issue is set
  Issue issue = Issue::kNone;
  Type type = Type::kText;
  bool hidden = false;  // its row is hidden (by hand or by a filter)
};

// One cell as a column holds it: its text is a view into the column's
// buffer, valid while the column lives and no cell's text is set (set_text
// may move the whole buffer). A ListCell passes for one.
struct CellView {
  std::size_t row = 0;
  std::string_view text;
  ListCell::Issue issue = ListCell::Issue::kNone;
  ListCell::Type type = ListCell::Type::kText;
  bool hidden = false;

  CellView() = default;
  CellView(std::size_t row_, std::string_view text_,
           ListCell::Issue issue_ = ListCell::Issue::kNone,
           ListCell::Type type_ = ListCell::Type::kText, bool hidden_ = false)
      : row(row_), text(text_), issue(issue_), type(type_), hidden(hidden_) {}
  CellView(const ListCell& cell)  // NOLINT(google-explicit-constructor): a cell is its view
      : CellView(cell.row, cell.text, cell.issue, cell.type, cell.hidden) {}
};

// An iterator over a container read by index whose elements are values
// made at each read (a view, an entry) rather than objects it stores.
template <class Container, class Value>
class IndexIterator {
 public:
  using iterator_category = std::random_access_iterator_tag;
  using value_type = Value;
  using difference_type = std::ptrdiff_t;
  using pointer = void;
  using reference = Value;
  IndexIterator() = default;
  IndexIterator(const Container* container, std::size_t i) : container_(container), i_(i) {}
  Value operator*() const { return (*container_)[i_]; }
  Value operator[](difference_type n) const { return (*container_)[i_ + n]; }
  IndexIterator& operator++() {
    ++i_;
    return *this;
  }
  IndexIterator operator++(int) { return {container_, i_++}; }
  IndexIterator& operator--() {
    --i_;
    return *this;
  }
  IndexIterator& operator+=(difference_type n) {
    i_ += n;
    return *this;
  }
  IndexIterator operator+(difference_type n) const { return {container_, i_ + n}; }
  IndexIterator operator-(difference_type n) const { return {container_, i_ - n}; }
  difference_type operator-(IndexIterator other) const {
    return static_cast<difference_type>(i_) - static_cast<difference_type>(other.i_);
  }
  bool operator==(const IndexIterator& other) const { return i_ == other.i_; }
  auto operator<=>(const IndexIterator& other) const { return i_ <=> other.i_; }

 private:
  const Container* container_ = nullptr;
  std::size_t i_ = 0;
};

// The cells of one column, in the order given, held compactly: a list holds
// up to a million of them at once, so each is a 12-byte record and their
// texts stand end to end in one buffer, rather than a string and a struct a
// cell.
class CellColumn {
 public:
  // The last row a record can name: far past any sheet's, and any text
  // list's record within kMaxTextListBytes.
  static constexpr std::uint64_t kMaxRow = (std::uint64_t{1} << 40) - 1;

  CellColumn() = default;
  CellColumn(std::initializer_list<ListCell> cells);
  CellColumn(const std::vector<ListCell>& cells);  // NOLINT(google-explicit-constructor)

  std::size_t size() const { return records_.size(); }
  bool empty() const { return records_.empty(); }
  CellView operator[](std::size_t i) const {
    const Record& record = records_[i];
    return {std::uint64_t{record.row_high} << 32 | record.row_low,
            std::string_view(text_.data() + record.offset, record.length),
            static_cast<ListCell::Issue>(record.flags & 3u),
            static_cast<ListCell::Type>(record.flags >> 2 & 3u), (record.flags & kHiddenFlag) != 0};
  }

  // Room for `cells` cells and `text_bytes` bytes of their texts; untouched
  // room costs no memory.
  void reserve(std::size_t cells, std::size_t text_bytes);
  // Keeps the cell, its text copied. Throws std::length_error for a row past
  // kMaxRow or a text past 65,535 bytes (no reader gives either).
  void push_back(const CellView& cell) {
    if (cell.row > kMaxRow || cell.text.size() > kMaxTextBytes) push_back_refused();
    Record record;
    record.row_low = static_cast<std::uint32_t>(cell.row);
    record.row_high = static_cast<std::uint8_t>(cell.row >> 32);
    record.flags = static_cast<std::uint8_t>(static_cast<unsigned>(cell.issue) |
                                             static_cast<unsigned>(cell.type) << 2 |
                                             (cell.hidden ? unsigned{kHiddenFlag} : 0u));
    record.offset = place_text(cell.text);
    record.length = static_cast<std::uint16_t>(cell.text.size());
    records_.push_back(record);
  }
  // Cell i's text becomes `text`. A longer text is placed at the buffer's end,
  // which may move the whole buffer: every view taken before is then stale.
  void set_text(std::size_t i, std::string_view text);
  // Cell i has `issue` and no text.
  void set_issue(std::size_t i, ListCell::Issue issue);
  // Drops the cells for which pred(CellView) holds, keeping the others' order.
  template <typename Pred>
  void remove_if(Pred pred) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < records_.size(); ++i) {
      if (pred((*this)[i])) continue;
      records_[kept++] = records_[i];
    }
    records_.resize(kept);
  }

  const std::string& text() const { return text_; }

  using const_iterator = IndexIterator<CellColumn, CellView>;
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }

 private:
  struct Record {
    std::uint32_t row_low = 0;
    std::uint32_t offset = 0;
    std::uint16_t length = 0;
    std::uint8_t row_high = 0;
    std::uint8_t flags = 0;  // issue, type, hidden
  };
  static_assert(sizeof(Record) == 12);
  static constexpr std::uint8_t kHiddenFlag = 1u << 4;
  static constexpr std::size_t kMaxTextBytes = 0xFFFF;
  [[noreturn]] static void push_back_refused();
  std::uint32_t place_text(std::string_view text) {
    if (text_.size() + text.size() <= text_.capacity() &&
        text_.size() + text.size() <= 0xFFFFFFFFu && !overlaps(text)) {
      const auto offset = static_cast<std::uint32_t>(text_.size());
      text_.append(text);
      return offset;
    }
    return place_text_slowly(text);
  }
  bool overlaps(std::string_view text) const {
    return !text.empty() && text.data() >= text_.data() &&
           text.data() < text_.data() + text_.size();
  }
  std::uint32_t place_text_slowly(std::string_view text);

  std::vector<Record> records_;
  std::string text_;
};

struct ListCells {
  std::string kind;        // "xlsx", "xls", "csv", "html" or "xml"
  std::string sheet_name;  // the worksheet read; empty for a text list
  // Cells that hold something, in row order; empty cells are not listed.
  CellColumn cells;
  // Worksheets passed over because they are hidden (or very hidden), in the
  // workbook's order.
  std::vector<std::string> hidden_sheets{};
  // Where else the file holds cells that pass the caller's test: another
  // column of the sheet, table or text list read ("B"), or another visible
  // worksheet (its name, is_sheet), with how many. Filled only when the
  // caller gives a test (read_list_cells): a second look the run asks for
  // when the column it reads holds no phone number.
  struct Elsewhere {
    std::string place;
    std::size_t count = 0;
    bool is_sheet = false;
  };
  std::vector<Elsewhere> elsewhere{};
  // A text list's quote that is never closed: the record it opens and how
  // many lines after it the quote would have taken into one field. Those
  // lines are read as records of their own.
  struct UnclosedQuote {
    std::size_t record = 0;
    std::size_t lines = 0;
  };
  std::vector<UnclosedQuote> unclosed_quotes{};
  // Rows of the column given whose cell a cell above covers (a web page's
  // rowspan): they hold the cell above, not an empty cell. In row order.
  std::vector<std::size_t> spanned_rows{};
  // A web page's tables, in the order they open, each with its first
  // column: `cells` is the reader's choice among them (the first whose first
  // column holds a run of five digits, else the first), and its entry here
  // is marked `given` and holds no cells. The run may choose another.
  struct Table {
    std::size_t number = 0;  // 1-based
    bool given = false;
    CellColumn cells{};
    std::vector<std::size_t> spanned_rows{};
  };
  std::vector<Table> tables{};
};

// The longest text kept for one cell or field. No phone number comes near
// it; a longer cell is reported (Issue::kTooLong) instead of gathered.
inline constexpr std::size_t kMaxCellTextBytes = 256;

// The most cells a list may give: the rows of a spreadsheet's sheet. A longer
// list is refused rather than held (and it would take months to run).
inline constexpr std::size_t kMaxListCells = 1'048'576;

// Which cells beyond the column read count for `elsewhere`. The run
// decides (a mobile number, by its cleaning); a reader only walks the cells
// and asks.
using CellTest = std::function<bool(const ListCell&)>;

// Tells the kind of the file at `path` from its first bytes (list_kind.h)
// and reads it. With `elsewhere`, also walks every other column of the sheet
// or table read and every other visible worksheet, counting the cells that
// pass it. Throws SpreadsheetError naming the file and the reason; a zip
// that is another document (.docx) and a file of another kind are refused
// naming what they are.
ListCells read_list_cells(const std::string& path, const CellTest& elsewhere = {});

// The texts of every cell that gives one, in order, no rule of the run's
// applied (a header is a text like any other): the plain view for tools that
// read a column back (fuzzing, benchmarks, checks of written files). Throws
// SpreadsheetError naming the file and the reason.
std::vector<std::string> read_phone_list(const std::string& path);

}  // namespace offerscan

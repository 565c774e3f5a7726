// What every list reader shares, whatever its format: the bounds on what it
// gathers, and the words of its refusals. A reader parses its format and
// feeds the cells of the column it reads here; the limits hold once for all
// kinds, and a refusal names the file and the reason in one form.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/error.h"
#include "platform/lists/list_cells.h"

namespace offerscan {

// A phone list that cannot be read: the file and the reason, kept apart so
// that a caller may tell them (the reason holds the place, a row or a part,
// where there is one) and formatted once into the one-line message
// "<path>: <reason>" in the user's language.
class ListError : public SpreadsheetError {
 public:
  ListError(std::string path, std::string reason);
  const std::string& path() const { return path_; }
  const std::string& reason() const { return reason_; }

 private:
  std::string path_;
  std::string reason_;
};

// Throws ListError.
[[noreturn]] void refuse_list(const std::string& path, const std::string& reason);

// The reason a file could not be opened or read, in words for the user: "no
// such file", "is a folder", else the system's own words.
std::string system_reason(const std::system_error& error);

// The reason a file of another kind is refused; `what` names it ("a PDF
// document").
std::string not_a_list_reason(const std::string& what);

// The reason a list with more than kMaxListCells cells is refused.
std::string too_many_cells_reason();

// Runs `step`; its SpreadsheetError, which gives the reason alone (a parser's,
// a decoder's), becomes the list's refusal naming the file. A ListError
// passes as it is.
template <typename Step>
void refusing_as_list(const std::string& path, Step step) {
  try {
    step();
  } catch (const ListError&) {
    throw;
  } catch (const SpreadsheetError& error) {
    refuse_list(path, error.what());
  }
}

// A cell's text as a reader gathers it, chunk by chunk: once it would pass
// kMaxCellTextBytes no more is kept and too_long says so.
struct CellText {
  std::string text;
  bool too_long = false;
  void add(std::string_view chunk);
  void clear() {
    text.clear();
    too_long = false;
  }
};

// The places that `counts` (cells counted by column, counts[0] column A's)
// gives after column A, by letter: the run's second look in the sheet read.
std::vector<ListCells::Elsewhere> column_places(const std::vector<std::size_t>& counts);

// Keeps `cell` at the end of `cells`, the column a reader reads, unless
// kMaxListCells cells are held already or its row is past any a column can
// have (CellColumn::kMaxRow): false then, and the reader stops and refuses
// with too_many_cells_reason(). The .xls scan keeps its own: a BIFF sheet has
// at most 65,536 rows, and the scan keeps the last record of a cell given
// twice, which only the scan can tell.
[[nodiscard]] bool add_cell(CellColumn& cells, const CellView& cell);

}  // namespace offerscan

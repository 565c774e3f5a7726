// The readers of phone lists, one for each kind list_kind_of tells: each reads the column a list is
// read from, and throws ListError naming the file and the reason. And what every reader shares,
// whatever its format: the bounds on what it gathers, and the words of its refusals. A reader
// parses its format and feeds the cells of the column it reads to add_cell; the limits hold once
// for all kinds, and a refusal names the file and the reason in one form.
#pragma once

#include <cstddef>
#include <cstdint>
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
  void add(std::string_view chunk) {
    if (too_long || chunk.size() > kMaxCellTextBytes - text.size()) {
      too_long = true;
    } else {
      text.append(chunk);
    }
  }
  void clear() {
    text.clear();
    too_long = false;
  }
};

// Counts `n` more cells that pass the run's test in column `column` (0 for
// A) of `counts`.
inline void count_column(std::vector<std::size_t>& counts, std::size_t column, std::size_t n = 1) {
  if (counts.size() <= column) counts.resize(column + 1);
  counts[column] += n;
}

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

// The .xlsx reader of phone lists: column A of the first worksheet, streamed.
// A text cell gives its text unchanged; a whole number its decimal digits with
// no exponent and no fraction; another number its shortest round-trip text
// (number_text.h); a number shown through a date format its date, unless no
// date has that serial; TRUE/FALSE for a boolean. A formula without a stored
// value, an error value and a text longer than kMaxCellTextBytes are reported
// as such. Hidden rows are flagged, hidden worksheets before the one read are
// named, and with an `elsewhere` test the cells of the other columns and of
// the other visible worksheets that pass it are counted. Throws
// SpreadsheetError naming the file and the reason: ListError for its own
// refusals, the package's refusals as they stand.
ListCells read_xlsx_cells(const std::string& path, const CellTest& elsewhere = {});

// The .xls reader of phone lists (Excel 97-2003 and 95 workbooks): column A
// of the first visible worksheet, read by our own record scan (xls_scan.cpp).
// Numbers give the text the .xlsx reader gives (number_text.h); texts their
// text, rich text included; numbers shown through a date format are dates
// (YYYY-MM-DD, with the time when there is one; a serial no date has reads as
// a number), booleans TRUE/FALSE.
// Formulas give their stored value; error values and formulas without one
// are reported as such. Hidden rows are flagged, hidden worksheets before the
// one read are named, and with an `elsewhere` test the other columns' and
// other visible worksheets' cells that pass it are counted. A file with both an Excel 95 and an
// Excel 97 stream is read from the Excel 97 one. A compound file that holds no workbook (a .doc, a
// .ppt, an encrypted .xlsx) is refused naming what it is; so are a damaged file, a workbook
// protected by a password and one older than Excel 95. Throws ListError naming the file and the
// reason.
ListCells read_xls_cells(const std::string& path, const CellTest& elsewhere = {});

// The text reader of phone lists (.csv as spreadsheet programs save it): the
// first field of each record, streamed. The largest text list read; a bigger one is refused before
// it is read.
inline constexpr std::uint64_t kMaxTextListBytes = 256ull << 20;

// UTF-8 (a BOM, if any, is dropped) or, when the bytes are not UTF-8 and
// there is no BOM, GB18030 (GBK is its subset). The separator is the one of
// comma, semicolon and tab that splits the first 20 records into a consistent
// number of fields, more than one, in the most records (a title line of one
// field does not decide; a tie goes to the one that comes first in the first
// record holding any; comma when none splits a record), or the one an Excel
// "sep=X" first line names. Quoted fields follow RFC 4180 ("" is a quote,
// line breaks inside quotes belong to the field); records end at CRLF, LF or
// CR. A quote still open at the end of the file ends its record at its line's
// end, the lines after it are read as records, and it is listed in
// unclosed_quotes. Each cell is the first field of a record as it stands (the
// phone list cleans it), and its row is the record's number; an empty first
// field gives no cell. A field longer than kMaxCellTextBytes is reported as
// too long. With an `elsewhere` test, the other columns' fields that pass it
// are counted. Throws ListError naming the file and the reason.
ListCells read_csv_cells(const std::string& path, const CellTest& elsewhere = {});

// The text of a list written as markup (an HTML table, an Excel 2003 XML
// workbook), read whole and made UTF-8 before a parser sees it: the MinGW
// build's libxml2 has no converters of its own, and one decoding for both
// builds keeps their readings the same.

// The largest markup list read. A 100,000-row export of a few columns is
// some 10 MB; the file and its decoded copy are held at once.
inline constexpr std::uint64_t kMaxMarkupListBytes = 128ull << 20;

// The whole file. Throws ListError naming the file and the reason
// (none such, a folder, larger than kMaxMarkupListBytes).
std::string read_markup_file(const std::string& path);

// `bytes` as UTF-8, without a BOM. Text that is UTF-8 stays UTF-8 whatever
// it declares; otherwise `declared`, the charset the file names (empty for
// none), decides: GBK, GB2312 and GB18030 are read as GB18030, their
// superset, another name through the system's converters. A text that is not
// what it declares, or declares nothing, is read as GB18030 as a .csv is.
// Throws SpreadsheetError with the reason alone when it is neither.
std::string markup_to_utf8(std::string bytes, std::string_view declared);

// The value of the first `charset=` among the first `window` bytes, inside a
// tag (a <meta charset>, an http-equiv content or an XML declaration's
// encoding="..."), lower-cased; empty when there is none.
std::string declared_charset(std::string_view head, std::string_view attribute,
                             std::size_t window = 4096);

// The reader of phone lists written as an HTML table: what web systems export
// as ".xls" or ".html", and what spreadsheet programs save as a web page:
// the first column of every table (`tables`), with colspan and rowspan
// resolved: a cell spanning rows stands in its first row only, the rows it
// spans are listed as spanned, and the cells of those rows move right of it.
// The reader's choice, given in `cells`, is the first table whose first
// column holds a number (a cell with a run of five digits), else the first
// table; the run may choose another. A table inside a cell is a table of
// its own; its text is not its cell's. Cell texts are their text with runs
// of blanks made one space (a <br> is a blank), trimmed. With an
// `elsewhere` test, the cells of every other column of every table that
// pass it are counted. Rows styled display:none (or marked hidden) are
// flagged hidden. The charset: a BOM, else UTF-8 when the bytes are, else
// the one a <meta> declares, else GB18030. From the file's bytes (as
// read_markup_file reads them); `path` names it in messages. Throws ListError
// naming the file and the reason.
ListCells html_cells_of(std::string bytes, const std::string& path, const CellTest& elsewhere = {});

// The reader of OpenDocument spreadsheets: .ods (a zip whose content.xml is
// streamed as it inflates) and flat .fods (the same XML in one file):
// column A of the first visible table (a table whose style says
// table:display="false" is hidden, passed over and named), with repeated
// rows and cells resolved: a column-A cell repeated over rows gives each
// row, within the bound on a list's rows; repeated empty rows only move the
// row count on. Rows with table:visibility collapse or filter are flagged
// hidden. A float, percentage or currency cell gives the text the .xlsx
// reader gives for its office:value, a date its office:date-value, a boolean
// TRUE/FALSE, a string the text of its paragraphs (spans, text:s spaces,
// tabs and line breaks included; paragraphs joined by a line break). A
// formula without a stored value is reported as such. With an `elsewhere`
// test, the other columns and the other visible tables are counted.
// Throws ListError naming the file and the reason: the zip's own refusals,
// a content.xml that is missing, damaged or beyond the limits of any part.
ListCells read_ods_cells(const std::string& path, const CellTest& elsewhere = {});

// The same from the XML's bytes: a flat OpenDocument spreadsheet (.fods),
// read whole within the limit of a markup list (read_markup_file); `path`
// names it in messages.
ListCells ods_cells_of(std::string_view xml, const std::string& path,
                       const CellTest& elsewhere = {});

// The reader of phone lists saved as an Excel 2003 XML workbook
// (SpreadsheetML: one XML file, often named .xls by the systems that write
// it): column A of the first visible worksheet, with ss:Index resolved on rows
// and cells. Numbers give the text the .xlsx reader gives; DateTime cells
// are dates, Boolean ones TRUE/FALSE, Error ones an error value, a formula
// without a stored value is reported as such. Rows with ss:Hidden are
// flagged; hidden worksheets are passed over and named (those after the sheet
// read only with an `elsewhere` test, since the reading ends with the sheet
// read otherwise). With the test, the cells of that sheet's other columns and
// of the other visible sheets that pass it are counted. The charset: text that
// is UTF-8 is read as such, else the one the XML declaration names, else
// GB18030 (markup_to_utf8). From the file's bytes (as read_markup_file reads
// them); `path` names it in messages. Throws ListError naming the file and
// the reason.
ListCells spreadsheet_xml_cells_of(std::string bytes, const std::string& path,
                                   const CellTest& elsewhere = {});

}  // namespace offerscan

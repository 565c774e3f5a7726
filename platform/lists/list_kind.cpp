/*
 * Picks the reader for a phone list from the file's first 4,096 bytes, and supplies the refusals
 * and limits that the readers share. list_head_of_file reads the head, list_kind_of tests it for
 * signatures, then markup, then encoding, and read_list_cells switches on the result to call one
 * reader. The head is kept after the decision, because a refusal names a foreign file from those
 * same bytes. A zip is the one kind settled in two steps: its reader is tried first, and the
 * archive is searched for another document's part names only if that fails. The functions hold no
 * state between calls.
 */
#include "platform/lists/list_kind.h"

#include <optional>
#include <system_error>

#include "platform/error.h"
#include "platform/lang/message.h"
#include "platform/lists/list_cells.h"
#include "platform/lists/list_readers.h"
#include "platform/lists/text_encoding.h"
#include "platform/os/file_system.h"
#include "platform/text/ascii.h"
#include "platform/xlsx/cell_ref.h"

namespace offerscan {

// What every reader shares (list_readers.h).
ListError::ListError(std::string path, std::string reason)
    : SpreadsheetError(tr("{0}: {1}", path, reason)),
      path_(std::move(path)),
      reason_(std::move(reason)) {}

void refuse_list(const std::string& path, const std::string& reason) {
  throw ListError(path, reason);
}

// Compares with portable std::errc conditions, so one test serves whatever native codes the
// platform reports. Codes other than these two keep the system's own message.
std::string system_reason(const std::system_error& error) {
  if (error.code() == std::errc::no_such_file_or_directory) return tr_refusal("no such file");
  if (error.code() == std::errc::is_a_directory) return tr_refusal("is a folder");
  return error.code().message();
}

std::string not_a_list_reason(const std::string& what) {
  return tr_refusal(
      "is {0}, not a phone list; lists are read from .xlsx, .xls, .ods and .csv files, web pages "
      "(HTML tables) and Excel 2003 XML",
      what);
}

std::string too_many_cells_reason() {
  return tr_refusal("more than {0} rows in the first column", kMaxListCells);
}

// The loop starts at 1 because counts[0] is column A, the column already read. column_letters
// takes a 1-based number, hence c + 1: counts {5, 0, 3} gives one place, "C" with 3. Empty counts
// give no places.
std::vector<ListCells::Elsewhere> column_places(const std::vector<std::size_t>& counts) {
  std::vector<ListCells::Elsewhere> places;
  for (std::size_t c = 1; c < counts.size(); ++c) {
    if (counts[c] > 0)
      places.push_back({column_letters(static_cast<std::uint32_t>(c + 1)), counts[c]});
  }
  return places;
}

// Testing the row here turns what push_back would throw as std::length_error into a false the
// reader can word as a refusal. The cell that makes the count exactly kMaxListCells is still kept;
// the next one is refused.
bool add_cell(CellColumn& cells, const CellView& cell) {
  if (cells.size() >= kMaxListCells || cell.row > CellColumn::kMaxRow) return false;
  cells.push_back(cell);
  return true;
}

ListHead list_head_of_file(const std::string& path) {
  try {
    InputFile file(path);
    std::string head = file.read_at_most(kListHeadBytes);
    char probe = 0;
    // A full head alone cannot tell a file of exactly 4,096 bytes from a longer one, so one more
    // byte is asked for: none means the head is the whole file. The answer decides how strictly
    // list_kind_of judges a character at the head's end.
    const bool whole = head.size() < kListHeadBytes || file.read(&probe, 1) == 0;
    const ListKind kind = list_kind_of(head, whole);
    return {std::move(head), whole, kind};
  } catch (const std::system_error& error) {
    refuse_list(path, system_reason(error));
  }
}

namespace {

constexpr std::string_view kCompoundSignature = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";

// An OpenDocument package names its media type in a first entry
// "mimetype", stored, so that its first bytes tell it; empty for another zip.
std::string_view opendocument_type(std::string_view head) {
  // A zip local header has 30 fixed bytes, then the entry's name: "mimetype" fills bytes 30 to 37,
  // and with no extra field the stored content starts at 38. The 60 bytes taken may run past the
  // media type into what follows, so callers compare with starts_with, not equality.
  return head.size() > 38 && head.substr(30, 8) == "mimetype" ? head.substr(38, 60) : "";
}

// Zipped documents that are no .xlsx workbook, told by their part names
// (stored uncompressed in every local header and in the central directory)
// or by their OpenDocument media type. Empty when the zip looks like none of
// them. Reads at most kMaxTextListBytes.
std::string zipped_document_name(const std::string& path, std::string_view head) {
  const std::string_view type = opendocument_type(head);
  // The tests run from the narrowest prefix to the widest; the general one, put first, would also
  // take spreadsheets and texts.
  if (type.starts_with("application/vnd.oasis.opendocument.spreadsheet")) {
    return tr("an OpenDocument spreadsheet (.ods)");
  }
  if (type.starts_with("application/vnd.oasis.opendocument.text")) {
    return tr("an OpenDocument text (.odt)");
  }
  if (type.starts_with("application/vnd.oasis.opendocument")) return tr("an OpenDocument file");
  bool word = false;
  bool presentation = false;
  bool binary_workbook = false;
  bool workbook = false;
  try {
    InputFile file(path);
    std::string buffer(256 << 10, '\0');
    std::string carry;
    std::uint64_t total = 0;
    for (;;) {
      const std::size_t got = file.read(buffer.data(), buffer.size());
      // The total is raised before the search, so the chunk that crosses the limit is dropped
      // unsearched.
      if (got == 0 || (total += got) > kMaxTextListBytes) break;
      const std::string window = carry + buffer.substr(0, got);
      word = word || window.find("word/document.xml") != std::string::npos;
      presentation = presentation || window.find("ppt/presentation.xml") != std::string::npos;
      binary_workbook = binary_workbook || window.find("xl/workbook.bin") != std::string::npos;
      workbook = workbook || window.find("xl/workbook.xml") != std::string::npos;
      // A part name may be split between two reads. The longest one sought,
      // "ppt/presentation.xml", has 20 bytes, so at most 19 of them can end a window, and 32
      // carried bytes are enough to rejoin it.
      carry = window.substr(window.size() - std::min<std::size_t>(window.size(), 32));
    }
  } catch (const std::system_error&) {
    // An empty name makes read_list_cells rethrow the workbook reader's own error, so a failed
    // second pass does not replace the first reason.
    return {};
  }
  // A workbook part outweighs the others: the file is then an .xlsx that failed to read, and its
  // reader's reason says more than a document name.
  if (workbook) return {};
  if (binary_workbook) return tr("a binary Excel workbook (.xlsb)");
  if (word) return tr("a Word document (.docx)");
  if (presentation) return tr("a PowerPoint presentation (.pptx)");
  return {};
}

std::optional<std::string> signature_kind_name(std::string_view head) {
  if (head.starts_with("%PDF-")) return tr("a PDF document");
  if (head.starts_with("\x89PNG\r\n\x1A\n")) return tr("a PNG image");
  if (head.starts_with("\xFF\xD8\xFF")) return tr("a JPEG image");
  if (head.starts_with("GIF87a") || head.starts_with("GIF89a")) return tr("a GIF image");
  if (head.starts_with("Rar!\x1A\x07")) return tr("a RAR archive");
  if (head.starts_with("7z\xBC\xAF\x27\x1C")) return tr("a 7-Zip archive");
  if (head.starts_with("\x1F\x8B")) return tr("a gzip archive");
  // A DOS header as programs begin, and ELF: plain "MZ" could begin a text.
  constexpr std::string_view kDosProgram("MZ\x90\0", 4);
  // The literal is split because a hex escape takes every hex digit after it: written as one, \x7F
  // would swallow the E of ELF.
  constexpr std::string_view kElfProgram(
      "\x7F"
      "ELF");
  if (head.starts_with(kDosProgram) || head.starts_with(kElfProgram)) return tr("a program");
  // What a spreadsheet program saves as "Unicode text".
  if (head.starts_with("\xFF\xFE") || head.starts_with("\xFE\xFF")) {
    return tr("UTF-16 text (save it as CSV UTF-8)");
  }
  return std::nullopt;
}

// Markup is told by its head alone: a text list does not begin with '<'.
std::optional<ListKind> markup_kind(std::string_view head) {
  if (head.starts_with("\xEF\xBB\xBF")) head.remove_prefix(3);
  const std::size_t first = head.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos || head[first] != '<') return std::nullopt;
  // The whole head is lower-cased once, so every string sought below must be written in lower
  // case.
  const std::string lower = ascii_lower(head);
  if (lower.find("urn:schemas-microsoft-com:office:spreadsheet") != std::string::npos ||
      lower.find("progid=\"excel.sheet\"") != std::string::npos) {
    return ListKind::kSpreadsheetXml;
  }
  // Both strings are required, since the office namespace alone also appears in flat OpenDocument
  // files that are not spreadsheets.
  if (lower.find("urn:oasis:names:tc:opendocument:xmlns:office") != std::string::npos &&
      lower.find("application/vnd.oasis.opendocument.spreadsheet") != std::string::npos) {
    return ListKind::kFlatOds;
  }
  // This test must stay last: lower-cased, the <Table> of an Excel 2003 XML workbook and the
  // <table:table> of a flat OpenDocument spreadsheet both contain "<table" and would pass for a
  // web page.
  if (lower.find("<html") != std::string::npos || lower.find("<table") != std::string::npos ||
      lower.find("<!doctype html") != std::string::npos) {
    return ListKind::kHtml;
  }
  // Text that merely starts with '<' is not refused here; list_kind_of goes on to judge it as
  // plain text.
  return std::nullopt;
}

}  // namespace

ListKind list_kind_of(std::string_view head, bool whole) {
  if (head.starts_with("PK\x03\x04") || head.starts_with("PK\x05\x06")) return ListKind::kZip;
  if (head.starts_with(kCompoundSignature)) return ListKind::kCompound;
  // Files that begin with a known signature are that kind even when their
  // first bytes would pass for text (a PDF's header does).
  if (signature_kind_name(head)) return ListKind::kOther;
  // A UTF-8 mark declares text; the text reader names a byte that breaks it.
  if (head.starts_with("\xEF\xBB\xBF")) return markup_kind(head).value_or(ListKind::kText);
  if (head.find('\0') != std::string_view::npos) return ListKind::kOther;
  if (const auto markup = markup_kind(head)) return *markup;
  EncodingCheck encoding;
  encoding.feed(head);
  // A cut head is asked only whether it may be valid so far: a three-byte character starting at
  // byte 4,095 has just two bytes in the head, and the strict test would reject it.
  if (whole ? encoding.is_utf8() || encoding.is_gb18030()
            : encoding.may_be_utf8() || encoding.may_be_gb18030()) {
    return ListKind::kText;
  }
  return ListKind::kOther;
}

std::string other_kind_name(std::string_view head) {
  return signature_kind_name(head).value_or(tr("a file of unknown kind"));
}

ListCells read_list_cells(const std::string& path, const CellTest& elsewhere) {
  const ListHead file = list_head_of_file(path);
  const std::string& head = file.bytes;
  switch (file.kind) {
    case ListKind::kZip:
      // Checked before the .xlsx reader is tried, because an OpenDocument spreadsheet is a zip too
      // and has the same ListKind.
      if (opendocument_type(head).starts_with("application/vnd.oasis.opendocument.spreadsheet")) {
        return read_ods_cells(path, elsewhere);
      }
      try {
        return read_xlsx_cells(path, elsewhere);
      } catch (const SpreadsheetError&) {
        const std::string other = zipped_document_name(path, head);
        if (!other.empty()) refuse_list(path, not_a_list_reason(other));
        // Rethrows the .xlsx reader's exception unchanged, with its own type and reason.
        throw;
      }
    case ListKind::kCompound:
      return read_xls_cells(path, elsewhere);
    case ListKind::kHtml:
      return html_cells_of(read_markup_file(path), path, elsewhere);
    case ListKind::kSpreadsheetXml:
      return spreadsheet_xml_cells_of(read_markup_file(path), path, elsewhere);
    case ListKind::kFlatOds:
      return ods_cells_of(read_markup_file(path), path, elsewhere);
    case ListKind::kText:
      return read_csv_cells(path, elsewhere);
    case ListKind::kOther:
      break;
  }
  // refuse_list is [[noreturn]], so this path needs no return value.
  refuse_list(path, not_a_list_reason(other_kind_name(head)));
}

std::vector<std::string> read_phone_list(const std::string& path) {
  ListCells list = read_list_cells(path);
  std::vector<std::string> phones;
  phones.reserve(list.cells.size());
  // Cells with an issue are skipped, so a text's index in the result is not its row, and the
  // result may be shorter than the column.
  for (const CellView cell : list.cells) {
    if (cell.issue == ListCell::Issue::kNone) phones.emplace_back(cell.text);
  }
  return phones;
}

}  // namespace offerscan

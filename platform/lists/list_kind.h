// Telling a phone list's kind from its first bytes, whatever its name says.
#pragma once

#include <string>
#include <string_view>

namespace offerscan {

enum class ListKind {
  kZip,             // a zip archive: an .xlsx workbook, or another zipped document
  kCompound,        // an OLE2 compound file: an .xls workbook, or another such document
  kHtml,            // a web page (an HTML table, as web systems export ".xls")
  kSpreadsheetXml,  // an Excel 2003 XML workbook (SpreadsheetML)
  kFlatOds,         // a flat OpenDocument spreadsheet (.fods)
  kText,            // text in UTF-8 or GB18030: a .csv list
  kOther,           // none of these
};

// The size of the head that decides.
inline constexpr std::size_t kListHeadBytes = 4096;

// `head` is the file's first kListHeadBytes bytes (all of it when shorter);
// `whole` tells whether it is the whole file. A zip and a compound file are
// told by their signatures; a file that begins with the signature of another
// known kind (other_kind_name) is kOther even when it would pass for text.
// Text that begins with markup (after a BOM and blanks) is a web page when
// its head holds <html, <table or an HTML doctype, and an Excel 2003 XML
// workbook when it names that format's namespace or program id, and a flat
// OpenDocument spreadsheet when it names OpenDocument's office namespace and
// the spreadsheet's media type. A UTF-8 BOM
// declares text (the text reader names a byte that breaks it); other text
// has no NUL in its head, and its head is UTF-8 or GB18030 (a character cut
// at the end of a head that is not the whole file counts as whole).
ListKind list_kind_of(std::string_view head, bool whole);

// A file's head and the kind it tells.
struct ListHead {
  std::string bytes;   // the first kListHeadBytes bytes, or all of a shorter file
  bool whole = false;  // bytes is the whole file
  ListKind kind = ListKind::kOther;
};

// Reads the head of the file at `path` and tells its kind. Throws ListError
// naming the file and why it cannot be read (no such file, a folder, the
// system's reason). A pipe or a device is read as it comes: callers that must
// not wait look at the path first.
ListHead list_head_of_file(const std::string& path);

// What a file of kind kOther is, in words for the user ("a PDF document"),
// from the signatures of common files; translated.
std::string other_kind_name(std::string_view head);

}  // namespace offerscan

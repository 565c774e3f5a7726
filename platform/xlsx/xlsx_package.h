// An .xlsx package opened for reading. Opening checks the container against
// hostile files (entry count; every read enforces the size and inflate-ratio
// limits on what actually inflates) and resolves the package structure through
// its relationships: _rels/.rels -> workbook part -> the workbook's rels ->
// each sheet's part. The package owns the open archive; it is read-only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/xlsx/cell_ref.h"

struct zip;  // libzip's archive

namespace offerscan {

inline constexpr std::size_t kMaxPackageEntries = 1000;
inline constexpr std::uint64_t kMaxEntryBytes = 256ull << 20;  // inflated
inline constexpr std::uint64_t kRatioCheckFloor = 100ull << 10;
inline constexpr std::uint64_t kMaxInflateRatio = 100;

struct SheetInfo {
  std::string name;     // as the workbook lists it
  std::string part;     // zip entry name as the archive spells it: "xl/worksheets/sheet1.xml"
  bool is_worksheet;    // false for chartsheets, dialog sheets and the like
  bool hidden = false;  // state "hidden" or "veryHidden": not shown to the user
};

// An entry's bytes as stored (still compressed) with what the central
// directory says of them; lets a writer keep the entry without re-deflating.
struct RawEntry {
  std::string name;
  std::string data;          // compressed bytes
  std::uint16_t method = 0;  // ZIP_CM_STORE or ZIP_CM_DEFLATE
  std::uint32_t crc = 0;
  std::uint64_t size = 0;  // inflated size
  std::time_t mtime = 0;
};

class XlsxPackage {
 public:
  // Throws SpreadsheetError "<path>: <reason>": no such file, not a zip
  // archive, not an .xlsx workbook, too many entries, a damaged part.
  static XlsxPackage open(const std::string& path);
  // The same checks of the container, for a zipped document of another kind
  // (an OpenDocument spreadsheet): no package structure is read, and the
  // package has no sheets; its entries are streamed within the same limits.
  static XlsxPackage open_zip(const std::string& path);

  const std::string& path() const { return path_; }

  std::size_t entry_count() const { return names_.size(); }
  const std::string& entry_name(std::size_t index) const { return names_.at(index); }
  bool has_entry(std::string_view name) const { return by_name_.count(std::string(name)) != 0; }

  // The inflated bytes of an entry, handed to `sink` chunk by chunk; throws
  // SpreadsheetError when the entry is missing, damaged or breaks a limit.
  // `max_bytes` bounds what it inflates to; a caller that streams a part of
  // another format, more verbose than a sheet's, may give more.
  void stream_entry(std::string_view name, const std::function<void(std::string_view)>& sink,
                    std::uint64_t max_bytes = kMaxEntryBytes) const;
  std::string read_entry(std::string_view name) const;
  RawEntry read_raw_entry(std::size_t index) const;

  const std::string& workbook_part() const { return workbook_part_; }
  // In workbook order; never empty, since open() refuses a package without sheets.
  const std::vector<SheetInfo>& sheets() const { return sheets_; }
  // workbookView/@activeTab of the workbook, always an index into sheets(): 0
  // when it is absent or names no sheet.
  std::size_t active_tab() const { return active_tab_; }
  const std::optional<std::string>& shared_strings_part() const { return shared_strings_part_; }
  const std::optional<std::string>& styles_part() const { return styles_part_; }
  // workbookPr/@date1904: dates count days from 1904-01-01.
  bool date1904() const { return date1904_; }

 private:
  struct Relationship {
    std::string id;
    // The type URI's last segment: Transitional and Strict spell the same
    // type under different namespaces.
    std::string type;
    std::string target;  // resolved part name
  };
  XlsxPackage(const std::string& path, bool structure);
  [[noreturn]] void fail(const std::string& reason) const;
  // By the name as given, else by one that differs only in case (OPC names ignore case).
  std::optional<std::size_t> find(std::string_view name) const;
  std::vector<Relationship> relationships(std::string_view source) const;
  std::string resolve(std::string_view source, std::string_view target) const;
  void read_structure();

  std::string path_;
  std::unique_ptr<zip, void (*)(zip*)> archive_{nullptr, nullptr};  // zip_discard
  std::vector<std::string> names_;
  std::unordered_map<std::string, std::size_t> by_name_;
  std::unordered_map<std::string, std::size_t> by_lower_name_;
  std::string workbook_part_;
  std::vector<SheetInfo> sheets_;
  std::size_t active_tab_ = 0;
  std::optional<std::string> shared_strings_part_;
  std::optional<std::string> styles_part_;
  bool date1904_ = false;
};

// Where rows can be added to a worksheet part: found by one streaming pass
// over the part's XML (XmlStream), so a sheet of any size is scanned without
// being held. Offsets are byte offsets into the part as stored.
struct SheetLayout {
  struct Span {
    std::uint64_t begin = 0, end = 0;
  };
  std::optional<Span> dimension;  // the whole <dimension .../> element
  std::string dimension_name;     // its qualified name, e.g. "x:dimension"
  std::string data_prefix;        // "x:" when sheetData is written "x:sheetData"
  // Offset where appended rows go: the start of </sheetData>, or for an empty
  // <sheetData/>, the start of its "/>".
  std::uint64_t data_end = 0;
  bool data_self_closing = false;
  std::uint32_t last_row = 0;  // highest row number of any row or cell
  UsedRange used;              // of the cells present
};

// Scans the part, whose bytes `bytes` hands to its sink in order. Errors (not
// XML, a DOCTYPE, an encoding other than UTF-8, no sheetData, a bad cell
// reference) are thrown as std::runtime_error with the reason alone; the
// caller names the file. `part` names the part in them. What `bytes` itself
// throws passes through as it is.
SheetLayout scan_sheet(
    std::string part,
    const std::function<void(const std::function<void(std::string_view)>&)>& bytes);

}  // namespace offerscan

// The result workbook: an .xlsx package kept in memory between saves, whose
// active sheet grows by whole rows. Loading keeps every other part of the
// package as its compressed bytes; a save writes the whole package to a
// temporary file beside the target, fsyncs it, renames it over the target and
// fsyncs the folder, so the file at the path is always either the previous
// save or the new one. Appending and saving cost time proportional to the new
// row, not to the sheet: the sheet's deflate stream is continued, never redone.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/xlsx/cell_value.h"

namespace offerscan {

class Worksheet {
 public:
  // Writes the values into the first row below the last used row (row 1 of an
  // empty sheet), one per column from A; an empty value writes no cell.
  void append_row(const std::vector<CellValue>& values);
  // The same for a row of texts, written as text values are, for many rows
  // before one save (the closing account of a long list): nothing of a row
  // is copied before it is written, and the rows are compressed at the
  // fastest level as they gather (a file about 5% larger, in a third of the
  // time). A sheet saved row by row gets the default level either way.
  void append_texts(std::span<const std::string_view> texts);
  // The highest row number in use (0 for an empty sheet).
  std::uint32_t last_row() const;

 private:
  friend class Workbook;
  struct Impl;
  explicit Worksheet(Impl* impl) : impl_(impl) {}
  Impl* impl_;
};

// A column of a header row: its text and the column's width in characters of
// the default font, as spreadsheet programs count them (a Chinese character
// takes about two); 0 leaves the default width.
struct HeaderColumn {
  std::string text;
  double width = 0;
};

class Workbook {
 public:
  // A new workbook holding one empty worksheet, which is its active sheet.
  static Workbook create();
  // A new workbook whose one worksheet holds `header` as row 1, laid out for
  // reading: the header cells bold, row 1 frozen in view while the rows below
  // scroll, each column at its width. Only the new workbook gets this look: a
  // workbook loaded from a file keeps the look the file has.
  static Workbook create_with_header(const std::vector<HeaderColumn>& header);
  // Loads the workbook at `path` with the active sheet that it records.
  // Throws SpreadsheetError naming the path and the reason.
  static Workbook load(const std::string& path);

  Workbook(Workbook&&) noexcept;
  Workbook& operator=(Workbook&&) noexcept;
  ~Workbook();

  Worksheet& active_sheet();

  // Writes the whole workbook to `path`, replacing what is there, atomically
  // and durably. On failure the file at `path` is left as it was, no temporary
  // file remains, and SpreadsheetError names the path and the system's reason.
  void save(const std::string& path);

 private:
  struct Impl;
  explicit Workbook(std::unique_ptr<Impl> impl);
  static Workbook create_new(const std::vector<HeaderColumn>* header);
  std::unique_ptr<Impl> impl_;
};

}  // namespace offerscan

// Reading any workbook back with real spreadsheet programs, to check what our
// writer produced the way users' programs will see it: openpyxl (through
// /usr/bin/python3) for every sheet, and LibreOffice headless (soffice,
// converting to CSV) for one sheet of several files in one run, since each
// start of LibreOffice takes seconds. Cells come back as texts; trailing empty
// cells of a row are dropped, an empty row is an empty vector. A Windows
// program under Wine cannot start those Linux programs: there
// read_with_openpyxl (the active sheet alone) and result_rows read with the
// program's own package reader, typing cells as openpyxl does, and
// read_with_libreoffice fails the calling test.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace offerscan::testing {

using CellRows = std::vector<std::vector<std::string>>;

struct SheetCells {
  std::string title;
  CellRows rows;  // from row 1 to the last row openpyxl sees
};

struct WorkbookCells {
  std::vector<SheetCells> sheets;
  std::size_t active = 0;  // index into sheets
  const CellRows& active_rows() const { return sheets.at(active).rows; }
};

// openpyxl's view: texts as read, whole numbers as digits, other numbers in
// Python's shortest form ("12.34"), booleans "TRUE"/"FALSE", an empty cell
// "". Fails the calling test (and returns nothing) when openpyxl cannot read
// the file.
WorkbookCells read_with_openpyxl(const std::string& path);

// The rows of the active sheet as openpyxl types them: text, integer, float,
// boolean, null for an empty cell; trailing empty cells dropped. Fails the
// calling test (and returns nothing) when openpyxl cannot read the file.
using ResultRow = std::vector<nlohmann::json>;
std::vector<ResultRow> result_rows(const std::string& path);

// LibreOffice's view of the sheet numbered `sheet` (1-based) of each file, in
// the order given; numbers as LibreOffice writes them unformatted, booleans
// "TRUE"/"FALSE". Files must have distinct names. Fails the calling test for
// a file LibreOffice does not convert.
std::vector<CellRows> read_with_libreoffice(const std::vector<std::string>& paths, int sheet = 1);

// Parses CSV text (comma, double quotes, quoted line breaks).
CellRows parse_csv(const std::string& text);

}  // namespace offerscan::testing

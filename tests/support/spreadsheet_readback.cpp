/*
 * Turns saved workbooks back into rows of cells that tests can compare. read_with_openpyxl and
 * result_rows start from the same kind of JSON view, printed by a Python script or, on Windows,
 * built by own_view from the sheet's XML; the first flattens the cells to text, the second keeps
 * their JSON types. read_with_libreoffice instead has soffice convert the files to CSV in a
 * scratch folder and hands each result to parse_csv. A file that cannot be read is recorded as a
 * test failure and gives an empty result.
 */
#include "support/spreadsheet_readback.h"

#include "support/files.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string_view>

#ifdef _WIN32
#include <libxml/parser.h>
#include <libxml/tree.h>

#include "platform/xlsx/xlsx_package.h"
#endif

namespace offerscan::testing {
namespace {

// Every sheet as openpyxl types its cells: text, integer, float, boolean,
// null for an empty cell (anything else as its text); trailing empty cells
// dropped.
constexpr const char* kOpenpyxlScript = R"(
import json, sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
sheets = []
for ws in wb.worksheets:
    rows = []
    for row in ws.iter_rows(values_only=True):
        row = list(row)
        while row and row[-1] is None:
            row.pop()
        rows.append(row)
    sheets.append({"title": ws.title, "rows": rows})
print(json.dumps({"active": wb.worksheets.index(wb.active), "sheets": sheets},
                 ensure_ascii=False, default=str))
)";

// Runs a shell command; its standard output and error, and whether it exited 0.
std::pair<std::string, bool> run(const std::string& command) {
#ifdef _WIN32
  // openpyxl and LibreOffice are Linux programs, which a Windows program under
  // Wine cannot start; the Windows build leaves the suites' read-backs out.
  return {"no Linux programs to read back with under Windows: " + command, false};
#else
  // Standard error is merged into the output, so that a failure message can show what the program
  // complained about.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen((command + " 2>&1").c_str(), "r"), pclose);
  if (!pipe) return {"cannot start: " + command, false};
  std::string output;
  char buffer[4096];
  while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe.get())) {
    output.append(buffer, got);
  }
  // release() takes the pipe from the unique_ptr, which would otherwise close it a second time.
  // Closing by hand is what yields the exit status.
  int status = pclose(pipe.release());
  return {output, status == 0};
#endif
}

// Drops empty cells at the end only: "a", "", "b", "" becomes "a", "", "b", so the columns before
// the end keep their places.
void trim_row(std::vector<std::string>& row) {
  while (!row.empty() && row.back().empty()) row.pop_back();
}

// A typed cell as text: "" for empty, "TRUE"/"FALSE", numbers in their
// shortest round-trip form as Python writes them.
std::string cell_text(const nlohmann::json& value) {
  if (value.is_null()) return "";
  if (value.is_boolean()) return value.get<bool>() ? "TRUE" : "FALSE";
  // Taken as it is, because dump() would add quotes and escapes. Numbers do go through dump(): 1
  // gives "1" and 1.0 gives "1.0".
  if (value.is_string()) return value.get<std::string>();
  return value.dump();
}

// openpyxl's typed view of the workbook; null (after a failed check) when it
// cannot read the file.
[[maybe_unused]] nlohmann::json openpyxl_view(const std::string& path) {
  auto [output, ok] =
      run("/usr/bin/python3 -c " + shell_quoted(kOpenpyxlScript) + " " + shell_quoted(path));
  // Bad JSON gives a discarded value here, not an exception, and so fails the object check below.
  auto parsed = nlohmann::json::parse(output, nullptr, false);
  if (!ok || !parsed.is_object()) {
    ADD_FAILURE() << "openpyxl could not read " << path << ": " << output;
    return nullptr;
  }
  return parsed;
}

#ifdef _WIN32
// libxml2 keeps the namespace prefix out of `name`, so a prefixed element matches by its local
// name.
bool is_element(const xmlNode* node, std::string_view name) {
  return node->type == XML_ELEMENT_NODE && name == reinterpret_cast<const char*>(node->name);
}

// Takes over a string that libxml2 allocated: copies it, then frees it. Null, as for a missing
// attribute, becomes "".
std::string owned(xmlChar* text) {
  std::string out = text ? reinterpret_cast<const char*>(text) : "";
  xmlFree(text);
  return out;
}

std::string attribute(const xmlNode* node, const char* name) {
  return node ? owned(xmlGetProp(node, reinterpret_cast<const xmlChar*>(name))) : "";
}

// Joins the text of a string item, going into formatted runs by recursion: runs of "ab" and "c"
// give "abc". Other children, such as phonetic hints, are left out.
std::string text_of(const xmlNode* node) {
  std::string text;
  for (const xmlNode* child = node ? node->children : nullptr; child; child = child->next) {
    if (is_element(child, "t")) text += owned(xmlNodeGetContent(child));
    if (is_element(child, "r")) text += text_of(child);
  }
  return text;
}

// Looks at direct children only and takes the first match. A null node gives null, so lookups can
// be chained without a check between them.
const xmlNode* child_named(const xmlNode* node, std::string_view name) {
  for (const xmlNode* child = node ? node->children : nullptr; child; child = child->next) {
    if (is_element(child, name)) return child;
  }
  return nullptr;
}

using Document = std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)>;
// Holds null when the text cannot be parsed, which callers test for. XML_PARSE_NONET keeps the
// parser from fetching anything over the network.
Document parsed(const std::string& xml) {
  return Document(
      xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr, XML_PARSE_NONET),
      &xmlFreeDoc);
}

// The column of a reference such as "AB12", from 0.
std::size_t column_of(std::string_view ref) {
  // Letters count as digits from 1 to 26: in "AB12", A gives 1, B gives 1 * 26 + 2 = 28, the digit
  // ends the loop, and 27 is returned.
  std::size_t column = 0;
  for (char c : ref) {
    if (c < 'A' || c > 'Z') break;
    column = column * 26 + static_cast<std::size_t>(c - 'A' + 1);
  }
  return column - 1;
}

// The active sheet as openpyxl types it, read with the program's own package
// reader: a Windows program under Wine cannot start openpyxl. Text, integer
// (a number without a point or an exponent), float, boolean; an empty text is
// null, as openpyxl gives it.
nlohmann::json own_view(const std::string& path, std::string* title = nullptr) {
  try {
    const XlsxPackage package = XlsxPackage::open(path);
    std::vector<std::string> shared;
    if (const auto& part = package.shared_strings_part()) {
      const Document doc = parsed(package.read_entry(*part));
      const xmlNode* root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
      for (const xmlNode* si = root ? root->children : nullptr; si; si = si->next) {
        // An item without text is stored too, because cells refer to these strings by position.
        if (is_element(si, "si")) shared.push_back(text_of(si));
      }
    }
    const SheetInfo& sheet = package.sheets()[package.active_tab()];
    if (title != nullptr) *title = sheet.name;
    const Document doc = parsed(package.read_entry(sheet.part));
    if (!doc) {
      ADD_FAILURE() << path << ": the sheet is not XML";
      return nullptr;
    }
    nlohmann::json rows = nlohmann::json::array();
    const xmlNode* data = child_named(xmlDocGetRootElement(doc.get()), "sheetData");
    for (const xmlNode* row = data ? data->children : nullptr; row; row = row->next) {
      if (!is_element(row, "row")) continue;
      // Rows count from 1 and the XML may leave empty ones out. With one row read, a row numbered
      // 4 first gets two empty rows before it and lands at index 3. Without a number the value is
      // 0 and the row simply follows the last one.
      const std::size_t number = std::strtoul(attribute(row, "r").c_str(), nullptr, 10);
      while (rows.size() + 1 < number) rows.push_back(nlohmann::json::array());
      nlohmann::json cells = nlohmann::json::array();
      for (const xmlNode* c = row->children; c; c = c->next) {
        if (!is_element(c, "c")) continue;
        // Cells may be left out as well: C1 straight after A1 gets one null between them, so that
        // an index in the row is a column.
        const std::size_t column = column_of(attribute(c, "r"));
        while (cells.size() < column) cells.push_back(nullptr);
        const std::string type = attribute(c, "t");
        const xmlNode* v_node = child_named(c, "v");
        const std::string v = v_node ? owned(xmlNodeGetContent(v_node)) : "";
        // Stays null when no branch below sets it, as for a cell that has a style but no value.
        nlohmann::json value;
        if (type == "inlineStr") {
          value = text_of(child_named(c, "is"));
        } else if (type == "s") {
          // The cell holds an index into the shared strings. One out of range throws and is
          // reported by the handler at the end.
          value = shared.at(std::strtoul(v.c_str(), nullptr, 10));
        } else if (type == "b") {
          value = v == "1";
        } else if (type == "str" || type == "e") {
          value = v;
        } else if (!v.empty()) {
          // A whole number as Python reads it: an integer, unless it is past
          // 64 bits (a double written in its shortest form, fixed notation).
          errno = 0;
          // strtoll sets errno only on failure, hence the reset before it. It also stops at the
          // first non-digit, reading "2.5" as 2, so a point or an exponent sends the text to
          // strtod.
          const long long whole = std::strtoll(v.c_str(), nullptr, 10);
          if (v.find_first_of(".eE") == std::string::npos && errno != ERANGE) {
            value = whole;
          } else {
            value = std::strtod(v.c_str(), nullptr);
          }
        }
        // Done before the trailing nulls are dropped, so an empty text at the end of a row goes
        // with them.
        if (value.is_string() && value.get<std::string>().empty()) value = nullptr;
        cells.push_back(std::move(value));
      }
      while (!cells.empty() && cells.back().is_null()) cells.erase(cells.end() - 1);
      rows.push_back(std::move(cells));
    }
    return rows;
  } catch (const std::exception& error) {
    // Exceptions from opening the package or from a bad string index become a test failure, and
    // null tells the callers to return nothing.
    ADD_FAILURE() << "cannot read " << path << ": " << error.what();
    return nullptr;
  }
}
#endif

}  // namespace

WorkbookCells read_with_openpyxl(const std::string& path) {
#ifdef _WIN32
  // The active sheet alone, by the program's own reader.
  std::string title;
  const nlohmann::json active = own_view(path, &title);
  // Shaped like the script's JSON, with the active sheet as the only one and therefore at index 0,
  // so the code below serves both platforms.
  const nlohmann::json view =
      active.is_null()
          ? nlohmann::json()
          : nlohmann::json{{"active", 0}, {"sheets", {{{"title", title}, {"rows", active}}}}};
#else
  const nlohmann::json view = openpyxl_view(path);
#endif
  WorkbookCells cells;
  // The failure has already been recorded by the function that made the view.
  if (view.is_null()) return cells;
  cells.active = view["active"].get<std::size_t>();
  for (const auto& sheet : view["sheets"]) {
    CellRows rows;
    for (const auto& typed : sheet["rows"]) {
      std::vector<std::string> row;
      for (const auto& value : typed) row.push_back(cell_text(value));
      // The view drops only trailing nulls; this also drops trailing cells whose text is empty.
      trim_row(row);
      rows.push_back(std::move(row));
    }
    cells.sheets.push_back({sheet["title"].get<std::string>(), std::move(rows)});
  }
  return cells;
}

// Keeps the JSON types, so an integer 1 stays distinct from the text "1", which cell_text would
// make the same.
std::vector<ResultRow> result_rows(const std::string& path) {
#ifdef _WIN32
  const nlohmann::json rows = own_view(path);
  if (rows.is_null()) return {};
  return rows.get<std::vector<ResultRow>>();
#else
  const nlohmann::json view = openpyxl_view(path);
  if (view.is_null()) return {};
  return view["sheets"][view["active"].get<std::size_t>()]["rows"].get<std::vector<ResultRow>>();
#endif
}

// Converts all the files in one soffice run and returns one CellRows for each path, in the order
// given.
std::vector<CellRows> read_with_libreoffice(const std::vector<std::string>& paths, int sheet) {
  namespace fs = std::filesystem;
  // Must live until the CSV files are read: its destructor removes them along with the profile.
  const ScratchDir scratch;
  // ScratchDir leaves its path empty when it could not make a folder; going on would put "profile"
  // and "out" relative to the current directory.
  if (scratch.path().empty()) {
    ADD_FAILURE() << "cannot make a folder for LibreOffice";
    return {};
  }
  const fs::path& work = scratch.path();
  // A profile of its own keeps parallel runs apart and the user's profile out.
  std::string command = "soffice -env:UserInstallation=file://" + (work / "profile").string() +
                        " --headless --norestore --convert-to " +
                        shell_quoted(
                            "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,"
                            "false,false,false," +
                            std::to_string(sheet)) +
                        " --outdir " + shell_quoted((work / "out").string());
  for (const auto& p : paths) command += " " + shell_quoted(p);
  auto [output, ok] = run(command);
  std::vector<CellRows> all;
  std::error_code ignored_error;
  for (const auto& p : paths) {
    // LibreOffice names the output after the file and the sheet it took.
    std::string stem = fs::path(p).stem().string();
    fs::path csv;
    // With the error code, a missing output folder gives an empty loop instead of an exception.
    // `csv` then stays empty, opening it fails, and the file is reported as not converted.
    for (const auto& e : fs::directory_iterator(work / "out", ignored_error)) {
      std::string name = e.path().filename().string();
      // For the stem "book" this takes "book.csv" or "book-Sheet1.csv"; the dash keeps
      // "booking.csv" out.
      if (name == stem + ".csv" || (name.rfind(stem + "-", 0) == 0 && name.ends_with(".csv"))) {
        csv = e.path();
      }
    }
    std::ifstream in(csv, std::ios::binary);
    if (!in) {
      ADD_FAILURE() << "LibreOffice did not convert " << p << ": " << output;
      // An empty entry holds the place of the failed file, so later results still match their
      // paths.
      all.emplace_back();
      continue;
    }
    std::stringstream text;
    text << in.rdbuf();
    all.push_back(parse_csv(text.str()));
  }
  return all;
}

// Reads the text in one pass, with the comma and double quote (44 and 34) that the conversion
// above asks for. Within quotes, commas and line breaks are part of the field: a,"b,c" gives the
// two cells a and b,c.
CellRows parse_csv(const std::string& text) {
  CellRows rows;
  std::vector<std::string> row;
  std::string field;
  // `any` tells whether the current line has begun, so that a last line without a line break is
  // kept while a final line break adds no extra row.
  bool quoted = false, any = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quoted) {
      // A doubled quote stands for one quote character and must be tested before the closing
      // quote: "a""b" reads as a"b.
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
      continue;
    }
    any = true;
    if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      row.push_back(std::move(field));
      // A moved-from string has no guaranteed content, so it is emptied before the next field.
      field.clear();
    } else if (c == '\n' || c == '\r') {
      // Steps over the second half of a "\r\n" pair, which would otherwise count as another, empty
      // line.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      row.push_back(std::move(field));
      field.clear();
      // A blank line holds one empty field, which is trimmed away; the empty row itself is kept,
      // so row positions still match the sheet.
      trim_row(row);
      rows.push_back(std::move(row));
      row.clear();
      any = false;
    } else {
      field += c;
    }
  }
  // The text ended without a line break, so the last field and row are still pending.
  if (any) {
    row.push_back(std::move(field));
    trim_row(row);
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace offerscan::testing

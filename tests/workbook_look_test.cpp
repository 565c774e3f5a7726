// How a new workbook with a header row opens: the header row frozen in view,
// its cells bold, the columns at their widths; checked with our reader,
// openpyxl, and LibreOffice both as it shows the file (a hidden view through
// UNO) and as its command-line conversion to .xlsx and .ods saves it. No value
// changes, and a loaded workbook keeps the look its file has.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "batch/result_workbook.h"
#include "platform/lists/list_cells.h"
#include "platform/xlsx/workbook.h"
#include "platform/xlsx/xlsx_package.h"
#include "support/files.h"
#include "support/scratch_dir.h"
#include "support/spreadsheet_readback.h"

namespace offerscan {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::ScratchDir;
using testing::shell_quoted;

// openpyxl's view of the look of the active sheet of an .xlsx file.
constexpr const char* kLookScript = R"(
import json, sys, openpyxl
from openpyxl.utils import get_column_letter
ws = openpyxl.load_workbook(sys.argv[1]).active
widths = {}
for key, dim in ws.column_dimensions.items():
    if dim.customWidth and dim.width:
        for column in range(dim.min or 1, (dim.max or dim.min or 1) + 1):
            widths[get_column_letter(column)] = dim.width
print(json.dumps({
    "freeze": ws.freeze_panes,
    "bold": [bool(c.font.b) for c in ws[1]],
    "bold_below": [bool(c.font.b) for row in ws.iter_rows(min_row=2) for c in row],
    "widths": widths,
    "rows": [list(r) for r in ws.iter_rows(values_only=True)],
}, ensure_ascii=False))
)";

// Whether an .ods file has a bold cell style, from its content part.
constexpr const char* kOdsScript = R"(
import json, sys, zipfile
content = zipfile.ZipFile(sys.argv[1]).read("content.xml").decode()
print(json.dumps({"bold": 'fo:font-weight="bold"' in content}))
)";

// The JSON that `program` (python3 arguments) prints about `path`.
json run_json(const std::string& program, const std::string& path,
              const std::string& more_arguments = "") {
  const std::string out = path + ".json";
  const std::string command = "/usr/bin/python3 " + program + " " + shell_quoted(path) + " " +
                              more_arguments + " > " + shell_quoted(out) + " 2>&1";
  const int status = std::system(command.c_str());
  const std::string text = testing::read_file(out);
  json parsed = json::parse(text, nullptr, false);
  EXPECT_TRUE(status == 0 && parsed.is_object()) << path << ": " << text;
  return parsed;
}

// LibreOffice's own save of `path` in `format` ("xlsx" or "ods"), in `dir`.
std::string convert_with_libreoffice(const ScratchDir& dir, const std::string& path,
                                     const std::string& format) {
  const std::string out = dir.file("lo-" + format);
  const std::string command = "soffice -env:UserInstallation=file://" + dir.file("lo-profile") +
                              " --headless --norestore --convert-to " + format + " --outdir " +
                              shell_quoted(out) + " " + shell_quoted(path) + " > " +
                              shell_quoted(dir.file("lo.log")) + " 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << testing::read_file(dir.file("lo.log"));
  const std::string converted = out + "/" + fs::path(path).stem().string() + "." + format;
  EXPECT_TRUE(fs::exists(converted)) << testing::read_file(dir.file("lo.log"));
  return converted;
}

json openpyxl_look(const std::string& path) {
  return run_json("-c " + shell_quoted(kLookScript), path);
}

// LibreOffice as it shows the file to a user, through tests/tools/libreoffice_look.py.
json libreoffice_look(const ScratchDir& dir, const std::string& path) {
  return run_json(
      shell_quoted(std::string(OFFERSCAN_SOURCE_DIR) + "/tests/tools/libreoffice_look.py"), path,
      shell_quoted(dir.path().string()));
}

const std::vector<HeaderColumn> kHeader = {
    {"手机号", 14}, {"营销活动", 30}, {"姓名", 12}, {"近三个月均话费", 16}, {"备注", 0}};

std::string sheet_part(const std::string& path) {
  XlsxPackage package = XlsxPackage::open(path);
  return package.read_entry(package.sheets()[package.active_tab()].part);
}

TEST(WorkbookLook, HeaderRowIsFrozenBoldAndColumnsHaveTheirWidths) {
  ScratchDir dir;
  const std::string path = dir.file("look.xlsx");
  Workbook workbook = Workbook::create_with_header(kHeader);
  workbook.active_sheet().append_row(
      {std::string("13800138000"), std::string("5G流量月包"), std::string("张三"), 56.78});
  workbook.save(path);

  // Our reader: the values as they were written, header first.
  EXPECT_EQ(read_phone_list(path), (std::vector<std::string>{"手机号", "13800138000"}));
  EXPECT_EQ(Workbook::load(path).active_sheet().last_row(), 2u);
  const std::string part = sheet_part(path);
  EXPECT_NE(part.find("<pane ySplit=\"1\" topLeftCell=\"A2\" activePane=\"bottomLeft\" "
                      "state=\"frozen\"/>"),
            std::string::npos)
      << part;

  const json look = openpyxl_look(path);
  EXPECT_EQ(look["freeze"], "A2");
  EXPECT_EQ(look["bold"], json({true, true, true, true, true}));
  EXPECT_EQ(look["bold_below"], json({false, false, false, false, false}));
  EXPECT_EQ(look["widths"], json({{"A", 14}, {"B", 30}, {"C", 12}, {"D", 16}}));
  EXPECT_EQ(look["rows"], json({{"手机号", "营销活动", "姓名", "近三个月均话费", "备注"},
                                {"13800138000", "5G流量月包", "张三", 56.78, nullptr}}));

  // LibreOffice shows row 1 frozen above the scrolling rows, bold, and the
  // columns in proportion to their widths (1/100 mm, about 247 a character).
  const json shown = libreoffice_look(dir, path);
  EXPECT_EQ(shown["frozen"], true) << shown;
  EXPECT_EQ(shown["split_row"], 1);
  EXPECT_EQ(shown["split_column"], 0);
  EXPECT_EQ(shown["bold"], json({true, true, true, true, true}));
  EXPECT_EQ(shown["bold_row2"], json({false, false, false, false, false}));
  EXPECT_EQ(shown["rows"], json({{"手机号", "营销活动", "姓名", "近三个月均话费", "备注"},
                                 {"13800138000", "5G流量月包", "张三", "56.78", ""}}));
  ASSERT_EQ(shown["widths"].size(), 5u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(shown["widths"][i].get<double>() / kHeader[i].width, 247, 25) << i;
  }

  // Its conversions keep the values, the bold header and the widths. (A
  // conversion has no view, and LibreOffice saves a frozen pane only from a
  // view: it drops the pane of any file it converts, its own included.)
  const json again = openpyxl_look(convert_with_libreoffice(dir, path, "xlsx"));
  EXPECT_EQ(again["bold"], json({true, true, true, true, true}));
  EXPECT_EQ(again["rows"], look["rows"]);
  for (const char* column : {"A", "B", "C", "D"}) {
    ASSERT_TRUE(again["widths"].contains(column)) << again;
    EXPECT_NEAR(again["widths"][column].get<double>(), look["widths"][column].get<double>(), 1.0)
        << column;
  }
  const std::string ods = convert_with_libreoffice(dir, path, "ods");
  EXPECT_EQ(run_json("-c " + shell_quoted(kOdsScript), ods)["bold"], true);
  EXPECT_EQ(libreoffice_look(dir, ods)["rows"], shown["rows"]);
}

TEST(WorkbookLook, OnlyAWorkbookCreatedWithAHeaderGetsIt) {
  ScratchDir dir;
  const std::string plain = dir.file("plain.xlsx");
  Workbook created = Workbook::create();
  created.active_sheet().append_row({std::string("手机号")});
  created.save(plain);
  const std::string plain_part = sheet_part(plain);
  EXPECT_EQ(plain_part.find("<pane"), std::string::npos);
  EXPECT_EQ(plain_part.find("<cols>"), std::string::npos);
  EXPECT_EQ(plain_part.find(" s=\""), std::string::npos);

  // Loading and appending leaves the file's look as it is: a plain file stays
  // plain, a header file keeps its header and gets plain rows.
  Workbook loaded = Workbook::load(plain);
  loaded.active_sheet().append_row({std::string("13800138000")});
  loaded.save(plain);
  EXPECT_EQ(sheet_part(plain).find("<pane"), std::string::npos);

  const std::string styled = dir.file("styled.xlsx");
  Workbook::create_with_header(kHeader).save(styled);
  const std::string before = sheet_part(styled);
  Workbook reloaded = Workbook::load(styled);
  reloaded.active_sheet().append_row({std::string("13800138000")});
  reloaded.save(styled);
  const std::string after = sheet_part(styled);
  // Everything before the rows but the dimension, which grows.
  const auto head = [](const std::string& part) {
    const std::size_t views = part.find("<sheetViews>");
    return part.substr(views, part.find("<row ") - views);
  };
  EXPECT_EQ(head(after), head(before));
  EXPECT_NE(head(after).find("<pane "), std::string::npos);
  EXPECT_NE(after.find("<row r=\"2\"><c r=\"A2\" t=\"inlineStr\">"), std::string::npos) << after;
}

TEST(WorkbookLook, ResultWorkbookOfARunHasIt) {
  ScratchDir dir;
  const std::string path = dir.file("phones20240506 07-08-09.xlsx");
  init(path);

  const json look = openpyxl_look(path);
  EXPECT_EQ(look["freeze"], "A2");
  EXPECT_EQ(look["bold"], json(std::vector<bool>(12, true)));
  EXPECT_EQ(look["widths"]["A"], 14);
  EXPECT_EQ(look["widths"]["E"], 30);
  ASSERT_EQ(look["rows"].size(), 1u);
  EXPECT_EQ(look["rows"][0][0], "手机号");
  EXPECT_EQ(look["rows"][0][11], "微网格名称");
}

}  // namespace
}  // namespace offerscan

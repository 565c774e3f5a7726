/*
 * Exercises init against a new path, an existing workbook, things that are no workbook, and a
 * missing folder. Each test gets its own scratch folder and calls init on a path inside it.
 * Successful cases append rows to the returned workbook, save it and read the cells back through
 * openpyxl; the checks that nothing changed compare raw bytes or look at what the folder holds.
 */
#include "batch/result_workbook.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include "platform/error.h"
#include "support/scratch_dir.h"
#include "support/spreadsheet_readback.h"

namespace offerscan {
namespace {

namespace fs = std::filesystem;
using testing::CellRows;
using testing::read_with_openpyxl;
using testing::ScratchDir;

// Binary mode keeps Windows from translating line ends, which could hide a changed byte. A file
// that cannot be opened gives an empty string, just as an empty file does.
std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> header_texts() {
  return {kResultHeader.begin(), kResultHeader.end()};
}

TEST(ResultWorkbookInit, NewFileHoldsOnlyTheHeaderAndRowsFollowIt) {
  ScratchDir dir;
  std::string path = dir.file("res.xlsx");
  Workbook wk = init(path);
  EXPECT_EQ(read_with_openpyxl(path).active_rows(), CellRows{header_texts()});
  EXPECT_EQ(wk.active_sheet().last_row(), 1u);
  wk.active_sheet().append_row({std::string("13800138000"), std::string("活动")});
  wk.save(path);
  EXPECT_EQ(read_with_openpyxl(path).active_rows(),
            (CellRows{header_texts(), {"13800138000", "活动"}}));
}

TEST(ResultWorkbookInit, ExistingWorkbookIsLeftUntouchedAndRowsGoBelowItsActiveSheet) {
  ScratchDir dir;
  std::string path = dir.file("res.xlsx");
  // Two sheets, the second active with rows 1 to 5.
  {
    Workbook wb = Workbook::load(std::string(OFFERSCAN_FIXTURES_DIR) + "/reader_openpyxl.xlsx");
    // Adds four rows, so the five asserted below include one the fixture already had.
    for (int i = 2; i <= 5; ++i) wb.active_sheet().append_row({std::int64_t{i}});
    wb.save(path);
  }
  auto before = read_with_openpyxl(path);
  ASSERT_EQ(before.active, 1u);
  ASSERT_EQ(before.active_rows().size(), 5u);
  // Taken before init, since a rewrite with equal cells would pass a comparison of cells alone.
  std::string bytes = file_bytes(path);

  Workbook wk = init(path);
  EXPECT_EQ(file_bytes(path), bytes);
  EXPECT_EQ(wk.active_sheet().last_row(), 5u);
  wk.active_sheet().append_row({std::string("row six")});
  wk.save(path);

  auto after = read_with_openpyxl(path);
  EXPECT_EQ(after.sheets[0].rows, before.sheets[0].rows);
  CellRows expected = before.active_rows();
  expected.push_back({"row six"});
  EXPECT_EQ(after.active_rows(), expected);
}

// Something in the way: init writes nothing and the load fails naming the path.
TEST(ResultWorkbookInit, ThingAtThePathThatIsNoWorkbookFailsAndStaysAsItWas) {
  ScratchDir dir;
  std::string folder = dir.file("folder.xlsx");
  fs::create_directory(folder);
  std::string text = dir.file("text.xlsx");
  std::ofstream(text) << "hello";
  std::vector<std::string> paths{folder, text};
  // A dangling link where the system makes links (MinGW's library does not).
  std::string dangling = dir.file("link.xlsx");
  std::error_code no_links;
  // The error_code overload reports failure without throwing, so the link case is dropped where
  // links cannot be made.
  fs::create_symlink(dir.file("nowhere.xlsx"), dangling, no_links);
  if (!no_links) paths.push_back(dangling);
  for (const std::string& path : paths) {
    EXPECT_THROW(init(path), SpreadsheetError) << path;
  }
  EXPECT_TRUE(fs::is_empty(folder));
  EXPECT_EQ(file_bytes(text), "hello");
  EXPECT_FALSE(fs::exists(dir.file("nowhere.xlsx")));
  // The link counts as an entry itself: three with it, two without. A leftover temporary file
  // would raise the count.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()),
            static_cast<std::ptrdiff_t>(paths.size()));
}

TEST(ResultWorkbookInit, MissingFolderFailsWithNothingLeft) {
  ScratchDir dir;
  std::string path = dir.file("no/such/res.xlsx");
  try {
    init(path);
    ADD_FAILURE() << "init succeeded";
  } catch (const SpreadsheetError& e) {
    // Searching back from position 0 can match only at the start, so the message must begin with
    // the path.
    EXPECT_EQ(std::string(e.what()).rfind(path + ": ", 0), 0u) << e.what();
  }
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

}  // namespace
}  // namespace offerscan

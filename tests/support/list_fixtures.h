// What the suites of the list readers share: the fixtures' place, the cells
// a reading should give, and the refusal a reading ends with.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/lists/list_cells.h"

namespace offerscan::testing {

// The path of a file of tests/fixtures.
inline std::string fixture(const std::string& name) {
  return std::string(OFFERSCAN_FIXTURES_DIR) + "/" + name;
}

struct ExpectedCell {
  std::size_t row;
  std::string text;
  ListCell::Type type = ListCell::Type::kText;
  bool hidden = false;
  ListCell::Issue issue = ListCell::Issue::kNone;
};

// What of a cell is compared: its row, text and issue only (the same sheet
// saved in kinds that type its cells differently), or its type and hidden
// flag too.
enum class CellCheck { kTextAndIssue, kAll };

inline void expect_cells(const ListCells& list, const std::vector<ExpectedCell>& expected,
                         CellCheck check = CellCheck::kAll) {
  ASSERT_EQ(list.cells.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("cell " + std::to_string(i) + " (" + expected[i].text + ")");
    EXPECT_EQ(list.cells[i].row, expected[i].row);
    EXPECT_EQ(list.cells[i].text, expected[i].text);
    EXPECT_EQ(list.cells[i].issue, expected[i].issue);
    if (check == CellCheck::kAll) {
      EXPECT_EQ(list.cells[i].type, expected[i].type);
      EXPECT_EQ(list.cells[i].hidden, expected[i].hidden);
    }
  }
}

// The message a reading of the list at `path` is refused with; "read" when
// it is read.
inline std::string refusal_of(const std::string& path) {
  try {
    read_list_cells(path);
  } catch (const SpreadsheetError& error) {
    return error.what();
  }
  return "read";
}

}  // namespace offerscan::testing

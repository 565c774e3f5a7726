// The guide for staff (docs/使用说明.md) against the tool: its table of the
// reasons in the " 未写入" workbook holds exactly the reasons the workbook can
// record, in the workbook's words, which the console uses too.
#include <gtest/gtest.h>

#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <system_error>

#include "batch/driver.h"
#include "batch/outcome.h"
#include "batch/run_end.h"
#include "batch/unwritten_book.h"
#include "platform/lang/message.h"
#include "platform/os/file_system.h"

namespace offerscan {
namespace {

// Read through the platform's file, which takes a UTF-8 path on Windows too.
std::string guide_text() {
  InputFile guide(std::string(OFFERSCAN_SOURCE_DIR) + "/docs/使用说明.md");
  return guide.read_at_most(static_cast<std::size_t>(guide.size()));
}

// The first cells of the table whose header row is `header`.
std::set<std::string> first_cells(const std::string& text, const std::string& header) {
  std::set<std::string> cells;
  std::size_t at = text.find(header + "\n");
  if (at == std::string::npos) return cells;
  std::istringstream lines(text.substr(at + header.size() + 1));
  std::string line;
  std::getline(lines, line);  // the rule below the header
  while (std::getline(lines, line) && line.rfind("| ", 0) == 0) {
    const std::size_t end = line.find(" |", 2);
    cells.insert(line.substr(2, end - 2));
  }
  return cells;
}

TEST(Guide, ReasonTableHoldsEveryReasonOfTheWorkbookInItsWords) {
  std::set<std::string> reasons;
  for (int i = 1; i < kOutcomeCount; ++i) {
    const auto outcome = static_cast<Outcome>(i);
    reasons.insert(outcome_reason_zh(outcome));
    // The console names the reason as the workbook does.
    EXPECT_EQ(translate_into("zh", outcome_text(outcome)), outcome_reason_zh(outcome));
  }
  for (const RunEndRow& row : kRunEnds) {
    if (row.stopped_reason != nullptr) reasons.insert(unwritten_text(row.stopped_reason));
    if (row.rest_reason != nullptr) reasons.insert(unwritten_text(row.rest_reason));
  }
  reasons.insert(unwritten_text(kReasonNotAPhoneNumber));

  const std::string guide = guide_text();
  ASSERT_FALSE(guide.empty());
  EXPECT_EQ(first_cells(guide, "| 原因 | 含义 | 怎么办 |"), reasons);
}

// A folder the run cannot write in is said as the guide says it, with what
// to do, whether the system refuses for permission or a read-only medium;
// another failure names the lock file and the system's reason.
TEST(Guide, AFolderThatCannotBeWrittenIsSaidWithWhatToDo) {
  const std::string advice =
      ": the folder cannot be written; copy the list to a folder you can write, such as the "
      "Desktop, and run it from there";
  for (const std::errc code : {std::errc::permission_denied, std::errc::read_only_file_system,
                               std::errc::operation_not_permitted}) {
    EXPECT_EQ(
        lock_file_problem("/share/名单/a20240506 07-08-09.xlsx.lock", std::make_error_code(code)),
        "/share/名单/" + advice);
    EXPECT_EQ(lock_file_problem("Z:\\名单\\a.xlsx.lock", std::make_error_code(code)),
              "Z:\\名单\\" + advice);
  }
  EXPECT_EQ(lock_file_problem("a.xlsx.lock", std::make_error_code(std::errc::permission_denied)),
            "." + advice);
  EXPECT_EQ(
      lock_file_problem("/x/a.xlsx.lock", std::make_error_code(std::errc::no_space_on_device)),
      "/x/a.xlsx.lock: cannot create the lock file: " +
          std::make_error_code(std::errc::no_space_on_device).message());
}

}  // namespace
}  // namespace offerscan

// Drives the result workbook's real append-and-save path for the crash
// trials, with rows like the tool writes. Row k (1-based, below the header)
// holds the phone number 138 followed by k in eight digits, so a reader can
// tell lost, repeated and reordered rows apart.
//
//   offerscan-save-driver append PATH COUNT  load PATH (or start it with the
//                                            header row), then COUNT times
//                                            append and save; after each save
//                                            prints "saved K", K the rows held
//   offerscan-save-driver note PATH COUNT    the same through the workbook of
//                                            numbers without a row (its lazy
//                                            creation, its header, its save)
//   offerscan-save-driver build PATH ROWS    a new workbook of ROWS rows, one save
//   offerscan-save-driver check PATH         prints "rows K" when PATH holds the
//                                            header and rows 1..K in order
//
// A failed save prints the message on standard error and exits with 1; a
// check that fails exits with 2.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "batch/unwritten_book.h"
#include "platform/error.h"
#include "platform/lists/list_cells.h"
#include "platform/xlsx/workbook.h"

namespace offerscan {
namespace {

std::string phone_of(unsigned long k) {
  char text[32];
  std::snprintf(text, sizeof text, "138%08lu", k);
  return text;
}

std::vector<CellValue> header() {
  std::vector<CellValue> row;
  for (const char* title : {"手机号", "营销活动", "营销方式", "姓名", "主套餐", "入网时间", "余额",
                            "用户状态", "近三个月均话费", "区县名称", "网格名称", "微网格名称"}) {
    row.emplace_back(std::string(title));
  }
  return row;
}

std::vector<CellValue> row_of(unsigned long k) {
  return {phone_of(k),
          std::string("5G流量月包"),
          std::string("月享10GB"),
          std::string("张三"),
          std::string("5G畅享套餐"),
          std::string("20190301"),
          12.34 + static_cast<double>(k % 100),
          std::string("正常"),
          std::to_string(5000 + k % 1000),
          std::string("城区"),
          std::string("网格一"),
          std::string("微网格甲")};
}

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

int append(const std::string& path, unsigned long count) {
  Workbook wk = Workbook::create();
  if (exists(path)) {
    wk = Workbook::load(path);
  } else {
    wk.active_sheet().append_row(header());
  }
  Worksheet& ws = wk.active_sheet();
  for (unsigned long i = 0; i < count; ++i) {
    ws.append_row(row_of(ws.last_row()));
    wk.save(path);
    std::printf("saved %lu\n", static_cast<unsigned long>(ws.last_row() - 1));
    std::fflush(stdout);
  }
  return 0;
}

int note(const std::string& path, unsigned long count) {
  unsigned long held = exists(path) ? Workbook::load(path).active_sheet().last_row() - 1 : 0;
  UnwrittenBook book(path);
  for (unsigned long i = 0; i < count; ++i) {
    ++held;
    const std::string phone = phone_of(held);
    const std::string reason = unwritten_text(kReasonNotProcessed);
    const std::string detail = "detail " + std::to_string(held);
    book.add(1, [&](std::size_t) { return UnwrittenRowView{phone, reason, detail}; });
    std::printf("saved %lu\n", held);
    std::fflush(stdout);
  }
  return 0;
}

int build(const std::string& path, unsigned long rows) {
  Workbook wk = Workbook::create();
  wk.active_sheet().append_row(header());
  for (unsigned long k = 1; k <= rows; ++k) wk.active_sheet().append_row(row_of(k));
  wk.save(path);
  return 0;
}

int check(const std::string& path) {
  std::vector<std::string> column = read_phone_list(path);
  const std::uint32_t last_row = Workbook::load(path).active_sheet().last_row();
  if (column.empty() || column[0] != "手机号") {
    std::fprintf(stderr, "%s: no header row\n", path.c_str());
    return 2;
  }
  for (std::size_t k = 1; k < column.size(); ++k) {
    if (column[k] != phone_of(k)) {
      std::fprintf(stderr, "%s: row %zu holds %s\n", path.c_str(), k, column[k].c_str());
      return 2;
    }
  }
  if (last_row != column.size()) {
    std::fprintf(stderr, "%s: %zu rows read, last row %u\n", path.c_str(), column.size(), last_row);
    return 2;
  }
  std::printf("rows %zu\n", column.size() - 1);
  return 0;
}

int run(int argc, char** argv) {
  const std::string mode = argc > 2 ? argv[1] : "";
  if (mode == "append" && argc == 4) return append(argv[2], std::strtoul(argv[3], nullptr, 10));
  if (mode == "note" && argc == 4) return note(argv[2], std::strtoul(argv[3], nullptr, 10));
  if (mode == "build" && argc == 4) return build(argv[2], std::strtoul(argv[3], nullptr, 10));
  if (mode == "check" && argc == 3) return check(argv[2]);
  std::fprintf(stderr,
               "usage: %s append PATH COUNT | note PATH COUNT | build PATH ROWS | check PATH\n",
               argv[0]);
  return 64;
}

}  // namespace
}  // namespace offerscan

int main(int argc, char** argv) {
  try {
    return offerscan::run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    std::string mode = argc > 1 ? argv[1] : "";
    return mode == "check" ? 2 : 1;
  }
}

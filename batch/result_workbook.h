// The result workbook of a run: init makes sure a workbook with the header
// row exists at the result path and returns it as read back from that file.
// The caller owns the returned workbook for the whole run.
#pragma once

#include <array>
#include <string>

#include "platform/xlsx/workbook.h"

namespace offerscan {

// Row 1 of a new result sheet, columns A to L.
inline constexpr std::array<const char*, 12> kResultHeader = {
    "手机号", "营销活动", "营销方式",       "姓名",     "主套餐",   "入网时间",
    "余额",   "用户状态", "近三个月均话费", "区县名称", "网格名称", "微网格名称"};

// Their column widths, in characters (a Chinese character takes two): an
// 11-digit number, activity, means and plan names of a dozen Chinese
// characters, a date, amounts, and each header text in bold.
inline constexpr std::array<double, 12> kResultColumnWidths = {14, 30, 30, 12, 30, 12,
                                                               10, 10, 16, 14, 16, 16};

// With nothing at `res_path` (no file, folder or link, even a dangling one),
// writes a new workbook holding only the header row there first; whatever is
// already at the path is never written to. Throws SpreadsheetError when the
// file cannot be created, written or read.
Workbook init(const std::string& res_path);

}  // namespace offerscan

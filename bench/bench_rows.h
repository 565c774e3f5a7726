// Rows of twelve realistic values for the benchmarks; the same values as
// rows.py gives the script it is compared with.
#pragma once

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/xlsx/cell_value.h"

namespace offerscan::bench {

// Builds one row from its index alone by taking remainders, so the same index gives the same row
// in every run. The index must not be negative: a negative remainder cast to size_t would read far
// outside the arrays.
inline std::vector<CellValue> result_row(long i) {
  static const std::array<const char*, 3> activities = {"5G流量月包优惠活动", "宽带融合升级营销",
                                                        "存费送费回馈活动"};
  static const std::array<const char*, 3> means = {"月享20GB流量包", "月享30GB流量包(12个月)",
                                                   "预存100元送50元"};
  static const std::array<const char*, 6> names = {"张伟", "王芳", "李娜",
                                                   "刘洋", "陈静", "欧阳明辉"};
  static const std::array<const char*, 3> plans = {"5G畅享套餐129元", "4G飞享套餐58元",
                                                   "5G智享套餐199元"};
  static const std::array<std::array<const char*, 3>, 3> places = {{
      {"福田区", "华强北网格", "华强北第三微网格"},
      {"南山区", "科技园网格", "科技园南区微网格"},
      {"宝安区", "西乡网格", "西乡固戍微网格"},
  }};
  char open_time[16];
  // Index 13 gives "20190214"; days stop at 28, so the date exists in every month.
  std::snprintf(open_time, sizeof open_time, "2019%02ld%02ld", i % 12 + 1, i % 28 + 1);
  char avg[16];
  // Index 250 gives "100.50": 50 + 250 % 200 before the point, 250 % 100 after it.
  std::snprintf(avg, sizeof avg, "%ld.%02ld", 50 + i % 200, i % 100);
  // One remainder picks all three place names, which keeps them from the same group.
  const auto& place = places[static_cast<std::size_t>(i % 3)];
  // The phone and the average are texts, while the seventh value is a number: index 12345 gives
  // 123.45 there.
  return {std::to_string(13800000000L + i),
          std::string(activities[static_cast<std::size_t>(i % 3)]),
          std::string(means[static_cast<std::size_t>(i % 3)]),
          std::string(names[static_cast<std::size_t>(i % 6)]),
          std::string(plans[static_cast<std::size_t>(i % 3)]),
          std::string(open_time),
          static_cast<double>(i % 100000) / 100.0,
          std::string("正常"),
          std::string(avg),
          std::string(place[0]),
          std::string(place[1]),
          std::string(place[2])};
}

}  // namespace offerscan::bench

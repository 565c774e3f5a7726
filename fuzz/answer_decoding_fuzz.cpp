// JSON text -> the answer decoding of the service client, the envelope, and
// the reading of record members into the cells of a result row, which are then
// appended to a workbook's sheet in memory (texts from the service are
// arbitrary: control characters, invalid escapes, 64-bit numbers and longer).
// What would go back to the service in a request body reads as the same
// answer again, numbers kept as their text included.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "batch/pipeline.h"
#include "fuzz/fuzz_support.h"
#include "platform/xlsx/workbook.h"
#include "service/exchange.h"

namespace {

using offerscan::CellValue;
using offerscan::ServiceRecord;

// The members that the row takes from one record, whichever record it is.
void read_row_members(const ServiceRecord& record, std::vector<CellValue>& row) {
  using offerscan::fuzz::expect_only_errors;
  for (const char* key : {"mkname", "means_name", "CUST_NAME", "PROD_PRC_NAME", "user_status_name",
                          "three_avg_total_fee", "city_code", "area_code", "grid_code"}) {
    expect_only_errors([&] { row.push_back(offerscan::cell_of(record, key, "the record")); });
  }
  expect_only_errors([&] { row.emplace_back(offerscan::open_time_cell(record, "the record")); });
  expect_only_errors([&] { row.emplace_back(offerscan::balance_cell(record, "the record")); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto answer = offerscan::parse_answer(text);
  if (!answer) return 0;

  const std::string sent_back = offerscan::service_json_text(*answer);
  const auto read_again = offerscan::parse_answer(sent_back);
  if (!read_again || *read_again != *answer) std::abort();

  std::vector<CellValue> row;
  offerscan::fuzz::expect_only_errors([&] {
    const offerscan::QueryResult result = offerscan::read_envelope(*answer, "the fuzzed query");
    if (!result.sign) return;
    if (result.res.is_array()) {
      for (const ServiceRecord& record : result.res) read_row_members(record, row);
    } else {
      read_row_members(result.res, row);
    }
  });
  read_row_members(*answer, row);  // the profile answer is read without an envelope

  if (row.empty()) return 0;
  offerscan::fuzz::expect_only_errors([&] {
    offerscan::Workbook wk = offerscan::Workbook::create();
    wk.active_sheet().append_row(row);
  });
  return 0;
}

// What the two workbooks of a run hold, as the ledger (ledger.h) saved them:
// the summary and the end in the window's title count from this alone, so
// that what they say is what the files hold however the run ended.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace offerscan {

// The rows the ledger wrote to the result, and the numbers and cells it wrote
// to the workbook of numbers without a row by their 原因 (Chinese, as
// written), in order of first use.
struct LedgerCounts {
  std::size_t rows = 0;
  std::vector<std::pair<std::string, std::size_t>> unwritten;
  std::size_t unwritten_total() const {
    std::size_t total = 0;
    for (const auto& [reason, n] : unwritten) total += n;
    return total;
  }
};

}  // namespace offerscan

#include "batch/run_end.h"

namespace offerscan {

const RunEndRow& run_end(RunEnd end) {
  for (const RunEndRow& row : kRunEnds) {
    if (row.end == end) return row;
  }
  return kRunEnds[0];
}

}  // namespace offerscan

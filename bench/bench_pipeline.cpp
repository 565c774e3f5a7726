// The tool's own time per subscriber, beyond the 1.6 s pacing: get_res with the
// pause not waited for, against the in-process simulator answering at once,
// five exchanges and one durable save per subscriber. The connections counter
// is what the simulator accepted over the whole process: one when the HTTP
// connection is kept alive from the first subscriber to the last.
#include <benchmark/benchmark.h>

#include "bench/bench_folder.h"
#include "bench/subscriber_run.h"

namespace offerscan::bench {
namespace {

void BM_Subscriber(benchmark::State& state) {
  static SubscriberRun run((bench_folder() / "pipeline.xlsx").string());
  for (auto _ : state) run.next_subscriber();
  state.counters["connections"] = static_cast<double>(run.connections());
  state.counters["rows"] = static_cast<double>(run.subscribers());
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_Subscriber)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace offerscan::bench

BENCHMARK_MAIN();

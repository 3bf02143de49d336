// A long run of calls through one open component: time per call pair, and
// whether call handles, registrations or kernel handles pile up. The number
// of call pairs comes from TELMORA_SOAK_CALLS (default 200).
#include <benchmark/benchmark.h>

#include "component/tests/call_soak.h"

namespace {

void BM_CallSoak(benchmark::State& state) {
  const int calls = soak::CallsFromEnv(200);
  for (auto _ : state) {
    state.PauseTiming();
    soak::CallSoak soak;
    if (!soak.Opened()) {
      state.SkipWithError("the line did not open");
      return;
    }
    // One pair first: the platform makes some objects once, on first use.
    if (!soak.Incoming() || !soak.Outgoing()) {
      state.SkipWithError("the first call pair did not complete");
      return;
    }
    const soak::Counts before = soak::Now();
    state.ResumeTiming();
    for (int i = 0; i < calls; ++i) {
      if (!soak.Incoming() || !soak.Outgoing()) {
        state.SkipWithError(("call pair " + std::to_string(i) + " did not complete").c_str());
        return;
      }
    }
    state.PauseTiming();
    const soak::Counts after = soak::Now();
    state.counters["call_handles_left"] = static_cast<double>(after.callHandles);
    state.counters["registrations_grown"] =
        static_cast<double>(after.registrations) - static_cast<double>(before.registrations);
    state.counters["kernel_handles_grown"] =
        static_cast<double>(after.kernelHandles) - static_cast<double>(before.kernelHandles);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * calls * 2);
}
BENCHMARK(BM_CallSoak)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

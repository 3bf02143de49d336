// A long run of calls through one open component: time per call pair, and
// whether call handles, registrations or kernel handles pile up. The number
// of call pairs comes from TELMORA_SOAK_CALLS (default 200). Any box the
// component shows, closing included, fails the run: a soak that reports
// success over an error is no soak.
#include <benchmark/benchmark.h>

#include <optional>
#include <string>

#include "component/tests/call_soak.h"
#include "platform/ui/ui_scripted.h"

namespace {

void BM_CallSoak(benchmark::State& state) {
  TScriptedUIScope ui;
  const int calls = soak::CallsFromEnv(200);
  for (auto _ : state) {
    state.PauseTiming();
    std::optional<soak::CallSoak> held(std::in_place);
    soak::CallSoak& soak = *held;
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
    held.reset();
    if (ui->BoxCount() > 0) {
      state.SkipWithError(("a box: " + std::string(ui->Boxes()[0].text.c_str())).c_str());
      return;
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * calls * 2);
}
BENCHMARK(BM_CallSoak)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

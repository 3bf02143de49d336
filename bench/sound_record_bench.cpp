// A 600-second recording, the longest allowed, on the manual wave clock
// with the far end talking throughout: how long the component takes to
// account and write it, and how much memory it holds. After every buffer
// the file must be a valid WAV file whose newest second is exactly what the
// far end said; any difference fails the run.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "component/tests/record_fixture.h"
#include "platform/ui/ui_scripted.h"

namespace {

using namespace rectest;

constexpr int kSeconds = 600;
constexpr std::size_t kBufferBytes = 16000;

long PeakRssKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Why the file is not a valid recording of `seconds` whole seconds ending
// with what the far end said in the last of them; "" when it is.
std::string CheckAfter(const std::string& path, int seconds) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  const std::size_t want = 46 + kBufferBytes * static_cast<std::size_t>(seconds);
  if (ec || size != want) return "size " + std::to_string(size) + ", not " + std::to_string(want);
  std::ifstream in(path, std::ios::binary);
  std::vector<char> header(46);
  in.read(header.data(), 46);
  header.resize(static_cast<std::size_t>(in.gcount()));
  if (std::string fault = HeaderFault(header, size); !fault.empty()) return fault;
  std::vector<char> last(kBufferBytes);
  in.seekg(static_cast<std::streamoff>(want - kBufferBytes));
  in.read(last.data(), static_cast<std::streamsize>(kBufferBytes));
  const std::size_t from = kSamplesPerSecond * static_cast<std::size_t>(seconds - 1);
  if (long at = FirstMismatch(last.data(), kSamplesPerSecond, from); at >= 0) {
    return "sample " + std::to_string(from + static_cast<std::size_t>(at)) + " differs";
  }
  return "";
}

void BM_Record600Seconds(benchmark::State& state) {
  TScriptedUIScope ui;
  const std::string path =
      (std::filesystem::temp_directory_path() / ("telmora_record_bench_" + std::to_string(::getpid()) + ".wav"))
          .string();
  for (auto _ : state) {
    state.PauseTiming();
    RecordLine line;
    unsigned long call = line.Opened() ? line.Connect() : 0;
    if (call == 0) {
      state.SkipWithError("no connected call");
      return;
    }
    std::string fault;
    // Speech is handed over a second at a time, as it is heard, so what the
    // far end holds does not count against the recording's memory.
    line.Say(Speech(0, kSamplesPerSecond));
    Script script(line.Clock(), [&] { line.Tapi().StopRecording(); });
    for (int second = 1; second <= kSeconds; ++second) {
      script.Then([&line, second] {
        if (second < kSeconds)
          line.Say(Speech(kSamplesPerSecond * static_cast<std::size_t>(second), kSamplesPerSecond));
        line.AdvanceMs(1000);
      });
      if (second < kSeconds) {
        script.Then([&fault, &path, second] {
          if (fault.empty()) {
            fault = CheckAfter(path, second);
            if (!fault.empty()) fault = "after buffer " + std::to_string(second) + ": " + fault;
          }
        });
      }
    }
    const long rssBefore = PeakRssKb();
    AnsiString error;
    int seconds = 0;
    state.ResumeTiming();
    const bool ok = line.Tapi().RecordASound(path.c_str(), call, kSeconds, &error, &seconds);
    state.PauseTiming();
    const long rssAfter = PeakRssKb();
    if (fault.empty()) fault = CheckAfter(path, kSeconds);
    // Every sample, not only each newest second.
    if (fault.empty()) {
      std::ifstream in(path, std::ios::binary);
      in.seekg(46);
      std::vector<char> chunk(kBufferBytes);
      for (int s = 0; s < kSeconds && fault.empty(); ++s) {
        in.read(chunk.data(), static_cast<std::streamsize>(kBufferBytes));
        if (FirstMismatch(chunk.data(), kSamplesPerSecond, kSamplesPerSecond * static_cast<std::size_t>(s)) >= 0)
          fault = "second " + std::to_string(s) + " differs in the finished file";
      }
    }
    std::filesystem::remove(path);
    if (!ok || seconds != kSeconds || script.Rescued()) {
      state.SkipWithError(
          ("the recording failed: " + std::string(error.c_str()) + ", seconds " + std::to_string(seconds)).c_str());
      return;
    }
    if (!fault.empty()) {
      state.SkipWithError(fault.c_str());
      return;
    }
    if (ui->BoxCount() > 0) {
      state.SkipWithError(("a box: " + std::string(ui->Boxes()[0].text.c_str())).c_str());
      return;
    }
    const double growth = static_cast<double>(rssAfter - rssBefore) * 1024.0;
    state.counters["peak_rss_growth_MB"] = growth / 1e6;
    state.counters["goal_MB"] = (kSeconds * 16000.0 + 10e6) / 1e6;
    if (growth > kSeconds * 16000.0 + 10e6) {
      state.SkipWithError("peak memory grew by more than the buffers and 10 MB");
      return;
    }
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * kSeconds * static_cast<std::int64_t>(kBufferBytes));
}
BENCHMARK(BM_Record600Seconds)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

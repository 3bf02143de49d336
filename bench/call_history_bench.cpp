// What a long call history costs: listing the newest 50 calls of a history
// of 100,000 (target: under 50 ms) and the database's size on disk (counter
// file_MB, target: under 50 MB). The history is built once, through the
// store's own Save and Flush, from calls shaped like a real day's: a
// greeting played, a recording named by pattern, one audio measure.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/history/call_store.h"

namespace {

constexpr int kCalls = 100'000;

history::CallRecord TypicalCall(int n) {
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "20261213-%06d", n % 240000);
  history::CallRecord r;
  r.key = std::string(stamp) + "-4711-" + std::to_string(n);
  r.lineDevice = 1;
  r.lineName = "SIP: 1001@127.0.0.1";
  r.direction = n % 3 ? history::Direction::Incoming : history::Direction::Outgoing;
  r.farNumber = "+4930" + std::to_string(2000000 + n % 700000);
  r.farName = n % 4 ? "Anna Example" : "";
  r.nameWithheld = n % 4 == 0;
  if (r.direction == history::Direction::Outgoing) r.dialled = r.farNumber.substr(3);
  r.startedAt = 1'765'000'000'000 + static_cast<std::int64_t>(n) * 90'000;
  r.connectedAt = r.startedAt + 6'000;
  r.endedAt = r.connectedAt + 45'000;
  r.finalState = "DISCONNECTED";
  r.disconnectMode = "NORMAL";
  r.digitsReceived = "1#";
  r.played = {{"/home/tester/sounds/greeting.wav", 4.2, true}};
  r.recorded = {
      {"/home/tester/.local/share/telmora/recordings/" + std::string(stamp) + "_" + r.farNumber + ".wav", 38.5, true}};
  r.measures = {{"heard", R"({"rms_dbfs":-21.4,"peak_dbfs":-3.1,"clipped":0})"}};
  return r;
}

// The history, built on first use in a folder of the bench's own and
// removed when the program ends.
class BuiltHistory {
 public:
  static BuiltHistory& Get() {
    static BuiltHistory built;
    return built;
  }
  ~BuiltHistory() {
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  }
  const std::string& Path() const { return path_; }
  const std::string& Error() const { return error_; }
  double BuildSeconds() const { return buildSeconds_; }
  // The database with its journal, should one be left.
  double FileMB() const {
    double bytes = 0;
    for (const std::string& file : {path_, path_ + "-wal"}) {
      struct stat info {};
      if (::stat(file.c_str(), &info) == 0) bytes += static_cast<double>(info.st_size);
    }
    return bytes / 1e6;
  }

 private:
  BuiltHistory() {
    std::string dir = (std::filesystem::temp_directory_path() / "telmora-history-XXXXXX").string();
    if (::mkdtemp(dir.data()) == nullptr) {
      error_ = "no temporary folder";
      return;
    }
    dir_ = dir;
    path_ = dir + "/calls.sqlite";
    const auto start = std::chrono::steady_clock::now();
    try {
      history::CallStore store(path_);
      for (int n = 0; n < kCalls; ++n) store.Save(TypicalCall(n));
      store.Flush();
      error_ = store.LastError();
    } catch (const std::exception& e) {
      error_ = e.what();
    }
    buildSeconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }

  std::string dir_;
  std::string path_;
  std::string error_;
  double buildSeconds_ = 0;
};

void BM_LastFiftyOfAHundredThousand(benchmark::State& state) {
  BuiltHistory& built = BuiltHistory::Get();
  if (!built.Error().empty()) {
    state.SkipWithError(built.Error().c_str());
    return;
  }
  history::CallStore store(built.Path());
  for (auto _ : state) {
    auto last = store.Last(50);
    if (last.size() != 50) {
      state.SkipWithError("the history came back short");
      break;
    }
    benchmark::DoNotOptimize(last);
  }
  state.counters["file_MB"] = built.FileMB();
  state.counters["build_s"] = built.BuildSeconds();
}
BENCHMARK(BM_LastFiftyOfAHundredThousand)->Unit(benchmark::kMillisecond);

}  // namespace

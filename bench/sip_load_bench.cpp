// Call set-up and teardown times of SIP lines under load: SIPp places 20
// calls a second for 60 s (TELMORA_SIP_LOAD_SECONDS shortens it) on
// 127.0.0.1, each answered, acknowledged and hung up at once, first against
// the bench's SIP lines and then against baresip, with the same scenario,
// rate and length. Set-up is the INVITE going out to its 200 OK coming back,
// teardown the BYE to its 200 OK, both from the microsecond stamps of
// SIPp's message trace. A call that does not complete, one refused with 486
// included, is a failed call.
//
// The bench's side is what an application does: SIP lines opened through the
// line API and a thread that answers every offered call and deallocates every
// idle one. A SIP line takes one call at a time, so the load is spread over
// four lines, each listening on its own port: the injection file sends the
// calls to them in turn, and at 20 calls a second each line gets a call every
// 200 ms while a call holds its line for a few milliseconds. Every call still
// passes through the same service, registration and answering thread.
//
// baresip answers on its own (answermode=auto) from a private configuration
// folder; ALSA's "null" device is its sound card, so it needs none. It is
// killed at the end of its run, as is SIPp when it overruns its bound.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/sip_load_process.h"
#include "bench/sip_load_trace.h"
#include "platform/os/kernel.h"
#include "telephony/service_control.h"
#include "telephony/sip/sip_provider.h"
#include "telephony/tapi.h"

namespace {

constexpr int kRate = 20;
constexpr int kBenchLines = 4;

int LoadSeconds() {
  const char* text = std::getenv("TELMORA_SIP_LOAD_SECONDS");
  const int seconds = text ? std::atoi(text) : 60;
  return seconds > 0 ? seconds : 60;
}

// The run's files (SIPp's trace, baresip's configuration) are removed after
// a successful run unless TELMORA_SIP_LOAD_KEEP is set, for a look at them.
void Discard(const std::filesystem::path& folder) {
  if (!std::getenv("TELMORA_SIP_LOAD_KEEP")) std::filesystem::remove_all(folder);
}

std::filesystem::path Folder(const std::string& name) {
  auto folder = std::filesystem::temp_directory_path() / ("telmora-sipload-" + std::to_string(getpid()) + "-" + name);
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

struct Outcome {
  sipload::LoadResult result;
  int expected = 0;
  std::string error;  // why the run could not be made at all
};

// One SIPp run of the load against the targets, in turn, and its trace read.
Outcome RunLoad(const std::vector<int>& targets, const std::filesystem::path& folder) {
  Outcome out;
  const int seconds = LoadSeconds();
  out.expected = kRate * seconds;
  {
    std::ofstream csv(folder / "targets.csv");
    csv << "SEQUENTIAL\n";
    for (int port : targets) csv << "127.0.0.1;" << port << "\n";
  }
  const int port = sipload::PickPort();
  const int media = sipload::PickPort();
  if (!port || !media) {
    out.error = "no free ports for SIPp";
    return out;
  }
  const std::string trace = (folder / "messages.log").string();
  std::vector<std::string> args = {"sipp", "127.0.0.1:" + std::to_string(targets.front()),
                                   "-sf",  SIP_LOAD_SCENARIO,
                                   "-inf", (folder / "targets.csv").string(),
                                   "-s",   "bench"};
  args.insert(args.end(), {"-i", "127.0.0.1", "-p", std::to_string(port), "-mp", std::to_string(media)});
  // Each step of a call has 5 s; the run as a whole its length and 30 s.
  args.insert(args.end(), {"-m", std::to_string(out.expected), "-r", std::to_string(kRate), "-rp", "1000", "-timeout",
                           std::to_string(seconds + 30) + "s", "-nostdin"});
  args.insert(args.end(), {"-trace_msg", "-message_file", trace});
  sipload::Child sipp(args, folder);
  if (!sipp.Started()) {
    out.error = "SIPp did not start";
    return out;
  }
  if (sipp.Finish((seconds + 40) * 1000) < 0) {
    out.error = "SIPp did not end within its bound";
    return out;
  }
  out.result = sipload::Summarize(sipload::ReadTrace(trace));
  return out;
}

void Report(benchmark::State& state, const std::string& target, const Outcome& out) {
  const auto& r = out.result;
  const double failed = static_cast<double>(out.expected - r.complete);
  state.counters["calls"] = out.expected;
  state.counters["failed"] = failed;
  state.counters["busy_486"] = r.busy;
  state.counters["setup_p50_ms"] = sipload::Percentile(r.setupMs, 50);
  state.counters["setup_p99_ms"] = sipload::Percentile(r.setupMs, 99);
  state.counters["teardown_p50_ms"] = sipload::Percentile(r.teardownMs, 50);
  state.counters["teardown_p99_ms"] = sipload::Percentile(r.teardownMs, 99);
  static bool header = false;
  if (!header) {
    std::printf("\n%-8s %6s %6s %5s %10s %10s %10s %10s\n", "target", "calls", "failed", "486", "setup p50",
                "setup p99", "bye p50", "bye p99");
    header = true;
  }
  std::printf("%-8s %6d %6.0f %5d %8.3fms %8.3fms %8.3fms %8.3fms\n", target.c_str(), out.expected, failed, r.busy,
              sipload::Percentile(r.setupMs, 50), sipload::Percentile(r.setupMs, 99),
              sipload::Percentile(r.teardownMs, 50), sipload::Percentile(r.teardownMs, 99));
  std::fflush(stdout);
}

bool HaveProgram(const char* name) {
  return std::system(("command -v " + std::string(name) + " >/dev/null 2>&1").c_str()) == 0;
}

// The application's half: answers each offered call and lets go of each
// idle one, on a thread of its own, until stopped.
class Answerer {
 public:
  Answerer(HLINEAPP app, HANDLE event) : app_(app), event_(event), thread_([this] { Run(); }) {}
  ~Answerer() {
    stop_ = true;
    thread_.join();
  }
  int Refused() const { return refused_; }

 private:
  void Run() {
    while (!stop_) {
      // Bounded, so a stop request is seen within the bound.
      if (WaitForSingleObject(event_, 100) != WAIT_OBJECT_0) continue;
      LINEMESSAGE m{};
      while (lineGetMessage(app_, &m, 0) == 0) {
        if (m.dwMessageID != LINE_CALLSTATE) continue;
        const auto call = static_cast<HCALL>(m.hDevice);
        if (m.dwParam1 == LINECALLSTATE_OFFERING && lineAnswer(call, nullptr, 0) <= 0) ++refused_;
        if (m.dwParam1 == LINECALLSTATE_IDLE) (void)lineDeallocateCall(call);
      }
    }
  }

  HLINEAPP app_;
  HANDLE event_;
  std::atomic<bool> stop_{false};
  std::atomic<int> refused_{0};
  std::thread thread_;
};

void BM_SipLoadAgainstBench(benchmark::State& state) {
  if (!HaveProgram("sipp")) return state.SkipWithError("sipp is not installed");
  std::vector<telephony::sip::SipDevice> devices(kBenchLines);
  for (int i = 0; i < kBenchLines; ++i) {
    devices[i].name = "load line " + std::to_string(i + 1);
    devices[i].aor = "sip:bench@127.0.0.1";
    devices[i].localPort = 0;
  }
  auto provider = std::make_unique<telephony::sip::SipProvider>(devices);
  auto* sip = provider.get();
  telephony::InstallProvider(std::move(provider));
  telephony::EnsureServiceStarted();
  std::vector<int> ports;
  for (int i = 0; i < kBenchLines; ++i) {
    if (!sip->LocalPort(static_cast<DWORD>(i))) {
      telephony::ResetService();
      return state.SkipWithError(("a SIP line does not listen: " + sip->DownReason(static_cast<DWORD>(i))).c_str());
    }
    ports.push_back(sip->LocalPort(static_cast<DWORD>(i)));
  }

  HLINEAPP app = 0;
  LINEINITIALIZEEXPARAMS params{};
  params.dwTotalSize = sizeof params;
  params.dwOptions = LINEINITIALIZEEXOPTION_USEEVENT;
  DWORD count = 0, version = TAPI_VERSION2_0;
  bool opened = lineInitializeEx(&app, 0, nullptr, "sip load", &count, &version, &params) == 0;
  for (DWORD i = 0; opened && i < static_cast<DWORD>(kBenchLines); ++i) {
    HLINE line = 0;
    opened = lineOpen(app, i, &line, TAPI_VERSION2_0, 0, 0, LINECALLPRIVILEGE_OWNER,
                      LINEMEDIAMODE_INTERACTIVEVOICE | LINEMEDIAMODE_AUTOMATEDVOICE, nullptr) == 0;
  }
  if (!opened) {
    if (app) lineShutdown(app);
    telephony::ResetService();
    return state.SkipWithError("the SIP lines did not open");
  }

  Outcome out;
  int refused = 0;
  const auto folder = Folder("bench");
  for (auto _ : state) {
    Answerer answerer(app, params.hEvent);
    out = RunLoad(ports, folder);
    refused = answerer.Refused();
  }
  lineShutdown(app);
  telephony::ResetService();
  if (!out.error.empty()) return state.SkipWithError(out.error.c_str());
  state.counters["answer_refused"] = refused;
  Report(state, "bench", out);
  Discard(folder);
}
BENCHMARK(BM_SipLoadAgainstBench)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

void WriteBaresipConfig(const std::filesystem::path& folder, int port) {
  std::ofstream(folder / "config") << "poll_method epoll\n"
                                   << "sip_listen 127.0.0.1:" << port
                                   << "\n"
                                   // Calls overlap when the answers lag; the default of 4 would refuse them.
                                   << "call_max_calls 64\n"
                                   << "audio_player alsa,null\n"
                                   << "audio_source alsa,null\n"
                                   << "audio_alert alsa,null\n"
                                   << "module_path /usr/lib/baresip/modules\n"
                                   << "module g711.so\n"
                                   << "module alsa.so\n"
                                   << "module_app account.so\n";
  std::ofstream(folder / "accounts") << "<sip:bench@127.0.0.1>;regint=0;answermode=auto\n";
}

void BM_SipLoadAgainstBaresip(benchmark::State& state) {
  if (!HaveProgram("sipp")) return state.SkipWithError("sipp is not installed");
  if (!HaveProgram("baresip")) return state.SkipWithError("baresip is not installed");
  const int port = sipload::PickPort();
  if (!port) return state.SkipWithError("no free port for baresip");
  const auto folder = Folder("baresip");
  const auto config = folder / "config-folder";
  std::filesystem::create_directories(config);
  WriteBaresipConfig(config, port);

  Outcome out;
  for (auto _ : state) {
    sipload::Child baresip({"env", "HOME=" + config.string(), "baresip", "-f", config.string()}, folder);
    if (!baresip.Started() || !baresip.Await("baresip is ready.", 10000)) {
      const std::string why = "baresip did not start:\n" + baresip.Output();
      return state.SkipWithError(why.c_str());
    }
    out = RunLoad({port}, folder);
    baresip.Stop();
  }
  if (!out.error.empty()) return state.SkipWithError(out.error.c_str());
  Report(state, "baresip", out);
  Discard(folder);
}
BENCHMARK(BM_SipLoadAgainstBaresip)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace

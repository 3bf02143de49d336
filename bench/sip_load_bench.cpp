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
//
// Then the same through a registrar and proxy (Kamailio): one SIP line
// registers there and takes 1,000 consecutive calls (one at a time;
// TELMORA_SIP_PROXY_CALLS changes the count) that SIPp sends to its user at
// the proxy, with ACK and BYE along the recorded route. Besides the times
// and failed calls it reports how much the bench process's resident memory,
// open descriptors and threads grew from after a warm-up of 20 calls to the
// end: a line that leaks per call shows it there.
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <malloc.h>
#include <atomic>
#include <chrono>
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
#include "telephony/sip/tests/kamailio_peer.h"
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

int ProxyCalls() {
  const char* text = std::getenv("TELMORA_SIP_PROXY_CALLS");
  const int calls = text ? std::atoi(text) : 1000;
  return calls > 0 && calls <= 100000 ? calls : 1000;
}

// What the bench process holds: resident memory, open descriptors, threads.
struct ProcessUse {
  long rssKb = 0;
  int fds = 0;
  int threads = 0;
};

ProcessUse Use() {
  // Memory the allocator holds for reuse is not the bench's growth.
  malloc_trim(0);
  ProcessUse use;
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) use.rssKb = std::atol(line.c_str() + 6);
    if (line.rfind("Threads:", 0) == 0) use.threads = std::atoi(line.c_str() + 8);
  }
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (const dirent* entry = readdir(dir)) use.fds += entry->d_name[0] != '.';
    closedir(dir);
    --use.fds;  // the directory's own
  }
  return use;
}

// `calls` calls, one after another, to the user "bench" at the proxy.
Outcome RunThroughProxy(int proxyPort, int calls, const std::filesystem::path& folder) {
  Outcome out;
  out.expected = calls;
  const int port = sipload::PickPort();
  const int media = sipload::PickPort();
  if (!port || !media) {
    out.error = "no free ports for SIPp";
    return out;
  }
  // At most 100 calls a second, and never more than one at a time.
  const int seconds = calls / 100 + 60;
  const std::string trace = (folder / ("messages-" + std::to_string(calls) + ".log")).string();
  std::filesystem::remove(trace);
  sipload::Child sipp({"sipp",
                       "127.0.0.1:" + std::to_string(proxyPort),
                       "-sf",
                       SIP_LOAD_PROXY_SCENARIO,
                       "-s",
                       "bench",
                       "-i",
                       "127.0.0.1",
                       "-p",
                       std::to_string(port),
                       "-mp",
                       std::to_string(media),
                       "-m",
                       std::to_string(calls),
                       "-l",
                       "1",
                       "-r",
                       "100",
                       "-rp",
                       "1000",
                       "-timeout",
                       std::to_string(seconds) + "s",
                       "-nostdin",
                       "-trace_msg",
                       "-message_file",
                       trace},
                      folder);
  if (!sipp.Started()) {
    out.error = "SIPp did not start";
    return out;
  }
  if (sipp.Finish((seconds + 10) * 1000) < 0) {
    out.error = "SIPp did not end within its bound";
    return out;
  }
  out.result = sipload::Summarize(sipload::ReadTrace(trace));
  return out;
}

// Waits, within a bound, for the line's registration to be accepted.
bool InService(HLINEAPP app, HANDLE event) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    LINEMESSAGE m{};
    while (lineGetMessage(app, &m, 0) == 0)
      if (m.dwMessageID == LINE_LINEDEVSTATE && m.dwParam1 == LINEDEVSTATE_INSERVICE) return true;
    (void)WaitForSingleObject(event, 100);
  }
  return false;
}

void BM_SipLoadThroughProxy(benchmark::State& state) {
  if (!HaveProgram("sipp")) return state.SkipWithError("sipp is not installed");
  if (!siptest::HaveKamailio()) return state.SkipWithError("kamailio is not installed");
  siptest::ProxySetup setup;
  setup.users = {{"bench", "load-pw"}};
  setup.inviteAuth = false;
  // One worker keeps the proxy's replies in order: SIPp takes a 180 that
  // overtook the 200 as the route for its BYE, which then goes nowhere.
  setup.workers = 1;
  siptest::Kamailio proxy(setup);
  if (!proxy.Ready()) return state.SkipWithError(("kamailio did not start:\n" + proxy.Log()).c_str());

  telephony::sip::SipDevice device;
  device.name = "proxy load line";
  device.aor = "sip:bench@127.0.0.1";
  device.localPort = 0;
  device.registrar = proxy.Uri();
  device.outboundProxy = proxy.Uri();
  device.password = "load-pw";
  telephony::InstallProvider(
      std::make_unique<telephony::sip::SipProvider>(std::vector<telephony::sip::SipDevice>{device}));
  telephony::EnsureServiceStarted();
  HLINEAPP app = 0;
  HLINE line = 0;
  LINEINITIALIZEEXPARAMS params{};
  params.dwTotalSize = sizeof params;
  params.dwOptions = LINEINITIALIZEEXOPTION_USEEVENT;
  DWORD count = 0, version = TAPI_VERSION2_0;
  const bool opened = lineInitializeEx(&app, 0, nullptr, "sip proxy load", &count, &version, &params) == 0 &&
                      lineOpen(app, 0, &line, TAPI_VERSION2_0, 0, 0, LINECALLPRIVILEGE_OWNER,
                               LINEMEDIAMODE_INTERACTIVEVOICE | LINEMEDIAMODE_AUTOMATEDVOICE, nullptr) == 0 &&
                      lineSetStatusMessages(line, LINEDEVSTATE_INSERVICE | LINEDEVSTATE_OUTOFSERVICE, 0) == 0;
  if (!opened || !InService(app, params.hEvent)) {
    if (app) lineShutdown(app);
    telephony::ResetService();
    return state.SkipWithError("the SIP line did not register at the proxy");
  }

  constexpr int kWarmUp = 20;
  constexpr int kSettleSeconds = 35;
  Outcome warm, out;
  ProcessUse before, after;
  int refused = 0;
  const auto folder = Folder("proxy");
  for (auto _ : state) {
    Answerer answerer(app, params.hEvent);
    warm = RunThroughProxy(proxy.Port(), kWarmUp, folder);
    before = Use();
    if (warm.error.empty()) out = RunThroughProxy(proxy.Port(), ProxyCalls(), folder);
    after = Use();
    refused = answerer.Refused();
  }
  // libre keeps each call's finished transactions for 32 s (64 times
  // SIP's T1) to absorb retransmissions: what is still held after that is
  // no longer the load's.
  std::this_thread::sleep_for(std::chrono::seconds(kSettleSeconds));
  const ProcessUse settled = Use();
  lineShutdown(app);
  telephony::ResetService();
  if (!warm.error.empty()) return state.SkipWithError(warm.error.c_str());
  if (!out.error.empty()) return state.SkipWithError(out.error.c_str());
  state.counters["answer_refused"] = refused;
  state.counters["warmup_failed"] = warm.expected - warm.result.complete;
  state.counters["rss_growth_kb"] = static_cast<double>(after.rssKb - before.rssKb);
  state.counters["fd_growth"] = after.fds - before.fds;
  state.counters["thread_growth"] = after.threads - before.threads;
  state.counters["rss_settled_growth_kb"] = static_cast<double>(settled.rssKb - before.rssKb);
  state.counters["fd_settled_growth"] = settled.fds - before.fds;
  Report(state, "proxy", out);
  std::printf("proxy run: resident %ld -> %ld kB (%ld kB %d s later), descriptors %d -> %d (%d), threads %d -> %d\n",
              before.rssKb, after.rssKb, settled.rssKb, kSettleSeconds, before.fds, after.fds, settled.fds,
              before.threads, after.threads);
  std::fflush(stdout);
  Discard(folder);
}
BENCHMARK(BM_SipLoadThroughProxy)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace

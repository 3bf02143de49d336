// How evenly a SIP line's RTP leaves while the bench plays into its call:
// a caller on the loopback address (SIPp) whose audio port is this
// program's own socket, TELMORA_JITTER_SECONDS of audio (default 20) played
// through the line's wave-out device on the real wave clock, and the time
// the kernel took in every packet. On the loopback address that is when it
// was sent: this program's own lateness in reading, which a busy machine
// adds too, is kept apart in the read_* counters. Counters: packets, the
// mean and largest distance of an inter-arrival time from 20 ms, gaps (a
// packet more than one packet time late) and bursts (a packet less than a
// quarter of a packet time after the one before).
#include <benchmark/benchmark.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "audio/wave.h"
#include "telephony/sip/tests/line_wave.h"
#include "telephony/sip/tests/sip_fixture.h"

namespace {

using namespace siptest;
using Clock = std::chrono::steady_clock;

int SecondsFromEnv() {
  const char* text = std::getenv("TELMORA_JITTER_SECONDS");
  const int seconds = text ? std::atoi(text) : 0;
  return seconds > 0 ? seconds : 20;
}

// The audio socket of the far end.
class Socket {
 public:
  Socket() {
    const LoopbackUdp bound = BindLoopbackUdp();
    fd_ = bound.fd;
    port_ = bound.port;
    const int on = 1;
    setsockopt(fd_, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
  }
  ~Socket() { close(fd_); }
  int Port() const { return port_; }
  // The next packet's kernel time, or none within the bound.
  std::optional<Clock::time_point> Wait(int boundMs) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, boundMs) != 1) return std::nullopt;
    char b[2048];
    iovec data{b, sizeof b};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
    msghdr m{};
    m.msg_iov = &data;
    m.msg_iovlen = 1;
    m.msg_control = control;
    m.msg_controllen = sizeof control;
    if (recvmsg(fd_, &m, 0) < 12) return std::nullopt;
    for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c)) {
      if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_TIMESTAMPNS) continue;
      timespec t{};
      std::memcpy(&t, CMSG_DATA(c), sizeof t);
      // The stamp is wall-clock time; only differences between stamps count.
      return Clock::time_point(std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec));
    }
    return Clock::now();
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// One SIP line opened through the line API.
class Line {
 public:
  Line() {
    SipDevice device;
    device.aor = "sip:bench@127.0.0.1";
    device.localPort = 0;
    auto provider = std::make_unique<SipProvider>(std::vector<SipDevice>{device});
    SipProvider* raw = provider.get();
    telephony::InstallProvider(std::move(provider));
    telephony::EnsureServiceStarted();
    port_ = raw->LocalPort(0);
    LINEINITIALIZEEXPARAMS params{};
    params.dwTotalSize = sizeof params;
    params.dwOptions = LINEINITIALIZEEXOPTION_USEEVENT;
    DWORD devices = 0, version = TAPI_VERSION2_0;
    ok_ = port_ && lineInitializeEx(&app_, 0, nullptr, "jitter bench", &devices, &version, &params) == 0 &&
          lineOpen(app_, 0, &line_, TAPI_VERSION2_0, 0, 0, LINECALLPRIVILEGE_OWNER,
                   LINEMEDIAMODE_INTERACTIVEVOICE | LINEMEDIAMODE_AUTOMATEDVOICE, nullptr) == 0;
    event_ = params.hEvent;
  }
  ~Line() {
    if (app_) lineShutdown(app_);
    telephony::ResetService();
  }
  bool Ok() const { return ok_; }
  int Port() const { return port_; }

  // The call in `state`, or 0 when none reached it within the bound.
  HCALL WaitState(DWORD state, DWORD boundMs = 10000) {
    for (;;) {
      LINEMESSAGE m{};
      while (lineGetMessage(app_, &m, 0) == 0)
        if (m.dwMessageID == LINE_CALLSTATE && m.dwParam1 == state) return static_cast<HCALL>(m.hDevice);
      if (WaitForSingleObject(event_, boundMs) != WAIT_OBJECT_0) return 0;
    }
  }
  UINT WaveOut() const {
    std::vector<BYTE> bytes(1024);
    auto* record = reinterpret_cast<VARSTRING*>(bytes.data());
    record->dwTotalSize = 1024;
    UINT id = 0;
    if (lineGetID(line_, 0, 0, LINECALLSELECT_LINE, record, "wave/out") == 0)
      std::memcpy(&id, bytes.data() + record->dwStringOffset, sizeof id);
    return id;
  }

 private:
  HLINEAPP app_ = 0;
  HLINE line_ = 0;
  HANDLE event_ = 0;
  int port_ = 0;
  bool ok_ = false;
};

struct Spread {
  double mean = 0, worst = 0;
  int gaps = 0, bursts = 0;
};

Spread SpreadOf(const std::vector<Clock::time_point>& times) {
  Spread out;
  double sum = 0;
  for (std::size_t i = 1; i < times.size(); ++i) {
    const double ms = std::chrono::duration<double, std::milli>(times[i] - times[i - 1]).count();
    sum += std::abs(ms - 20);
    out.worst = std::max(out.worst, std::abs(ms - 20));
    out.gaps += ms > 40;
    out.bursts += ms < 5;
  }
  out.mean = times.size() > 1 ? sum / static_cast<double>(times.size() - 1) : 0;
  return out;
}

void BM_SipRtpJitter(benchmark::State& state) {
  if (!HaveSipp()) return state.SkipWithError("sipp is not installed");
  const int seconds = SecondsFromEnv();
  for (auto _ : state) {
    Line line;
    if (!line.Ok()) return state.SkipWithError("the SIP line did not open");
    Socket far;
    Sipp sipp("uac_listens.xml", line.Port(), "bench",
              {"-key", "peer_port", std::to_string(far.Port()), "-timeout", std::to_string(seconds + 30) + "s"});
    const HCALL call = line.WaitState(LINECALLSTATE_OFFERING);
    if (!call || lineAnswer(call, nullptr, 0) <= 0 || !line.WaitState(LINECALLSTATE_CONNECTED))
      return state.SkipWithError(("the call did not connect: " + sipp.Output()).c_str());

    HWAVEOUT out = 0;
    if (waveOutOpen(&out, line.WaveOut(), &kLineFormat, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR)
      return state.SkipWithError("the line's wave-out device did not open");
    // A quiet tone: what is sent matters less here than when.
    std::vector<std::int16_t> samples(static_cast<std::size_t>(seconds) * 8000);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::int16_t>(1000 * std::sin(i * 0.3));
    WAVEHDR header{};
    header.lpData = reinterpret_cast<char*>(samples.data());
    header.dwBufferLength = static_cast<DWORD>(samples.size() * 2);
    waveOutPrepareHeader(out, &header, sizeof header);
    waveOutWrite(out, &header, sizeof header);

    const std::size_t expected = samples.size() / 160;
    std::vector<Clock::time_point> arrivals, reads;
    while (arrivals.size() < expected) {
      const auto stamp = far.Wait(1000);
      if (!stamp) break;
      arrivals.push_back(*stamp);
      reads.push_back(Clock::now());
    }
    waveOutClose(out);
    lineDrop(call, nullptr, 0);
    line.WaitState(LINECALLSTATE_IDLE);
    (void)sipp.Finish(5000);

    const Spread sent = SpreadOf(arrivals);
    const Spread read = SpreadOf(reads);
    state.counters["packets"] = static_cast<double>(arrivals.size());
    state.counters["expected"] = static_cast<double>(expected);
    state.counters["mean_dev_ms"] = sent.mean;
    state.counters["max_dev_ms"] = sent.worst;
    state.counters["gaps"] = sent.gaps;
    state.counters["bursts"] = sent.bursts;
    state.counters["read_max_dev_ms"] = read.worst;
    state.counters["read_gaps"] = read.gaps;
    state.counters["read_bursts"] = read.bursts;
  }
}
BENCHMARK(BM_SipRtpJitter)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

// SIP over TLS with the call's audio in SRTP, against baresip on the
// loopback address: calls both ways that carry audio, servers whose
// certificates the line must refuse, and far ends that will not encrypt.
#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "audio/wave.h"
#include "platform/os/messages.h"
#include "telephony/service_control.h"
#include "telephony/sip/tests/baresip_peer.h"
#include "telephony/sip/tests/heard_audio.h"
#include "telephony/sip/tests/kamailio_peer.h"
#include "telephony/sip/tests/line_wave.h"
#include "telephony/sip/tests/rtp_peer.h"
#include "telephony/sip/tests/sip_fixture.h"
#include "telephony/sip/tests/test_ca.h"

namespace {

using namespace siptest;
using telephony::sip::SrtpMode;
using telephony::sip::Transport;

TestCa& Ca() {
  static TestCa ca;
  return ca;
}

// What a phone needs to take calls over TLS with SRTP required.
PhoneSetup TlsPhone(const std::string& account, const std::string& certificate, const std::string& mediaenc) {
  PhoneSetup setup;
  setup.account = account + ";regint=0;answermode=auto" + (mediaenc.empty() ? "" : ";mediaenc=" + mediaenc);
  setup.config = {"sip_certificate " + certificate};
  if (!mediaenc.empty()) setup.config.push_back("module srtp.so");
  return setup;
}

class TlsCall : public SipCall {
 protected:
  void SetUp() override {
    if (!HaveBaresip()) GTEST_SKIP() << "baresip is not installed";
    if (!HaveOpenssl()) GTEST_SKIP() << "openssl is not installed";
    ASSERT_TRUE(Ca().Ok());
    serverPem_ = Ca().Server("localhost", "IP:127.0.0.1");
    ASSERT_FALSE(serverPem_.empty());
    SipCall::SetUp();
  }
  void Configure(SipDevice& device) override {
    device.transport = Transport::Tls;
    device.caFile = Ca().Ca();
    device.certificate = serverPem_;
    device.srtp = SrtpMode::Mandatory;
  }
  void TearDown() override {
    if (capturing_) (void)Log();
    SipCall::TearDown();
  }

  // The line's log from here on; Log() ends the capture and returns it.
  void Capture() {
    testing::internal::CaptureStderr();
    capturing_ = true;
  }
  std::string Log() {
    capturing_ = false;
    return testing::internal::GetCapturedStderr();
  }

  // The handle is written when the request completes: the wait for its
  // reply keeps the storage alive until then.
  HCALL Dial(const std::string& address) {
    HCALL call = 0;
    const LONG request = lineMakeCall(a_.line, &call, address.c_str(), 0, nullptr);
    EXPECT_GT(request, 0);
    EXPECT_TRUE(WaitFor([request](const LINEMESSAGE& m) {
      return m.dwMessageID == LINE_REPLY && m.dwParam1 == static_cast<DWORD>(request);
    }));
    return call;
  }

  // Plays the sweep into the call; true once it has all been played.
  static bool Play(HCALL call, Samples& said) {
    const auto out = WaveOf(call, "wave/out");
    if (!out) return false;
    const HWND window = AllocateHWnd([](UINT, WPARAM, LPARAM) { return LRESULT{0}; });
    HWAVEOUT player = 0;
    if (waveOutOpen(&player, *out, &kLineFormat, window, 0, CALLBACK_WINDOW) != MMSYSERR_NOERROR) return false;
    WAVEHDR header{};
    header.lpData = reinterpret_cast<char*>(said.data());
    header.dwBufferLength = static_cast<DWORD>(said.size() * 2);
    waveOutPrepareHeader(player, &header, sizeof header);
    waveOutWrite(player, &header, sizeof header);
    const bool played = PumpUntil(MM_WOM_DONE, 5000);
    waveOutReset(player);
    waveOutUnprepareHeader(player, &header, sizeof header);
    waveOutClose(player);
    DeallocateHWnd(window);
    return played;
  }

  // Two seconds of what the call brings in.
  static Samples Record(HCALL call) {
    const auto in = WaveOf(call, "wave/in");
    if (!in) return {};
    const HWND window = AllocateHWnd([](UINT, WPARAM, LPARAM) { return LRESULT{0}; });
    HWAVEIN recorder = 0;
    if (waveInOpen(&recorder, *in, &kLineFormat, window, 0, CALLBACK_WINDOW) != MMSYSERR_NOERROR) return {};
    Samples heard(8000 * 2, 0);
    WAVEHDR header{};
    header.lpData = reinterpret_cast<char*>(heard.data());
    header.dwBufferLength = static_cast<DWORD>(heard.size() * 2);
    waveInPrepareHeader(recorder, &header, sizeof header);
    waveInAddBuffer(recorder, &header, sizeof header);
    waveInStart(recorder);
    const bool recorded = PumpUntil(MM_WIM_DATA, 5000);
    waveInReset(recorder);
    waveInUnprepareHeader(recorder, &header, sizeof header);
    waveInClose(recorder);
    DeallocateHWnd(window);
    heard.resize(recorded ? header.dwBytesRecorded / 2 : 0);
    return heard;
  }

  std::string serverPem_;
  bool capturing_ = false;
};

TEST_F(TlsCall, TheLineCallsThePhoneOverTlsInSrtpAndThePhoneHearsIt) {
  Baresip phone(TlsPhone("<sip:bob@127.0.0.1;transport=tls>", serverPem_, "srtp-mand"));
  ASSERT_TRUE(phone.Ready()) << phone.Output();
  const HCALL call = Dial(phone.TlsUri("bob"));
  ASSERT_TRUE(WaitState(LINECALLSTATE_CONNECTED)) << phone.Output();
  ASSERT_TRUE(phone.WaitFor("SRTP is Enabled")) << phone.Output();
  Samples said = TestSignal(100, 1000, 400);
  ASSERT_TRUE(Play(call, said));
  ASSERT_GT(lineDrop(call, nullptr, 0), 0);
  ASSERT_TRUE(WaitState(LINECALLSTATE_IDLE));
  ASSERT_TRUE(phone.WaitFor("session closed")) << phone.Output();
  const Samples heard = ReadWav(phone.Heard());
  EXPECT_GE(IntactShare(said, heard), 0.9) << "heard " << heard.size() << " samples\n" << phone.Output();
}

TEST_F(TlsCall, ThePhoneCallsTheLineOverTlsInSrtpAndTheLineRecordsIt) {
  const std::filesystem::path voice =
      std::filesystem::temp_directory_path() / ("telmora-tls-voice-" + std::to_string(getpid()) + ".wav");
  const Samples spoken = TestSignal(600, 1000, 3000);
  WriteWav(voice, spoken);
  PhoneSetup setup = TlsPhone("\"Alice\" <sip:alice@127.0.0.1;transport=tls>", serverPem_, "srtp-mand");
  setup.source = voice.string();
  Baresip phone(setup);
  ASSERT_TRUE(phone.Ready()) << phone.Output();
  ASSERT_TRUE(phone.Command("/dial sip:bench@127.0.0.1:" + std::to_string(port_)));
  ASSERT_TRUE(WaitState(LINECALLSTATE_OFFERING)) << phone.Output();
  const auto call = static_cast<HCALL>(seen_.back().hDevice);
  ASSERT_GT(lineAnswer(call, nullptr, 0), 0);
  ASSERT_TRUE(WaitState(LINECALLSTATE_CONNECTED));
  ASSERT_TRUE(phone.WaitFor("SRTP is Enabled")) << phone.Output();
  const Samples heard = Record(call);
  std::filesystem::remove(voice);
  // The hang-up reaches the phone: the line's BYE goes to the phone's own
  // listener, whose certificate is checked like any server's.
  ASSERT_GT(lineDrop(call, nullptr, 0), 0);
  ASSERT_TRUE(WaitState(LINECALLSTATE_IDLE));
  EXPECT_TRUE(phone.WaitFor("session closed")) << phone.Output();
  EXPECT_GE(IntactShare(spoken, heard), 0.9) << "recorded " << heard.size() << " samples";
}

// A server that shows a certificate the line cannot trust for the host it
// dialled is hung up on during the handshake: the call fails at once with
// the reason in the log, and the phone never rings.
TEST_F(TlsCall, ServerCertificatesThatDoNotProveTheHostAreRefused) {
  struct Case {
    std::string name, san, by, logged;
  };
  const Case cases[] = {
      {"stranger", "IP:127.0.0.1", "other-ca", "unable to get local issuer certificate"},
      {"elsewhere", "DNS:other.example", "ca", "it does not name 127.0.0.1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string pem = Ca().Server(c.name, c.san, c.by);
    ASSERT_FALSE(pem.empty());
    Baresip phone(TlsPhone("<sip:bob@127.0.0.1;transport=tls>", pem, "srtp-mand"));
    ASSERT_TRUE(phone.Ready()) << phone.Output();
    seen_.clear();
    Capture();
    const HCALL call = Dial(phone.TlsUri("bob"));
    const bool ended = WaitFor(
        [](const LINEMESSAGE& m) {
          return m.dwMessageID == LINE_CALLSTATE && m.dwParam1 == LINECALLSTATE_DISCONNECTED;
        },
        8000);
    const std::string log = Log();
    ASSERT_TRUE(ended) << log;
    EXPECT_NE(log.find("TLS: refused the server's certificate: " + c.logged), std::string::npos) << log;
    EXPECT_EQ(Count(LINE_CALLSTATE, LINECALLSTATE_CONNECTED), 0);
    EXPECT_EQ(phone.Output().find("Incoming call"), std::string::npos) << phone.Output();
    ASSERT_TRUE(WaitState(LINECALLSTATE_IDLE));
    EXPECT_EQ(lineDeallocateCall(call), 0);
  }
}

class TlsUnverified : public TlsCall {
 protected:
  void Configure(SipDevice& device) override {
    TlsCall::Configure(device);
    device.tlsVerify = false;
  }
};

TEST_F(TlsUnverified, ALineThatDoesNotVerifyTakesAnyServer) {
  const std::string pem = Ca().Server("stranger", "IP:127.0.0.1", "other-ca");
  Baresip phone(TlsPhone("<sip:bob@127.0.0.1;transport=tls>", pem, "srtp-mand"));
  ASSERT_TRUE(phone.Ready()) << phone.Output();
  const HCALL call = Dial(phone.TlsUri("bob"));
  ASSERT_TRUE(WaitState(LINECALLSTATE_CONNECTED)) << phone.Output();
  ASSERT_GT(lineDrop(call, nullptr, 0), 0);
  ASSERT_TRUE(WaitState(LINECALLSTATE_IDLE));
}

// SRTP required on a line over plain UDP, against a phone that does not
// encrypt: neither side's call gets through, and the line says why.
class SrtpRequired : public TlsCall {
 protected:
  void Configure(SipDevice& device) override { device.srtp = SrtpMode::Mandatory; }
};

TEST_F(SrtpRequired, APlainPhoneIsRefusedBothWays) {
  PhoneSetup plain;
  plain.account = "<sip:carol@127.0.0.1>;regint=0;answermode=auto";
  Baresip phone(plain);
  ASSERT_TRUE(phone.Ready()) << phone.Output();

  Capture();
  const HCALL call = Dial(phone.Uri("carol"));
  ASSERT_TRUE(WaitState(LINECALLSTATE_DISCONNECTED)) << phone.Output();
  EXPECT_EQ(seen_.back().dwParam2, static_cast<DWORD>(LINEDISCONNECTMODE_INCOMPATIBLE));
  ASSERT_TRUE(WaitState(LINECALLSTATE_IDLE));
  EXPECT_EQ(lineDeallocateCall(call), 0);

  ASSERT_TRUE(phone.Command("/dial sip:bench@127.0.0.1:" + std::to_string(port_)));
  EXPECT_TRUE(phone.WaitFor("488 Not Acceptable Here")) << phone.Output();
  const std::string log = Log();
  EXPECT_NE(log.find("srtp is mandatory"), std::string::npos) << log;
  EXPECT_NE(log.find("refused a call with 488: the offer is not encrypted (srtp is mandatory)"), std::string::npos)
      << log;
  WaitFor([](const LINEMESSAGE&) { return false; }, 0);
  EXPECT_EQ(Count(LINE_CALLSTATE, LINECALLSTATE_OFFERING), 0);
}

// A caller that left the offer to the line and answers its encrypted offer
// in the clear (in the ACK) is hung up on rather than heard unencrypted.
TEST_F(SrtpRequired, APlainAnswerInTheAckEndsTheCall) {
  RtpPeer peer;
  Capture();
  Sipp sipp("uac_late_answer.xml", port_, "bench", {"-key", "peer_port", std::to_string(peer.Port())});
  ASSERT_TRUE(WaitState(LINECALLSTATE_OFFERING)) << sipp.Output();
  const auto call = static_cast<HCALL>(seen_.back().hDevice);
  ASSERT_GT(lineAnswer(call, nullptr, 0), 0);
  ASSERT_TRUE(WaitState(LINECALLSTATE_DISCONNECTED)) << sipp.Output();
  ASSERT_TRUE(WaitState(LINECALLSTATE_IDLE));
  const std::string log = Log();
  EXPECT_NE(log.find("the far end answered without encryption (srtp is mandatory); hanging up"), std::string::npos)
      << log;
  EXPECT_EQ(sipp.Finish(), 0) << sipp.Output();
  EXPECT_EQ(lineDeallocateCall(call), 0);
}

// A far end that agreed to SRTP and then sends plain RTP (SIPp cannot
// encrypt): none of it passes the check, so the line records silence and
// counts what it dropped.
TEST_F(SrtpRequired, PacketsThatFailAuthenticationAreDroppedNotPlayed) {
  std::vector<char> noise(16000);
  std::mt19937 pick(7);
  for (auto& code : noise) code = static_cast<char>(pick() % 254);
  std::ofstream(Sipp::FolderFor(port_) / "sent.ul", std::ios::binary).write(noise.data(), 16000);
  Capture();
  Sipp sipp("uac_streams_plain_in_srtp.xml", port_);
  ASSERT_TRUE(WaitState(LINECALLSTATE_OFFERING)) << sipp.Output();
  const auto call = static_cast<HCALL>(seen_.back().hDevice);
  ASSERT_GT(lineAnswer(call, nullptr, 0), 0);
  ASSERT_TRUE(WaitState(LINECALLSTATE_CONNECTED));
  const Samples heard = Record(call);
  ASSERT_TRUE(WaitState(LINECALLSTATE_IDLE)) << sipp.Output();
  const std::string log = Log();
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(std::count(heard.begin(), heard.end(), 0), static_cast<std::ptrdiff_t>(heard.size()));
  EXPECT_NE(log.find("SRTP: dropped a packet that failed authentication"), std::string::npos) << log;
  EXPECT_EQ(log.find("SRTP: dropped 0 RTP"), std::string::npos) << log;
  EXPECT_NE(log.find(" RTP and "), std::string::npos) << log;
  EXPECT_EQ(sipp.Finish(), 0) << sipp.Output();
  EXPECT_EQ(lineDeallocateCall(call), 0);
}

// Files the line's TLS settings name must be there and be regular files;
// otherwise the line does not come up and says which and why.
TEST(TlsSettings, AMissingOrOddFileKeepsTheLineDownWithTheReason) {
  const std::string folder = std::filesystem::temp_directory_path().string();
  const std::string notPem =
      (std::filesystem::temp_directory_path() / ("telmora-notpem-" + std::to_string(getpid()))).string();
  std::ofstream(notPem) << "not a certificate\n";
  struct Case {
    std::string caFile, certificate, reason;
  };
  const Case cases[] = {
      {"/nonexistent/ca.pem", "", "ca_file '/nonexistent/ca.pem' does not exist"},
      {folder, "", "is not a regular file"},
      {"", "/nonexistent/me.pem", "certificate '/nonexistent/me.pem' does not exist"},
      {"", notPem, "holds no certificate and key"},
      {notPem, "", "holds no CA certificate"},
  };
  for (const auto& c : cases) {
    SipDevice device;
    device.aor = "sip:bench@127.0.0.1";
    device.localPort = 0;
    device.transport = Transport::Tls;
    device.caFile = c.caFile;
    device.certificate = c.certificate;
    auto provider = std::make_unique<SipProvider>(std::vector<SipDevice>{device});
    SipProvider* sip = provider.get();
    telephony::InstallProvider(std::move(provider));
    telephony::EnsureServiceStarted();
    EXPECT_EQ(sip->LocalPort(0), 0) << c.reason;
    EXPECT_NE(sip->DownReason(0).find(c.reason), std::string::npos) << sip->DownReason(0);
    telephony::ResetService();
  }
  std::filesystem::remove(notPem);
}

}  // namespace

namespace {

// SRTP offered beside plain RTP: taken when the far end encrypts, plain
// audio when it does not, and a far end that insists on its own profile
// refuses the offer with the line saying why.
class SrtpOffered : public TlsCall {
 protected:
  void Configure(SipDevice& device) override { device.srtp = SrtpMode::Optional; }
};

TEST_F(SrtpOffered, EncryptsWithPhonesThatDoAndNotWithThoseThatDoNot) {
  struct Case {
    std::string mediaenc;
    bool encrypted;
  };
  for (const Case& c : {Case{"", false}, Case{"srtp", true}}) {
    SCOPED_TRACE(c.mediaenc);
    PhoneSetup setup;
    setup.account = "<sip:carol@127.0.0.1>;regint=0" + (c.mediaenc.empty() ? "" : ";mediaenc=" + c.mediaenc);
    if (!c.mediaenc.empty()) setup.config = {"module srtp.so"};
    Baresip phone(setup);
    ASSERT_TRUE(phone.Ready()) << phone.Output();
    seen_.clear();
    ASSERT_TRUE(phone.Command("/dial sip:bench@127.0.0.1:" + std::to_string(port_)));
    ASSERT_TRUE(WaitState(LINECALLSTATE_OFFERING)) << phone.Output();
    const auto call = static_cast<HCALL>(seen_.back().hDevice);
    ASSERT_GT(lineAnswer(call, nullptr, 0), 0);
    ASSERT_TRUE(WaitState(LINECALLSTATE_CONNECTED));
    // The phone tells of its encryption before it tells of the call.
    if (c.encrypted) {
      EXPECT_TRUE(phone.WaitFor("SRTP is Enabled")) << phone.Output();
    }
    ASSERT_TRUE(phone.WaitFor("Call established")) << phone.Output();
    ASSERT_GT(lineDrop(call, nullptr, 0), 0);
    ASSERT_TRUE(WaitState(LINECALLSTATE_IDLE));
    ASSERT_TRUE(phone.WaitFor("session closed")) << phone.Output();
    if (!c.encrypted) {
      EXPECT_EQ(phone.Output().find("SRTP is Enabled"), std::string::npos) << phone.Output();
    }
    EXPECT_EQ(lineDeallocateCall(call), 0);
  }
}

TEST_F(SrtpOffered, APhoneThatRequiresItsOwnProfileRefusesTheOfferAndTheLineSaysWhy) {
  PhoneSetup setup;
  setup.account = "<sip:dave@127.0.0.1>;regint=0;answermode=auto;mediaenc=srtp-mand";
  setup.config = {"module srtp.so"};
  Baresip phone(setup);
  ASSERT_TRUE(phone.Ready()) << phone.Output();
  Capture();
  const HCALL call = Dial(phone.Uri("dave"));
  ASSERT_TRUE(WaitState(LINECALLSTATE_DISCONNECTED)) << phone.Output();
  EXPECT_EQ(seen_.back().dwParam2, static_cast<DWORD>(LINEDISCONNECTMODE_INCOMPATIBLE));
  const std::string log = Log();
  EXPECT_NE(log.find("the far end refused our offer with its crypto line"), std::string::npos) << log;
  ASSERT_TRUE(WaitState(LINECALLSTATE_IDLE));
  EXPECT_EQ(lineDeallocateCall(call), 0);
}

}  // namespace

namespace {

// A TLS server that only shakes hands: openssl's own, showing a certificate
// of the test's choosing.
class HandshakeOnlyServer {
 public:
  explicit HandshakeOnlyServer(const std::string& pem) : port_(FreePortRun(1)) {
    pid_ = fork();
    if (pid_ == 0) {
      const int none = open("/dev/null", O_RDWR);
      dup2(none, 0);
      dup2(none, 1);
      dup2(none, 2);
      const std::string accept = "127.0.0.1:" + std::to_string(port_);
      execlp("openssl", "openssl", "s_server", "-accept", accept.c_str(), "-cert", pem.c_str(), "-key", pem.c_str(),
             "-quiet", static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~HandshakeOnlyServer() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  int Port() const { return port_; }

  // Waits, within a bound, until it listens; its end wakes the wait.
  bool Listening(int boundMs = 10000) const {
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    bool listening = false;
    while (!(listening = Bound()) && std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 5) == 1) break;
    }
    if (fd >= 0) close(fd);
    return listening || Bound();
  }

 private:
  bool Bound() const {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);
    char local[16];
    std::snprintf(local, sizeof local, "0100007F:%04X", port_);
    while (std::getline(table, line)) {
      std::istringstream fields(line);
      std::string slot, address, remote, state;
      fields >> slot >> address >> remote >> state;
      if (address == local && state == "0A") return true;
    }
    return false;
  }

  int port_;
  pid_t pid_ = -1;
};

class RegistrationWatch : public telephony::LineEvents {
 public:
  telephony::CallKey NewCallKey() override { return 1; }
  void CallArrived(telephony::CallKey, DWORD, const telephony::CallDetails&) override {}
  void CallState(telephony::CallKey, DWORD, DWORD) override {}
  void CallInfo(telephony::CallKey, DWORD, const telephony::CallDetails&) override {}
  void CallDigit(telephony::CallKey, char, bool, telephony::DigitSource) override {}
  void CallTone(telephony::CallKey, telephony::HeardTone) override {}
  void CallMessage(telephony::CallKey, DWORD, DWORD, DWORD, DWORD) override {}
  void LineDeviceState(DWORD, DWORD state, DWORD, DWORD) override {
    std::lock_guard lock(mu_);
    states_.push_back(state);
    changed_.notify_all();
  }
  void RequestDone(DWORD, LONG) override {}
  bool Wait(DWORD state, int boundMs) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, std::chrono::milliseconds(boundMs),
                             [&] { return std::find(states_.begin(), states_.end(), state) != states_.end(); });
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  std::vector<DWORD> states_;
};

// The registrar's certificate is checked as a called server's is; a refused
// one takes the line out of service at once, with the reason.
TEST(TlsRegistration, ARegistrarWithAnUntrustedCertificateTakesTheLineOutOfService) {
  if (!HaveOpenssl()) GTEST_SKIP() << "openssl is not installed";
  ASSERT_TRUE(Ca().Ok());
  HandshakeOnlyServer registrar(Ca().Server("stranger", "IP:127.0.0.1", "other-ca"));
  ASSERT_TRUE(registrar.Listening());
  SipDevice device;
  device.aor = "sip:bench@127.0.0.1";
  device.localPort = 0;
  device.transport = Transport::Tls;
  device.caFile = Ca().Ca();
  device.registrar = "sip:127.0.0.1:" + std::to_string(registrar.Port());
  device.password = "pw";
  RegistrationWatch watch;
  testing::internal::CaptureStderr();
  SipProvider provider({device});
  provider.Start(watch);
  const bool out = watch.Wait(LINEDEVSTATE_OUTOFSERVICE, 5000);
  provider.Stop();
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(out) << log;
  EXPECT_NE(log.find("TLS: refused the server's certificate: unable to get local issuer certificate"),
            std::string::npos)
      << log;
}

}  // namespace

namespace {

// Registrar and proxy over TLS: the line registers through Kamailio's
// challenge and calls a phone registered there, all of it over TLS and the
// audio in SRTP.
class TlsProxy : public TlsCall {
 protected:
  void SetUp() override {
    if (!HaveKamailio()) GTEST_SKIP() << kKamailio << " is not installed";
    TlsCall::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(proxy_ && proxy_->Ready()) << (proxy_ ? proxy_->Log() : "");
  }
  void Configure(SipDevice& device) override {
    TlsCall::Configure(device);
    ProxySetup setup;
    setup.users = {{"bench", "bench-pw"}, {"bob", "bob-pw"}};
    setup.tls = true;
    setup.certificate = serverPem_;
    setup.privateKey = serverPem_;
    setup.caList = Ca().Ca();
    proxy_ = std::make_unique<Kamailio>(setup);
    device.registrar = "sip:127.0.0.1:" + std::to_string(proxy_->TlsPort());
    device.password = "bench-pw";
  }
  void TearDown() override {
    if (HasFailure() && proxy_) std::cerr << "--- kamailio ---\n" << proxy_->Log();
    TlsCall::TearDown();
    proxy_.reset();
  }

  std::unique_ptr<Kamailio> proxy_;
};

TEST_F(TlsProxy, TheLineRegistersAndCallsAPhoneThroughTheProxyOverTls) {
  ASSERT_EQ(
      lineSetStatusMessages(a_.line, LINEDEVSTATE_RINGING | LINEDEVSTATE_INSERVICE | LINEDEVSTATE_OUTOFSERVICE, 0), 0);
  PhoneSetup setup =
      TlsPhone("<sip:bob@127.0.0.1:" + std::to_string(proxy_->TlsPort()) + ";transport=tls>", serverPem_, "srtp-mand");
  // Registered this time, with its password.
  setup.account.replace(setup.account.find("regint=0"), 8, "regint=600;auth_pass=bob-pw");
  Baresip phone(setup);
  ASSERT_TRUE(phone.Ready()) << phone.Output();
  ASSERT_TRUE(phone.WaitFor("1 binding")) << phone.Output();
  const HCALL call = Dial("bob");
  ASSERT_TRUE(WaitState(LINECALLSTATE_CONNECTED)) << phone.Output();
  // The line registered as it started, long before it dialled.
  const std::string log = proxy_->Log();
  EXPECT_NE(log.find("authenticated REGISTER of bench"), std::string::npos) << log;
  EXPECT_TRUE(phone.WaitFor("SRTP is Enabled")) << phone.Output();
  ASSERT_GT(lineDrop(call, nullptr, 0), 0);
  ASSERT_TRUE(WaitState(LINECALLSTATE_IDLE));
  EXPECT_TRUE(phone.WaitFor("session closed")) << phone.Output();
}

}  // namespace

namespace {

// The other way: the proxy opens its own TLS connection to the line's
// listener (the Contact the line registered says transport=tls), and the
// line's certificate is what the proxy sees.
TEST_F(TlsProxy, APhoneCallsTheLineThroughTheProxyOverTls) {
  PhoneSetup setup =
      TlsPhone("<sip:bob@127.0.0.1:" + std::to_string(proxy_->TlsPort()) + ";transport=tls>", serverPem_, "srtp-mand");
  setup.account.replace(setup.account.find("regint=0"), 8, "regint=600;auth_pass=bob-pw");
  Baresip phone(setup);
  ASSERT_TRUE(phone.Ready()) << phone.Output();
  ASSERT_TRUE(phone.WaitFor("1 binding")) << phone.Output();
  ASSERT_TRUE(phone.Command("/dial bench"));
  ASSERT_TRUE(WaitState(LINECALLSTATE_OFFERING)) << phone.Output();
  const auto call = static_cast<HCALL>(seen_.back().hDevice);
  ASSERT_GT(lineAnswer(call, nullptr, 0), 0);
  ASSERT_TRUE(WaitState(LINECALLSTATE_CONNECTED));
  EXPECT_TRUE(phone.WaitFor("SRTP is Enabled")) << phone.Output();
  ASSERT_TRUE(phone.Command("/hangup"));
  ASSERT_TRUE(WaitState(LINECALLSTATE_DISCONNECTED)) << phone.Output();
  EXPECT_EQ(seen_.back().dwParam2, static_cast<DWORD>(LINEDISCONNECTMODE_NORMAL));
  ASSERT_TRUE(WaitState(LINECALLSTATE_IDLE));
  EXPECT_EQ(lineDeallocateCall(call), 0);
}

}  // namespace

// SIP lines behind a real registrar and proxy (Kamailio): registration with
// digest authentication, the binding's lifetime as the registrar bounds it,
// a registrar that loses its bindings, and calls the proxy routes to and
// from the lines.
#include <algorithm>
#include <iostream>
#include <memory>

#include "telephony/sip/outbound_route.h"
#include "telephony/sip/tests/baresip_peer.h"
#include "telephony/sip/tests/dns_peer.h"
#include "telephony/sip/tests/kamailio_peer.h"
#include "telephony/sip/tests/sip_fixture.h"

namespace {

using namespace siptest;
using telephony::sip::OutboundRoute;
using telephony::sip::Transport;

TEST(OutboundRoute, ProxyBecomesALooseRouteOverTheLinesTransport) {
  struct Case {
    std::string proxy;
    Transport transport;
    std::string route;
  };
  const Case cases[] = {
      {"", Transport::Udp, ""},
      {"sip:proxy.example.test", Transport::Udp, "sip:proxy.example.test;lr"},
      {"sip:192.0.2.1:5080;lr", Transport::Udp, "sip:192.0.2.1:5080;lr"},
      {"sip:192.0.2.1:5080;LR", Transport::Udp, "sip:192.0.2.1:5080;LR"},
      {"sip:192.0.2.1;lr=on", Transport::Udp, "sip:192.0.2.1;lr=on"},
      // A parameter that only begins with the letters is another one.
      {"sip:192.0.2.1;lrx", Transport::Udp, "sip:192.0.2.1;lrx;lr"},
      {"sip:proxy.example.test", Transport::Tcp, "sip:proxy.example.test;lr;transport=tcp"},
      {"sip:proxy.example.test;transport=udp", Transport::Tcp, "sip:proxy.example.test;transport=udp;lr"},
      {"sip:proxy.example.test", Transport::Tls, "sip:proxy.example.test;lr;transport=tls"},
  };
  for (const Case& c : cases) {
    SipDevice device;
    device.outboundProxy = c.proxy;
    device.transport = c.transport;
    EXPECT_EQ(OutboundRoute(device), c.route) << c.proxy;
  }
}

// A bench of SIP lines, each an account at one Kamailio, opened through the
// line API with their service states asked for.
class ProxyBench : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveKamailio()) GTEST_SKIP() << kKamailio << " is not installed";
    if (!HaveSipp()) GTEST_SKIP() << "sipp is not installed";
    testing::internal::CaptureStderr();
    capturing_ = true;
  }
  void TearDown() override {
    if (app_) lineShutdown(app_);
    telephony::ResetService();
    if (capturing_) {
      const std::string log = testing::internal::GetCapturedStderr();
      for (const auto& [user, password] : setup_.users)
        EXPECT_EQ(log.find(password), std::string::npos) << "password of " << user << " in the log";
      if (HasFailure()) std::cerr << log << (proxy_ ? "--- kamailio ---\n" + proxy_->Log() : "");
    }
    proxy_.reset();
  }

  void StartProxy(const ProxySetup& setup) {
    setup_ = setup;
    proxy_ = std::make_unique<Kamailio>(setup);
    ASSERT_TRUE(proxy_->Ready()) << proxy_->Log();
  }

  // An account of the proxy's: it registers there and sends everything
  // through it.
  SipDevice Account(const std::string& user) const {
    SipDevice device;
    device.aor = "sip:" + user + "@127.0.0.1";
    device.localPort = 0;
    device.ringIntervalMs = 50;
    device.registrar = proxy_->Uri();
    device.outboundProxy = proxy_->Uri();
    device.password = setup_.users.at(user);
    return device;
  }

  void StartLines(const std::vector<SipDevice>& devices) {
    auto provider = std::make_unique<SipProvider>(devices);
    provider_ = provider.get();
    telephony::InstallProvider(std::move(provider));
    telephony::EnsureServiceStarted();
    LINEINITIALIZEEXPARAMS params{};
    params.dwTotalSize = sizeof params;
    params.dwOptions = LINEINITIALIZEEXOPTION_USEEVENT;
    DWORD count = 0, version = TAPI_VERSION2_0;
    ASSERT_EQ(lineInitializeEx(&app_, 0, nullptr, "proxy test", &count, &version, &params), 0);
    ASSERT_EQ(count, devices.size());
    event_ = params.hEvent;
    for (DWORD k = 0; k < count; ++k) {
      ASSERT_NE(provider_->LocalPort(k), 0) << provider_->DownReason(k);
      HLINE line = 0;
      ASSERT_EQ(lineOpen(app_, k, &line, TAPI_VERSION2_0, 0, 0, LINECALLPRIVILEGE_OWNER, LINEMEDIAMODE_INTERACTIVEVOICE,
                         nullptr),
                0);
      ASSERT_EQ(lineSetStatusMessages(line, LINEDEVSTATE_INSERVICE | LINEDEVSTATE_OUTOFSERVICE, 0), 0);
      lines_.push_back(line);
    }
  }

  int Count(DWORD message, DWORD param1) const {
    int n = 0;
    for (const auto& m : seen_) n += m.dwMessageID == message && m.dwParam1 == param1;
    return n;
  }
  // What the lines logged so far; the log is no longer kept after this.
  std::string LinesLog() {
    if (!capturing_) return {};
    capturing_ = false;
    return testing::internal::GetCapturedStderr();
  }

  bool WaitFor(const std::function<bool(const LINEMESSAGE&)>& match, DWORD boundMs = 10000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    for (;;) {
      LINEMESSAGE m{};
      while (lineGetMessage(app_, &m, 0) == 0) {
        seen_.push_back(m);
        if (match(m)) return true;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0 || WaitForSingleObject(event_, static_cast<DWORD>(left)) != WAIT_OBJECT_0) return false;
    }
  }
  bool WaitDeviceState(std::size_t line, DWORD state, DWORD boundMs = 10000) {
    const auto handle = static_cast<DWORD>(lines_.at(line));
    return WaitFor(
        [=](const LINEMESSAGE& m) {
          return m.dwMessageID == LINE_LINEDEVSTATE && m.hDevice == handle && m.dwParam1 == state;
        },
        boundMs);
  }
  // The call of the next state message naming `state`; 0 when none came.
  HCALL WaitCallState(DWORD state, DWORD boundMs = 10000) {
    if (!WaitFor([state](const LINEMESSAGE& m) { return m.dwMessageID == LINE_CALLSTATE && m.dwParam1 == state; },
                 boundMs))
      return 0;
    return static_cast<HCALL>(seen_.back().hDevice);
  }
  HCALL Dial(std::size_t line, const std::string& address) {
    HCALL call = 0;
    const LONG request = lineMakeCall(lines_.at(line), &call, address.c_str(), 0, nullptr);
    EXPECT_GT(request, 0);
    // The handle is the caller's once the request completes.
    EXPECT_TRUE(WaitFor([request](const LINEMESSAGE& m) {
      return m.dwMessageID == LINE_REPLY && m.dwParam1 == static_cast<DWORD>(request);
    }));
    EXPECT_EQ(seen_.back().dwParam2, 0u);
    return request > 0 ? call : 0;
  }
  // How often the proxy logged `text` so far.
  int ProxyLogged(const std::string& text) const {
    const std::string log = proxy_->Log();
    int n = 0;
    for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }

  ProxySetup setup_;
  std::unique_ptr<Kamailio> proxy_;
  SipProvider* provider_ = nullptr;
  HLINEAPP app_ = 0;
  HANDLE event_ = 0;
  std::vector<HLINE> lines_;
  std::vector<LINEMESSAGE> seen_;
  bool capturing_ = false;
};

TEST_F(ProxyBench, LineRegistersThroughTheChallengeAndIsInService) {
  StartProxy({.users = {{"bench", "s3cret-pw"}}});
  StartLines({Account("bench")});
  ASSERT_TRUE(WaitDeviceState(0, LINEDEVSTATE_INSERVICE));
  EXPECT_GE(ProxyLogged("challenged REGISTER of sip:bench@"), 1);
  EXPECT_GE(ProxyLogged("authenticated REGISTER of bench"), 1);
}

// The registrar bounds the lifetime the line asks for: below its minimum it
// answers 423 with the least it takes, above its maximum it grants less.
// Either way the line ends in service and stays reachable past the first
// lifetime granted.
struct Lifetime {
  const char* name;
  int asked;
  int minExpires;
  int maxExpires;
};

class ProxyLifetime : public ProxyBench, public ::testing::WithParamInterface<Lifetime> {};

TEST_P(ProxyLifetime, BoundedBindingKeepsTheLineReachable) {
  const Lifetime c = GetParam();
  StartProxy({.users = {{"bench", "s3cret-pw"}},
              .inviteAuth = false,
              .minExpires = c.minExpires,
              .minExpiresRefuses = true,
              .maxExpires = c.maxExpires});
  SipDevice bench = Account("bench");
  bench.registerExpires = c.asked;
  StartLines({bench});
  ASSERT_TRUE(WaitDeviceState(0, LINEDEVSTATE_INSERVICE));
  // Past the lifetime granted, with nothing the line hears of in between.
  const int granted = std::clamp(c.asked, c.minExpires, c.maxExpires);
  EXPECT_FALSE(WaitFor([](const LINEMESSAGE& m) { return m.dwMessageID == LINE_LINEDEVSTATE; },
                       static_cast<DWORD>(granted * 1000 + 1500)));
  Sipp caller("uac_cancelled_via_proxy.xml", proxy_->Port());
  ASSERT_NE(WaitCallState(LINECALLSTATE_OFFERING), 0u) << caller.Output();
  ASSERT_NE(WaitCallState(LINECALLSTATE_IDLE), 0u);
  EXPECT_EQ(caller.Finish(), 0) << caller.Output();
  // The binding was renewed, and a refused lifetime asked again as the
  // registrar's minimum.
  EXPECT_GE(ProxyLogged("binding of bench asked"), 2);
  if (c.asked < c.minExpires) {
    EXPECT_GE(ProxyLogged(";expires=" + std::to_string(c.minExpires)), 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Registrar, ProxyLifetime,
                         ::testing::Values(Lifetime{"TooBriefIsRaisedToTheMinimum", 1, 3, 3600},
                                           Lifetime{"TooLongIsCutToTheMaximum", 3600, 1, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// The registrar goes away and comes back with its bindings lost: the line
// is out of service from its first renewal nobody takes, in service again
// once the registrar takes one, and calls reach it again. Over TCP the
// renewal fails at once; over UDP only when its transaction times out.
TEST_F(ProxyBench, RegistrarThatRestartsGetsTheLineBack) {
  StartProxy({.users = {{"bench", "s3cret-pw"}}, .inviteAuth = false, .minExpires = 1, .maxExpires = 2});
  SipDevice bench = Account("bench");
  bench.transport = Transport::Tcp;
  bench.registrar += ";transport=tcp";
  StartLines({bench});
  ASSERT_TRUE(WaitDeviceState(0, LINEDEVSTATE_INSERVICE));
  proxy_->Stop();
  ASSERT_TRUE(WaitDeviceState(0, LINEDEVSTATE_OUTOFSERVICE, 5000));
  ASSERT_TRUE(proxy_->Restart()) << proxy_->Log();
  ASSERT_TRUE(WaitDeviceState(0, LINEDEVSTATE_INSERVICE, 10000));
  Sipp caller("uac_cancelled_via_proxy.xml", proxy_->Port());
  ASSERT_NE(WaitCallState(LINECALLSTATE_OFFERING), 0u) << caller.Output();
  ASSERT_NE(WaitCallState(LINECALLSTATE_IDLE), 0u);
  EXPECT_EQ(caller.Finish(), 0) << caller.Output();
}

// Two accounts of one provider: the proxy challenges the caller's INVITE
// and routes it to the callee's binding; the BYE follows the record-route.
TEST_F(ProxyBench, OneLineCallsAnotherThroughTheProxy) {
  StartProxy({.users = {{"alice", "alice-pw"}, {"bob", "bob-pw"}}});
  StartLines({Account("alice"), Account("bob")});
  int inService = 0;
  ASSERT_TRUE(WaitFor([&](const LINEMESSAGE& m) {
    inService += m.dwMessageID == LINE_LINEDEVSTATE && m.dwParam1 == LINEDEVSTATE_INSERVICE;
    return inService == 2;
  }));
  const HCALL placed = Dial(0, "bob");
  ASSERT_NE(placed, 0u);
  const HCALL offered = WaitCallState(LINECALLSTATE_OFFERING);
  ASSERT_NE(offered, 0u);
  ASSERT_NE(offered, placed);
  ASSERT_GT(lineAnswer(offered, nullptr, 0), 0);
  ASSERT_TRUE(WaitFor([&](const LINEMESSAGE& m) {
    return m.dwMessageID == LINE_CALLSTATE && m.hDevice == placed && m.dwParam1 == LINECALLSTATE_CONNECTED;
  }));
  EXPECT_GE(ProxyLogged("challenged INVITE of sip:alice@"), 1);
  EXPECT_GE(ProxyLogged("authenticated INVITE of alice"), 1);
  ASSERT_GT(lineDrop(placed, nullptr, 0), 0);
  ASSERT_TRUE(WaitFor([&](const LINEMESSAGE& m) {
    return m.dwMessageID == LINE_CALLSTATE && m.hDevice == offered && m.dwParam1 == LINECALLSTATE_DISCONNECTED &&
           m.dwParam2 == LINEDISCONNECTMODE_NORMAL;
  }));
}

// A phone registered at the proxy calls the line there, and the line calls
// the phone by its user name alone.
TEST_F(ProxyBench, PhoneAndLineCallEachOtherThroughTheProxy) {
  if (!HaveBaresip()) GTEST_SKIP() << "baresip is not installed";
  StartProxy({.users = {{"bench", "s3cret-pw"}, {"carol", "carol-pw"}}});
  StartLines({Account("bench")});
  ASSERT_TRUE(WaitDeviceState(0, LINEDEVSTATE_INSERVICE));
  PhoneSetup setup;
  setup.account = "\"Carol\" <" + proxy_->UserUri("carol") + ">;auth_pass=carol-pw;answermode=auto";
  Baresip phone(setup);
  ASSERT_TRUE(phone.Ready()) << phone.Output();
  ASSERT_TRUE(phone.WaitFor("200 OK")) << phone.Output();

  ASSERT_TRUE(phone.Command("/dial " + proxy_->UserUri("bench")));
  const HCALL offered = WaitCallState(LINECALLSTATE_OFFERING);
  ASSERT_NE(offered, 0u) << phone.Output();
  ASSERT_GT(lineAnswer(offered, nullptr, 0), 0);
  ASSERT_NE(WaitCallState(LINECALLSTATE_CONNECTED), 0u);
  ASSERT_TRUE(phone.WaitFor("Call established")) << phone.Output();
  ASSERT_GT(lineDrop(offered, nullptr, 0), 0);
  ASSERT_NE(WaitCallState(LINECALLSTATE_IDLE), 0u);
  ASSERT_TRUE(phone.WaitFor("session closed")) << phone.Output();
  EXPECT_GE(ProxyLogged("authenticated INVITE of carol"), 1);

  const HCALL placed = Dial(0, "carol");
  ASSERT_NE(placed, 0u);
  ASSERT_NE(WaitCallState(LINECALLSTATE_CONNECTED), 0u) << phone.Output();
  ASSERT_TRUE(phone.WaitFor("Call established")) << phone.Output();
  ASSERT_GT(lineDrop(placed, nullptr, 0), 0);
  ASSERT_TRUE(phone.WaitFor("session closed")) << phone.Output();
}

// The account names its provider by domain only: the line finds the proxy
// through the name server's SRV record for its transport, registers, and
// one account calls another by number through it.
struct NamedProvider {
  const char* name;
  Transport transport;
  const char* srv;
};

class ProxyByName : public ProxyBench, public ::testing::WithParamInterface<NamedProvider> {};

TEST_P(ProxyByName, AccountsNamedByDomainFindTheProxyThroughDns) {
  const NamedProvider c = GetParam();
  StartProxy({.users = {{"alice", "alice-pw"}, {"bob", "bob-pw"}}, .domain = "pbx.test"});
  DnsServer dns;
  dns.Srv(c.srv, {static_cast<std::uint16_t>(proxy_->Port()), "sip1.pbx.test"});
  dns.A("sip1.pbx.test", "127.0.0.1");
  dns.Exists("pbx.test");
  dns.Start();
  std::vector<SipDevice> devices;
  for (const char* user : {"alice", "bob"}) {
    SipDevice device = Account(user);
    device.aor = std::string("sip:") + user + "@pbx.test";
    device.transport = c.transport;
    device.registrar = "sip:pbx.test";
    device.outboundProxy = "sip:pbx.test";
    device.nameserver = dns.Address();
    devices.push_back(device);
  }
  StartLines(devices);
  int inService = 0;
  ASSERT_TRUE(WaitFor([&](const LINEMESSAGE& m) {
    inService += m.dwMessageID == LINE_LINEDEVSTATE && m.dwParam1 == LINEDEVSTATE_INSERVICE;
    return inService == 2;
  }));
  EXPECT_TRUE(dns.Asked(std::string("SRV ") + c.srv));
  EXPECT_TRUE(dns.Asked("A sip1.pbx.test"));

  const HCALL placed = Dial(0, "bob");
  ASSERT_NE(placed, 0u);
  const HCALL offered = WaitCallState(LINECALLSTATE_OFFERING);
  ASSERT_NE(offered, 0u);
  ASSERT_GT(lineDrop(placed, nullptr, 0), 0);
  ASSERT_TRUE(WaitFor([&](const LINEMESSAGE& m) {
    return m.dwMessageID == LINE_CALLSTATE && m.hDevice == offered && m.dwParam1 == LINECALLSTATE_IDLE;
  }));
}

INSTANTIATE_TEST_SUITE_P(Transports, ProxyByName,
                         ::testing::Values(NamedProvider{"Udp", Transport::Udp, "_sip._udp.pbx.test"},
                                           NamedProvider{"Tcp", Transport::Tcp, "_sip._tcp.pbx.test"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProxyBench, NameWithoutAnAddressSaysSoForRegistrationAndCalls) {
  StartProxy({.users = {{"bench", "s3cret-pw"}}});
  DnsServer dns;
  dns.Start();
  SipDevice bench = Account("bench");
  bench.registrar = "sip:nowhere.test";
  bench.outboundProxy.clear();
  bench.nameserver = dns.Address();
  StartLines({bench});
  ASSERT_TRUE(WaitDeviceState(0, LINEDEVSTATE_OUTOFSERVICE));
  const std::string log = LinesLog();
  EXPECT_NE(log.find("registration failed: 'nowhere.test' has no address in DNS"), std::string::npos) << log;
  EXPECT_TRUE(dns.Asked("SRV _sip._udp.nowhere.test"));
  EXPECT_EQ(Count(LINE_LINEDEVSTATE, LINEDEVSTATE_INSERVICE), 0);

  // A dialled host without an address ends the call at once, and says why.
  capturing_ = true;
  testing::internal::CaptureStderr();
  ASSERT_NE(Dial(0, "1002@nowhere.test"), 0u);
  ASSERT_TRUE(WaitFor([](const LINEMESSAGE& m) {
    return m.dwMessageID == LINE_CALLSTATE && m.dwParam1 == LINECALLSTATE_DISCONNECTED &&
           m.dwParam2 == LINEDISCONNECTMODE_UNAVAIL;
  }));
  const std::string callLog = LinesLog();
  EXPECT_NE(callLog.find("call got no answer: its host has no address in DNS"), std::string::npos) << callLog;
}

}  // namespace

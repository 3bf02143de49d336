// Hold both ways, a second call beside the first, and transfers, with the
// provider driven directly and SIPp as every far end.
#include <condition_variable>
#include <map>
#include <mutex>
#include <tuple>

#include "telephony/sip/tests/sip_fixture.h"

namespace {

using namespace siptest;
using telephony::CallDetails;
using telephony::CallKey;
using telephony::DigitSource;
using telephony::HeardTone;

// The service's side, keeping every state, arrival and request outcome.
class Recorder : public telephony::LineEvents {
 public:
  struct State {
    CallKey call;
    DWORD state;
    DWORD mode;
  };

  CallKey NewCallKey() override {
    std::lock_guard lock(mu_);
    return ++keys_;
  }
  void CallArrived(CallKey call, DWORD, const CallDetails& details) override {
    Keep([&] { arrived_.push_back({call, details}); });
  }
  void CallState(CallKey call, DWORD state, DWORD mode) override {
    Keep([&] { states_.push_back({call, state, mode}); });
  }
  void CallInfo(CallKey, DWORD, const CallDetails&) override {}
  void CallDigit(CallKey, char digit, bool ended, DigitSource) override {
    if (!ended) Keep([&] { digits_ += digit; });
  }
  void CallTone(CallKey, HeardTone) override {}
  void CallMessage(CallKey, DWORD, DWORD, DWORD, DWORD) override {}
  void LineDeviceState(DWORD, DWORD, DWORD, DWORD) override {}
  void RequestDone(DWORD requestId, LONG result) override {
    Keep([&] { done_[requestId] = result; });
  }

  // The n-th call that arrived (from 0), once it has; 0 after the bound.
  CallKey Arrived(std::size_t n, CallDetails* details = nullptr) {
    std::unique_lock lock(mu_);
    if (!changed_.wait_for(lock, std::chrono::seconds(15), [&] { return arrived_.size() > n; })) return 0;
    if (details) *details = arrived_[n].second;
    return arrived_[n].first;
  }
  // The digits heard so far once `last` is among them; empty after the bound.
  std::string DigitsUntil(char last) {
    std::unique_lock lock(mu_);
    if (!changed_.wait_for(lock, std::chrono::seconds(15), [&] { return digits_.find(last) != std::string::npos; }))
      return {};
    return digits_;
  }
  std::size_t ArrivedCount() {
    std::lock_guard lock(mu_);
    return arrived_.size();
  }
  // Whether the call reached the state `times` times within the bound.
  bool Reached(CallKey call, DWORD state, int times = 1) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, std::chrono::seconds(15), [&] { return CountLocked(call, state) >= times; });
  }
  int Count(CallKey call, DWORD state) {
    std::lock_guard lock(mu_);
    return CountLocked(call, state);
  }
  // The request's outcome, or 1 when it did not come within the bound.
  LONG Done(DWORD requestId) {
    std::unique_lock lock(mu_);
    if (!changed_.wait_for(lock, std::chrono::seconds(15), [&] { return done_.count(requestId) > 0; })) return 1;
    return done_[requestId];
  }
  std::vector<State> States(CallKey call) {
    std::lock_guard lock(mu_);
    std::vector<State> out;
    for (const State& s : states_)
      if (s.call == call) out.push_back(s);
    return out;
  }

 private:
  int CountLocked(CallKey call, DWORD state) const {
    int n = 0;
    for (const State& s : states_) n += s.call == call && s.state == state;
    return n;
  }
  template <typename Change>
  void Keep(Change change) {
    std::lock_guard lock(mu_);
    change();
    changed_.notify_all();
  }
  std::mutex mu_;
  std::condition_variable changed_;
  CallKey keys_ = 0;
  std::vector<std::pair<CallKey, CallDetails>> arrived_;
  std::vector<State> states_;
  std::map<DWORD, LONG> done_;
  std::string digits_;
};

// A line whose address of record names a port where SIPp can serve, so
// that a bare number the line calls goes there.
class SipHold : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveSipp()) GTEST_SKIP() << "sipp is not installed";
    farPort_ = FreePort();
    SipDevice device;
    device.aor = "sip:bench@127.0.0.1:" + std::to_string(farPort_);
    device.localPort = 0;
    device.ringIntervalMs = 50;
    Configure(device);
    provider_ = std::make_unique<SipProvider>(std::vector<SipDevice>{device});
    provider_->Start(events_);
    port_ = provider_->LocalPort(0);
    ASSERT_NE(port_, 0) << provider_->DownReason(0);
  }
  void TearDown() override {
    if (provider_) provider_->Stop();
  }
  virtual void Configure(SipDevice&) {}

  // A far end's call answered by the line; its key.
  CallKey Answered(std::size_t n, DWORD requestId) {
    const CallKey call = events_.Arrived(n);
    EXPECT_NE(call, 0u) << "no call arrived";
    EXPECT_EQ(provider_->Answer(call, requestId), 0);
    EXPECT_EQ(events_.Done(requestId), 0);
    return call;
  }

  // A call the line places to SIPp serving at farPort_.
  CallKey Placed(CallKey key, DWORD requestId) {
    telephony::OutgoingCall request;
    request.address = "5551234";
    EXPECT_EQ(provider_->MakeCall(0, key, requestId, request), 0);
    EXPECT_EQ(events_.Done(requestId), 0);
    EXPECT_TRUE(events_.Reached(key, LINECALLSTATE_CONNECTED));
    return key;
  }

  Recorder events_;
  std::unique_ptr<SipProvider> provider_;
  int farPort_ = 0;
  std::uint16_t port_ = 0;
};

TEST_F(SipHold, FarEndHoldsAndResumes) {
  Sipp far("uac_holds_and_resumes.xml", port_);
  const CallKey call = events_.Arrived(0);
  ASSERT_NE(call, 0u);
  // Nothing to hold or take back before it is answered.
  ASSERT_EQ(provider_->Hold(call, 1), 0);
  EXPECT_EQ(events_.Done(1), LINEERR_INVALCALLSTATE);
  ASSERT_EQ(provider_->Answer(call, 2), 0);
  ASSERT_TRUE(events_.Reached(call, LINECALLSTATE_ONHOLD));
  // Held by the far end only: there is no hold of ours to take back.
  ASSERT_EQ(provider_->Unhold(call, 3), 0);
  EXPECT_EQ(events_.Done(3), LINEERR_INVALCALLSTATE);
  ASSERT_TRUE(events_.Reached(call, LINECALLSTATE_IDLE));
  EXPECT_EQ(far.Finish(), 0) << far.Output();
  std::vector<DWORD> states;
  for (const auto& s : events_.States(call)) states.push_back(s.state);
  EXPECT_EQ(states, (std::vector<DWORD>{LINECALLSTATE_OFFERING, LINECALLSTATE_CONNECTED, LINECALLSTATE_ONHOLD,
                                        LINECALLSTATE_CONNECTED, LINECALLSTATE_DISCONNECTED, LINECALLSTATE_IDLE}));
}

// A copy of one of this folder's scenarios with some of its text replaced;
// the copy goes with the object.
class EditedScenario {
 public:
  EditedScenario(const std::string& scenario, const std::vector<std::pair<std::string, std::string>>& edits) {
    std::ifstream in(std::string(SIP_SCENARIOS) + "/" + scenario);
    std::ostringstream text;
    text << in.rdbuf();
    std::string copy = text.str();
    for (const auto& [from, to] : edits) {
      const auto at = copy.find(from);
      EXPECT_NE(at, std::string::npos) << from;
      if (at != std::string::npos) copy.replace(at, from.size(), to);
    }
    path_ = std::filesystem::temp_directory_path() / ("telmora-" + std::to_string(getpid()) + "-edited-" + scenario);
    std::ofstream(path_) << copy;
  }
  ~EditedScenario() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  std::string Path() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

// The other ways a far end says it holds: its answer mirrors each, and the
// call is on hold until it resumes.
TEST_F(SipHold, EveryWayOfBeingHeldIsSeen) {
  const std::string holdOffer =
      "c=IN IP4 [media_ip]\n      t=0 0\n      m=audio [media_port] RTP/AVP 0\n"
      "      a=rtpmap:0 PCMU/8000\n      a=sendonly";
  const std::string nullAddress =
      "c=IN IP4 0.0.0.0\n      t=0 0\n      m=audio [media_port] RTP/AVP 0\n"
      "      a=rtpmap:0 PCMU/8000";
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> edits;
  };
  const Case cases[] = {
      {"inactive", {{"a=sendonly", "a=inactive"}, {"regexp=\"a=recvonly\"", "regexp=\"a=inactive\""}}},
      {"null address", {{holdOffer, nullAddress}, {"regexp=\"a=recvonly\"", "regexp=\"m=audio\""}}},
  };
  std::size_t n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EditedScenario scenario("uac_holds_and_resumes.xml", c.edits);
    Sipp far(scenario.Path(), port_);
    const CallKey call = Answered(n, static_cast<DWORD>(10 + n));
    ++n;
    EXPECT_TRUE(events_.Reached(call, LINECALLSTATE_ONHOLD));
    EXPECT_TRUE(events_.Reached(call, LINECALLSTATE_IDLE));
    EXPECT_EQ(events_.Count(call, LINECALLSTATE_CONNECTED), 2);
    EXPECT_EQ(far.Finish(), 0) << far.Output();
  }
}

TEST_F(SipHold, LineHoldsAndTakesBack) {
  Sipp far("uas_accepts_hold.xml", Sipp::Serve{farPort_});
  const CallKey call = Placed(100, 1);
  ASSERT_EQ(provider_->Unhold(call, 2), 0);
  EXPECT_EQ(events_.Done(2), LINEERR_INVALCALLSTATE);
  ASSERT_EQ(provider_->Hold(call, 3), 0);
  EXPECT_EQ(events_.Done(3), 0);
  EXPECT_EQ(events_.Count(call, LINECALLSTATE_ONHOLD), 1) << "ONHOLD comes before the request completes";
  ASSERT_EQ(provider_->Hold(call, 4), 0);
  EXPECT_EQ(events_.Done(4), LINEERR_INVALCALLSTATE);
  ASSERT_EQ(provider_->Unhold(call, 5), 0);
  EXPECT_EQ(events_.Done(5), 0);
  EXPECT_EQ(events_.Count(call, LINECALLSTATE_CONNECTED), 2);
  ASSERT_EQ(provider_->Drop(call, 6), 0);
  EXPECT_EQ(events_.Done(6), 0);
  EXPECT_EQ(far.Finish(), 0) << far.Output();
}

// Held by both ends the call is on hold once; the line's offer says
// inactive, since the far end sends nothing either.
TEST_F(SipHold, HoldingAHeldCallOffersInactive) {
  Sipp far("uas_holds_first.xml", Sipp::Serve{farPort_});
  const CallKey call = Placed(100, 1);
  ASSERT_TRUE(events_.Reached(call, LINECALLSTATE_ONHOLD));
  ASSERT_EQ(provider_->Hold(call, 2), 0);
  EXPECT_EQ(events_.Done(2), 0);
  EXPECT_EQ(events_.Count(call, LINECALLSTATE_ONHOLD), 1);
  ASSERT_EQ(provider_->Drop(call, 3), 0);
  EXPECT_EQ(far.Finish(), 0) << far.Output();
}

// While the line holds a call, what the far end still sends is not heard:
// its key press in that time is no digit, the same key after the call is
// taken back is one. (Its INFO marks when it has pressed.)
TEST_F(SipHold, KeysPressedWhileHeldAreNotHeard) {
  Sipp far("uas_presses_keys_on_hold.xml", Sipp::Serve{farPort_});
  const CallKey call = Placed(100, 1);
  ASSERT_EQ(provider_->Hold(call, 2), 0);
  ASSERT_EQ(events_.Done(2), 0);
  EXPECT_EQ(events_.DigitsUntil('5'), "5");
  ASSERT_EQ(provider_->Unhold(call, 3), 0);
  ASSERT_EQ(events_.Done(3), 0);
  EXPECT_EQ(events_.DigitsUntil('2'), "52");
  ASSERT_EQ(provider_->Drop(call, 4), 0);
  EXPECT_EQ(far.Finish(), 0) << far.Output();
}

TEST_F(SipHold, RefusedHoldLeavesTheCallConnected) {
  Sipp far("uas_refuses_hold.xml", Sipp::Serve{farPort_});
  const CallKey call = Placed(100, 1);
  ASSERT_EQ(provider_->Hold(call, 2), 0);
  EXPECT_EQ(events_.Done(2), LINEERR_OPERATIONFAILED);
  EXPECT_EQ(events_.Count(call, LINECALLSTATE_ONHOLD), 0);
  // Still connected: the far end hears our BYE as a connected call's end.
  ASSERT_EQ(provider_->Drop(call, 3), 0);
  EXPECT_EQ(events_.Done(3), 0);
  EXPECT_EQ(far.Finish(), 0) << far.Output();
}

TEST_F(SipHold, SecondCallerIsBusyWithoutCallWaiting) {
  Sipp first("uac_listens.xml", port_, "bench", {"-key", "peer_port", std::to_string(FreePort())});
  const CallKey call = Answered(0, 1);
  Sipp second("uac_refused.xml", port_);
  EXPECT_EQ(second.Finish(), 0) << second.Output();
  EXPECT_EQ(provider_->Devices()[0].maxOnHoldCalls, 0u);
  ASSERT_EQ(provider_->Drop(call, 2), 0);
  EXPECT_EQ(first.Finish(), 0) << first.Output();
}

class SipCallWaiting : public SipHold {
 protected:
  void Configure(SipDevice& device) override { device.callWaiting = true; }
};

TEST_F(SipCallWaiting, SecondCallIsOfferedAndAnsweringItHoldsTheFirst) {
  EXPECT_EQ(provider_->Devices()[0].maxActiveCalls, 1u);
  EXPECT_EQ(provider_->Devices()[0].maxOnHoldCalls, 1u);
  Sipp first("uac_waits_on_hold.xml", port_);
  const CallKey a = Answered(0, 1);
  ASSERT_TRUE(events_.Reached(a, LINECALLSTATE_CONNECTED));
  Sipp second("uac_listens.xml", port_, "bench", {"-key", "peer_port", std::to_string(FreePort())});
  const CallKey b = events_.Arrived(1);
  ASSERT_NE(b, 0u);
  ASSERT_TRUE(events_.Reached(b, LINECALLSTATE_OFFERING));
  // Two calls fill the line.
  Sipp third("uac_refused.xml", port_);
  EXPECT_EQ(third.Finish(), 0) << third.Output();

  ASSERT_EQ(provider_->Answer(b, 2), 0);
  EXPECT_EQ(events_.Done(2), 0);
  EXPECT_TRUE(events_.Reached(a, LINECALLSTATE_ONHOLD));
  EXPECT_TRUE(events_.Reached(b, LINECALLSTATE_CONNECTED));
  // The waiting call's end leaves the first on hold for its owner.
  ASSERT_EQ(provider_->Drop(b, 3), 0);
  EXPECT_EQ(second.Finish(), 0) << second.Output();
  EXPECT_EQ(events_.Count(a, LINECALLSTATE_CONNECTED), 1);
  ASSERT_EQ(provider_->Unhold(a, 4), 0);
  EXPECT_EQ(events_.Done(4), 0);
  EXPECT_EQ(events_.Count(a, LINECALLSTATE_CONNECTED), 2);
  ASSERT_EQ(provider_->Drop(a, 5), 0);
  EXPECT_EQ(first.Finish(), 0) << first.Output();
}

// A first call that cannot be held keeps the line: the waiting call is not
// answered and still waits.
TEST_F(SipCallWaiting, WaitingCallIsNotAnsweredWhenTheFirstCannotBeHeld) {
  Sipp first("uac_refuses_hold.xml", port_);
  const CallKey a = Answered(0, 1);
  Sipp second("uac_listens.xml", port_, "bench", {"-key", "peer_port", std::to_string(FreePort())});
  const CallKey b = events_.Arrived(1);
  ASSERT_NE(b, 0u);
  ASSERT_EQ(provider_->Answer(b, 2), 0);
  EXPECT_EQ(events_.Done(2), LINEERR_OPERATIONFAILED);
  EXPECT_EQ(events_.Count(a, LINECALLSTATE_ONHOLD), 0);
  EXPECT_EQ(events_.Count(b, LINECALLSTATE_CONNECTED), 0);
  ASSERT_EQ(provider_->Drop(b, 3), 0);
  ASSERT_EQ(provider_->Drop(a, 4), 0);
  EXPECT_EQ(first.Finish(), 0) << first.Output();
}

TEST_F(SipHold, TransferOutEndsTheCallOnceTheFarEndConnects) {
  Sipp far("uac_takes_transfer.xml", port_);
  const CallKey offered = events_.Arrived(0);
  ASSERT_NE(offered, 0u);
  ASSERT_EQ(provider_->BlindTransfer(offered, 1, "7001@127.0.0.1:5999"), 0);
  EXPECT_EQ(events_.Done(1), LINEERR_INVALCALLSTATE);
  ASSERT_EQ(provider_->Answer(offered, 2), 0);
  ASSERT_TRUE(events_.Reached(offered, LINECALLSTATE_CONNECTED));
  ASSERT_EQ(provider_->BlindTransfer(offered, 3, "7001@127.0.0.1:5999"), 0);
  EXPECT_EQ(events_.Done(3), 0);
  ASSERT_TRUE(events_.Reached(offered, LINECALLSTATE_IDLE));
  const auto states = events_.States(offered);
  ASSERT_GE(states.size(), 2u);
  EXPECT_EQ(states[states.size() - 2].state, LINECALLSTATE_DISCONNECTED);
  EXPECT_EQ(states[states.size() - 2].mode, LINEDISCONNECTMODE_NORMAL);
  EXPECT_EQ(far.Finish(), 0) << far.Output();
}

TEST_F(SipHold, RefusedTransferLeavesTheCallConnected) {
  Sipp far("uac_refuses_transfer.xml", port_);
  const CallKey call = Answered(0, 1);
  ASSERT_EQ(provider_->BlindTransfer(call, 2, "7001@127.0.0.1:5999"), 0);
  EXPECT_EQ(events_.Done(2), LINEERR_OPERATIONFAILED);
  ASSERT_EQ(provider_->Drop(call, 3), 0);
  EXPECT_EQ(events_.Done(3), 0);
  EXPECT_EQ(events_.Count(call, LINECALLSTATE_DISCONNECTED), 0) << "the owner's drop ended it, not the transfer";
  EXPECT_EQ(far.Finish(), 0) << far.Output();
}

class SipTakesTransfers : public SipHold {
 protected:
  void Configure(SipDevice& device) override { device.acceptRefer = true; }
};

TEST_F(SipTakesTransfers, FarEndsReferIsFollowedByANewCall) {
  const int targetPort = FreePort();
  Sipp target("uas_answer.xml", Sipp::Serve{targetPort});
  Sipp far("uac_transfers.xml", port_, "bench", {"-key", "target_port", std::to_string(targetPort)});
  const CallKey original = Answered(0, 1);
  CallDetails details;
  const CallKey placed = events_.Arrived(1, &details);
  ASSERT_NE(placed, 0u);
  EXPECT_EQ(details.origin, LINECALLORIGIN_OUTBOUND);
  EXPECT_EQ(details.reason, LINECALLREASON_TRANSFER);
  EXPECT_NE(details.called.number.find("5551234"), std::string::npos) << details.called.number;
  EXPECT_TRUE(events_.Reached(placed, LINECALLSTATE_CONNECTED));
  EXPECT_TRUE(events_.Reached(original, LINECALLSTATE_IDLE));
  EXPECT_EQ(far.Finish(), 0) << far.Output();
  ASSERT_EQ(provider_->Drop(placed, 2), 0);
  EXPECT_EQ(target.Finish(), 0) << target.Output();
}

// A Refer-To the line cannot call is refused, and nothing is placed.
TEST_F(SipTakesTransfers, ReferToWithoutAnAddressIsRefused) {
  const std::string asked = "Refer-To: <sip:5551234@127.0.0.1:5999>";
  const std::string refused = "response=\"603\"";
  for (const char* referTo : {"<sip:a b@127.0.0.1:5999>", "<sip:5551234@127.0.0.1:5999", "<>"}) {
    SCOPED_TRACE(referTo);
    EditedScenario scenario("uac_transfer_refused.xml",
                            {{asked, std::string("Refer-To: ") + referTo}, {refused, "response=\"400\""}});
    const std::size_t before = events_.ArrivedCount();
    Sipp far(scenario.Path(), port_);
    const CallKey call = Answered(before, static_cast<DWORD>(20 + before));
    EXPECT_TRUE(events_.Reached(call, LINECALLSTATE_IDLE));
    EXPECT_EQ(far.Finish(), 0) << far.Output();
    EXPECT_EQ(events_.ArrivedCount(), before + 1) << "no call was placed";
  }
}

TEST_F(SipHold, FarEndsReferIsDeclinedWithoutAcceptRefer) {
  Sipp far("uac_transfer_refused.xml", port_);
  const CallKey call = Answered(0, 1);
  EXPECT_TRUE(events_.Reached(call, LINECALLSTATE_IDLE));
  EXPECT_EQ(far.Finish(), 0) << far.Output();
  EXPECT_EQ(events_.ArrivedCount(), 1u) << "no call was placed";
}

}  // namespace

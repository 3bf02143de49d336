#include "app/history/call_history_keeper.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <string_view>

#include "app/event_log_lines.h"
#include "telephony/tapi_constants.h"

namespace history {

namespace {

// Enough for a file that ends just after its call.
constexpr std::size_t kEndedKept = 4;

std::int64_t SystemNow() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// "LINECALLSTATE_BUSY" -> "BUSY".
std::string NameAfter(const LogLabel* label, std::string_view prefix) {
  if (!label) return {};
  std::string_view name = label->label;
  if (name.substr(0, prefix.size()) == prefix) name.remove_prefix(prefix.size());
  return std::string(name);
}

// A text field of the call information, only from inside the block the
// line filled in.
std::string Field(const LINECALLINFO& info, DWORD size, DWORD offset) {
  const DWORD used = std::min(info.dwUsedSize, info.dwTotalSize);
  if (size == 0 || offset < sizeof(LINECALLINFO) || offset > used || size > used - offset) return {};
  std::string text(reinterpret_cast<const char*>(&info) + offset, size);
  text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
  return text;
}

// The caller ID's "no such field".
bool Absent(const AnsiString& text) { return text.empty() || text == "N/A"; }

constexpr int kCallerIDBlocked = 1;

}  // namespace

CallHistoryKeeper::CallHistoryKeeper(Save save, Now now)
    : save_(std::move(save)), now_(now ? std::move(now) : Now(SystemNow)) {}

std::string CallHistoryKeeper::NewKey(std::int64_t nowMs) {
  static std::atomic<unsigned> count{0};
  static thread_local std::mt19937 random{std::random_device{}()};
  char key[96];
  std::snprintf(key, sizeof key, "%lld-%ld-%u-%08x", static_cast<long long>(nowMs), static_cast<long>(::getpid()),
                ++count, static_cast<unsigned>(random()));
  return key;
}

void CallHistoryKeeper::LineOpened(unsigned long device, const AnsiString& name) {
  lineDevice_ = device;
  lineName_ = name;
}

void CallHistoryKeeper::CallDialled(const AnsiString& number, bool accepted) {
  if (!accepted) return;
  // The line may have shown the call before the request returned: it is
  // the newest outgoing call that has no number yet.
  for (auto it = calls_.rbegin(); it != calls_.rend(); ++it) {
    if (it->record.direction == Direction::Outgoing && it->record.dialled.empty()) {
      it->record.dialled = number;
      return;
    }
  }
  pendingDial_ = Dial{number, now_()};
}

CallHistoryKeeper::Call* CallHistoryKeeper::Find(HCALL hCall) {
  for (Call& call : calls_)
    if (call.hCall == hCall) return &call;
  return nullptr;
}

CallHistoryKeeper::Call& CallHistoryKeeper::FindOrAdd(HCALL hCall, DWORD state, const LINECALLINFO* info) {
  if (Call* call = Find(hCall)) return *call;
  Call call;
  call.hCall = hCall;
  CallRecord& r = call.record;
  r.startedAt = now_();
  r.key = NewKey(r.startedAt);
  r.lineDevice = static_cast<unsigned>(lineDevice_);
  r.lineName = lineName_;
  // An offered call came in, and a call first seen after our dial went
  // out, whatever an information block says: the block the component
  // holds may still be an earlier call's. Otherwise the line's word
  // decides, and a call it says nothing of was ours.
  bool outgoing = true;
  if (state == LINECALLSTATE_OFFERING || state == LINECALLSTATE_ACCEPTED) {
    outgoing = false;
  } else if (!pendingDial_ && info) {
    outgoing = (info->dwOrigin & (LINECALLORIGIN_INBOUND | LINECALLORIGIN_EXTERNAL | LINECALLORIGIN_INTERNAL)) == 0;
  }
  r.direction = outgoing ? Direction::Outgoing : Direction::Incoming;
  if (outgoing && pendingDial_) {
    r.dialled = pendingDial_->number;
    r.startedAt = pendingDial_->at;
    pendingDial_.reset();
  }
  calls_.push_back(std::move(call));
  return calls_.back();
}

void CallHistoryKeeper::FillFromInfo(CallRecord& r, const LINECALLINFO& info) const {
  // What the line reports of the far end: the caller on a call that came
  // in, the called party on one that went out.
  const bool in = r.direction == Direction::Incoming;
  const DWORD flags = in ? info.dwCallerIDFlags : info.dwCalledIDFlags;
  if (r.farNumber.empty() && (flags & LINECALLPARTYID_ADDRESS))
    r.farNumber = in ? Field(info, info.dwCallerIDSize, info.dwCallerIDOffset)
                     : Field(info, info.dwCalledIDSize, info.dwCalledIDOffset);
  if (r.farName.empty() && (flags & LINECALLPARTYID_NAME))
    r.farName = in ? Field(info, info.dwCallerIDNameSize, info.dwCallerIDNameOffset)
                   : Field(info, info.dwCalledIDNameSize, info.dwCalledIDNameOffset);
  if (in && (flags & LINECALLPARTYID_BLOCKED)) {
    if (!(flags & LINECALLPARTYID_ADDRESS)) r.numberWithheld = true;
    if (!(flags & LINECALLPARTYID_NAME)) r.nameWithheld = true;
  }
}

void CallHistoryKeeper::CallStateChanged(HCALL hCall, DWORD state, DWORD detail, const LINECALLINFO* info) {
  // An idle call never seen before left nothing to keep.
  if (state == LINECALLSTATE_IDLE && !Find(hCall)) return;
  Call& call = FindOrAdd(hCall, state, info);
  CallRecord& r = call.record;
  if (info) FillFromInfo(r, *info);
  if (quality_ && (state == LINECALLSTATE_DISCONNECTED || state == LINECALLSTATE_IDLE))
    if (auto quality = quality_(hCall)) r.quality = *quality;
  if (state == LINECALLSTATE_IDLE) return End(call);
  r.finalState = NameAfter(FindLogLabel(CallStateLabels(), state), "LINECALLSTATE_");
  if (state == LINECALLSTATE_CONNECTED && r.connectedAt == 0) {
    r.connectedAt = now_();
    save_(r);
  } else if (state == LINECALLSTATE_DISCONNECTED) {
    r.disconnectMode =
        NameAfter(FindLogLabel(CallStateModeLabels(LINECALLSTATE_DISCONNECTED), detail), "LINEDISCONNECTMODE_");
    if (r.endedAt == 0) r.endedAt = now_();
    // Saved now as well as at idle: the line may take its time to go idle.
    save_(r);
  }
}

void CallHistoryKeeper::End(Call& call) {
  CallRecord& r = call.record;
  if (r.endedAt == 0) r.endedAt = now_();
  save_(r);
  lastEnded_.push_back(std::move(r));
  if (lastEnded_.size() > kEndedKept) lastEnded_.pop_front();
  calls_.erase(calls_.begin() + (&call - calls_.data()));
}

void CallHistoryKeeper::CallerID(HCALL hCall, const AnsiString& name, const AnsiString& number, int callType) {
  Call& call = FindOrAdd(hCall, LINECALLSTATE_OFFERING, nullptr);
  CallRecord& r = call.record;
  // On a call we placed, the line's caller ID is our own.
  if (r.direction != Direction::Incoming) return;
  if (!Absent(number)) r.farNumber = number;
  if (!Absent(name)) r.farName = name;
  if (callType == kCallerIDBlocked) {
    r.numberWithheld = Absent(number);
    r.nameWithheld = Absent(name);
  }
}

void CallHistoryKeeper::DigitHeard(HCALL hCall, char digit, telephony::DigitSource) {
  if (Call* call = Find(hCall)) call->record.digitsReceived += digit;
}

void CallHistoryKeeper::DigitsSent(HCALL hCall, const AnsiString& digits, bool) {
  if (Call* call = Find(hCall)) call->record.digitsSent += digits;
}

const CallRecord* CallHistoryKeeper::CurrentCall() const { return calls_.empty() ? nullptr : &calls_.back().record; }

bool CallHistoryKeeper::AddCheck(CallRecord::Check check) {
  CallRecord* r = !calls_.empty() ? &calls_.back().record : !lastEnded_.empty() ? &lastEnded_.back() : nullptr;
  if (!r) return false;
  if (check.at == 0) check.at = now_();
  r->checks.push_back(std::move(check));
  // As with files: a call still up is saved whole at its end.
  if (r->endedAt != 0) save_(*r);
  return true;
}

CallRecord* CallHistoryKeeper::Owner(const std::string& key) {
  for (Call& call : calls_)
    if (call.record.key == key) return &call.record;
  for (CallRecord& r : lastEnded_)
    if (r.key == key) return &r;
  return nullptr;
}

void CallHistoryKeeper::AddFile(std::optional<std::string>& owner, bool recorded, const AnsiString& file, bool ok,
                                double seconds) {
  if (!owner) return;
  const std::string key = *owner;
  owner.reset();
  CallRecord* r = Owner(key);
  if (!r) return;
  (recorded ? r->recorded : r->played).push_back(CallFile{file, seconds, ok});
  // A call still up is saved whole at its end; one that ended first is
  // saved again with its file.
  if (r->endedAt != 0) save_(*r);
}

void CallHistoryKeeper::PlayStarted(const AnsiString&) {
  playOwner_.reset();
  if (const CallRecord* r = CurrentCall()) playOwner_ = r->key;
}

void CallHistoryKeeper::PlayFinished(const AnsiString& file, bool ok, double seconds) {
  AddFile(playOwner_, false, file, ok, seconds);
}

void CallHistoryKeeper::RecordingStarted(const AnsiString&) {
  recordOwner_.reset();
  if (const CallRecord* r = CurrentCall()) recordOwner_ = r->key;
}

void CallHistoryKeeper::RecordingFinished(const AnsiString& file, bool ok, double seconds) {
  AddFile(recordOwner_, true, file, ok, seconds);
}

}  // namespace history

// Turns what the window tells its watchers into one CallRecord per call and
// hands each to be saved when the call connects and when it ends, so a
// bench that dies mid-call still has the call up to its answer, and every
// finished call whole.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/call_watcher.h"
#include "app/history/call_record.h"

namespace history {

class CallHistoryKeeper : public TCallWatcher {
 public:
  using Save = std::function<void(const CallRecord&)>;
  // Milliseconds since the Unix epoch; the system clock unless a test
  // gives its own.
  using Now = std::function<std::int64_t()>;

  explicit CallHistoryKeeper(Save save, Now now = {});
  // Where a call's media figures come from (its line, asked through the
  // component); nothing for a call whose line measures none. Asked when the
  // call disconnects and again at idle, while its handle still answers:
  // the figures are kept as they stood at the end.
  using QualityOf = std::function<std::optional<CallRecord::Quality>(HCALL)>;
  void SetQualitySource(QualityOf source) { quality_ = std::move(source); }

  void LineOpened(unsigned long device, const AnsiString& name) override;
  void CallDialled(const AnsiString& number, bool accepted) override;
  void CallStateChanged(HCALL hCall, DWORD state, DWORD detail, const LINECALLINFO* info) override;
  void CallerID(HCALL hCall, const AnsiString& name, const AnsiString& number, int callType) override;
  void DigitHeard(HCALL hCall, char digit, telephony::DigitSource source) override;
  void DigitsSent(HCALL hCall, const AnsiString& digits, bool complete) override;
  void PlayStarted(const AnsiString& file) override;
  void PlayFinished(const AnsiString& file, bool ok, double seconds) override;
  void RecordingStarted(const AnsiString& file) override;
  void RecordingFinished(const AnsiString& file, bool ok, double seconds) override;

  // The call a file played or recorded now belongs to: the newest call
  // that has not ended; null when there is none.
  const CallRecord* CurrentCall() const;

  // Keeps a check of the call's audio with the current call, or with the
  // call that ended last when none is up (a script checks what a call
  // heard once it is over); stamped now unless it has its time. False when
  // there is no call to keep it with.
  bool AddCheck(CallRecord::Check check);

  // Unique across runs and benches sharing a store: the time, the process,
  // a count within it and random bits.
  static std::string NewKey(std::int64_t nowMs);

 private:
  struct Call {
    HCALL hCall = 0;
    CallRecord record;
  };
  Call* Find(HCALL hCall);
  Call& FindOrAdd(HCALL hCall, DWORD state, const LINECALLINFO* info);
  void FillFromInfo(CallRecord& record, const LINECALLINFO& info) const;
  void End(Call& call);
  // The record a file started now is linked to, found again when the file
  // ends, which may be after its call did (a recording ends with its call).
  CallRecord* Owner(const std::string& key);
  void AddFile(std::optional<std::string>& owner, bool recorded, const AnsiString& file, bool ok, double seconds);

  Save save_;
  Now now_;
  QualityOf quality_;
  unsigned long lineDevice_ = 0;
  std::string lineName_;
  // An accepted Make A Call whose call the line has not shown yet.
  struct Dial {
    std::string number;
    std::int64_t at = 0;
  };
  std::optional<Dial> pendingDial_;
  std::vector<Call> calls_;           // not ended, oldest first
  std::deque<CallRecord> lastEnded_;  // the few that ended last
  std::optional<std::string> playOwner_;
  std::optional<std::string> recordOwner_;
};

}  // namespace history

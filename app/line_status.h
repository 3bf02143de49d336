// Where the line stands, for the window's status area: kept from the
// window's events as a plain class the view renders and tests drive.
#pragma once

#include <chrono>
#include <functional>

#include "app/call_watcher.h"
#include "component/mkTAPI.h"

// What the status area shows, ready to render: one text per row, and the
// bars' values (0 to 100; -1 when a bar has nothing to show).
struct LineStatusTexts {
  AnsiString line;
  AnsiString call;
  AnsiString farEnd;
  AnsiString time;
  AnsiString play;
  int playPercent = -1;
  AnsiString record;
  int recordPercent = -1;
  // The level bars show while a call carries audio.
  bool levelsShown = false;
  AnsiString outLevel;
  int outPercent = 0;
  AnsiString inLevel;
  int inPercent = 0;
};

// A call state as the status area words it ("on hold", "ringing").
const char* CallStateWords(DWORD state);

class LineStatus : public TCallWatcher {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  LineStatus();
  // The call's running time is measured on this clock (tests move their own).
  void SetClock(Clock clock);

  void LineOpened(unsigned long device, const AnsiString& name) override;
  void CallDialled(const AnsiString& number, bool accepted) override;
  void CallStateChanged(HCALL hCall, DWORD state, DWORD detail, const LINECALLINFO* info) override;
  void CallerID(HCALL hCall, const AnsiString& name, const AnsiString& number, int callType) override;

  // What only the component knows, asked for as the display refreshes.
  struct Polled {
    unsigned long openDevice = kNoTapiDevice;
    TmkTAPI::TSoundProgress play;
    TmkTAPI::TSoundProgress record;
    TmkTAPI::TAudioLevels levels;
  };
  void Update(const Polled& polled);
  void Poll(const TmkTAPI& tapi);

  LineStatusTexts Texts() const;

  // The longest far-end name or number shown, in characters.
  static constexpr std::size_t kFarEndChars = 40;

 private:
  void StartCall(HCALL hCall, bool outgoing);

  Clock clock_;
  unsigned long device_ = kNoTapiDevice;  // as last told or polled
  AnsiString deviceName_;                 // of device_, when told
  bool open_ = false;

  bool haveCall_ = false;
  HCALL call_ = 0;  // 0 while a dialled call has no handle yet
  bool outgoing_ = false;
  DWORD state_ = 0;
  DWORD detail_ = 0;
  AnsiString farName_;
  AnsiString farNumber_;
  bool withheld_ = false;  // the caller's identity was blocked
  std::optional<std::chrono::steady_clock::time_point> connectedAt_;
  std::optional<std::chrono::steady_clock::time_point> endedAt_;

  Polled polled_;
};

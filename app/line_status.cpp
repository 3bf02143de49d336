/*
 * Builds the status area's rows from watcher events and from polled snapshots of the component.
 * One call is followed at a time: an event for a new handle starts a fresh call record, unless
 * that event is an end. Times come from an injectable steady clock, so tests can move time. Texts
 * reads all kept state, and the last Polled passed to Update, and turns it into ready-to-render
 * strings and bar values without changing anything.
 */
#include "app/line_status.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/classlib/harmless_text.h"

namespace {

// A far end's name or number as it may be shown: harmless, and short
// enough for its row (cut between characters, never inside one).
AnsiString Shown(const AnsiString& text) {
  const std::string harmless = HarmlessText(std::string_view(text.c_str(), text.Length())).c_str();
  std::size_t chars = 0;
  for (std::size_t i = 0; i < harmless.size(); ++i) {
    // Skips UTF-8 continuation bytes, so chars counts characters, not bytes.
    if ((static_cast<unsigned char>(harmless[i]) & 0xC0) == 0x80) continue;
    // The 41st character's lead byte is at i, so the cut keeps exactly 40 characters before "...";
    // a text of exactly 40 is returned whole.
    if (++chars > LineStatus::kFarEndChars) return AnsiString((harmless.substr(0, i) + "...").c_str());
  }
  return AnsiString(harmless.c_str());
}

// A file's own name, as harmless as a far end's: the path may hold anything.
AnsiString FileName(const AnsiString& path) {
  const std::string text = path.c_str();
  // Keeps only what follows the last '/'; a path with no slash is used as it is.
  const std::size_t slash = text.find_last_of('/');
  return Shown(AnsiString(slash == std::string::npos ? text.c_str() : text.substr(slash + 1).c_str()));
}

AnsiString Duration(long long ms) {
  // A negative time shows as 0:00. Example: 3725000 ms is 3725 s, which is "1:02:05"; 65000 ms is
  // "1:05", with no hours field below 3600 s.
  const long long seconds = std::max(0LL, ms) / 1000;
  char text[32];
  if (seconds >= 3600)
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
  else
    std::snprintf(text, sizeof text, "%lld:%02lld", seconds / 60, seconds % 60);
  return AnsiString(text);
}

const char* StateText(DWORD state) {
  switch (state) {
    case LINECALLSTATE_IDLE:
      return "ended";
    case LINECALLSTATE_OFFERING:
      return "ringing";
    case LINECALLSTATE_ACCEPTED:
      return "accepted";
    case LINECALLSTATE_DIALTONE:
      return "dial tone";
    case LINECALLSTATE_DIALING:
      return "dialling";
    case LINECALLSTATE_RINGBACK:
      return "ringing the far end";
    case LINECALLSTATE_BUSY:
      return "busy";
    case LINECALLSTATE_SPECIALINFO:
      return "special information tone";
    case LINECALLSTATE_CONNECTED:
      return "connected";
    case LINECALLSTATE_PROCEEDING:
      return "proceeding";
    case LINECALLSTATE_ONHOLD:
    // All three hold states read the same.
    case LINECALLSTATE_ONHOLDPENDCONF:
    case LINECALLSTATE_ONHOLDPENDTRANSFER:
      return "on hold";
    case LINECALLSTATE_CONFERENCED:
      return "conferenced";
    case LINECALLSTATE_DISCONNECTED:
      return "disconnected";
    default:
      return "unknown state";
  }
}

const char* DisconnectText(DWORD mode) {
  switch (mode) {
    case LINEDISCONNECTMODE_NORMAL:
      return "normal";
    case LINEDISCONNECTMODE_REJECT:
      return "rejected";
    case LINEDISCONNECTMODE_BUSY:
      return "busy";
    case LINEDISCONNECTMODE_NOANSWER:
      return "no answer";
    case LINEDISCONNECTMODE_BADADDRESS:
      return "bad number";
    case LINEDISCONNECTMODE_UNREACHABLE:
      return "unreachable";
    case LINEDISCONNECTMODE_CONGESTION:
      return "congestion";
    case LINEDISCONNECTMODE_UNAVAIL:
      return "unavailable";
    default:
      // Null for an unlisted mode, so Texts adds no reason in brackets.
      return nullptr;
  }
}

// States that end a call: a handle seen after them is a new call.
bool Ended(DWORD state) { return state == LINECALLSTATE_IDLE || state == LINECALLSTATE_DISCONNECTED; }

// A bar's scale: the bottom 60 dB of the line's range, where speech lives.
constexpr double kBarFloorDb = -60.0;

int BarPercent(double db) {
  if (db <= kBarFloorDb) return 0;
  // Maps -60..0 dB onto 0..100, and anything above 0 dB counts as 0 dB. Example: -30 dB gives (-30
  // + 60) * 100 / 60 = 50.
  return static_cast<int>(std::lround((std::min(db, 0.0) - kBarFloorDb) * 100.0 / -kBarFloorDb));
}

AnsiString LevelText(const char* side, double db) {
  // Levels at or below -100 dB read as silence; others are rounded to whole dB.
  if (db <= -100) return AnsiString(side) + ": silence";
  char text[48];
  std::snprintf(text, sizeof text, "%s: %.0f dB", side, db);
  return AnsiString(text);
}

AnsiString SoundText(const char* what, const TmkTAPI::TSoundProgress& progress, int& percent) {
  percent = -1;
  if (!progress.active) return AnsiString(what) + ": -";
  AnsiString text = AnsiString(what) + ": " + FileName(progress.file) + " " + Duration(progress.doneMs);
  if (progress.totalMs > 0) {
    text += " / " + Duration(progress.totalMs);
    // Percent stays -1 when the total is unknown. Example: 30000 ms done of 120000 gives 25; the
    // clamp keeps an overrun at 100.
    percent = static_cast<int>(std::clamp(100LL * progress.doneMs / progress.totalMs, 0LL, 100LL));
  }
  return text;
}

}  // namespace

const char* CallStateWords(DWORD state) { return StateText(state); }

// Real time by default; SetClock replaces it.
LineStatus::LineStatus() : clock_([] { return std::chrono::steady_clock::now(); }) {}

void LineStatus::SetClock(Clock clock) { clock_ = std::move(clock); }

void LineStatus::LineOpened(unsigned long device, const AnsiString& name) {
  device_ = device;
  deviceName_ = Shown(name);
  open_ = true;
}

void LineStatus::CallDialled(const AnsiString& number, bool accepted) {
  // A refused dial leaves the call shown before it untouched.
  if (!accepted) return;
  // Handle 0 marks the dialled call until its first state event names it.
  StartCall(0, true);
  state_ = LINECALLSTATE_DIALING;
  farNumber_ = Shown(number);
}

void LineStatus::StartCall(HCALL hCall, bool outgoing) {
  haveCall_ = true;
  call_ = hCall;
  outgoing_ = outgoing;
  state_ = 0;
  detail_ = 0;
  farName_ = "";
  farNumber_ = "";
  withheld_ = false;
  connectedAt_.reset();
  endedAt_.reset();
}

void LineStatus::CallStateChanged(HCALL hCall, DWORD state, DWORD detail, const LINECALLINFO* info) {
  // A known handle that differs from the current one starts a new call; before any call, the first
  // event does the same.
  if (!haveCall_ || (call_ != 0 && call_ != hCall)) {
    // The late end of a call already replaced says nothing about this one.
    if (Ended(state)) return;
    // Offering or accepted means the call came in; any other first state is taken as outgoing.
    StartCall(hCall, state != LINECALLSTATE_OFFERING && state != LINECALLSTATE_ACCEPTED);
  }
  // Whatever handle first reports while the dialled call has none becomes its handle.
  if (call_ == 0) call_ = hCall;  // the dialled call's first state brings its handle
  // The disconnect's mode says how the call ended; the idle after it adds nothing.
  if (!(state == LINECALLSTATE_IDLE && state_ == LINECALLSTATE_DISCONNECTED)) detail_ = detail;
  state_ = state;
  // Only an incoming call is marked withheld; the mark stays until StartCall clears it.
  if (info != nullptr && !outgoing_ && (info->dwCallerIDFlags & LINECALLPARTYID_BLOCKED)) withheld_ = true;
  const auto now = clock_();
  // Both times are set once, so a repeated connected or end state keeps the first moment.
  if (state == LINECALLSTATE_CONNECTED && !connectedAt_) connectedAt_ = now;
  if (Ended(state) && !endedAt_) endedAt_ = now;
}

void LineStatus::CallerID(HCALL hCall, const AnsiString& name, const AnsiString& number, int) {
  // Before any call, or while a dialled call has no handle yet, caller ID from any handle is
  // taken.
  if (haveCall_ && call_ != 0 && call_ != hCall) return;
  // An empty name or number keeps the value already held.
  if (!name.IsEmpty()) farName_ = Shown(name);
  if (!number.IsEmpty()) farNumber_ = Shown(number);
}

void LineStatus::Update(const Polled& polled) {
  polled_ = polled;
  open_ = polled.openDevice != kNoTapiDevice;
  // The device was opened without LineOpened, so the old name no longer fits the new number.
  if (open_ && polled.openDevice != device_) {
    // Opened without this being told: the number is all there is to show.
    device_ = polled.openDevice;
    deviceName_ = "";
  }
}

void LineStatus::Poll(const TmkTAPI& tapi) {
  Polled polled;
  // The line counts as open only while either line handle is non-zero; otherwise no device is
  // shown.
  polled.openDevice = tapi.Line1() != 0 || tapi.Line2() != 0 ? tapi.OpenDeviceID() : kNoTapiDevice;
  polled.play = tapi.PlayProgress();
  polled.record = tapi.RecordProgress();
  polled.levels = tapi.AudioLevels();
  Update(polled);
}

LineStatusTexts LineStatus::Texts() const {
  LineStatusTexts t;
  if (!open_) {
    t.line = "Line: closed";
  } else {
    t.line = "Line: open, device " + IntToStr(static_cast<int>(device_));
    if (!deviceName_.IsEmpty()) t.line += " (" + deviceName_ + ")";
  }

  if (!haveCall_) {
    t.call = "Call: none";
  } else {
    t.call = AnsiString("Call: ") + (outgoing_ ? "outgoing, " : "incoming, ") + StateText(state_);
    const DWORD mode = detail_;
    // The reason is shown only on ended states, and only for modes DisconnectText knows.
    if ((state_ == LINECALLSTATE_DISCONNECTED || state_ == LINECALLSTATE_IDLE) && DisconnectText(mode) != nullptr)
      t.call += AnsiString(" (") + DisconnectText(mode) + ")";
  }

  if (!haveCall_ || (farName_.IsEmpty() && farNumber_.IsEmpty())) {
    // Withheld shows only when neither name nor number arrived for the call.
    t.farEnd = haveCall_ && withheld_ ? "Far end: withheld" : "Far end: -";
  } else if (farName_.IsEmpty()) {
    t.farEnd = "Far end: " + farNumber_;
  } else if (farNumber_.IsEmpty()) {
    t.farEnd = "Far end: " + farName_;
  } else {
    t.farEnd = "Far end: " + farName_ + " <" + farNumber_ + ">";
  }

  if (!connectedAt_) {
    t.time = "Time: -";
  } else {
    // An ended call's time stops at its end; a live one runs to now. Connected at 10 s and ended
    // at 75 s reads "Time: 1:05".
    const auto until = endedAt_ ? *endedAt_ : clock_();
    t.time = "Time: " + Duration(std::chrono::duration_cast<std::chrono::milliseconds>(until - *connectedAt_).count());
  }

  // SoundText also writes the bar value: -1 when inactive or when the total length is unknown.
  t.play = SoundText("Playing", polled_.play, t.playPercent);
  t.record = SoundText("Recording", polled_.record, t.recordPercent);

  t.levelsShown = polled_.levels.active;
  if (t.levelsShown) {
    t.outLevel = LevelText("Out", polled_.levels.outDb);
    // Bars fill only while levels are shown; otherwise they stay at 0.
    t.outPercent = BarPercent(polled_.levels.outDb);
    t.inLevel = LevelText("In", polled_.levels.inDb);
    t.inPercent = BarPercent(polled_.levels.inDb);
  } else {
    t.outLevel = "Out: -";
    t.inLevel = "In: -";
  }
  return t;
}

// Driving the simulated lines while the bench runs (the console face, the
// control socket behind telmora-line) and from tests.
//
// Every function starts the line service first when it does not run yet.
// None may be called from inside a LineEvents report.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "telephony/sim/command_refused.h"
#include "telephony/sim/config.h"
#include "telephony/sim/far_end_log.h"

namespace telephony::sim {

// While one exists on a thread, Control's functions on that thread work on
// the running simulated provider only and never start the service: a
// command that reaches the control socket while the bench shuts down must
// not bring the service back up behind it.
class NoServiceStart {
 public:
  NoServiceStart();
  ~NoServiceStart();
  NoServiceStart(const NoServiceStart&) = delete;
  NoServiceStart& operator=(const NoServiceStart&) = delete;
};

class Control {
 public:
  // An incoming call with the given caller identity on a device. flags adds
  // LINECALLPARTYID_ flags (blocked, outofarea, unknown, unavail); rings 0
  // rings until answered or hung up. Ring and HangUp throw CommandRefused
  // with the reason when they cannot.
  static void Ring(DWORD device, const std::string& name, const std::string& number, DWORD flags = 0, int rings = 0);
  static void Ring(const IncomingCall& call);
  // The far end hangs up the device's call.
  static void HangUp(DWORD device);

  // The far end of the device's connected call says the WAV file at path
  // now, instead of whatever it was saying.
  static void SayFile(DWORD device, const std::string& path);
  // The far end of the device's connected call presses digits (0-9, *, #,
  // A-D; at most kMaxDigits), sounding onMs each with offMs after each, in
  // the call's audio before the rest of what it is saying.
  static void Digits(DWORD device, const std::string& digits, int onMs = 100, int offMs = 100);
  // Saves what the device's current or last call heard as a WAV file at
  // path; returns what was saved, as text.
  static std::string SaveHeard(DWORD device, const std::string& path);
  // What SaveHeard would save, kept in memory for a check of the call's
  // audio. Throws CommandRefused when the device is not a simulated line
  // (a SIP line's far end is a real one: its ear is not ours to read) or
  // no call has connected on it yet.
  struct HeardAudio {
    std::uint64_t call = 0;
    bool ended = false;  // the last call's, not one still up
    bool cut = false;    // longer than is kept: samples hold its start
    int rate = 0;
    std::vector<std::int16_t> samples;  // 16-bit mono
  };
  static HeardAudio Heard(DWORD device);

  // Devices, open lines, calls, what the calls heard and the far end's
  // recent events, as text.
  static std::string Status();
  // Why the device file was not used ("" when it was, or when there is none).
  static std::string ConfigError();
  static std::vector<FarEndEvent> FarEnd();
  static void ClearFarEnd();

  // For tests: resets the service and runs a simulated provider with config.
  static void Install(const Config& config);
  // Resets the service; the next use starts from the device file again.
  static void Reset();
  static void SetRefusal(DWORD device, Op op, LONG code);      // returned at once; 0 clears
  static void SetReplyResult(DWORD device, Op op, LONG code);  // in the LINE_REPLY; 0 clears
  static void SetTimings(DWORD device, const Timings& timings);
  static void SetTimeScale(double timeScale);
  static void SetManualClock(bool manual);
  static void Advance(double ms);
  // Until the far end has nothing due (its reports are then queued).
  static bool WaitIdle(std::chrono::milliseconds bound = std::chrono::seconds(5));
};

}  // namespace telephony::sim

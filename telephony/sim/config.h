// Configuration of the simulated line devices: what the device file
// (telephony/device_file.h) describes, or the embedded default when there is
// none. The file's format is documented in telephony/sim/README.md and by
// the embedded default (DefaultConfigText).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "telephony/device_file_error.h"
#include "telephony/line_provider.h"
#include "telephony/sim/speech.h"

namespace telephony::sim {

// A far end that behaves like a small voice menu: it says its prompt, takes
// the digits the line sends until the entry is complete, says the reply for
// that entry and its goodbye, then hangs up or starts over.
struct VoiceMenu {
  Speech prompt;
  int maxDigits = 16;                     // the entry is complete with this many digits
  std::string endDigits = "#";            // any of these completes it too (not part of it); empty: none
  int timeoutMs = 5000;                   // after the prompt has been said or the last digit: it is complete
  bool echo = true;                       // an entry without its own reply is said back as digits
  std::map<std::string, Speech> replies;  // by entry
  Speech goodbye;
  bool hangup = true;  // false: says the prompt again and takes another entry
};

// How the far end answers an outgoing call whose number matches pattern
// ('*' any run of characters, '?' one character). The first match wins.
struct OutgoingRule {
  enum class Outcome { Answer, Busy, NoAnswer, Unreachable, Reject };
  std::string pattern = "*";
  Outcome outcome = Outcome::Answer;
  int rings = 2;           // rings of ringback before the far end answers
  int hangupAfterMs = 0;   // far end hangs up this long after answering; 0 never
  bool hasSpeech = false;  // when set, speech replaces the device's for these numbers
  Speech speech;
  bool hasMenu = false;  // when set, the far end is a voice menu (its prompt is its speech)
  VoiceMenu menu;
};

// An incoming call: from a scripted entry of the file, the control API or
// the control socket.
struct IncomingCall {
  DWORD device = 0;
  std::string name;        // caller's name; empty: none sent
  std::string number;      // caller's number; empty: none sent
  DWORD flags = 0;         // more LINECALLPARTYID_ flags (blocked, outofarea, unknown, unavail)
  int rings = 0;           // rings before the caller gives up; 0 rings until answered or hung up
  int hangupAfterMs = 0;   // caller hangs up this long after the answer; 0 never
  std::string calledName;  // the called identity; when set it is reported separately
  std::string calledNumber;
  DWORD mediaMode = 0;  // 0: the device's incoming media mode
  int afterMs = 0;      // scripted calls: delay after the provider starts
};

// Pacing of the far end, in bench milliseconds (see Config::timeScale).
struct Timings {
  int ringIntervalMs = 6000;      // ring cadence of an incoming call
  int callerIdMs = 1500;          // caller identity arrives this long after the first ring
  int answerMs = 200;             // lineAnswer until connected
  int dropMs = 100;               // lineDrop until idle
  int replyMs = 50;               // lineMakeCall until its reply and dial tone
  int dialToneMs = 300;           // dial tone until dialling
  int dialingMs = 1200;           // dialling until proceeding
  int proceedingMs = 500;         // proceeding until ringback
  int ringbackIntervalMs = 4000;  // one ring heard at the far end
  int busyMs = 2000;              // busy tone until the call is disconnected
  int noAnswerRings = 6;          // unanswered rings before giving up
  int idleMs = 50;                // disconnected until idle
  int toneMs = 250;               // a tone of default length
};

// lineOpen refusal: an open whose privileges share a bit with privileges
// (0: any) and whose media modes share a bit with mediaModes (0: any) is
// refused with code.
struct OpenRefusal {
  DWORD privileges = 0;
  DWORD mediaModes = 0;
  LONG code = LINEERR_INVALMEDIAMODE;
};

struct DeviceConfig {
  LineDeviceInfo info;
  DWORD incomingMediaMode = LINEMEDIAMODE_INTERACTIVEVOICE;
  Timings timings;
  std::vector<OpenRefusal> openRefusals;
  std::vector<OutgoingRule> outgoing;  // an empty list answers every number
  std::vector<IncomingCall> incoming;  // scripted calls
  Speech speech = DefaultSpeech();     // what the far end says once a call connects
};

// Operations whose outcome a test may force.
enum class Op { Open, MakeCall, Answer, Drop, GenerateTone, GenerateDigits, GetID, RequestMakeCall };

// Below this the far end's rings and steps come faster than anyone can read
// them, and the log of one ringing call floods the bench's memory; a
// thousand times faster than life is what the quickest tests need.
constexpr double kMinTimeScale = 0.001;
// Beyond this a bench millisecond lasts longer than the clock's waits can
// express.
constexpr double kMaxTimeScale = 1000000.0;

// An hour of one call's heard audio is 57.6 MB; beyond that a forgotten
// call would take the machine's memory long before anyone listened to it.
constexpr int kMaxHeardSeconds = 3600;

struct Config {
  DWORD serviceVersion = TAPI_VERSION2_2;
  double timeScale = 1.0;     // real time per bench time: 0.01 runs 100 times faster
  bool manualClock = false;   // time moves only with Control::Advance
  bool controlSocket = true;  // listen on ControlSocketPath()
  std::string heardFolder;    // absolute; each call's heard audio is saved there when set
  int keepHeardCalls = 4;     // calls per device whose heard audio stays in memory
  int heardSeconds = 300;     // the most of one call's heard audio kept; the rest is not
  std::vector<DeviceConfig> devices;
};

// The embedded default, as the text of a device file.
const char* DefaultConfigText();
Config DefaultConfig();
// Parses a device file's text; throws DeviceFileError for anything it does
// not understand. sourceName names the file in error texts; relative paths
// in it resolve against folder, or when that is empty against sourceName's
// folder (the working folder for a bare name).
Config ParseConfig(const std::string& text, const std::string& sourceName, const std::string& folder = {});

}  // namespace telephony::sim

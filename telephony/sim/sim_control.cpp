/*
 * Turns console, socket and test commands into calls on the current simulated provider, each going
 * through OnSim, which first starts the line service unless a NoServiceStart guard is alive on
 * this thread. Ring, HangUp, SayFile, Digits, SaveHeard and Heard throw CommandRefused when they
 * cannot act. The setters and queries do nothing, or return an empty or default result, when no
 * simulated provider is current. Heard audio and call state are also rendered as text here. Status
 * combines the service snapshot, each device's last heard call, configuration and socket problems,
 * and the far end's most recent events.
 */
#include "telephony/sim/sim_control.h"

#include <cstdio>
#include <sstream>

#include "telephony/service_control.h"
#include "telephony/sim/current.h"
#include "telephony/sim/names.h"
#include "telephony/sim/sim_provider.h"
#include "telephony/sim/wave_file.h"

namespace telephony::sim {
namespace {

// Reason given whenever a command needs a simulated provider and none is current.
constexpr const char* kNotSimulated = "the line service does not run simulated lines";
// What a simulated line carries: 16-bit mono at this rate.
constexpr int kLineRate = 8000;

// Count of live NoServiceStart guards on this thread; while it is nonzero, commands only reach a
// provider that is already running.
thread_local int t_noStart = 0;

void StartUnlessServingTheSocket() {
  if (t_noStart == 0) EnsureServiceStarted();
}

// Runs use on the current simulated provider, starting the service first.
template <typename Use>
bool OnSim(Use use) {
  StartUnlessServingTheSocket();
  // found stays false when WithCurrent hands over a null provider or never calls back, which lets
  // callers tell "no simulated lines" apart from a command that ran.
  bool found = false;
  WithCurrent([&](SimProvider* sim) {
    if (!sim) return;
    found = true;
    use(*sim);
  });
  return found;
}

// Splits a packed version into its high and low 16 bits: 0x00020001 prints as "2.1".
std::string Version(DWORD version) { return std::to_string(version >> 16) + "." + std::to_string(version & 0xFFFF); }

std::string Seconds(std::size_t samples) {
  char text[32];
  // Divides the sample count by the 8000 Hz line rate, to two decimals: 12000 samples prints "1.50
  // s".
  std::snprintf(text, sizeof text, "%.2f s", static_cast<double>(samples) / kLineRate);
  return text;
}

// The status shows the last of a call's digits and tones, so that a call
// that heard thousands stays one short line.
constexpr std::size_t kShownDigits = 32;
constexpr std::size_t kShownTones = 4;

std::string HeardText(const SimAudio::HeardCall& heard) {
  // ended picks "last call" for a finished call and "current call" for one still up.
  std::string text = (heard.ended ? "last call " : "current call ") + std::to_string(heard.call) + " heard " +
                     Seconds(heard.samples.size()) + " (" + std::to_string(heard.samples.size()) + " samples)";
  if (heard.cut) text += ", the rest not kept";
  if (!heard.savedTo.empty()) text += ", saved to " + heard.savedTo;
  if (!heard.digits.empty()) {
    // Keeps only the last kShownDigits: with 40 digits, from is 8, the text gets "..." and shows
    // digits 8 to 39.
    const std::size_t from = heard.digits.size() > kShownDigits ? heard.digits.size() - kShownDigits : 0;
    text += "\n  far end heard digits " + std::string(from ? "..." : "");
    // Only digits the detector knows reach the list; anything else would
    // show as '?'.
    for (std::size_t i = from; i < heard.digits.size(); ++i)
      text += DigitsProblem(std::string(1, heard.digits[i].digit)).empty() ? heard.digits[i].digit : '?';
    char when[48];
    // The count and time cover every digit, not just the shown tail; digits is non-empty here, so
    // back() is valid.
    std::snprintf(when, sizeof when, " (%zu, last at %.1fs)", heard.digits.size(), heard.digits.back().atMs / 1000.0);
    text += when;
  }
  if (!heard.tones.empty()) {
    text += "\n  far end heard tones ";
    // Same tail rule for tones: of 6 tones, "..., " is followed by the last 4.
    const std::size_t from = heard.tones.size() > kShownTones ? heard.tones.size() - kShownTones : 0;
    if (from) text += "..., ";
    for (std::size_t i = from; i < heard.tones.size(); ++i)
      text += std::string(i > from ? ", " : "") + InfoOf(heard.tones[i].tone).name;
  }
  return text;
}

void CheckDevice(const SimProvider& sim, DWORD device) {
  // Devices are numbered from 0, so a device equal to the configured count is already out of
  // range.
  if (device >= sim.GetConfig().devices.size()) throw CommandRefused("no device " + std::to_string(device));
}

std::string NoCallText(DWORD device) { return "no call has connected on device " + std::to_string(device); }

std::string StateName(DWORD state) {
  const std::string name = NamesOf(CallStateNames(), state);
  // A state with no known name prints "none" rather than an empty field.
  return name.empty() ? "none" : name;
}

}  // namespace

// Guards nest: each constructor raises the thread's count and each destructor lowers it, so the
// service may start again only once the outermost guard is gone.
NoServiceStart::NoServiceStart() { ++t_noStart; }
NoServiceStart::~NoServiceStart() { --t_noStart; }

// Packs the arguments into an IncomingCall; its other fields keep their defaults.
void Control::Ring(DWORD device, const std::string& name, const std::string& number, DWORD flags, int rings) {
  IncomingCall call;
  call.device = device;
  call.name = name;
  call.number = number;
  call.flags = flags;
  call.rings = rings;
  Ring(call);
}

void Control::Ring(const IncomingCall& call) {
  if (!OnSim([&](SimProvider& sim) { sim.Ring(call); })) throw CommandRefused(kNotSimulated);
}

void Control::HangUp(DWORD device) {
  if (!OnSim([&](SimProvider& sim) { sim.HangUp(device); })) throw CommandRefused(kNotSimulated);
}

void Control::SayFile(DWORD device, const std::string& path) {
  // Refuses an unknown device before the file is read; this OnSim's result is not checked, so with
  // no provider the refusal comes from the second OnSim.
  OnSim([&](SimProvider& sim) { CheckDevice(sim, device); });
  std::vector<std::int16_t> samples;
  try {
    // The file is read outside the provider callback; read errors become CommandRefused naming
    // their cause.
    samples = ReadWaveFile(path);
  } catch (const platform::Error& error) {
    throw CommandRefused(std::string("cannot say ") + error.what());
  }
  bool said = false;
  // said stays false when the provider has no audio or SayNow declines, and that is reported as no
  // connected call.
  if (!OnSim([&](SimProvider& sim) { said = sim.Audio() && sim.Audio()->SayNow(device, std::move(samples)); }))
    throw CommandRefused(kNotSimulated);
  if (!said) throw CommandRefused("no connected call on device " + std::to_string(device));
}

void Control::Digits(DWORD device, const std::string& digits, int onMs, int offMs) {
  // All input is checked before the provider is reached, so a bad digit or timing never starts a
  // press.
  if (const std::string problem = DigitsProblem(digits); !problem.empty()) throw CommandRefused("digits: " + problem);
  // Both onMs and offMs must lie within kMinDigitMs to kMaxDigitMs, inclusive.
  for (int ms : {onMs, offMs}) {
    if (ms < kMinDigitMs || ms > kMaxDigitMs)
      throw CommandRefused("digits: " + std::to_string(ms) + " ms is out of range (" + std::to_string(kMinDigitMs) +
                           " to " + std::to_string(kMaxDigitMs) + ")");
  }
  if (!OnSim([&](SimProvider& sim) { sim.PressDigits(device, digits, onMs, offMs); }))
    throw CommandRefused(kNotSimulated);
}

std::string Control::SaveHeard(DWORD device, const std::string& path) {
  SimAudio::HeardCall heard;
  if (!OnSim([&](SimProvider& sim) {
        CheckDevice(sim, device);
        if (sim.Audio()) heard = sim.Audio()->LastHeard(device);
      }))
    throw CommandRefused(kNotSimulated);
  // A call number of 0 means nothing has connected on the device yet.
  if (heard.call == 0) throw CommandRefused(NoCallText(device));
  try {
    // The file is written after the callback returns, from the local copy held in heard.
    WriteWaveFile(path, heard.samples);
  } catch (const platform::Error& error) {
    throw CommandRefused(std::string("cannot save: ") + error.what());
  }
  return "call " + std::to_string(heard.call) + " heard " + Seconds(heard.samples.size()) + " (" +
         std::to_string(heard.samples.size()) + " samples)" + (heard.cut ? ", the rest not kept" : "") + ", saved to " +
         path;
}

Control::HeardAudio Control::Heard(DWORD device) {
  SimAudio::HeardCall heard;
  bool simulated = false;
  // Its result is not used: with no provider, simulated stays false and the device is reported as
  // not a simulated line.
  OnSim([&](SimProvider& sim) {
    // The simulated lines come first, so a device past them is another
    // provider's (or nobody's).
    simulated = device < sim.GetConfig().devices.size();
    if (simulated && sim.Audio()) heard = sim.Audio()->LastHeard(device);
  });
  if (!simulated)
    throw CommandRefused("device " + std::to_string(device) +
                         " is not a simulated line; the far end's ear is known on a simulated line only");
  if (heard.call == 0) throw CommandRefused(NoCallText(device));
  HeardAudio audio;
  audio.call = heard.call;
  audio.ended = heard.ended;
  audio.cut = heard.cut;
  audio.rate = kLineRate;
  // The samples are moved out, and rate is the fixed line rate that simulated lines carry.
  audio.samples = std::move(heard.samples);
  return audio;
}

std::string Control::ConfigError() {
  std::string error;
  // Stays empty when there is no simulated provider.
  OnSim([&](SimProvider& sim) { error = sim.ConfigError(); });
  return error;
}

std::vector<FarEndEvent> Control::FarEnd() {
  std::vector<FarEndEvent> events;
  OnSim([&](SimProvider& sim) { events = sim.Log().Events(); });
  return events;
}

void Control::ClearFarEnd() {
  OnSim([](SimProvider& sim) { sim.Log().Clear(); });
}

std::string Control::Status() {
  StartUnlessServingTheSocket();
  const ServiceSnapshot snap = Snapshot();
  // One slot per snapshot device; a slot stays empty unless a call has connected on that device.
  std::vector<std::string> heard(snap.devices.size());
  OnSim([&](SimProvider& sim) {
    if (!sim.Audio()) return;
    for (DWORD id = 0; id < heard.size(); ++id) {
      const SimAudio::HeardCall last = sim.Audio()->LastHeard(id);
      if (last.call != 0) heard[id] = HeardText(last);
    }
  });
  std::ostringstream out;
  out << "line service: " << (snap.running ? "running" : "stopped") << ", version " << Version(snap.version) << ", "
      << snap.devices.size() << " device(s), " << snap.registrations.size() << " registration(s), "
      << snap.queuedMessages << " message(s) queued\n";
  // Each device lists its own lines, calls and heard audio, picked out of the whole snapshot lists
  // by device index.
  for (std::size_t id = 0; id < snap.devices.size(); ++id) {
    out << "device " << id << ": " << snap.devices[id] << '\n';
    for (const LineSnapshot& line : snap.lines) {
      if (line.device != id) continue;
      out << "  line " << line.line << " of registration " << line.app << ": "
          << NamesOf(PrivilegeNames(), line.privileges) << ", media "
          << (line.mediaModes ? NamesOf(MediaModeNames(), line.mediaModes) : "-") << ", version "
          << Version(line.version) << '\n';
    }
    for (const CallSnapshot& call : snap.calls) {
      if (call.device != id) continue;
      out << "  call " << call.callId << " (" << (call.outgoing ? "outgoing" : "incoming")
          << "): " << StateName(call.state);
      // An outgoing call shows whom it called, and an incoming one shows who called.
      const PartyId& other = call.outgoing ? call.details.called : call.details.caller;
      if (!other.name.empty()) out << ", \"" << other.name << '"';
      if (!other.number.empty()) out << ", " << other.number;
      out << ", " << call.handles.size() << " handle(s)\n";
    }
    if (!heard[id].empty()) out << "  " << heard[id] << '\n';
  }
  OnSim([&](SimProvider& sim) {
    if (!sim.ConfigError().empty()) out << "device file not used: " << sim.ConfigError() << '\n';
    if (!sim.SocketDownReason().empty()) out << "control socket: " << sim.SocketDownReason() << '\n';
    const auto events = sim.Log().Events();
    if (!events.empty()) out << "far end:\n";
    // Only the last 20 far-end events are shown: of 25 events, numbers 5 to 24.
    const std::size_t from = events.size() > 20 ? events.size() - 20 : 0;
    for (std::size_t i = from; i < events.size(); ++i) {
      char when[32];
      // The width of 10 right-aligns the seconds so the event columns line up.
      std::snprintf(when, sizeof when, "%10.1fs", events[i].atMs / 1000.0);
      out << "  " << when << " device " << events[i].device << ' ' << KindName(events[i].kind);
      if (!events[i].detail.empty()) out << ' ' << events[i].detail;
      out << '\n';
    }
  });
  return out.str();
}

// The new provider is handed over as a unique_ptr, so the service owns it from here on.
void Control::Install(const Config& config) { InstallProvider(std::make_unique<SimProvider>(config)); }

void Control::Reset() { ResetService(); }

// A code of 0 clears the lever; with no provider the call has no effect.
void Control::SetRefusal(DWORD device, Op op, LONG code) {
  OnSim([&](SimProvider& sim) { sim.SetRefusal(device, op, code); });
}

void Control::SetReplyResult(DWORD device, Op op, LONG code) {
  OnSim([&](SimProvider& sim) { sim.SetReplyResult(device, op, code); });
}

void Control::SetTimings(DWORD device, const Timings& timings) {
  OnSim([&](SimProvider& sim) { sim.SetTimings(device, timings); });
}

// The clock levers go to the provider's clock; with no provider they have no effect.
void Control::SetTimeScale(double timeScale) {
  OnSim([&](SimProvider& sim) { sim.Clock().SetTimeScale(timeScale); });
}

void Control::SetManualClock(bool manual) {
  OnSim([&](SimProvider& sim) { sim.Clock().SetManualClock(manual); });
}

void Control::Advance(double ms) {
  OnSim([&](SimProvider& sim) { sim.Clock().Advance(ms); });
}

bool Control::WaitIdle(std::chrono::milliseconds bound) {
  bool idle = true;
  // Stays true when there is no provider, so waiting with no simulated lines reports idle at once.
  OnSim([&](SimProvider& sim) { idle = sim.Clock().WaitIdle(bound); });
  return idle;
}

}  // namespace telephony::sim

// The audio behind the simulated devices' wave devices: the far end keeps
// what is played into each call, and says its scripted speech and what it
// is given to say, silence otherwise.
//
// Speech is a queue the line's wave-in device drains: a recorder opened some
// time after the call connected still hears the speech from its start. The
// line's own ear, which finds the digits and tones in it, is a second reader
// of the same speech paced by the provider's clock (Step), so what the line
// hears does not depend on whether anyone records.
//
// The far end listens too: to what is played into the call and to the
// digits the line sends, and keeps the digits and tones it heard per call.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "telephony/heard_tones.h"
#include "telephony/line_provider.h"

namespace telephony::sim {

class SimAudio {
 public:
  // The call connected on a device, 0 for none; asked without any lock of
  // the audio held by the caller, and never from inside a LineProvider call.
  using ConnectedCall = std::function<CallKey(DWORD device)>;

  // heardFolder: where each call's heard audio is saved when it ends (none
  // when empty); keepHeardCalls: calls per device kept in memory;
  // heardSeconds: the most of one call's heard audio kept, from its start.
  explicit SimAudio(ConnectedCall connected, std::string heardFolder = {}, int keepHeardCalls = 4,
                    int heardSeconds = 300);
  ~SimAudio();
  SimAudio(const SimAudio&) = delete;
  SimAudio& operator=(const SimAudio&) = delete;

  // Registers the wave devices that `info` asks for (any id other than
  // kNoWaveDevice) and puts the ids they got in their place.
  void AddDevice(DWORD device, LineDeviceInfo& info);
  // Unregisters every device; a wave device still open hears nothing more
  // and is no longer usable.
  void RemoveAll();

  // Told, outside any lock of the audio, that the device's far end was given
  // something to say; the provider then makes sure its line listens.
  using Spoken = std::function<void(DWORD device)>;
  // The bench clock in ms, for the times of what the far end hears.
  using Clock = std::function<double()>;
  // Set before the devices are added.
  void SetHooks(Spoken spoken, Clock clock);

  // A call connected: the far end starts on its scripted speech, unless Say
  // was used on the device while no call was connected or what it was given
  // to say is still waiting.
  void CallConnected(DWORD device, CallKey call, std::vector<std::int16_t> speech);
  // The call is no longer connected: what is left of its script is dropped,
  // and what it heard is saved when a folder is set. Returns why saving
  // failed, empty when it did not.
  std::string CallEnded(DWORD device, CallKey call);

  // The far end says these samples next on the device, after anything it
  // was already given to say; silence once it has said everything. The
  // scripted speech of the connected call, or of the next call when none is
  // connected, is dropped, so a test that says something hears exactly that.
  void Say(DWORD device, std::vector<std::int16_t> samples);
  // The far end stops whatever it is saying and says samples instead; false
  // when no call is connected on the device.
  bool SayNow(DWORD device, std::vector<std::int16_t> samples);
  // The far end says samples before the rest of what it is saying (it
  // presses keys in the middle of a sentence, then goes on); false when no
  // call is connected on the device.
  bool Interject(DWORD device, std::vector<std::int16_t> samples);

  // What the line's ear found in one step of the far end's speech.
  struct LineHeard {
    enum class Kind { DigitStart, DigitEnd, Tone };
    Kind kind = Kind::DigitStart;
    char digit = 0;
    HeardTone tone = HeardTone::Dial;
  };
  struct Step {
    std::vector<LineHeard> heard;
    bool quiet = false;  // nothing left to say, and the ear has heard a while of silence
    bool said = false;   // nothing left to say
    std::string farEnd;  // digits the far end began to hear since the last step
  };
  // One step of kStepMs on the call's clock, both ways: the far end hears
  // `sent` (digits the line sends, as if played; `sentEnded` when the last
  // of them has been sent), and the line's ear takes the next kStepMs of
  // the far end's speech. atMs stamps what the far end hears.
  static constexpr int kStepMs = 20;
  Step Advance(DWORD device, CallKey call, std::span<const std::int16_t> sent, bool sentEnded, double atMs);

  // What each kept call on the device heard, oldest call first; calls that
  // heard nothing are left out.
  std::vector<std::vector<std::int16_t>> Heard(DWORD device) const;

  // A digit the far end heard: when its ear was sure of it, on the bench
  // clock (some 30 ms into the digit), and how long it sounded (0 while it
  // still does).
  struct HeardDigit {
    char digit = 0;
    double atMs = 0;
    int ms = 0;
    bool ended = false;
    bool operator==(const HeardDigit&) const = default;
  };
  struct HeardToneAt {
    HeardTone tone = HeardTone::Dial;
    double atMs = 0;
  };
  // Beyond this many digits or tones, a call's are not kept.
  static constexpr std::size_t kMaxHeardSignals = 1000;

  struct HeardCall {
    CallKey call = 0;
    bool ended = false;
    std::vector<std::int16_t> samples;
    bool cut = false;                // heard more than heardSeconds; samples hold its start
    std::string savedTo;             // empty: not saved
    std::vector<HeardDigit> digits;  // played or sent, in the order heard
    std::vector<HeardToneAt> tones;
  };
  // The device's current or last call; call 0 when none has connected.
  HeardCall LastHeard(DWORD device) const;

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
  std::vector<UINT> outs_;
  std::vector<UINT> ins_;
};

}  // namespace telephony::sim

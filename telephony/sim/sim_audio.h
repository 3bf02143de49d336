// The audio behind the simulated devices' wave devices: the far end keeps
// what is played into each call, and says its scripted speech and what it
// is given to say, silence otherwise.
//
// Speech is a queue the line's wave-in device drains: a recorder opened some
// time after the call connected still hears the speech from its start.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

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

  // What each kept call on the device heard, oldest call first; calls that
  // heard nothing are left out.
  std::vector<std::vector<std::int16_t>> Heard(DWORD device) const;

  struct HeardCall {
    CallKey call = 0;
    bool ended = false;
    std::vector<std::int16_t> samples;
    bool cut = false;     // heard more than heardSeconds; samples hold its start
    std::string savedTo;  // empty: not saved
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

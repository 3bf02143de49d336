// The audio behind the simulated devices' wave devices: the far end keeps
// what is played into each call, and says
// what it is given to say, silence otherwise.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "telephony/line_provider.h"

namespace telephony::sim {

class SimAudio {
 public:
  // The call connected on a device, 0 for none; asked without any lock of
  // the audio held by the caller, and never from inside a LineProvider call.
  using ConnectedCall = std::function<CallKey(DWORD device)>;

  explicit SimAudio(ConnectedCall connected);
  ~SimAudio();
  SimAudio(const SimAudio&) = delete;
  SimAudio& operator=(const SimAudio&) = delete;

  // Registers the wave devices that `info` asks for (any id other than
  // kNoWaveDevice) and puts the ids they got in their place.
  void AddDevice(DWORD device, LineDeviceInfo& info);
  // Unregisters every device; a wave device still open hears nothing more
  // and is no longer usable.
  void RemoveAll();

  // The far end says these samples next on the device, after anything it
  // was already saying; silence once it has said everything.
  void Say(DWORD device, std::vector<std::int16_t> samples);

  // What each call on the device heard, oldest call first.
  std::vector<std::vector<std::int16_t>> Heard(DWORD device) const;

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
  std::vector<UINT> outs_;
  std::vector<UINT> ins_;
};

}  // namespace telephony::sim

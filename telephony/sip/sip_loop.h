// The SIP stack's thread and what the service's thread hands it.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "telephony/sip/call_quality_board.h"
#include "telephony/sip/sip_audio.h"
#include "telephony/sip/sip_provider.h"

struct mqueue;

namespace telephony::sip {

struct SipProvider::Loop {
  struct Command {
    enum class Kind { Answer, Drop, MakeCall, Tone, Digits, Hold, Unhold, Transfer, Stop } kind;
    CallKey call = 0;
    DWORD requestId = 0;
    DWORD device = 0;       // MakeCall
    OutgoingCall outgoing;  // MakeCall; Transfer: its address
    DWORD toneMode = 0;     // Tone
    DWORD durationMs = 0;   // Tone, Digits
    std::string digits;     // Digits
  };

  explicit Loop(std::vector<SipDevice> d) : devices(std::move(d)), ports(devices.size()), down(devices.size()) {}

  // The service's side: start, queue, stop. Queue refuses once stopped.
  void Start(LineEvents& e);
  void Stop();
  LONG Queue(const Command& command);

  const std::vector<SipDevice> devices;
  // Each line's wave devices, registered while the provider exists.
  SipAudio audio{devices.size()};
  // Each call's media figures, for the service to read without waiting.
  CallQualityBoard qualities;

  mutable std::mutex mu;
  std::condition_variable readyCv;
  bool ready = false;
  std::vector<std::uint16_t> ports;
  std::vector<std::string> down;
  std::deque<Command> commands;
  ::mqueue* wake = nullptr;  // null unless the loop runs

  LineEvents* events = nullptr;
  std::thread thread;

 private:
  void Run();
};

}  // namespace telephony::sip

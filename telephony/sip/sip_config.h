// The SIP line devices of the device file: one [[sip]] table per account.
#pragma once

#include <string>
#include <vector>

#include "telephony/device_file_error.h"

namespace telephony::sip {

enum class Transport { Udp, Tcp };

// How the line sends the digits it is asked to: as RTP telephone events
// when the far end agreed to them, else as tones in the audio (Auto); or
// always one way. Receiving takes every way whatever this says.
enum class DtmfSending { Auto, Rfc4733, InBand };

struct SipDevice {
  std::string name;  // the line's name; the address of record when empty
  std::string aor;   // address of record, "sip:user@host"
  std::string localAddress = "127.0.0.1";
  int localPort = 5060;  // 0: any free port (tests)
  Transport transport = Transport::Udp;
  std::string registrar;  // empty: takes direct calls only
  std::string user;
  std::string password;  // never printed; see Describe
  // The binding's lifetime asked of the registrar, in seconds; the line
  // renews it ahead of whatever the registrar grants.
  int registerExpires = 3600;
  std::vector<std::string> codecs = {"PCMU", "PCMA"};
  // A SIP call has no ring signal of its own: an offered call rings the line
  // at this steady interval until it is answered or given up.
  int ringIntervalMs = 6000;
  DtmfSending dtmf = DtmfSending::Auto;
};

// The [[sip]] tables of a device file's text (none: an empty list). Throws
// DeviceFileError, naming the line and field, for anything unknown.
std::vector<SipDevice> ParseSipDevices(const std::string& text, const std::string& sourceName);

// The user part of an address of record ("sip:bench@host" -> "bench").
std::string AorUser(const std::string& aor);

// One line about a device for status texts and logs; it tells whether a
// password is set, never the password.
std::string Describe(const SipDevice& device);

}  // namespace telephony::sip

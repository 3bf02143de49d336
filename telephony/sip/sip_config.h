// The SIP line devices of the device file: one [[sip]] table per account.
#pragma once

#include <string>
#include <vector>

#include "telephony/device_file_error.h"

namespace telephony::sip {

enum class Transport { Udp, Tcp, Tls };

// SDES-keyed SRTP for the call's audio: none, offered beside plain RTP and
// taken when the far end agrees, or required (a far end without it is
// refused, and a call it refuses ends with the reason).
enum class SrtpMode { Off, Optional, Mandatory };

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

  // Every request of the line goes through this proxy ("sip:host[:port]");
  // empty: straight to the request's own host.
  std::string outboundProxy;
  // "ip[:port]" of the DNS server that names the account's hosts; empty: the
  // system's resolver configuration.
  std::string nameserver;

  // TLS: the CAs a server's certificate must chain to (empty: the system's
  // store), whether it is checked at all, and the line's own certificate
  // and key in one PEM file (empty: none; a TLS line then takes no calls
  // over TLS, it only places them and registers).
  std::string caFile;
  bool tlsVerify = true;
  std::string certificate;
  SrtpMode srtp = SrtpMode::Off;

  // Whether the caller's identity is taken from P-Asserted-Identity and
  // Remote-Party-ID: only a line behind a proxy that sets and polices them
  // should say so.
  bool trustIdentity = false;
  // A second call while one is up is offered (call waiting) instead of 486.
  bool callWaiting = false;
  // A REFER from the far end is followed (a new call to its target).
  bool acceptRefer = false;
  // Seconds without a packet from the far end after which a connected call
  // that is not on hold ends (0: never).
  int rtpTimeoutS = 0;
  // The session interval the line asks for on its calls (0: asks for none;
  // a far end's request is honoured either way).
  int sessionExpiresS = 0;
  // Milliseconds of audio per packet the line sends when the far end does
  // not ask for another.
  int ptimeMs = 20;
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

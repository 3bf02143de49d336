// How a digit reached the line, which LINE_MONITORDIGITS carries in bits
// 8-15 of dwParam1 beside the digit in its low byte: the bench's addition,
// so that a log can say whether the far end sent tones or signalled them.
#pragma once

#include "platform/os/windef.h"

namespace telephony {

enum class DigitSource : DWORD {
  Unknown = 0,
  InBand = 1,   // tones in the call's audio, found by the line's detector
  Rfc4733 = 2,  // RTP telephone events
  SipInfo = 3,  // a SIP INFO request
};

constexpr DWORD DigitParam(char digit, DigitSource source) {
  return static_cast<unsigned char>(digit) | (static_cast<DWORD>(source) << 8);
}
constexpr char DigitOf(DWORD param1) { return static_cast<char>(param1 & 0xFF); }
constexpr DigitSource DigitSourceOf(DWORD param1) {
  const DWORD source = (param1 >> 8) & 0xFF;
  return source <= static_cast<DWORD>(DigitSource::SipInfo) ? static_cast<DigitSource>(source) : DigitSource::Unknown;
}
constexpr const char* DigitSourceName(DigitSource source) {
  switch (source) {
    case DigitSource::InBand:
      return "in-band";
    case DigitSource::Rfc4733:
      return "RFC 4733";
    case DigitSource::SipInfo:
      return "SIP INFO";
    default:
      return "unknown";
  }
}

}  // namespace telephony

// The a=crypto attribute of SDES-keyed SRTP: one suite and its master key
// and salt, as an offer or answer carries them. Pure text handling; the
// SIP stack is not involved.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace telephony::sip {

// The suites the line encrypts with: both keyed by 16 bytes of AES key and
// 14 of salt, told apart by the length of their authentication tag.
enum class CryptoSuite { AesCm128HmacSha1_80, AesCm128HmacSha1_32 };

constexpr std::size_t kMasterKeySaltBytes = 30;

struct CryptoAttribute {
  unsigned tag = 1;
  CryptoSuite suite = CryptoSuite::AesCm128HmacSha1_80;
  std::array<std::uint8_t, kMasterKeySaltBytes> keySalt{};
};

// The attribute's value ("1 AES_CM_128_HMAC_SHA1_80 inline:KEY"), or
// nothing for a line the line cannot use: too long, malformed, a suite it
// does not know, a key of the wrong length, several keys, an MKI or session
// parameters (which change how packets are protected, so ignoring them
// would garble the call).
std::optional<CryptoAttribute> ParseCrypto(std::string_view value);

// The value of an a=crypto line for the attribute.
std::string FormatCrypto(const CryptoAttribute& attribute);

// A fresh master key and salt from the system's random source; false when
// it gives none.
bool FreshKey(CryptoAttribute& attribute);

}  // namespace telephony::sip

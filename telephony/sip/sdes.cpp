#include "telephony/sip/sdes.h"

#include <sys/random.h>

#include <cerrno>

namespace telephony::sip {
namespace {

// Far longer than any line the line writes or knows how to read: a bound
// on what a far end can make it look at.
constexpr std::size_t kMaxValue = 256;
constexpr std::string_view kInline = "inline:";
constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::optional<CryptoSuite> SuiteOf(std::string_view name) {
  if (name == "AES_CM_128_HMAC_SHA1_80") return CryptoSuite::AesCm128HmacSha1_80;
  if (name == "AES_CM_128_HMAC_SHA1_32") return CryptoSuite::AesCm128HmacSha1_32;
  return std::nullopt;
}

const char* NameOf(CryptoSuite suite) {
  return suite == CryptoSuite::AesCm128HmacSha1_32 ? "AES_CM_128_HMAC_SHA1_32" : "AES_CM_128_HMAC_SHA1_80";
}

// Strict: exactly the 40 characters that 30 bytes make, with no padding
// (three bytes fill four characters evenly).
bool DecodeKey(std::string_view text, std::array<std::uint8_t, kMasterKeySaltBytes>& out) {
  if (text.size() != out.size() / 3 * 4) return false;
  for (std::size_t i = 0, n = 0; i < text.size(); i += 4) {
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const auto at = kAlphabet.find(text[i + k]);
      if (at == std::string_view::npos) return false;
      v = (v << 6) | static_cast<std::uint32_t>(at);
    }
    out[n++] = static_cast<std::uint8_t>(v >> 16);
    out[n++] = static_cast<std::uint8_t>(v >> 8);
    out[n++] = static_cast<std::uint8_t>(v);
  }
  return true;
}

std::string EncodeKey(const std::array<std::uint8_t, kMasterKeySaltBytes>& key) {
  std::string text;
  for (std::size_t i = 0; i < key.size(); i += 3) {
    const std::uint32_t v =
        static_cast<std::uint32_t>(key[i]) << 16 | static_cast<std::uint32_t>(key[i + 1]) << 8 | key[i + 2];
    for (int k = 0; k < 4; ++k) text += kAlphabet[(v >> (18 - 6 * k)) & 63];
  }
  return text;
}

}  // namespace

std::optional<CryptoAttribute> ParseCrypto(std::string_view value) {
  if (value.size() > kMaxValue) return std::nullopt;
  // tag SP suite SP key-params, and no session parameters after them.
  const auto first = value.find(' ');
  if (first == std::string_view::npos) return std::nullopt;
  const auto second = value.find(' ', first + 1);
  if (second == std::string_view::npos || value.find(' ', second + 1) != std::string_view::npos) return std::nullopt;
  const std::string_view tag = value.substr(0, first);
  const std::string_view suite = value.substr(first + 1, second - first - 1);
  std::string_view key = value.substr(second + 1);

  CryptoAttribute attribute;
  if (tag.empty() || tag.size() > 9) return std::nullopt;
  attribute.tag = 0;
  for (char c : tag) {
    if (c < '0' || c > '9') return std::nullopt;
    attribute.tag = attribute.tag * 10 + static_cast<unsigned>(c - '0');
  }
  const auto known = SuiteOf(suite);
  if (!known) return std::nullopt;
  attribute.suite = *known;
  // One key only (several are joined by ';'); a lifetime after '|' is
  // the sender's business, an MKI is not something the line can follow.
  if (key.substr(0, kInline.size()) != kInline || key.find(';') != std::string_view::npos) return std::nullopt;
  key.remove_prefix(kInline.size());
  const auto bar = key.find('|');
  if (bar != std::string_view::npos) {
    const std::string_view rest = key.substr(bar + 1);
    if (rest.empty() || rest.find('|') != std::string_view::npos || rest.find(':') != std::string_view::npos)
      return std::nullopt;
    key = key.substr(0, bar);
  }
  if (!DecodeKey(key, attribute.keySalt)) return std::nullopt;
  return attribute;
}

std::string FormatCrypto(const CryptoAttribute& attribute) {
  return std::to_string(attribute.tag) + " " + NameOf(attribute.suite) + " inline:" + EncodeKey(attribute.keySalt);
}

bool FreshKey(CryptoAttribute& attribute) {
  std::size_t got = 0;
  while (got < attribute.keySalt.size()) {
    const ssize_t n = getrandom(attribute.keySalt.data() + got, attribute.keySalt.size() - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace telephony::sip

// The crypto attribute: what a far end's line must look like before the
// line keys a call from it.
#include "telephony/sip/sdes.h"

#include <gtest/gtest.h>

namespace {

using telephony::sip::CryptoAttribute;
using telephony::sip::CryptoSuite;
using telephony::sip::FormatCrypto;
using telephony::sip::ParseCrypto;

// 30 bytes 0x00..0x1D.
constexpr const char* kKey = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwd";

TEST(Sdes, ReadsTheKeyTagAndSuiteOfAUsableLine) {
  struct Case {
    std::string value;
    unsigned tag;
    CryptoSuite suite;
  };
  const Case cases[] = {
      {std::string("1 AES_CM_128_HMAC_SHA1_80 inline:") + kKey, 1, CryptoSuite::AesCm128HmacSha1_80},
      {std::string("7 AES_CM_128_HMAC_SHA1_32 inline:") + kKey, 7, CryptoSuite::AesCm128HmacSha1_32},
      // A lifetime is the sender's business.
      {std::string("2 AES_CM_128_HMAC_SHA1_80 inline:") + kKey + "|2^20", 2, CryptoSuite::AesCm128HmacSha1_80},
  };
  for (const auto& c : cases) {
    const auto attribute = ParseCrypto(c.value);
    ASSERT_TRUE(attribute) << c.value;
    EXPECT_EQ(attribute->tag, c.tag);
    EXPECT_EQ(attribute->suite, c.suite);
    for (std::size_t i = 0; i < attribute->keySalt.size(); ++i) EXPECT_EQ(attribute->keySalt[i], i) << c.value;
  }
}

TEST(Sdes, RefusesLinesItCannotKeyACallFrom) {
  const std::string key = kKey;
  const std::string cases[] = {
      "",
      "1 AES_CM_128_HMAC_SHA1_80",
      "1 AES_256_CM_HMAC_SHA1_80 inline:" + key,                       // a suite it does not know
      "x AES_CM_128_HMAC_SHA1_80 inline:" + key,                       // no tag
      "1234567890 AES_CM_128_HMAC_SHA1_80 inline:" + key,              // a tag too long
      "1 AES_CM_128_HMAC_SHA1_80 key:" + key,                          // not inline
      "1 AES_CM_128_HMAC_SHA1_80 inline:" + key.substr(0, 36),         // short key
      "1 AES_CM_128_HMAC_SHA1_80 inline:" + key.substr(0, 38) + "==",  // padded, so short
      "1 AES_CM_128_HMAC_SHA1_80 inline:" + key + "AAAA",              // long key
      "1 AES_CM_128_HMAC_SHA1_80 inline:" + key.substr(0, 39) + "!",   // not base64
      "1 AES_CM_128_HMAC_SHA1_80 inline:" + key + "|2^20|1:4",         // an MKI
      "1 AES_CM_128_HMAC_SHA1_80 inline:" + key + "|1:4",
      "1 AES_CM_128_HMAC_SHA1_80 inline:" + key + ";inline:" + key,     // two keys
      "1 AES_CM_128_HMAC_SHA1_80 inline:" + key + " UNENCRYPTED_SRTP",  // session parameters
      "1 AES_CM_128_HMAC_SHA1_80 inline:" + key + std::string(300, ' '),
      "1  AES_CM_128_HMAC_SHA1_80 inline:" + key,
  };
  for (const auto& value : cases) EXPECT_FALSE(ParseCrypto(value)) << value;
}

TEST(Sdes, WritesWhatItReadsAndMakesFreshKeys) {
  CryptoAttribute mine;
  mine.tag = 3;
  mine.suite = CryptoSuite::AesCm128HmacSha1_32;
  ASSERT_TRUE(telephony::sip::FreshKey(mine));
  const std::string text = FormatCrypto(mine);
  EXPECT_EQ(text.rfind("3 AES_CM_128_HMAC_SHA1_32 inline:", 0), 0u) << text;
  const auto back = ParseCrypto(text);
  ASSERT_TRUE(back) << text;
  EXPECT_EQ(back->keySalt, mine.keySalt);
  EXPECT_EQ(back->tag, 3u);

  CryptoAttribute other;
  ASSERT_TRUE(telephony::sip::FreshKey(other));
  EXPECT_NE(other.keySalt, mine.keySalt);
}

}  // namespace

/*
 * Turns the account's codec list into session description formats, picks the packet time the line
 * sends with, and codes one call's audio. AddCodecFormats writes the offer or answer from the
 * account, and SendPtimeMs then weighs that against the far end's description. A CallCodec is used
 * for the whole call: Select fixes the send type, Encode codes with it, Decode goes by each
 * packet's own type, and NewStream resets what the decoder carries over.
 */
#include "telephony/sip/sip_codec.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include <re.h>

#include "audio/comfort_noise.h"

namespace telephony::sip {
namespace {

// The bounds of a far end's a=ptime that the line takes up; it is also held to steps of 10 ms.
constexpr int kShortestPtimeMs = 10;
constexpr int kLongestPtimeMs = 120;

struct Named {
  const char* name;
  const char* payloadType;
};
// G.722 is named with an 8000 Hz clock, as its RTP timestamps count,
// although it samples at 16 kHz: a historical slip that every phone keeps.
constexpr Named kCodecs[] = {{"PCMU", "0"}, {"PCMA", "8"}, {"G722", "9"}};

// A whole number of milliseconds from a description's attribute; none for
// anything else.
std::optional<int> Milliseconds(const char* text) {
  if (!text) return std::nullopt;
  char* end = nullptr;
  const long ms = std::strtol(text, &end, 10);
  // strtol stops at the first non-digit, so "20ms" still gives 20; zero, negative, over one second
  // or no leading digits give none.
  if (end == text || ms <= 0 || ms > 1000) return std::nullopt;
  return static_cast<int>(ms);
}

}  // namespace

bool IsLineCodec(int payloadType) {
  return audio::G711LawOfPayloadType(payloadType) || payloadType == audio::kG722PayloadType;
}

int AddCodecFormats(::sdp_media* media, const SipDevice& config) {
  int err = 0;
  for (const auto& codec : config.codecs) {
    for (const Named& named : kCodecs) {
      // Names outside kCodecs add nothing, and after a failure the loops only run out without
      // adding more.
      if (err || codec != named.name) continue;
      err = sdp_format_add(nullptr, media, false, named.payloadType, named.name, 8000, 1, nullptr, nullptr, nullptr,
                           false, nullptr);
    }
  }
  const std::string cn = std::to_string(audio::kComfortNoisePayloadType);
  if (!err)
    err = sdp_format_add(nullptr, media, false, cn.c_str(), "CN", 8000, 1, nullptr, nullptr, nullptr, false, nullptr);
  if (!err && config.ptimeMs != kDefaultPtimeMs) err = sdp_media_set_lattr(media, true, "ptime", "%d", config.ptimeMs);
  return err;
}

int SendPtimeMs(const ::sdp_media* media, const SipDevice& config) {
  int ms = config.ptimeMs;
  const auto asked = media ? Milliseconds(sdp_media_rattr(media, "ptime")) : std::nullopt;
  // Example: an account at 20 ms and a far end at a=ptime:25 keeps 20, since 25 is not a step of
  // 10.
  if (asked && *asked >= kShortestPtimeMs && *asked <= kLongestPtimeMs && *asked % 10 == 0) ms = *asked;
  const auto most = media ? Milliseconds(sdp_media_rattr(media, "maxptime")) : std::nullopt;
  // Rounded down to a step of 10 and at least 10: maxptime 45 with 60 ms gives 40, and maxptime 5
  // gives 10.
  if (most && *most < ms) ms = std::max(kShortestPtimeMs, *most / 10 * 10);
  return ms;
}

bool CallCodec::Select(int payloadType) {
  if (!IsLineCodec(payloadType)) return false;
  // Switching to G.722 from another type starts a fresh encoder; staying on G.722 keeps its state.
  if (payloadType == audio::kG722PayloadType && (!g722Out_ || sendType_ != payloadType))
    g722Out_ = std::make_unique<audio::G722Encoder>();
  sendType_ = payloadType;
  return true;
}

void CallCodec::Encode(std::span<const std::int16_t> samples, std::vector<std::uint8_t>& out) {
  // Select only stores line codecs, so any type other than G.722 here is PCMU or PCMA and has a
  // G.711 law.
  if (sendType_ == audio::kG722PayloadType && g722Out_)
    g722Out_->Encode(samples, out);
  else
    audio::EncodeG711(*audio::G711LawOfPayloadType(sendType_), samples, out);
}

bool CallCodec::Decode(int payloadType, std::span<const std::uint8_t> payload, std::vector<std::int16_t>& out) {
  if (payloadType == audio::kG722PayloadType) {
    // Made on the first G.722 packet and kept, so its state runs on across packets.
    if (!g722In_) g722In_ = std::make_unique<audio::G722Decoder>();
    g722In_->Decode(payload, out);
    return true;
  }
  const std::optional<audio::G711Law> law = audio::G711LawOfPayloadType(payloadType);
  if (!law) return false;
  audio::DecodeG711(*law, payload, out);
  return true;
}

void CallCodec::NewStream() {
  // Only the decoder is reset; the encoder keeps its state.
  if (g722In_) g722In_->Reset();
}

}  // namespace telephony::sip

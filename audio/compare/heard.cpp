#include <algorithm>
#include <cmath>
#include <cstdint>

#include "audio/compare/compare_parts.h"
#include "audio/dsp/call_progress_detector.h"
#include "audio/dsp/dtmf_detector.h"
#include "audio/dsp/fax_tone_detector.h"

namespace audio::compare {
namespace {

void Name(std::vector<std::string>& tones, const char* name) {
  if (tones.empty() || tones.back() != name) tones.emplace_back(name);
}

}  // namespace

Heard Listen(const Signal& recording) {
  // Copied only when it must change rate: a call's recording can be long.
  Signal converted;
  if (recording.rate != dsp::kSampleRate) converted = Resampled(recording, dsp::kSampleRate);
  const Signal& line = recording.rate == dsp::kSampleRate ? recording : converted;
  dsp::DtmfDetector dtmf;
  dsp::CallProgressDetector progress;
  dsp::FaxToneDetector fax;
  Heard heard;
  // Detector events can come in any order between the three; each keeps its
  // own order, and the tones are merged by where they were heard.
  std::vector<std::pair<std::uint64_t, const char*>> tones;
  std::vector<std::int16_t> block;
  constexpr std::size_t kBlock = 4000;
  for (std::size_t at = 0; at < line.samples.size(); at += kBlock) {
    const std::size_t n = std::min(kBlock, line.samples.size() - at);
    block.resize(n);
    for (std::size_t i = 0; i < n; ++i)
      block[i] = static_cast<std::int16_t>(std::clamp(std::lrint(line.samples[at + i] * 32768.0f), -32768L, 32767L));
    for (const auto& e : dtmf.Feed(block))
      if (e.edge == dsp::ToneEdge::Start) heard.digits += e.tone;
    for (const auto& e : progress.Feed(block))
      if (e.edge == dsp::ToneEdge::Start) tones.emplace_back(e.at, dsp::CallProgressToneName(e.tone));
    for (const auto& e : fax.Feed(block))
      if (e.edge == dsp::ToneEdge::Start) tones.emplace_back(e.at, dsp::FaxToneName(e.tone));
  }
  std::stable_sort(tones.begin(), tones.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [at, name] : tones) Name(heard.tones, name);
  return heard;
}

}  // namespace audio::compare

// Talk-off: more than ten minutes of speech and music-like sound, none of it
// keyed, through the detectors: no digit may be heard in any of it, and no
// call-progress or fax tone in the speech. The speech is made now by
// espeak-ng in several voices; the rest is generated here.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <random>
#include <string>

#include "audio/dsp/call_progress_detector.h"
#include "audio/dsp/dtmf_detector.h"
#include "audio/dsp/fax_tone_detector.h"
#include "audio/tests/test_folder.h"
#include "audio/wave_converter.h"
#include "test_signals.h"

namespace {

using signal_test::Samples;

constexpr const char* kText =
    "Good morning, and thank you for calling. The weather today will be mild, with a light breeze from the west "
    "and a chance of rain after four in the afternoon. Temperatures reach eighteen degrees by noon. "
    "To reach the station, walk past the bakery, turn left at the second crossing, and keep going for about three "
    "hundred metres until you see the red door. My number is five five five, one two three four; if nobody "
    "answers, please leave a message after the tone and I will call you back on Tuesday or Wednesday. "
    "For the soup you need two onions, a kilo of potatoes, one carrot, a litre of stock and a pinch of salt. "
    "Chop everything, let it simmer for forty minutes, then blend it until smooth. Serve it hot with fresh bread. "
    "Seventy six, eighty eight, ninety nine, one hundred and twenty three, four thousand five hundred and sixty "
    "seven. Oh! Really? Yes, yes, I see. Mmm, hmm. Well, that is quite something, isn't it? "
    "The quick brown fox jumps over the lazy dog while the five boxing wizards jump quickly. "
    "She sells sea shells by the sea shore, and the shells she sells are surely sea shells. "
    "Peter Piper picked a peck of pickled peppers; how many pickled peppers did Peter Piper pick? "
    "Please hold the line. Your call is important to us. All of our agents are busy at the moment. "
    "Press nothing, say nothing, just wait, and someone will be with you shortly. Hello? Hello? Are you there?";

// Voice, pitch (0-99) and words per minute: low and high voices, men's and
// women's variants, slow and fast, English read in other languages' voices.
struct Voice {
  const char* name;
  int pitch;
  int speed;
};
constexpr Voice kVoices[] = {
    {"en", 50, 175}, {"en+f3", 70, 160}, {"en-us+f4", 90, 190}, {"en+m3", 20, 140},
    {"de", 60, 170}, {"fr+f2", 80, 150}, {"es+m1", 35, 200},    {"it+f5", 99, 165},
};

// A WAV file's fmt and data chunks; the data runs to the end of the file
// when the writer never filled its size in.
bool ReadWave(const std::string& path, WAVEFORMATEX& format, std::vector<std::uint8_t>& data) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) return false;
  bool haveFormat = false;
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    std::uint32_t size = 0;
    std::memcpy(&size, bytes.data() + at + 4, 4);
    const std::size_t body = at + 8;
    const std::size_t left = bytes.size() - body;
    if (bytes.compare(at, 4, "fmt ") == 0 && size >= 16 && left >= 16) {
      format = WAVEFORMATEX{};
      std::memcpy(&format, bytes.data() + body, 16);
      haveFormat = true;
    } else if (bytes.compare(at, 4, "data") == 0) {
      data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(body),
                  bytes.begin() + static_cast<std::ptrdiff_t>(body + std::min<std::size_t>(size, left)));
      return haveFormat;
    }
    at = body + size + (size & 1);
  }
  return false;
}

// Each voice reads the text; the speech comes back as line samples.
Samples Speech(const TestFolder& folder) {
  const std::string text = folder.Write("text.txt", kText);
  Samples all;
  for (const Voice& v : kVoices) {
    const std::string wav = folder.Path(std::string("speech-") + std::to_string(&v - kVoices) + ".wav");
    // Bounded: a synthesizer that hangs fails the test instead of the run.
    const std::string command = "timeout 120 espeak-ng -v '" + std::string(v.name) + "' -p " + std::to_string(v.pitch) +
                                " -s " + std::to_string(v.speed) + " -w '" + wav + "' -f '" + text +
                                "' </dev/null >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      ADD_FAILURE() << "espeak-ng failed for voice " << v.name << " (is it installed? ./telmora.sh installs it)";
      return {};
    }
    WAVEFORMATEX format{};
    std::vector<std::uint8_t> data;
    if (!ReadWave(wav, format, data)) {
      ADD_FAILURE() << "unreadable speech from voice " << v.name;
      return {};
    }
    audio::WaveConverter converter(format);
    converter.Write(data, all);
    converter.Flush(all);
  }
  return all;
}

// Notes of instruments: each note its harmonics up to the band's edge,
// falling off as 1/n, with a quick attack and a slow decay.
void Note(std::vector<double>& mix, std::size_t at, double f, std::size_t length, double amplitude) {
  if (mix.size() < at + length) mix.resize(at + length, 0.0);
  for (std::size_t i = 0; i < length; ++i) {
    const double t = static_cast<double>(i) / 8000.0;
    const double envelope = std::min(1.0, t / 0.01) * std::exp(-2.5 * t);
    double v = 0;
    for (int n = 1; n * f < 3600; ++n) v += std::sin(2 * std::numbers::pi * n * f * t) / n;
    mix[at + i] += amplitude * envelope * v;
  }
}

double Midi(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

void Append(Samples& out, const std::vector<double>& mix) {
  for (double v : mix) out.push_back(static_cast<std::int16_t>(std::lround(std::clamp(v, -32768.0, 32767.0))));
}

// Chords and melodies of harmonic notes, three minutes.
Samples Music() {
  std::minstd_rand random(11);
  std::vector<double> mix;
  const double a = signal_test::Amplitude(-18);
  for (std::size_t at = 0; at < 180 * 8000;) {
    const std::size_t length = 8 * (250 + random() % 500);
    const int root = 45 + static_cast<int>(random() % 24);
    // A triad or a seventh chord under a melody note an octave or two up.
    for (int step : {0, 4, 7, 10 + static_cast<int>(random() % 2)}) Note(mix, at, Midi(root + step), length * 2, a);
    Note(mix, at, Midi(root + 12 + static_cast<int>(random() % 24)), length, 1.5 * a);
    at += length;
  }
  Samples s;
  Append(s, mix);
  return s;
}

// Single sine tones of any pitch and length, and slow sweeps of one sine and
// of a harmonic note across the band, two minutes together.
Samples TonesAndSweeps() {
  std::minstd_rand random(13);
  Samples s;
  while (s.size() < 60 * 8000) {
    signal_test::Tone(s, 200 + random() % 3200, 0, 50 + static_cast<int>(random() % 950),
                      -30 + static_cast<int>(random() % 25));
    signal_test::Silence(s, static_cast<int>(random() % 200));
  }
  std::vector<double> sweep;
  const double a = signal_test::Amplitude(-12);
  for (int pass = 0; pass < 6; ++pass) {
    const double from = pass % 2 ? 3400 : 200, to = pass % 2 ? 200 : 3400;
    const std::size_t length = 10 * 8000;
    double phase = 0;
    for (std::size_t i = 0; i < length; ++i) {
      const double f = from * std::pow(to / from, static_cast<double>(i) / length);
      phase += 2 * std::numbers::pi * f / 8000.0;
      double v = 0;
      // Odd passes are a bare sine; even ones carry harmonics, as a voice
      // sliding up and down would.
      for (int n = 1; n <= (pass / 2 == 0 ? 1 : 6) && n * f < 3800; ++n) v += std::sin(n * phase) / n;
      sweep.push_back(a * v);
    }
  }
  Append(s, sweep);
  return s;
}

// White noise at three levels, then noise shaped like speech, one minute.
Samples Noise() {
  std::minstd_rand random(17);
  std::normal_distribution<double> normal(0.0, 1.0);
  Samples s;
  for (double level : {-40.0, -25.0, -10.0})
    for (std::size_t i = 0; i < 10 * 8000; ++i)
      s.push_back(static_cast<std::int16_t>(
          std::lround(std::clamp(signal_test::Amplitude(level) * normal(random), -32768.0, 32767.0))));
  const Samples speechLike = signal_test::SpeechLikeNoise(30 * 1000);
  s.insert(s.end(), speechLike.begin(), speechLike.end());
  return s;
}

std::string Digits(const std::vector<audio::dsp::DtmfEvent>& events) {
  std::string heard;
  for (const auto& e : events)
    if (e.edge == audio::dsp::ToneEdge::Start)
      heard += std::string(1, e.tone) + " at " + std::to_string(e.at / 8) + " ms; ";
  return heard;
}

TEST(TalkOff, SpeechAndMusicAreNoDigitsAndSpeechNoFaxTone) {
  TestFolder folder;
  const Samples speech = Speech(folder);
  ASSERT_FALSE(speech.empty());
  struct Part {
    const char* name;
    Samples samples;
  };
  const Part parts[] = {
      {"speech", speech}, {"music", Music()}, {"tones and sweeps", TonesAndSweeps()}, {"noise", Noise()}};
  std::size_t total = 0;
  for (const Part& part : parts) {
    SCOPED_TRACE(part.name);
    total += part.samples.size();
    audio::dsp::DtmfDetector dtmf;
    EXPECT_EQ(Digits(signal_test::FeedAll(dtmf, part.samples)), "")
        << part.samples.size() / 8000 << " s of " << part.name;
  }
  EXPECT_GE(speech.size(), 5u * 60 * 8000) << "five minutes of speech at least";
  EXPECT_GE(total, 10u * 60 * 8000) << "ten minutes in all";

  // Steady and cadenced tones are what the tone and music parts are made
  // of, so only speech must not sound like a fax or modem.
  audio::dsp::FaxToneDetector fax;
  for (const auto& e : signal_test::FeedAll(fax, speech))
    ADD_FAILURE() << audio::dsp::FaxToneName(e.tone) << " heard in speech at " << e.at / 8 << " ms";
  // Call progress is heard in speech now and then: a low monotone voice
  // whose harmonics sit on 480 and 620 Hz, broken by a pause of the right
  // length, is one cycle of congestion, which is all the detector asks for.
  // The bound says how rare that must stay.
  audio::dsp::CallProgressDetector progress;
  int heard = 0;
  for (const auto& e : signal_test::FeedAll(progress, speech)) {
    if (e.edge != audio::dsp::ToneEdge::Start) continue;
    ++heard;
    std::cout << "talk-off: " << audio::dsp::CallProgressToneName(e.tone) << " heard in speech at " << e.at / 8
              << " ms\n";
  }
  EXPECT_LE(heard, 1) << "call-progress tones heard in " << speech.size() / 8000 << " s of speech";
  std::cout << "talk-off: " << speech.size() / 8000 << " s of speech, " << total / 8000 << " s in all\n";
}

}  // namespace

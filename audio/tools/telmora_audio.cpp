// telmora-audio: judges a recording against the reference it should carry.
//
//   telmora-audio compare reference.wav recording.wav [--json] [--min-snr 20] ...
//
// Exit status 0 when it passes, 1 when not, 2 when it could not judge.
#include <cstdio>
#include <string>
#include <vector>

#include "audio/compare/audio_compare.h"
#include "platform/classlib/harmless_text.h"

namespace {

constexpr const char* kUsage =
    "usage: telmora-audio compare REFERENCE RECORDING [--json] [THRESHOLDS]\n"
    "\n"
    "Finds REFERENCE in RECORDING (WAV: PCM 8/16 bit, A-law, mu-law; any rate,\n"
    "mono or stereo) and reports the delay, gain, correlation, SNR, lost and\n"
    "damaged 20 ms frames, clipped samples, and the DTMF digits and tones heard.\n"
    "\n"
    "  --json                   one JSON object instead of text\n"
    "  --min-correlation X      0..1\n"
    "  --min-snr DB\n"
    "  --max-lost N             lost frames\n"
    "  --max-damaged N          damaged frames\n"
    "  --max-delay-ms MS\n"
    "  --max-gain-db DB         either way\n"
    "  --max-clipped N          clipped samples in the recording\n"
    "  --digits DIGITS          exactly these DTMF digits heard\n"
    "\n"
    "Exit status: 0 passes (with no thresholds: the reference was found),\n"
    "1 does not pass, 2 bad input.\n";

// Every case where the tool cannot judge ends here: the reason goes to standard error and 2 is
// returned, which callers pass on as the exit status.
int Refuse(const std::string& why) {
  std::fprintf(stderr, "telmora-audio: %s\n", why.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  // Help is recognised only as the first argument; after compare, --help would reach the option
  // loop and ParseThresholds.
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h" || args[0] == "help")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // An unknown command is cut to 64 characters and passed through HarmlessText before it is
  // echoed.
  if (args.empty() || args[0] != "compare")
    return Refuse(args.empty()
                      ? "no command (try --help)"
                      : "unknown command " + std::string(HarmlessText(args[0].substr(0, 64))) + " (try --help)");
  // Options may come before, between or after the two files; every option
  // but --json takes a value, and "--" ends the options for a file whose
  // name starts with a dash.
  bool json = false;
  std::vector<std::string> files, options;
  // Starts at 1 to skip the compare command itself.
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") {
      // Everything after "--" counts as a file, even --json.
      files.insert(files.end(), args.begin() + static_cast<long>(i) + 1, args.end());
      break;
    }
    if (arg == "--json") {
      json = true;
    } else if (arg.rfind("--", 0) == 0) {
      options.push_back(arg);
      if (arg.find('=') == std::string::npos && i + 1 < args.size()) options.push_back(args[++i]);
    } else {
      files.push_back(arg);
    }
  }
  audio::compare::Thresholds thresholds;
  std::string error;
  // Options are checked before the file count, so a bad option is reported even when files are
  // also missing.
  if (!audio::compare::ParseThresholds(options, thresholds, error)) return Refuse(error);
  if (files.size() != 2) return Refuse("compare needs a REFERENCE and a RECORDING (try --help)");

  // Refuse's result is dropped here; the caller sees the empty signal and returns 2 itself.
  const auto read = [&](const char* role, const std::string& path) {
    auto signal = audio::compare::ReadWav(path, error);
    if (!signal) Refuse(std::string(role) + " " + std::string(HarmlessText(path)) + ": " + error);
    return signal;
  };
  const auto reference = read("reference", files[0]);
  if (!reference) return 2;
  const auto recording = read("recording", files[1]);
  if (!recording) return 2;

  const audio::compare::Report report = audio::compare::Compare(*reference, *recording);
  const std::vector<std::string> misses = audio::compare::Misses(report, thresholds);
  // report.found is required on its own, so the reference must be found even when no threshold is
  // given.
  const bool passes = report.found && misses.empty();
  if (json) {
    std::printf("%s\n", audio::compare::Json(report, misses).c_str());
  } else {
    // File names go through HarmlessText before printing, as in error messages.
    std::printf("reference %s\nrecording %s\n%s", HarmlessText(files[0]).c_str(), HarmlessText(files[1]).c_str(),
                audio::compare::HumanText(report).c_str());
    for (const std::string& miss : misses) std::printf("miss: %s\n", miss.c_str());
    std::printf("%s\n", passes ? "pass" : "fail");
  }
  return passes ? 0 : 1;
}

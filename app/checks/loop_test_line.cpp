/*
 * Builds a loop test's one log line from a comparison report and the thresholds it missed.
 * LoopFigures writes the measured figures, or counts every frame as lost when the reference was
 * not found. LoopMisses joins the misses and the failure with commas. LoopTestLine picks one of
 * three shapes by which of its two inputs is empty.
 */
#include "app/checks/loop_test_line.h"

#include <cstdio>

namespace checks {

std::string LoopFigures(const audio::compare::Report& report) {
  char text[160];
  if (!report.found) {
    std::snprintf(text, sizeof text, "the reference did not come back, lost %zu of %zu frames", report.frames,
                  report.frames);
  } else {
    std::snprintf(text, sizeof text, "round trip %.0f ms, lost %zu of %zu frames, correlation %.2f, snr %.1f dB",
                  report.delayMs, report.lostFrames, report.frames, report.correlation, report.snrDb);
  }
  return text;
}

std::string LoopMisses(const std::vector<std::string>& misses, const std::string& failure) {
  std::string why;
  // The separator goes only between items, so a single miss gets no leading comma.
  for (const std::string& miss : misses) why += (why.empty() ? "" : ", ") + miss;
  if (!failure.empty()) why += (why.empty() ? "" : ", ") + failure;
  return why;
}

std::string LoopTestLine(const std::string& figures, const std::string& why) {
  if (figures.empty()) return "Loop test: failed: " + why;
  if (why.empty()) return "Loop test: " + figures + ": passed";
  return "Loop test: " + figures + ": failed (" + why + ")";
}

}  // namespace checks

// The README's example scripts, run by tests exactly as printed there so
// the two cannot drift apart. Include where TELMORA_README names the file.
#pragma once

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/FormTAPIMain.h"
#include "app/console/console_face.h"

namespace readme_test {

// The first code block after the line `heading` that opens with `fence`
// ("```toml" for a device file's block, "```" for a script).
inline std::string ReadmeExample(const std::string& heading, const std::string& fence = "```") {
  std::ifstream readme(TELMORA_README);
  std::string line;
  while (std::getline(readme, line) && line != heading) {
  }
  while (std::getline(readme, line) && line != fence) {
    if (line.rfind("```", 0) != 0) continue;
    // Another kind of block: its closing fence opens nothing.
    while (std::getline(readme, line) && line.rfind("```", 0) != 0) {
    }
  }
  std::string script;
  while (std::getline(readme, line) && line.rfind("```", 0) != 0) script += line + "\n";
  return script;
}

// text with every `from` in it made `to`: a README's paths and ports made
// the test's own.
inline std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Each `from` replaced by its `to` in one pass over the original text, so
// that a value put in cannot be taken for a later `from`: a free port such
// as 50901 put in for "127.0.0.1:5080" holds "127.0.0.1:5090", which the next
// replacement would otherwise rewrite.
inline std::string ReplacedAtOnce(const std::string& text,
                                  const std::vector<std::pair<std::string, std::string>>& replacements) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    bool matched = false;
    for (const auto& [from, to] : replacements) {
      if (!from.empty() && text.compare(at, from.size(), from) == 0) {
        out += to;
        at += from.size();
        matched = true;
        break;
      }
    }
    if (!matched) out += text[at++];
  }
  return out;
}

struct WindowRun {
  int status;
  std::string out;
};

// Runs the script in the console face over a real window, stopping at the
// first failure as `--script` does; options may ask for a report.
inline WindowRun RunWithWindow(const std::string& script, ConsoleFaceOptions options = {}) {
  std::istringstream input(script);
  options.stopOnFailure = true;
  testing::internal::CaptureStdout();
  const int status = RunConsoleFace(
      input, [] { return std::make_unique<TForm1>(nullptr); }, std::move(options));
  return {status, testing::internal::GetCapturedStdout()};
}

}  // namespace readme_test

// A script report's test cases as a test reads them back: enough of the
// JUnit XML to tell which steps ran and which failed, and why.
#pragma once

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace report_test {

// A case by the step it names, whether it failed, and its whole element.
struct ReportCase {
  std::string step;
  bool failed;
  std::string element;
};

inline std::vector<ReportCase> ReportCases(const std::string& path) {
  std::ifstream file(path);
  const std::string xml((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<ReportCase> cases;
  for (std::size_t at = xml.find("<testcase"); at != std::string::npos;) {
    const std::size_t next = xml.find("<testcase", at + 1);
    const std::string element = xml.substr(at, next == std::string::npos ? std::string::npos : next - at);
    const std::size_t name = element.find(" name=\"") + 7;
    cases.push_back(
        {element.substr(name, element.find('"', name) - name), element.find("<failure") != std::string::npos, element});
    at = next;
  }
  return cases;
}

// The text an attribute or element of the report stands for.
inline std::string XmlText(std::string text) {
  for (const auto& [entity, character] : {std::pair{"&lt;", "<"}, std::pair{"&gt;", ">"}, std::pair{"&quot;", "\""},
                                          std::pair{"&apos;", "'"}, std::pair{"&amp;", "&"}}) {
    for (std::size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1))
      text.replace(at, std::string(entity).size(), character);
  }
  return text;
}

// The lines of a script that its report makes cases of, in order.
inline std::vector<std::string> ReportedSteps(const std::string& script) {
  std::vector<std::string> steps;
  std::istringstream lines(script);
  for (std::string line; std::getline(lines, line);)
    for (const char* word : {"event ", "wait ", "check ", "looptest ", "gather ", "digit "})
      if (line.rfind(word, 0) == 0) steps.push_back(line);
  return steps;
}

}  // namespace report_test

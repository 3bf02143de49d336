/*
 * Collects a script's passed and failed steps and renders them as JUnit XML. AddLogLine keeps a
 * rolling window of recent log lines, and Failed copies that window into its case. So a failure's
 * log is whatever was added before it. Xml sums the case times into the suite's time, and Write
 * puts the text into a regular file at the path without following a link.
 */
#include "app/script/script_report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Used for attribute values and element text alike. Other control characters become a space, so
// "a\rb" gives "a b".
std::string Escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        // XML 1.0 has no place for the other control characters.
        if (static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t') {
          out += ' ';
        } else {
          out += c;
        }
    }
  }
  return out;
}

std::string Seconds(double seconds) {
  char text[32];
  // Three decimals, so 1.5 s gives "1.500". snprintf truncates to the buffer if the text would not
  // fit.
  std::snprintf(text, sizeof text, "%.3f", seconds);
  return text;
}

}  // namespace

ScriptReport::ScriptReport(std::string suite) : suite_(std::move(suite)) {}

void ScriptReport::AddLogLine(const AnsiString& line) {
  recent_.push_back(line);
  while (recent_.size() > kLogLinesKept) recent_.pop_front();
}

void ScriptReport::Passed(const AnsiString& step, double seconds) { cases_.push_back(Case{step, seconds}); }

void ScriptReport::Failed(const AnsiString& step, double seconds, const AnsiString& reason) {
  cases_.push_back(Case{step, seconds, true, reason, {recent_.begin(), recent_.end()}});
}

std::size_t ScriptReport::Failures() const {
  return static_cast<std::size_t>(std::count_if(cases_.begin(), cases_.end(), [](const Case& c) { return c.failed; }));
}

std::string ScriptReport::Xml() const {
  double total = 0;
  for (const Case& c : cases_) total += c.seconds;
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  xml += "<testsuite name=\"" + Escaped(suite_) + "\" tests=\"" + std::to_string(cases_.size()) + "\" failures=\"" +
         std::to_string(Failures()) + "\" time=\"" + Seconds(total) + "\">\n";
  for (const Case& c : cases_) {
    xml += "  <testcase classname=\"" + Escaped(suite_) + "\" name=\"" + Escaped(c.step) + "\" time=\"" +
           Seconds(c.seconds) + "\"";
    if (!c.failed) {
      xml += "/>\n";
      continue;
    }
    xml += ">\n    <failure message=\"" + Escaped(c.reason) + "\">";
    for (const AnsiString& line : c.log) xml += Escaped(line) + "\n";
    xml += "</failure>\n  </testcase>\n";
  }
  xml += "</testsuite>\n";
  return xml;
}

bool ScriptReport::Write(const std::string& path, AnsiString& error) const {
  // O_NOFOLLOW makes the open fail on a link. Because there is no O_TRUNC, an existing file is
  // emptied only after it proves to be regular.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    error = path + ": not a regular file";
    return false;
  }
  const std::string xml = Xml();
  // Emptied only after the check. The loop that follows is needed because write may take fewer
  // bytes than asked.
  bool ok = ::ftruncate(fd, 0) == 0;
  for (std::size_t at = 0; ok && at < xml.size();) {
    const ssize_t n = ::write(fd, xml.data() + at, xml.size() - at);
    if (n <= 0)
      ok = false;
    else
      at += static_cast<std::size_t>(n);
  }
  if (!ok) error = path + ": " + std::strerror(errno);
  // A close failure is reported only when nothing failed before it, so the first error's message
  // is the one kept.
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = path + ": " + std::strerror(errno);
  }
  return ok;
}

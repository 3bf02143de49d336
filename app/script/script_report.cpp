#include "app/script/script_report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

#include "platform/classlib/harmless_text.h"
#include "platform/store/paths.h"

namespace {

// A step's line, a reason or a log line may hold a far end's name of any
// length; a report stays readable (and a CI server's parser within its
// limits) when each is cut here.
constexpr std::size_t kTextBytesKept = 4096;

// What XML 1.0 cannot carry at all, even escaped: control characters and
// bytes that are not UTF-8 (HarmlessText makes those '?'), and the two
// noncharacters U+FFFE and U+FFFF, which it keeps.
std::string Carried(std::string_view text) {
  std::string carried = HarmlessText(text);
  for (std::size_t at = 0; (at = carried.find("\xEF\xBF", at)) != std::string::npos;) {
    if (at + 2 < carried.size() && (carried[at + 2] == '\xBE' || carried[at + 2] == '\xBF')) {
      carried.replace(at, 3, "?");
      ++at;
    } else {
      at += 2;
    }
  }
  if (carried.size() <= kTextBytesKept) return carried;
  // Never in the middle of a character, which would leave invalid UTF-8.
  std::size_t cut = kTextBytesKept;
  while (cut > 0 && (static_cast<unsigned char>(carried[cut]) & 0xC0) == 0x80) --cut;
  carried.resize(cut);
  return carried + "...";
}

// One escaping for attributes and text alike: quotes matter only in the
// former, and '>' only after "]]", but escaping them always costs nothing.
std::string Escaped(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '\'':
        escaped += "&apos;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

std::string Xmlish(std::string_view text) { return Escaped(Carried(text)); }

// With a point whatever the process's locale says (a window's toolkit may
// have set one that writes a comma).
std::string Seconds(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, seconds, std::chars_format::fixed, 3);
  return result.ec == std::errc() ? std::string(text, result.ptr) : std::string("0.000");
}

// JUnit's timestamp carries no zone, so it is given in UTC.
std::string Timestamp(std::time_t when) {
  tm utc{};
  if (!gmtime_r(&when, &utc)) return "1970-01-01T00:00:00";
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  return text;
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool WriteAll(int fd, const std::string& text) {
  for (std::size_t written = 0; written < text.size();) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    written += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

ScriptReport::ScriptReport(std::string suite) : suite_(std::move(suite)), started_(std::time(nullptr)) {}

void ScriptReport::AddLogLine(const AnsiString& line) {
  recent_.push_back(line);
  while (recent_.size() > kLogLinesKept) recent_.pop_front();
}

void ScriptReport::Passed(const AnsiString& step, double seconds) { cases_.push_back({step, seconds, false, {}, {}}); }

void ScriptReport::Failed(const AnsiString& step, double seconds, const AnsiString& reason) {
  cases_.push_back({step, seconds, true, reason, {recent_.begin(), recent_.end()}});
}

std::size_t ScriptReport::Failures() const {
  std::size_t failures = 0;
  for (const Case& c : cases_) failures += c.failed ? 1 : 0;
  return failures;
}

std::string ScriptReport::Xml() const {
  double total = 0;
  for (const Case& c : cases_) total += std::isfinite(c.seconds) && c.seconds > 0 ? c.seconds : 0;
  const std::string suite = Xmlish(suite_);
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites>\n";
  xml += "  <testsuite name=\"" + suite + "\" tests=\"" + std::to_string(cases_.size()) + "\" failures=\"" +
         std::to_string(Failures()) + "\" time=\"" + Seconds(total) + "\" timestamp=\"" + Timestamp(started_) + "\">\n";
  for (const Case& c : cases_) {
    xml +=
        "    <testcase name=\"" + Xmlish(c.step) + "\" classname=\"" + suite + "\" time=\"" + Seconds(c.seconds) + "\"";
    if (!c.failed) {
      xml += "/>\n";
      continue;
    }
    const std::string reason = Xmlish(c.reason);
    xml += ">\n      <failure message=\"" + reason + "\" type=\"check\">" + reason + "\n";
    for (const AnsiString& line : c.log) xml += Xmlish(line) + "\n";
    xml += "</failure>\n    </testcase>\n";
  }
  xml += "  </testsuite>\n</testsuites>\n";
  return xml;
}

bool ScriptReport::Write(const std::string& path, AnsiString& error) const {
  auto fail = [&](const std::string& why) {
    error = HarmlessText(path) + ": " + why;
    return false;
  };
  if (path.empty() || NameOf(path).empty()) return fail("no file named");
  // Looked at, never opened: opening a FIFO would wait for a reader.
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return fail("it is a folder, not a file");
    if (!S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode)) return fail("it is not a regular file");
  } else if (errno != ENOENT) {
    return fail(std::string("it cannot be looked at (") + std::strerror(errno) + ")");
  }
  const std::string folder = FolderOf(path);
  if (const std::string reason = platform::UnsafeFolderReason(folder); !reason.empty())
    return fail("its folder is not safe to write into: " + reason);

  // The report is made whole beside its place and then renamed there, so a
  // CI server never reads half a report, and an earlier one stays until
  // the new one is complete. Created afresh, never through whatever may
  // already stand at the temporary name.
  std::string temp;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    // Named after the report, so one left by a killed run says whose it
    // was, but short enough that a long report name still leaves room.
    temp = folder + "/." + NameOf(path).substr(0, 100) + "." + std::to_string(::getpid()) + "." +
           std::to_string(attempt) + ".tmp";
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0 && errno != EEXIST) return fail(std::string("cannot be created: ") + std::strerror(errno));
  }
  if (fd < 0) return fail("no temporary file could be made beside it");
  auto abandon = [&](int err) {
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    return fail(std::strerror(err));
  };
  if (!WriteAll(fd, Xml()) || ::fsync(fd) != 0) return abandon(errno);
  const int closed = ::close(fd);
  fd = -1;
  if (closed != 0) return abandon(errno);
  // rename replaces whatever name stands at the path, a symbolic link
  // included, and never follows the link: its target stays as it was.
  if (::rename(temp.c_str(), path.c_str()) != 0) return abandon(errno);
  // So the new name survives a crash as the contents do.
  if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

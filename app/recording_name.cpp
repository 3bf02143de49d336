/*
 * Turns the recording file field into a path. A folder gets the default pattern, placeholders are
 * replaced by the time and by values cleaned with SafeRecordingValue, and the file name part is
 * bounded in bytes. CreateRecordingFile then checks the folder with platform::UnsafeFolderReason
 * and claims a new file at that path, adding a number when the name is taken.
 */
#include "app/recording_name.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/classlib/harmless_text.h"
#include "platform/store/paths.h"

namespace {

// Order matters here: ExpandRecordingName's replacements array pairs with these entries by index.
const char* const kPlaceholders[] = {"{date}", "{time}", "{number}", "{name}", "{line}", "{call}"};

// Cut to at most `bytes`, never inside a UTF-8 character.
std::string Cut(std::string text, std::size_t bytes) {
  // Backs up over UTF-8 continuation bytes (10xxxxxx) so the cut falls before a lead byte. With
  // "aé" (61 C3 A9) and 2 bytes, byte 2 is a continuation byte, so the result is "a".
  if (text.size() <= bytes) return text;
  while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80) --bytes;
  text.resize(bytes);
  return text;
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string Folder(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The last part, bounded with its extension kept.
std::string BoundName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::string name = path.substr(folder.size());
  if (name.size() <= kRecordingNameBytes) return path;
  const std::size_t dot = name.rfind('.');
  // The extension, dot included, is kept only when it is at most 8 bytes long. The stem is cut to
  // leave room for it, so the whole name stays within kRecordingNameBytes.
  const std::string ext = dot != std::string::npos && name.size() - dot <= 8 ? name.substr(dot) : "";
  return folder + Cut(name.substr(0, name.size() - ext.size()), kRecordingNameBytes - ext.size()) + ext;
}

std::string Numbered(const std::string& path, int n) {
  if (n == 1) return path;
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  // A dot counts only when it comes after the last slash and is not the name's first character.
  // Otherwise the number goes at the end. For example, "/r/x.wav" with 3 gives "/r/x-3.wav".
  const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
  const std::string stem = hasExt ? path.substr(0, dot) : path;
  return stem + "-" + std::to_string(n) + (hasExt ? path.substr(dot) : "");
}

}  // namespace

bool NamesRecordingPerCall(const std::string& field) {
  if (field.empty()) return false;
  if (field.back() == '/' || IsFolder(field)) return true;
  for (const char* p : kPlaceholders)
    if (field.find(p) != std::string::npos) return true;
  return false;
}

std::string SafeRecordingValue(const std::string& value) {
  // Every control character, broken byte or direction override is a '?'
  // here; it, the separators and a glob's '?' become '_'.
  std::string safe = HarmlessText(value);
  for (char& c : safe)
    if (c == '/' || c == '\\' || c == '?') c = '_';
  // A dot in front would hide the file, and ".." would climb.
  for (char& c : safe) {
    // Only leading dots are replaced: "..x" becomes "__x", while dots further in stay.
    if (c != '.') break;
    c = '_';
  }
  safe = Cut(safe, kRecordingValueBytes);
  return safe.empty() ? "unknown" : safe;
}

std::string ExpandRecordingName(const std::string& field, const RecordingNameValues& values) {
  std::string pattern = field;
  // Field must not be empty, because back() is read first; NamesRecordingPerCall answers false for
  // an empty field.
  if (pattern.back() == '/' || IsFolder(pattern)) {
    if (pattern.back() != '/') pattern += '/';
    pattern += kDefaultRecordingPattern;
  }
  // nowMs is in milliseconds. Its whole seconds become local time, formatted as year-month-day and
  // as hour-minute-second with no separators.
  const std::time_t seconds = static_cast<std::time_t>(values.nowMs / 1000);
  std::tm local{};
  localtime_r(&seconds, &local);
  char date[16], time[16];
  std::strftime(date, sizeof date, "%Y-%m-%d", &local);
  std::strftime(time, sizeof time, "%H%M%S", &local);
  const std::string replacements[] = {date,
                                      time,
                                      SafeRecordingValue(values.number),
                                      SafeRecordingValue(values.name),
                                      SafeRecordingValue(values.line),
                                      SafeRecordingValue(values.call)};
  std::string out;
  // At each position the placeholders are tried in order, and a byte that starts none of them is
  // copied. Replaced text is not scanned again, so a caller name holding "{date}" stays as
  // written.
  for (std::size_t at = 0; at < pattern.size();) {
    bool replaced = false;
    for (std::size_t i = 0; i < std::size(kPlaceholders); ++i) {
      const std::string_view p = kPlaceholders[i];
      if (pattern.compare(at, p.size(), p) == 0) {
        out += replacements[i];
        at += p.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) out += pattern[at++];
  }
  // Only the last part is bounded; the folders in the field keep their length.
  return BoundName(out);
}

std::string CreateRecordingFile(const std::string& path, std::string* error) {
  const std::string folder = Folder(path);
  if (const std::string reason = platform::UnsafeFolderReason(folder); !reason.empty()) {
    if (error) *error = folder + ": " + reason;
    return {};
  }
  constexpr int kTries = 999;
  for (int n = 1; n <= kTries; ++n) {
    const std::string candidate = Numbered(path, n);
    // O_EXCL never opens an existing file, O_NOFOLLOW refuses a symbolic link as the last part,
    // and the mode gives access to the owner only. The descriptor is closed at once, and only the
    // path is returned.
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return candidate;
    }
    // Any failure other than an existing name ends the search with the system's reason.
    if (errno != EEXIST) {
      if (error) *error = candidate + ": " + std::strerror(errno);
      return {};
    }
  }
  if (error) *error = path + ": " + std::to_string(kTries) + " files of that name exist already";
  return {};
}

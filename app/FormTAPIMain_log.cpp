// The log itself: clearing it, saving it, stamping its lines with a time.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/FormTAPIMain.h"
#include "platform/store/paths.h"

void TForm1::ClearLog() { memoTAPI->Lines.Clear(); }

bool TForm1::SaveLog(const AnsiString& path, AnsiString* error) {
  auto fail = [&](const AnsiString& why) {
    if (error) *error = path + ": " + why;
    return false;
  };
  if (path.empty()) return fail("no file named");
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  if (const std::string reason = platform::UnsafeFolderReason(folder); !reason.empty())
    return fail("its folder is not safe to write into: " + reason);
  // A new file only: an existing one (or a link planted where it would be)
  // is someone's, not the log's to replace.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail(errno == EEXIST ? AnsiString("the file exists already") : AnsiString(std::strerror(errno)));
  AnsiString text;
  for (int i = 0; i < memoTAPI->Lines.Count(); ++i) text += memoTAPI->ShownLine(i) + "\n";
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const AnsiString why = std::strerror(n < 0 ? errno : EIO);
      ::close(fd);
      ::unlink(path.c_str());
      return fail(why);
    }
    written += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) return fail(std::strerror(errno));
  return true;
}

void TForm1::SetLogTimestamps(bool on) {
  logTimestampsSetting_ = on;
  logStamps_->SetOn(on);
}

bool TForm1::LogTimestamps() const { return logStamps_->On(); }

void TForm1::StampLogForThisRun() { logStamps_->SetOn(true); }

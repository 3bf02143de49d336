#include "platform/store/bench_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/store/paths.h"

namespace platform {

namespace {

// What the holder wrote; "" while it has not yet, or when it is not a pid.
std::string HolderPid(int fd) {
  char text[16] = {};
  const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
  if (n <= 0) return {};
  std::string pid(text, static_cast<std::size_t>(n));
  while (!pid.empty() && pid.back() == '\n') pid.pop_back();
  if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) return {};
  return pid;
}

}  // namespace

BenchLock::BenchLock() {
  const std::string home = UserDataDir();
  if (const std::string reason = UnsafeFolderReason(home); !reason.empty())
    throw Error(UnsafeFolderMessage(home, reason));
  const std::string run = UserRunDir();
  if (const std::string reason = NotPrivateFolderReason(run); !reason.empty())
    throw Error(UnsafeFolderMessage(run, reason));
  const std::string path = run + "/bench.lock";
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  struct stat info {};
  if (fd_ < 0 || ::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
    const std::string why = fd_ < 0 ? std::strerror(errno) : "not a regular file";
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    throw Error("The bench cannot claim " + home + ": " + path + ": " + why);
  }
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    const std::string pid = HolderPid(fd_);
    ::close(fd_);
    fd_ = -1;
    if (error != EWOULDBLOCK) throw Error("The bench cannot claim " + home + ": " + path + ": " + std::strerror(error));
    throw Error("Another bench" + (pid.empty() ? std::string() : " (pid " + pid + ")") + " already runs on " + home +
                ". Close it first, or give this one a folder of its own with TELMORA_HOME.");
  }
  const std::string pid = std::to_string(::getpid()) + "\n";
  // Only a bench holding the lock writes here, so what a refused one reads
  // is the holder's pid or, in the moment before the holder writes, nothing.
  // Without it the lock still holds; a second bench is only told less.
  [[maybe_unused]] const bool named =
      ::ftruncate(fd_, 0) == 0 && ::pwrite(fd_, pid.data(), pid.size(), 0) == static_cast<ssize_t>(pid.size());
}

BenchLock::~BenchLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace platform

/*
 * Emulates a handle-based file API on POSIX descriptors. CreateFile opens the path, accepts only
 * regular files, checks the requested access and share mode against every File already open in the
 * process, truncates only after that check passes, and registers the File as a kernel object. The
 * other functions find it again through FindFile and act on its descriptor. Every File sits in the
 * OpenFiles list: the constructor adds itself while the caller holds that list's mutex, and the
 * destructor takes the mutex to remove itself. Each failure sets the last error, with errno values
 * translated by ErrorFromErrno.
 */
#include "platform/os/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/os/kernel.h"
#include "platform/os/last_error.h"

namespace {

class File;

// The open files of the process, for the share-mode checks. Its lock is
// taken before the kernel table's, never the other way round.
struct OpenFiles {
  std::mutex mutex;
  std::vector<File*> files;
};

OpenFiles& openFiles() {
  // Never deleted, so the list outlives static destruction and a File destroyed late still finds
  // it.
  static OpenFiles* o = new OpenFiles;
  return *o;
}

class File : public platform::KernelObject {
 public:
  File(int fd, dev_t device, ino_t inode, DWORD access, DWORD share)
      : fd_(fd), device_(device), inode_(inode), access_(access), share_(share) {
    openFiles().files.push_back(this);  // the caller holds openFiles().mutex
  }
  // Leaves the list under the lock before closing, so a later share check never sees this file.
  ~File() override {
    {
      std::lock_guard lock(openFiles().mutex);
      std::erase(openFiles().files, this);
    }
    ::close(fd_);
  }

  // Whether an open with this access and share mode can stand beside this one.
  bool Allows(dev_t device, ino_t inode, DWORD access, DWORD share) const {
    // Handles on a different file never conflict. Example: if this handle reads with share
    // FILE_SHARE_READ, a new open asking for GENERIC_WRITE is refused, and so is a new reader
    // whose share mode lacks FILE_SHARE_READ.
    if (device != device_ || inode != inode_) return true;
    if ((access & GENERIC_READ) && !(share_ & FILE_SHARE_READ)) return false;
    if ((access & GENERIC_WRITE) && !(share_ & FILE_SHARE_WRITE)) return false;
    if ((access_ & GENERIC_READ) && !(share & FILE_SHARE_READ)) return false;
    if ((access_ & GENERIC_WRITE) && !(share & FILE_SHARE_WRITE)) return false;
    return true;
  }

  bool AllowsDelete(dev_t device, ino_t inode) const {
    // A delete is refused only for the same file held without FILE_SHARE_DELETE.
    return device != device_ || inode != inode_ || (share_ & FILE_SHARE_DELETE) != 0;
  }

  int fd() const { return fd_; }
  bool CanRead() const { return (access_ & GENERIC_READ) != 0; }
  bool CanWrite() const { return (access_ & GENERIC_WRITE) != 0; }

 private:
  int fd_;
  dev_t device_;
  ino_t inode_;
  DWORD access_;
  DWORD share_;
};

DWORD ErrorFromErrno(int error, const char* fileName) {
  switch (error) {
    case ENOENT: {
      // The platform tells a missing folder from a missing file.
      std::error_code ignored;
      // "a/b/c.txt" with no folder a/b gives ERROR_PATH_NOT_FOUND; a bare name has an empty parent
      // and gives ERROR_FILE_NOT_FOUND.
      auto parent = std::filesystem::path(fileName).parent_path();
      if (!parent.empty() && !std::filesystem::is_directory(parent, ignored)) return ERROR_PATH_NOT_FOUND;
      return ERROR_FILE_NOT_FOUND;
    }
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ENXIO:  // a FIFO without a reader, a socket, a device without its driver
    case EROFS:
      return ERROR_ACCESS_DENIED;
    case EEXIST:
      return ERROR_FILE_EXISTS;
    case EMFILE:
    case ENFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case ENOSPC:
      return ERROR_DISK_FULL;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    default:
      return ERROR_GEN_FAILURE;
  }
}

std::shared_ptr<File> FindFile(HANDLE file) {
  auto found = platform::FindKernelObjectOf<File>(file);
  // Callers only return on a miss, since the error code has already been set here.
  if (!found) SetLastError(ERROR_INVALID_HANDLE);
  return found;
}

}  // namespace

HANDLE CreateFile(const char* fileName, DWORD desiredAccess, DWORD shareMode, void*, DWORD creationDisposition, DWORD,
                  HANDLE) {
  if (fileName == nullptr || *fileName == '\0' || creationDisposition < CREATE_NEW ||
      creationDisposition > TRUNCATE_EXISTING ||
      (creationDisposition == TRUNCATE_EXISTING && !(desiredAccess & GENERIC_WRITE))) {
    // A null or empty name reports ERROR_PATH_NOT_FOUND; any other rejection reports
    // ERROR_INVALID_PARAMETER.
    SetLastError(fileName && *fileName ? ERROR_INVALID_PARAMETER : ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // Without blocking: a FIFO waits in open for its other end, a device for
  // whatever it waits for. Only regular files are taken.
  int flags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  if ((desiredAccess & GENERIC_READ) && (desiredAccess & GENERIC_WRITE)) {
    flags |= O_RDWR;
  } else if (desiredAccess & GENERIC_WRITE) {
    flags |= O_WRONLY;
  } else {
    // Access with neither GENERIC_READ nor GENERIC_WRITE still opens read-only.
    flags |= O_RDONLY;
  }
  // OPEN_EXISTING and TRUNCATE_EXISTING add no O_CREAT, so a missing file fails in open with
  // ENOENT.
  if (creationDisposition == CREATE_NEW) flags |= O_CREAT | O_EXCL;
  if (creationDisposition == CREATE_ALWAYS || creationDisposition == OPEN_ALWAYS) flags |= O_CREAT;

  // Held through the check, the open, the share test and the insertion, so two opens of one file
  // cannot both pass the share test. InsertKernelObject takes the kernel table's lock under this
  // one, in the declared order.
  std::lock_guard lock(openFiles().mutex);
  // Tested before open because O_CREAT would make the file exist; the answer decides
  // ERROR_ALREADY_EXISTS at the end.
  const bool existed = ::access(fileName, F_OK) == 0;
  // Truncation waits until the share modes have been checked: a refused open
  // must leave the file as it was.
  int fd = ::open(fileName, flags, 0666);
  if (fd < 0) {
    SetLastError(ErrorFromErrno(errno, fileName));
    return INVALID_HANDLE_VALUE;
  }
  struct stat st {};
  // A folder can open read-only but fails S_ISREG. Clearing O_NONBLOCK afterwards makes later
  // reads and writes on the regular file wait normally.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    ::close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  for (const File* other : openFiles().files) {
    if (!other->Allows(st.st_dev, st.st_ino, desiredAccess, shareMode)) {
      ::close(fd);
      SetLastError(ERROR_SHARING_VIOLATION);
      return INVALID_HANDLE_VALUE;
    }
  }
  // CREATE_NEW needs no truncation because O_EXCL guarantees a fresh file.
  if ((creationDisposition == CREATE_ALWAYS || creationDisposition == TRUNCATE_EXISTING) && ::ftruncate(fd, 0) != 0) {
    const int error = errno;
    ::close(fd);
    SetLastError(ErrorFromErrno(error, fileName));
    return INVALID_HANDLE_VALUE;
  }
  // The File constructor adds itself to the list, which needs the lock held above.
  HANDLE h = platform::InsertKernelObject(std::make_shared<File>(fd, st.st_dev, st.st_ino, desiredAccess, shareMode));
  // OPEN_ALWAYS over an existing file succeeds with ERROR_ALREADY_EXISTS; a fresh file reports
  // NO_ERROR.
  const bool reportsExisting = existed && (creationDisposition == CREATE_ALWAYS || creationDisposition == OPEN_ALWAYS);
  SetLastError(reportsExisting ? ERROR_ALREADY_EXISTS : NO_ERROR);
  return h;
}

DWORD SetFilePointer(HANDLE file, LONG distanceToMove, LONG* distanceToMoveHigh, DWORD moveMethod) {
  auto found = FindFile(file);
  if (!found) return INVALID_SET_FILE_POINTER;
  std::int64_t distance = distanceToMove;
  if (distanceToMoveHigh) {
    // High 1 and low 0 give 0x100000000. Without a high part, distanceToMove is sign-extended, so
    // -10 moves back 10 bytes.
    distance =
        static_cast<std::int64_t>((static_cast<std::uint64_t>(static_cast<std::uint32_t>(*distanceToMoveHigh)) << 32) |
                                  static_cast<std::uint32_t>(distanceToMove));
  }
  std::int64_t base = 0;
  if (moveMethod == FILE_CURRENT) {
    base = ::lseek(found->fd(), 0, SEEK_CUR);
  } else if (moveMethod == FILE_END) {
    struct stat st {};
    // FILE_END measures from the current size taken by fstat.
    base = ::fstat(found->fd(), &st) == 0 ? st.st_size : -1;
  } else if (moveMethod != FILE_BEGIN) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  if (base < 0) {
    SetLastError(ERROR_GEN_FAILURE);
    return INVALID_SET_FILE_POINTER;
  }
  const std::int64_t target = base + distance;
  if (target < 0) {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return INVALID_SET_FILE_POINTER;
  }
  // Without a high part the result must fit in 32 bits and differ from INVALID_SET_FILE_POINTER,
  // hence the limit 0xFFFFFFFE.
  if (!distanceToMoveHigh && target > 0xFFFFFFFE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  if (::lseek(found->fd(), target, SEEK_SET) < 0) {
    SetLastError(ErrorFromErrno(errno, ""));
    return INVALID_SET_FILE_POINTER;
  }
  if (distanceToMoveHigh) *distanceToMoveHigh = static_cast<LONG>(target >> 32);
  SetLastError(NO_ERROR);
  return static_cast<DWORD>(target);
}

BOOL WriteFile(HANDLE file, const void* buffer, DWORD bytesToWrite, DWORD* bytesWritten, void*) {
  // Zeroed first so that every failure path leaves a valid count.
  if (bytesWritten) *bytesWritten = 0;
  auto found = FindFile(file);
  if (!found) return FALSE;
  if (!found->CanWrite()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (bytesWritten == nullptr || (buffer == nullptr && bytesToWrite > 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const char* at = static_cast<const char*>(buffer);
  DWORD left = bytesToWrite;
  // write may take fewer bytes than asked, so it repeats until all are written; EINTR retries, and
  // a zero-byte write is reported as ERROR_DISK_FULL.
  while (left > 0) {
    ssize_t n = ::write(found->fd(), at, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      SetLastError(n < 0 ? ErrorFromErrno(errno, "") : ERROR_DISK_FULL);
      return FALSE;
    }
    at += n;
    left -= static_cast<DWORD>(n);
    *bytesWritten += static_cast<DWORD>(n);
  }
  SetLastError(NO_ERROR);
  return TRUE;
}

BOOL ReadFile(HANDLE file, void* buffer, DWORD bytesToRead, DWORD* bytesRead, void*) {
  if (bytesRead) *bytesRead = 0;
  auto found = FindFile(file);
  if (!found) return FALSE;
  if (!found->CanRead()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (bytesRead == nullptr || (buffer == nullptr && bytesToRead > 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  char* at = static_cast<char*>(buffer);
  DWORD left = bytesToRead;
  while (left > 0) {
    // Short reads repeat until the buffer is full or end of file.
    ssize_t n = ::read(found->fd(), at, left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      SetLastError(ErrorFromErrno(errno, ""));
      return FALSE;
    }
    if (n == 0) break;  // the end of the file is not an error
    at += n;
    left -= static_cast<DWORD>(n);
    *bytesRead += static_cast<DWORD>(n);
  }
  SetLastError(NO_ERROR);
  return TRUE;
}

BOOL DeleteFile(const char* fileName) {
  if (fileName == nullptr || *fileName == '\0') {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  std::lock_guard lock(openFiles().mutex);
  struct stat st {};
  // The name itself, not what a link would lead to: it is the name that goes.
  if (::lstat(fileName, &st) != 0) {
    SetLastError(ErrorFromErrno(errno, fileName));
    return FALSE;
  }
  // Folders are refused before any share check.
  if (S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  for (const File* open : openFiles().files) {
    if (!open->AllowsDelete(st.st_dev, st.st_ino)) {
      SetLastError(ERROR_SHARING_VIOLATION);
      return FALSE;
    }
  }
  // Other names of the same file are left in place.
  if (::unlink(fileName) != 0) {
    SetLastError(ErrorFromErrno(errno, fileName));
    return FALSE;
  }
  SetLastError(NO_ERROR);
  return TRUE;
}

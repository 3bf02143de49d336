#include "platform/store/registry_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>

#include "platform/store/paths.h"
#include "platform/store/registry_file.h"
#include "platform/store/registry_tree.h"
#include "platform/ui/ui.h"

namespace platform {

namespace {

std::string ErrorText(int error) { return std::strerror(error); }

// The whole file, or false with errno's value in `error`.
bool ReadWholeFile(const std::string& path, std::string& text, int& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return error = errno, false;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      ::close(fd);
      return false;
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return true;
}

bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// What the file was when the store last read or wrote it. Every save puts
// a new file in place, so a different stamp means someone else wrote it.
struct FileStamp {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  long long mtimeNs = 0;
  bool operator==(const FileStamp&) const = default;
};

// A save's new copy left behind by a bench that was killed while saving:
// <file>.<pid>.tmp of a process that no longer runs.
void RemoveStaleTempFiles(const std::string& path) {
  const std::string prefix = path.substr(path.rfind('/') + 1) + ".";
  const std::string suffix = ".tmp";
  DIR* dir = ::opendir(FolderOf(path).c_str());
  if (!dir) return;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix)) continue;
    const std::string_view digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string_view::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(std::string(digits)));
    if (pid <= 0 || pid == ::getpid()) continue;
    if (::kill(pid, 0) == 0 || errno != ESRCH) continue;  // that one may still be saving
    ::unlinkat(::dirfd(dir), entry->d_name, 0);
  }
  ::closedir(dir);
}

// The new copy is made afresh, never opened through whatever already stands
// at its name: least of all a symbolic link that would carry the write
// onto another file.
int CreateTempFile(const std::string& temp) {
  constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  const int fd = ::open(temp.c_str(), kFlags, 0600);
  // A stale copy of a killed bench that had our pid. unlink removes a link
  // itself, not what it points to.
  if (fd < 0 && errno == EEXIST && ::unlink(temp.c_str()) == 0) return ::open(temp.c_str(), kFlags, 0600);
  return fd;
}

FileStamp StampOf(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return {};
  return {true, info.st_dev, info.st_ino, info.st_size,
          static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec};
}

class Store {
 public:
  // Runs `work` on the loaded tree under the lock. A load that found a
  // damaged file reports it after the lock is released: the box may wait
  // for the main thread, which may itself be waiting for this lock.
  template <class Work>
  auto Run(Work work) {
    std::string notice;
    auto locked = [&] {
      std::lock_guard lock(mutex_);
      // A hand edit, or another bench, changed the file since: read it
      // again, so a save never writes over what they put there.
      if (!loaded_ || (blocked_.empty() && StampOf(path_) != stamp_)) Load(notice);
      return work();
    };
    auto show = [&] {
      if (!notice.empty()) ::MessageBox(0, notice.c_str(), "Registry", MB_OK);
    };
    try {
      auto result = locked();
      show();
      return result;
    } catch (...) {
      show();
      throw;
    }
  }

  // Applies `change` and saves; a failed save undoes the change and throws.
  // False when `change` found nothing to do.
  template <class Edit>
  bool Change(Edit change) {
    return Run([&] {
      RegistryTree before = tree_;
      if (!change(tree_)) return false;
      if (tree_ == before) return true;
      try {
        Save();
      } catch (...) {
        tree_ = std::move(before);
        throw;
      }
      return true;
    });
  }

  const RegistryTree& Tree() const { return tree_; }

  void Reset() {
    std::lock_guard lock(mutex_);
    loaded_ = false;
    tree_ = {};
    blocked_.clear();
  }

 private:
  void Load(std::string& notice) {
    loaded_ = true;
    path_ = RegistryFilePath();
    tree_ = {};
    blocked_.clear();
    RemoveStaleTempFiles(path_);
    std::string text;
    int error = 0;
    if (!ReadWholeFile(path_, text, error)) {
      if (error != ENOENT) SetAside("cannot be read: " + ErrorText(error), notice);
    } else {
      try {
        tree_ = ParseRegFile(text);
      } catch (const RegFileError& fault) {
        SetAside("is damaged at line " + std::to_string(fault.line()) + ": " + fault.fault(), notice);
      }
    }
    stamp_ = StampOf(path_);
  }

  // Keeps the damaged file for the person to inspect; the store starts empty.
  void SetAside(const std::string& problem, std::string& notice) {
    const std::string base = path_ + ".damaged-" + std::string(FormatDateTime("yyyymmdd-hhnnss", Now()));
    std::string aside = base;
    struct stat info {};
    for (int n = 2; ::lstat(aside.c_str(), &info) == 0; ++n) aside = base + "-" + std::to_string(n);
    notice = "The registry file " + path_ + " " + problem + ".\n\n";
    if (::rename(path_.c_str(), aside.c_str()) == 0) {
      notice += "It was moved to " + aside + " and the settings start from their defaults.";
      return;
    }
    const std::string why = ErrorText(errno);
    blocked_ = "the damaged registry file " + path_ + " could not be moved aside (" + why + ")";
    notice += "It could not be moved aside (" + why +
              "), so the settings start from their defaults and changes are not saved until the file is "
              "repaired or removed.";
  }

  void Save() {
    if (!blocked_.empty()) throw Error("not saved: " + blocked_);
    // Checked at every save, not once: the folder may have been handed to
    // someone else since the bench started.
    if (const std::string unsafe = UnsafeFolderReason(FolderOf(path_)); !unsafe.empty())
      throw Error("not saved: " + UnsafeFolderMessage(FolderOf(path_), unsafe));
    const std::string text = FormatRegFile(tree_);
    const std::string temp = path_ + "." + std::to_string(::getpid()) + ".tmp";
    auto fail = [&](const std::string& what) { return Error(what + ": " + ErrorText(errno)); };
    const int fd = CreateTempFile(temp);
    if (fd < 0) throw fail("cannot create " + temp);
    const bool written = WriteAll(fd, text) && ::fsync(fd) == 0;
    const int writeErrno = errno;
    if (::close(fd) != 0 || !written) {
      if (!written) errno = writeErrno;
      const Error error = fail("cannot write " + temp);
      ::unlink(temp.c_str());
      throw error;
    }
    if (::rename(temp.c_str(), path_.c_str()) != 0) {
      const Error error = fail("cannot replace " + path_);
      ::unlink(temp.c_str());
      throw error;
    }
    stamp_ = StampOf(path_);
    // The new name is in place; syncing the folder makes it survive a power
    // cut. If that fails the contents are still right, so it is not an error.
    const int folder = ::open(FolderOf(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
      ::fsync(folder);
      ::close(folder);
    }
  }

  std::mutex mutex_;
  bool loaded_ = false;
  std::string path_;
  RegistryTree tree_;
  std::string blocked_;  // why saving is refused, when it is
  FileStamp stamp_;
};

Store& TheStore() {
  static Store store;
  return store;
}

// The full path of a key, or "" for a root the store does not hold.
std::string FullPath(HKEY root, std::string_view path) {
  const char* rootName = RegistryRootName(root);
  if (!rootName) return {};
  std::string full = rootName;
  if (!path.empty()) {
    full += '\\';
    full += path;
  }
  return full;
}

}  // namespace

namespace registry_store {

bool KeyExists(HKEY root, std::string_view path) {
  const std::string full = FullPath(root, path);
  if (full.empty()) return false;
  if (path.empty()) return true;
  return TheStore().Run([&] { return TheStore().Tree().HasKey(full); });
}

void CreateKey(HKEY root, std::string_view path) {
  const std::string full = FullPath(root, path);
  if (full.empty()) throw Error("unknown root key");
  TheStore().Change([&](RegistryTree& tree) {
    tree.AddKey(full);
    return true;
  });
}

std::optional<RegistryValue> GetValue(HKEY root, std::string_view path, std::string_view name) {
  const std::string full = FullPath(root, path);
  if (full.empty()) return std::nullopt;
  return TheStore().Run([&]() -> std::optional<RegistryValue> {
    const RegistryValue* value = TheStore().Tree().FindValue(full, name);
    return value ? std::optional<RegistryValue>(*value) : std::nullopt;
  });
}

void SetValue(HKEY root, std::string_view path, std::string_view name, RegistryValue value) {
  const std::string full = FullPath(root, path);
  TheStore().Change([&](RegistryTree& tree) {
    if (full.empty() || (!path.empty() && !tree.HasKey(full))) throw Error("the key does not exist");
    tree.SetValue(full, name, std::move(value));
    return true;
  });
}

bool DeleteValue(HKEY root, std::string_view path, std::string_view name) {
  const std::string full = FullPath(root, path);
  if (full.empty()) return false;
  return TheStore().Change([&](RegistryTree& tree) { return tree.DeleteValue(full, name); });
}

}  // namespace registry_store

AnsiString RegistryFilePath() { return UserDataDir() + "/registry.reg"; }

void ResetRegistryStoreForTests() { TheStore().Reset(); }

}  // namespace platform

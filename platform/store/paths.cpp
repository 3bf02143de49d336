/*
 * Finds and creates the bench's folders and judges whether a folder may be written into. The
 * folder functions pick a path from the environment and create it through CreateFolders.
 * UnsafeFolderReason and NotPrivateFolderReason stat the folder itself, then have UnsafeWayReason
 * walk every folder and link above it, both as written and as resolved, and return a reason in
 * words or an empty string.
 */
#include "platform/store/paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace platform {

namespace {

namespace fs = std::filesystem;

// Every missing folder on the way is made for its user alone: the bench's
// own umask (000 included) must not leave a folder that it would then
// refuse, or that others could use.
void CreateFolders(const fs::path& dir) {
  // Each component is added and made in turn: "/a/b" makes "/", "/a" and "/a/b". mkdir's result is
  // not checked, so folders that exist keep their mode; whether they are usable is judged by the
  // reason functions.
  fs::path made;
  for (const fs::path& part : dir) {
    made /= part;
    ::mkdir(made.c_str(), 0700);
  }
}

std::string ModeText(mode_t mode) {
  char text[8];
  // Masks off the file type bits: a folder of mode 040755 prints as "0755".
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

std::string UserText(uid_t uid) {
  std::string text = "uid " + std::to_string(uid);
  passwd entry{};
  passwd* found = nullptr;
  char buffer[1024];
  // Falls back to "uid N" alone when the lookup fails or finds no entry.
  if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found) text = found->pw_name + (", " + text);
  return text;
}

bool OthersMayWrite(const struct stat& info) {
  if (info.st_mode & S_IWOTH) return true;
  // Group write counts only for a group other than the process's effective one: 0775 with our
  // group passes, with another group it does not.
  return (info.st_mode & S_IWGRP) && info.st_gid != ::getegid();
}

bool OursOrSystems(uid_t uid) { return uid == ::geteuid() || uid == 0; }

// The folders above `path` (and `path` itself when it is a link): none may
// let another user put something else in its place.
std::string UnsafeWayReason(const fs::path& path) {
  // Walks from path up to the root, stopping after the entry with no relative part: for "/a/b" it
  // looks at "/a/b", "/a" and "/". lstat keeps links themselves in view, and path itself, unless a
  // link, is left to the caller.
  for (fs::path at = path;; at = at.parent_path()) {
    struct stat info {};
    if (::lstat(at.c_str(), &info) != 0)
      return at.string() + " on the way to it cannot be looked at: " + std::strerror(errno);
    if (S_ISLNK(info.st_mode)) {
      if (!OursOrSystems(info.st_uid))
        return "the symbolic link " + at.string() + " on the way to it belongs to another user (" +
               UserText(info.st_uid) + ")";
    } else if (at != path) {
      if (!OursOrSystems(info.st_uid))
        return at.string() + ", a folder above it, belongs to another user (" + UserText(info.st_uid) + ")";
      if (OthersMayWrite(info) && !(info.st_mode & S_ISVTX))
        return at.string() + ", a folder above it, can be written by other users (mode " + ModeText(info.st_mode) + ")";
    }
    if (!at.has_relative_path()) return {};
  }
}

}  // namespace

AnsiString UserDataDir() {
  fs::path dir;
  // An empty variable counts as unset.
  if (const char* home = std::getenv("TELMORA_HOME"); home && *home) {
    dir = home;
  } else if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
    dir = fs::path(xdg) / "telmora";
  } else if (const char* user = std::getenv("HOME"); user && *user) {
    dir = fs::path(user) / ".config" / "telmora";
  } else {
    std::error_code ignored;
    // If the working folder cannot be read, current_path leaves an empty path and dir becomes the
    // relative ".telmora".
    dir = fs::current_path(ignored) / ".telmora";
  }
  CreateFolders(dir);
  return AnsiString(dir.string());
}

AnsiString UserDataHomeDir() {
  fs::path dir;
  if (const char* home = std::getenv("TELMORA_HOME"); home && *home) {
    dir = fs::path(home) / "data";
  } else if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
    dir = fs::path(xdg) / "telmora";
  } else if (const char* user = std::getenv("HOME"); user && *user) {
    dir = fs::path(user) / ".local" / "share" / "telmora";
  } else {
    std::error_code ignored;
    dir = fs::current_path(ignored) / ".telmora" / "data";
  }
  CreateFolders(dir);
  return AnsiString(dir.string());
}

AnsiString UserRunDir() {
  const std::string dir = std::string(UserDataDir()) + "/run";
  ::mkdir(dir.c_str(), 0700);
  return AnsiString(dir);
}

std::string UnsafeFolderReason(const std::string& folder) {
  std::error_code error;
  fs::path written = fs::absolute(folder, error).lexically_normal();
  if (error) return "its full path cannot be found (" + error.message() + ")";
  // "/x/y/" has an empty file name; it becomes "/x/y" so the checks start at the folder itself.
  if (!written.has_filename() && written.has_relative_path()) written = written.parent_path();  // a trailing slash
  struct stat info {};
  if (::stat(written.c_str(), &info) != 0) return std::string("it cannot be looked at (") + std::strerror(errno) + ")";
  if (!S_ISDIR(info.st_mode)) return "it is not a folder";
  // Unlike the folders above, the folder itself must belong to the effective user; root's
  // ownership is not enough.
  if (info.st_uid != ::geteuid()) return "it belongs to another user (" + UserText(info.st_uid) + ")";
  if (OthersMayWrite(info)) return "other users can write into it (mode " + ModeText(info.st_mode) + ")";
  // Links on the way are followed; both the way as written and the way
  // they lead must be safe.
  if (std::string reason = UnsafeWayReason(written); !reason.empty()) return reason;
  // A link above the folder may lead elsewhere; when the resolved path differs, its own way is
  // checked as well.
  const fs::path real = fs::canonical(written, error);
  if (error) return "its full path cannot be found (" + error.message() + ")";
  return real == written ? std::string() : UnsafeWayReason(real);
}

std::string NotPrivateFolderReason(const std::string& folder) {
  struct stat info {};
  // lstat comes first, since UnsafeFolderReason follows a final link and would judge only its
  // target.
  if (::lstat(folder.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) return "it is a symbolic link";
  if (std::string reason = UnsafeFolderReason(folder); !reason.empty()) return reason;
  // Any group or other permission bit refuses the folder: 0750 is refused while 0700 passes.
  if (::stat(folder.c_str(), &info) == 0 && (info.st_mode & 077))
    return "other users can enter it (mode " + ModeText(info.st_mode) + ")";
  return {};
}

std::string UnsafeFolderMessage(const std::string& folder, const std::string& reason) {
  return "The bench does not keep its files in " + folder + ": " + reason +
         ". Another user could make the bench write over files that only you may change. Set TELMORA_HOME to a "
         "folder that only you can write to.";
}

}  // namespace platform

// Where the bench keeps a person's files: the registry file and the
// simulated line's device file. TELMORA_HOME moves the whole folder, so
// tests never touch a person's own files.
//
// The bench writes there (settings, heard calls, its control socket), so a
// folder that another user could write into, or swap for one of their own,
// would let that user steer those writes onto files only the bench's user
// may change. Such a folder is refused rather than used.
#pragma once

#include <string>

#include "platform/classlib/sysutils.h"

namespace platform {
// $TELMORA_HOME, else $XDG_CONFIG_HOME/telmora, else $HOME/.config/telmora.
// Created on first use, as are missing folders above it, each for its user
// alone.
AnsiString UserDataDir();

// Where the bench keeps what it records over time (the call history,
// recordings named by pattern): $TELMORA_HOME/data, else
// $XDG_DATA_HOME/telmora, else $HOME/.local/share/telmora. Created on first
// use as UserDataDir() is.
AnsiString UserDataHomeDir();

// UserDataDir() + "/run": the control socket and the running bench's lock,
// in a folder that only the bench's user can enter. Created on first use.
AnsiString UserRunDir();

// Why the bench must not write into `folder`, or "" when it may. Refused:
// a folder that is not the bench user's own, one that others can write
// into, and one with a folder above it (or a symbolic link on the way)
// that another user could change. Writable by a group counts only when the
// group is not the bench user's own; a folder above that anyone may write
// into is fine with the sticky bit set (as /tmp has), since nobody can then
// rename what is not theirs.
std::string UnsafeFolderReason(const std::string& folder);

// As UnsafeFolderReason, and besides nobody else may even enter `folder`
// or read it: for what must stay the user's alone, such as the control
// socket.
std::string NotPrivateFolderReason(const std::string& folder);

// What to tell a person whose bench refused its folder for `reason`.
std::string UnsafeFolderMessage(const std::string& folder, const std::string& reason);
}  // namespace platform

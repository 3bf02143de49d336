// Files as kernel objects: CreateFile hands out a handle that CloseHandle
// releases, and every failure is told through GetLastError.
//
// Share modes are kept among the handles of this process: a file opened
// without sharing refuses a second open that wants the access it denies
// (ERROR_SHARING_VIOLATION), before that open could truncate it.
#pragma once

#include "platform/os/windef.h"

constexpr DWORD GENERIC_READ = 0x80000000;
constexpr DWORD GENERIC_WRITE = 0x40000000;

constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD FILE_SHARE_WRITE = 0x2;
constexpr DWORD FILE_SHARE_DELETE = 0x4;

constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;

constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;

constexpr HANDLE INVALID_HANDLE_VALUE = 0xFFFFFFFF;
constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFF;

constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;

// INVALID_HANDLE_VALUE on failure. CREATE_ALWAYS and OPEN_ALWAYS succeed
// over an existing file and then report ERROR_ALREADY_EXISTS; CREATE_ALWAYS
// and TRUNCATE_EXISTING empty it. Only regular files open: a folder, FIFO,
// socket or device is refused at once with ERROR_ACCESS_DENIED, never
// waited on.
HANDLE CreateFile(const char* fileName, DWORD desiredAccess, DWORD shareMode, void* securityAttributes,
                  DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile);

// The new position's low 32 bits (and its high ones in *distanceToMoveHigh
// when given); INVALID_SET_FILE_POINTER with ERROR_NEGATIVE_SEEK before the
// start, or ERROR_INVALID_PARAMETER when the position needs the high part
// and no place for it was given. Success sets NO_ERROR, since the low part
// of a valid position can equal INVALID_SET_FILE_POINTER.
DWORD SetFilePointer(HANDLE file, LONG distanceToMove, LONG* distanceToMoveHigh, DWORD moveMethod);

// Writes at the file pointer and moves it; a pointer past the end extends
// the file with zeros. *bytesWritten holds what was written even on failure.
BOOL WriteFile(HANDLE file, const void* buffer, DWORD bytesToWrite, DWORD* bytesWritten, void* overlapped);
BOOL ReadFile(HANDLE file, void* buffer, DWORD bytesToRead, DWORD* bytesRead, void* overlapped);

// Removes the file's name. Refuses a directory (ERROR_ACCESS_DENIED) and a
// file that a handle of this process holds without FILE_SHARE_DELETE
// (ERROR_SHARING_VIOLATION); a missing file is ERROR_FILE_NOT_FOUND.
BOOL DeleteFile(const char* fileName);

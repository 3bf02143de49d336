// The recording's WAV file: replaced at the first buffer, then grown by one
// buffer at a time, with a header that always describes what the file
// holds, so an interrupted recording still leaves a file players accept.
#include <cstring>

#include "component/mkTAPISoundThread.h"
#include "platform/os/files.h"
#include "platform/os/kernel.h"
#include "platform/os/last_error.h"

namespace {

constexpr DWORD kHeaderBytes = 46;

void PutDword(char* at, DWORD value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

bool WriteAll(HANDLE file, const void* data, DWORD size) {
  DWORD written = 0;
  return WriteFile(file, data, size, &written, nullptr) && written == size;
}

// In four pieces (RIFF, fmt, format, data), as these files have always
// been written.
bool WriteHeader(HANDLE file, DWORD dataBytes) {
  char riff[12];
  std::memcpy(riff, "RIFF", 4);
  PutDword(riff + 4, dataBytes + kHeaderBytes - 8);
  std::memcpy(riff + 8, "WAVE", 4);
  char fmt[8];
  std::memcpy(fmt, "fmt ", 4);
  PutDword(fmt + 4, sizeof(WAVEFORMATEX));
  char data[8];
  std::memcpy(data, "data", 4);
  PutDword(data + 4, dataBytes);
  static_assert(sizeof riff + sizeof fmt + sizeof(WAVEFORMATEX) + sizeof data == kHeaderBytes);
  return WriteAll(file, riff, sizeof riff) && WriteAll(file, fmt, sizeof fmt) &&
         WriteAll(file, &RecordFormat, sizeof(WAVEFORMATEX)) && WriteAll(file, data, sizeof data);
}

}  // namespace

int mkTAPISoundThread::WriteWaveBuffer(const char* fileName, WAVEHDR* header, bool last) {
  auto fail = [&](const char* doing) {
    const DWORD code = GetLastError();
    FErrorText = AnsiString("Error: TmkTAPI::RecordASound failed: cannot ") + doing + " " + fileName + ": " +
                 platform::SystemErrorText(code).c_str();
    if (FOutFile != 0 && FOutFile != INVALID_HANDLE_VALUE) {
      CloseHandle(FOutFile);
      // A file this recording made and could put no sound into would only
      // look like a recording; one that was there before is not ours to take.
      if (FCreatedFile && FBytesWritten == 0) DeleteFile(fileName);
    }
    FOutFile = 0;
    return -1;
  };
  if (FOutFile == 0) {
    FOutFile = CreateFile(fileName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, 0);
    if (FOutFile == INVALID_HANDLE_VALUE) return fail("create");
    FCreatedFile = GetLastError() != ERROR_ALREADY_EXISTS;
    if (!WriteHeader(FOutFile, FBytesWritten)) return fail("write");
  }
  // The samples go in before the header counts them: a write that fails
  // part-way leaves a header that still describes only whole buffers.
  SetFilePointer(FOutFile, static_cast<LONG>(kHeaderBytes + FBytesWritten), nullptr, FILE_BEGIN);
  if (!WriteAll(FOutFile, header->lpData, header->dwBytesRecorded)) return fail("write");
  FBytesWritten += header->dwBytesRecorded;
  SetFilePointer(FOutFile, 0, nullptr, FILE_BEGIN);
  if (!WriteHeader(FOutFile, FBytesWritten)) return fail("write");
  if (last) {
    CloseHandle(FOutFile);
    FOutFile = 0;
  }
  return 0;
}

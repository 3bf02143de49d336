// One table of texts for both directions and for file I/O: playback hands
// multimedia-file results to waveOutGetErrorText too.
#include <algorithm>
#include <cstring>
#include <utility>

#include "audio/wave.h"

namespace {

// Lookup scans this table in order and stops at the first entry whose code matches.
constexpr std::pair<MMRESULT, const char*> kTexts[] = {
    {MMSYSERR_NOERROR, "The operation succeeded."},
    {MMSYSERR_ERROR, "An unspecified error occurred."},
    {MMSYSERR_BADDEVICEID, "There is no wave device with this identifier."},
    {MMSYSERR_NOTENABLED, "The wave device is not enabled."},
    {MMSYSERR_ALLOCATED, "The wave device is in use or has no call to carry its audio."},
    {MMSYSERR_INVALHANDLE, "The wave device handle is not valid."},
    {MMSYSERR_NODRIVER, "No driver is present for the wave device."},
    {MMSYSERR_NOMEM, "Memory could not be allocated or locked."},
    {MMSYSERR_NOTSUPPORTED, "The wave device does not support this function."},
    {MMSYSERR_BADERRNUM, "The error number is not known."},
    {MMSYSERR_INVALFLAG, "A flag passed is not valid."},
    {MMSYSERR_INVALPARAM, "A parameter passed is not valid."},
    {MMSYSERR_HANDLEBUSY, "The handle is being used by another thread."},
    {WAVERR_BADFORMAT, "The wave device cannot play or record this format."},
    {WAVERR_STILLPLAYING, "Buffers are still queued on the wave device."},
    {WAVERR_UNPREPARED, "The buffer header has not been prepared."},
    {WAVERR_SYNC, "The wave device is synchronous and cannot be opened this way."},
    {MMIOERR_FILENOTFOUND, "The file was not found."},
    {MMIOERR_OUTOFMEMORY, "There was not enough memory for the file's buffer."},
    {MMIOERR_CANNOTOPEN, "The file could not be opened."},
    {MMIOERR_CANNOTCLOSE, "The file could not be closed."},
    {MMIOERR_CANNOTREAD, "The file could not be read."},
    {MMIOERR_CANNOTWRITE, "The file could not be written."},
    {MMIOERR_CANNOTSEEK, "The file position could not be moved."},
    {MMIOERR_CANNOTEXPAND, "The file could not be enlarged."},
    {MMIOERR_CHUNKNOTFOUND, "The chunk was not found in the file."},
    {MMIOERR_UNBUFFERED, "The file is not buffered."},
    {MMIOERR_PATHNOTFOUND, "The folder of the file was not found."},
    {MMIOERR_ACCESSDENIED, "Access to the file was denied."},
    {MMIOERR_SHARINGVIOLATION, "The file is in use by another program."},
    {MMIOERR_NETWORKERROR, "The network failed while the file was used."},
    {MMIOERR_TOOMANYOPENFILES, "Too many files are open."},
    {MMIOERR_INVALIDFILE, "The file is damaged or not of the expected kind."},
};

// Returns NOERROR after writing the code's text. A code missing from the table returns
// MMSYSERR_BADERRNUM and leaves `text` as an empty string.
MMRESULT ErrorText(MMRESULT code, char* text, UINT size) {
  // A null buffer or a zero size cannot even hold the terminator, so nothing is written.
  if (!text || size == 0) return MMSYSERR_INVALPARAM;
  // Terminating first means an unknown code still leaves a valid empty string behind.
  text[0] = '\0';
  for (const auto& [known, message] : kTexts) {
    if (known != code) continue;
    // A short buffer gets as much of the text as fits, always terminated.
    const std::size_t n = std::min<std::size_t>(std::strlen(message), size - 1);
    // Example: with size 10 and "The file was not found." (23 chars), n is min(23, 9) = 9. So "The
    // file " is copied, and text[9] ends the string.
    std::memcpy(text, message, n);
    text[n] = '\0';
    return MMSYSERR_NOERROR;
  }
  return MMSYSERR_BADERRNUM;
}

}  // namespace

// Output and input share ErrorText, so either call answers for every code in the table, the
// multimedia-file codes included.
MMRESULT waveOutGetErrorText(MMRESULT mmrError, char* pszText, UINT cchText) {
  return ErrorText(mmrError, pszText, cchText);
}

MMRESULT waveInGetErrorText(MMRESULT mmrError, char* pszText, UINT cchText) {
  return ErrorText(mmrError, pszText, cchText);
}

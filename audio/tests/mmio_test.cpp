/*
 * Runs the mmio calls over tiny RIFF files that riff_builder writes into a TestFolder, and over a
 * caller's memory buffer. A test opens a handle, then descends into the RIFF form with
 * MMIO_FINDRIFF, searches its children with MMIO_FINDCHUNK or takes the next chunk with flags 0,
 * reads, and ascends past each chunk. The checks cover the filled MMCKINFO records, the bytes
 * read, the error codes in wErrorRet or returned, and the open-handle count before and after
 * close.
 */
#include <gtest/gtest.h>

#include <string>

#include "audio/mmio.h"
#include "platform/os/files.h"
#include "platform/os/kernel.h"
#include "riff_builder.h"
#include "test_folder.h"

using namespace riff;

namespace {

constexpr FOURCC kWave = mmioFOURCC('W', 'A', 'V', 'E');
constexpr FOURCC kFmt = mmioFOURCC('f', 'm', 't', ' ');
constexpr FOURCC kData = mmioFOURCC('d', 'a', 't', 'a');

// Only the bytes mmioRead reports are kept, and a negative result gives an empty string, so the
// end of data and a failed read both compare equal to "".
std::string Read(HMMIO h, LONG bytes) {
  std::string s(static_cast<std::size_t>(bytes), '\0');
  LONG got = mmioRead(h, s.data(), bytes);
  s.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
  return s;
}

}  // namespace

TEST(Mmio, FourccFromCharactersAndText) {
  EXPECT_EQ(kWave, 0x45564157u);  // the bytes "WAVE" read little-endian
  EXPECT_EQ(mmioStringToFOURCC("WAVE", 0), kWave);
  EXPECT_EQ(mmioStringToFOURCC("wave", MMIO_TOUPPER), kWave);
  EXPECT_EQ(mmioStringToFOURCC("wave", 0), mmioFOURCC('w', 'a', 'v', 'e'));
  // Text shorter than four characters is padded with spaces.
  EXPECT_EQ(mmioStringToFOURCC("fm", 0), mmioFOURCC('f', 'm', ' ', ' '));
  // Longer text is cut to its first four characters.
  EXPECT_EQ(mmioStringToFOURCC("datalong", 0), kData);
}

// The playback sequence over a file with an odd-sized chunk before the
// format: the pad byte must be skipped, or "fmt " is never found.
TEST(Mmio, WalksChunksOfAWaveFileSkippingPadBytes) {
  TestFolder folder;
  const std::string samples = "0123456789";
  const std::string path =
      folder.Write("odd.wav", Wave(Chunk("LIST", "INFOodd") + Fmt(Pcm(1, 8000, 16)) + Chunk("data", samples)));
  // Taken first, so the checks count only this test's handle, whatever else is open.
  const std::size_t open = platform::OpenMmioCount();

  HMMIO h = mmioOpen(path.c_str(), nullptr, MMIO_ALLOCBUF | MMIO_READ);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(platform::OpenMmioCount(), open + 1);

  MMCKINFO riff{};
  riff.fccType = kWave;
  // With MMIO_FINDRIFF the search matches a RIFF chunk whose form type equals the preset fccType.
  ASSERT_EQ(mmioDescend(h, &riff, nullptr, MMIO_FINDRIFF), MMSYSERR_NOERROR);
  EXPECT_EQ(riff.ckid, FOURCC_RIFF);
  EXPECT_EQ(riff.dwDataOffset, 8u);  // at the form type
  // The form type is 4 bytes. LIST is 8 + 7 + 1 pad = 16. "fmt " is 8 + 18 = 26. "data" is 8 + 10
  // = 18.
  EXPECT_EQ(riff.cksize, 4u + 16u + 26u + 18u);

  MMCKINFO any{};
  // Flags 0 descend into whatever chunk comes next. A LIST carries a type, so fccType is filled
  // and cksize 7 counts "INFO" plus "odd" but not the pad.
  ASSERT_EQ(mmioDescend(h, &any, &riff, 0), MMSYSERR_NOERROR);
  EXPECT_EQ(any.ckid, FOURCC_LIST);
  EXPECT_EQ(any.fccType, mmioFOURCC('I', 'N', 'F', 'O'));
  EXPECT_EQ(any.cksize, 7u);
  // After a LIST descend the position is past its type, so the first bytes are the payload.
  EXPECT_EQ(Read(h, 3), "odd");
  // Ascending moves to the data offset plus the size rounded up to even: 7 becomes 8, so the next
  // header read is "fmt ".
  ASSERT_EQ(mmioAscend(h, &any, 0), MMSYSERR_NOERROR);

  MMCKINFO fmt{};
  fmt.ckid = kFmt;
  ASSERT_EQ(mmioDescend(h, &fmt, &riff, MMIO_FINDCHUNK), MMSYSERR_NOERROR);
  EXPECT_EQ(fmt.cksize, sizeof(WAVEFORMATEX));
  WAVEFORMATEX format{};
  ASSERT_EQ(mmioRead(h, reinterpret_cast<char*>(&format), sizeof format), static_cast<LONG>(sizeof format));
  EXPECT_EQ(format.nSamplesPerSec, 8000u);
  EXPECT_EQ(format.nBlockAlign, 2);
  ASSERT_EQ(mmioAscend(h, &fmt, 0), MMSYSERR_NOERROR);

  MMCKINFO data{};
  data.ckid = kData;
  ASSERT_EQ(mmioDescend(h, &data, &riff, MMIO_FINDCHUNK), MMSYSERR_NOERROR);
  EXPECT_EQ(data.cksize, samples.size());
  // Ten bytes come back out of the hundred asked for, because "data" is the last chunk.
  EXPECT_EQ(Read(h, 100), samples);  // a read stops at the end of the file
  EXPECT_EQ(Read(h, 1), "");

  // The format lies before "data": a search from here stops at the RIFF's
  // end and leaves the position where it was.
  MMCKINFO again{};
  again.ckid = kFmt;
  // The search starts at the current position, not at the parent's start, so a chunk passed
  // earlier is not found.
  EXPECT_EQ(mmioDescend(h, &again, &riff, MMIO_FINDCHUNK), MMIOERR_CHUNKNOTFOUND);
  EXPECT_EQ(Read(h, 1), "");

  EXPECT_EQ(mmioClose(h, 0), MMSYSERR_NOERROR);
  EXPECT_EQ(platform::OpenMmioCount(), open);
}

TEST(Mmio, SearchesStayInsideTheParentAndTheFile) {
  TestFolder folder;
  // A "data" chunk after the RIFF chunk belongs to no wave form.
  const std::string outside = Wave(Fmt(Pcm(1, 8000, 8))) + Chunk("data", "xy");
  HMMIO h = mmioOpen(folder.Write("outside.wav", outside).c_str(), nullptr, MMIO_READ);
  MMCKINFO riff{};
  riff.fccType = kWave;
  ASSERT_EQ(mmioDescend(h, &riff, nullptr, MMIO_FINDRIFF), MMSYSERR_NOERROR);
  MMCKINFO data{};
  data.ckid = kData;
  EXPECT_EQ(mmioDescend(h, &data, &riff, MMIO_FINDCHUNK), MMIOERR_CHUNKNOTFOUND);
  mmioClose(h, 0);

  // A size that runs past the file: found, but refused.
  h = mmioOpen(folder.Write("long.wav", Wave(LyingChunk("data", 0xFFFFFFFF, "abcd"))).c_str(), nullptr, MMIO_READ);
  ASSERT_EQ(mmioDescend(h, &riff, nullptr, MMIO_FINDRIFF), MMSYSERR_NOERROR);
  // The header fits but its size runs past the file.
  EXPECT_EQ(mmioDescend(h, &data, &riff, MMIO_FINDCHUNK), MMIOERR_INVALIDFILE);
  // A refused descend leaves the position at the header it rejected, so its id is read back.
  EXPECT_EQ(Read(h, 4), "data");  // still at the RIFF's first child
  mmioClose(h, 0);
  h = mmioOpen(folder.Write("longriff.wav", LyingChunk("RIFF", 100, "WAVE")).c_str(), nullptr, MMIO_READ);
  // A RIFF that claims 100 bytes in a 12-byte file is refused at FINDRIFF itself.
  EXPECT_EQ(mmioDescend(h, &riff, nullptr, MMIO_FINDRIFF), MMIOERR_INVALIDFILE);
  mmioClose(h, 0);

  // An odd last chunk whose pad byte is missing still ascends, to the end.
  std::string unpadded = Wave(Chunk("data", "abc"));
  // Drops the pad byte that Chunk added after "abc".
  unpadded.pop_back();
  // Rewrites the RIFF size to the new length minus its 8-byte header, so only the data's pad is
  // missing.
  unpadded.replace(4, 4, Le32(static_cast<std::uint32_t>(unpadded.size() - 8)));
  h = mmioOpen(folder.Write("unpadded.wav", unpadded).c_str(), nullptr, MMIO_READ);
  ASSERT_EQ(mmioDescend(h, &riff, nullptr, MMIO_FINDRIFF), MMSYSERR_NOERROR);
  ASSERT_EQ(mmioDescend(h, &data, &riff, MMIO_FINDCHUNK), MMSYSERR_NOERROR);
  // The target is rounded from 3 up to 4 bytes, one past the file, yet the ascend succeeds and
  // stops at the end.
  EXPECT_EQ(mmioAscend(h, &data, 0), MMSYSERR_NOERROR);
  char byte;
  EXPECT_EQ(mmioRead(h, &byte, 1), 0);

  MMCKINFO beyond = data;
  beyond.cksize = 100;  // a record that was never descended into
  // The data offset plus 100 lies past the file, so the ascend cannot reach it.
  EXPECT_EQ(mmioAscend(h, &beyond, 0), MMIOERR_CANNOTSEEK);
  mmioClose(h, 0);
}

TEST(Mmio, OpenFailuresAndStaleHandles) {
  TestFolder folder;
  const std::string present = folder.Write("present.wav", Wave(""));
  struct Case {
    std::string name;
    std::string path;
    DWORD flags;
    UINT error;
  } cases[] = {
      {"missing file", folder.Path("absent.wav"), MMIO_READ, MMIOERR_FILENOTFOUND},
      {"missing folder", folder.Path("no/such/x.wav"), MMIO_READ, MMIOERR_PATHNOTFOUND},
      {"a folder", folder.Path(""), MMIO_READ, MMIOERR_ACCESSDENIED},
      {"no name", "", MMIO_READ, MMIOERR_CANNOTOPEN},
      {"writing", present, MMIO_WRITE, MMSYSERR_INVALFLAG},
      {"creating", present, MMIO_CREATE | MMIO_READWRITE, MMSYSERR_INVALFLAG},
  };
  for (const Case& c : cases) {
    MMIOINFO info{};
    // Preset, so each case shows that mmioOpen wrote the field.
    info.wErrorRet = 12345;
    EXPECT_EQ(mmioOpen(c.path.c_str(), &info, c.flags), 0u) << c.name;
    EXPECT_EQ(info.wErrorRet, c.error) << c.name;
  }
  // No name and no MMIOINFO describing memory: the open fails.
  EXPECT_EQ(mmioOpen(nullptr, nullptr, MMIO_READ), 0u);

  // A file being recorded is held unshared: playing it must wait.
  const std::string recording = folder.Write("recording.wav", Wave(""));
  HANDLE writer =
      CreateFile(recording.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, 0);
  MMIOINFO info{};
  EXPECT_EQ(mmioOpen(recording.c_str(), &info, MMIO_READ | MMIO_ALLOCBUF), 0u);
  EXPECT_EQ(info.wErrorRet, MMIOERR_SHARINGVIOLATION);
  CloseHandle(writer);
  // With the writer closed, a read open that denies writers succeeds.
  HMMIO reader = mmioOpen(recording.c_str(), &info, MMIO_READ | MMIO_DENYWRITE);
  EXPECT_NE(reader, 0u);
  // ...and a reader that denies writing keeps a recording from starting.
  EXPECT_EQ(CreateFile(recording.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, 0),
            INVALID_HANDLE_VALUE);
  mmioClose(reader, 0);

  HMMIO h = mmioOpen(present.c_str(), nullptr, MMIO_READ);
  ASSERT_NE(h, 0u);
  MMCKINFO chunk{};
  char byte;
  // A negative count and a null buffer are both refused with -1.
  EXPECT_EQ(mmioRead(h, &byte, -1), -1);
  EXPECT_EQ(mmioRead(h, nullptr, 1), -1);
  EXPECT_EQ(mmioDescend(h, nullptr, nullptr, 0), MMSYSERR_INVALPARAM);
  // FINDRIFF and FINDCHUNK together are refused as a flag error.
  EXPECT_EQ(mmioDescend(h, &chunk, nullptr, MMIO_FINDRIFF | MMIO_FINDCHUNK), MMSYSERR_INVALFLAG);
  // A dirty record asks the ascend to write back the chunk size, which a read-only handle cannot
  // do.
  chunk.dwFlags = MMIO_DIRTY;
  EXPECT_EQ(mmioAscend(h, &chunk, 0), MMIOERR_CANNOTWRITE);

  ASSERT_EQ(mmioClose(h, 0), MMSYSERR_NOERROR);
  // Close removed the handle from the table, so every later call on it reports an invalid handle.
  EXPECT_EQ(mmioClose(h, 0), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(mmioRead(h, &byte, 1), -1);
  EXPECT_EQ(mmioDescend(h, &chunk, nullptr, 0), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(mmioAscend(h, &chunk, 0), MMSYSERR_INVALHANDLE);
}

TEST(Mmio, MemoryFileReadsInPlace) {
  const std::string bytes = Wave(Chunk("data", "pcm!"));
  MMIOINFO info{};
  // FOURCC_MEM with pchBuffer and cchBuffer makes the caller's bytes the file, so no name is
  // passed.
  info.fccIOProc = FOURCC_MEM;
  info.pchBuffer = const_cast<char*>(bytes.data());
  info.cchBuffer = static_cast<LONG>(bytes.size());
  HMMIO h = mmioOpen(nullptr, &info, MMIO_READ);
  ASSERT_NE(h, 0u);
  // The open also stores the new handle in the caller's MMIOINFO.
  EXPECT_EQ(info.hmmio, h);
  MMCKINFO riff{}, data{};
  riff.fccType = kWave;
  data.ckid = kData;
  ASSERT_EQ(mmioDescend(h, &riff, nullptr, MMIO_FINDRIFF), MMSYSERR_NOERROR);
  ASSERT_EQ(mmioDescend(h, &data, &riff, MMIO_FINDCHUNK), MMSYSERR_NOERROR);
  // Four bytes come back: the chunk is the last thing in the buffer.
  EXPECT_EQ(Read(h, 10), "pcm!");
  mmioClose(h, 0);

  // A memory open without a buffer is a parameter error.
  info.pchBuffer = nullptr;
  EXPECT_EQ(mmioOpen(nullptr, &info, MMIO_READ), 0u);
  EXPECT_EQ(info.wErrorRet, MMSYSERR_INVALPARAM);
}

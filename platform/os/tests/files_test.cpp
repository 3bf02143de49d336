/*
 * Tests the file calls in a fresh temporary directory per test, made under a home directory taken
 * from the environment when one is set, otherwise under the test framework's temp directory.
 * TearDown removes the directory. Each test checks both the return value and the thread's last
 * error, and some also check the handle table's live count. Most files are opened unshared with
 * CREATE_ALWAYS, the way a recording is written.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/os/files.h"
#include "platform/os/kernel.h"
#include "platform/os/last_error.h"
#include "platform/testing/test_fifo.h"

namespace {

class Files : public ::testing::Test {
 protected:
  // mkdtemp rewrites the XXXXXX in place, so it needs the string's writable buffer, and it does
  // not create parents, hence create_directories first.
  void SetUp() override {
    const char* home = std::getenv("TELMORA_HOME");
    std::string pattern = (home && *home ? std::string(home) : ::testing::TempDir()) + "/files-XXXXXX";
    std::filesystem::create_directories(std::filesystem::path(pattern).parent_path());
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Path(const char* name) const { return (dir_ / name).string(); }

  // Reads in binary through stream iterators, so embedded zero bytes survive for the gap check.
  static std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  static void Write(HANDLE file, const std::string& text) {
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr));
    ASSERT_EQ(written, text.size());
  }

  std::filesystem::path dir_;
};

// Share mode 0 makes the handle exclusive; CREATE_ALWAYS truncates an existing file.
HANDLE CreateForRecording(const std::string& path) {
  return CreateFile(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, 0);
}

}  // namespace

TEST_F(Files, CreateAlwaysReplacesAnExistingFileInsteadOfAppending) {
  const std::string path = Path("call.wav");
  HANDLE first = CreateForRecording(path);
  ASSERT_NE(first, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), NO_ERROR);
  Write(first, "an earlier, longer recording");
  ASSERT_TRUE(CloseHandle(first));

  HANDLE second = CreateForRecording(path);
  ASSERT_NE(second, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);  // success that says it replaced
  Write(second, "new");
  ASSERT_TRUE(CloseHandle(second));
  EXPECT_EQ(Contents(path), "new");
}

TEST_F(Files, HeaderRewrittenAtTheStartWhileSamplesAreAppended) {
  const std::string path = Path("grow.wav");
  HANDLE file = CreateForRecording(path);
  // The baseline is taken while the file is open, so closing it must leave one handle fewer.
  const std::size_t live = platform::LiveHandleCount();
  Write(file, "H0");
  Write(file, "aaa");
  // Trace: H0 plus aaa gives size 5. H1 finds the end at 2+3*1=5, and bbb grows the file to 8. H2
  // finds the end at 8, and bbb grows it to 11.
  for (const char* step : {"H1", "H2"}) {
    EXPECT_EQ(SetFilePointer(file, 0, nullptr, FILE_BEGIN), 0u);
    Write(file, step);
    EXPECT_EQ(SetFilePointer(file, 0, nullptr, FILE_END), 2u + 3u * (step[1] - '0'));
    Write(file, "bbb");
  }
  // From 11, moving back 4 lands on 7, so X replaces the last b of the first bbb.
  EXPECT_EQ(SetFilePointer(file, -4, nullptr, FILE_CURRENT), 7u);
  Write(file, "X");

  EXPECT_EQ(SetFilePointer(file, -1, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
  LONG high = 1;  // past 4 GiB only when the caller can take the high part
  // With a high part the position is 4 GiB: the low part returned is 0 and the high part stays 1,
  // so the last error is what confirms success.
  EXPECT_EQ(SetFilePointer(file, 0, &high, FILE_BEGIN), 0u);
  EXPECT_EQ(GetLastError(), NO_ERROR);
  EXPECT_EQ(high, 1);
  EXPECT_EQ(SetFilePointer(file, 2, nullptr, FILE_BEGIN), 2u);  // back below 4 GiB before any write
  ASSERT_TRUE(CloseHandle(file));
  EXPECT_EQ(platform::LiveHandleCount(), live - 1);
  EXPECT_EQ(Contents(path), "H2aaabbXbbb");

  // Writing past the end fills the gap with zeros.
  file = CreateForRecording(path);
  // The file was just truncated, so writing z at offset 3 leaves three zero bytes before it.
  EXPECT_EQ(SetFilePointer(file, 3, nullptr, FILE_BEGIN), 3u);
  Write(file, "z");
  CloseHandle(file);
  EXPECT_EQ(Contents(path), std::string("\0\0\0z", 4));
}

TEST_F(Files, FailuresAreReportedThroughTheLastError) {
  std::ofstream(Path("present")) << "keep";
  // Each row names a path, access and creation mode that must fail with the given error: the
  // directory itself is refused, an empty path has no folder, and creation mode 0 is invalid.
  struct Case {
    std::string path;
    DWORD access;
    DWORD creation;
    DWORD error;
  } cases[] = {
      {Path("no/such/folder/x.wav"), GENERIC_WRITE, CREATE_ALWAYS, ERROR_PATH_NOT_FOUND},
      {Path("absent"), GENERIC_READ, OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
      {Path("absent"), GENERIC_WRITE, TRUNCATE_EXISTING, ERROR_FILE_NOT_FOUND},
      {Path("present"), GENERIC_WRITE, CREATE_NEW, ERROR_FILE_EXISTS},
      {dir_.string(), GENERIC_WRITE, OPEN_EXISTING, ERROR_ACCESS_DENIED},
      {"", GENERIC_WRITE, CREATE_ALWAYS, ERROR_PATH_NOT_FOUND},
      {Path("present"), GENERIC_WRITE, 0, ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    // Cleared first so a code left by an earlier row cannot pass the check.
    SetLastError(NO_ERROR);
    EXPECT_EQ(CreateFile(c.path.c_str(), c.access, 0, nullptr, c.creation, FILE_ATTRIBUTE_NORMAL, 0),
              INVALID_HANDLE_VALUE)
        << c.path;
    EXPECT_EQ(GetLastError(), c.error) << c.path;
  }
  // None of the failed opens, CREATE_NEW over the existing file included, touched its contents.
  EXPECT_EQ(Contents(Path("present")), "keep");

  HANDLE reader = CreateFile(Path("present").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, 0);
  DWORD written = 7;
  // written starts at 7, so the check proves a refused write clears the count.
  EXPECT_FALSE(WriteFile(reader, "x", 1, &written, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(written, 0u);
  char buffer[8] = {};
  DWORD read = 0;
  EXPECT_TRUE(ReadFile(reader, buffer, sizeof buffer, &read, nullptr));
  EXPECT_EQ(std::string(buffer, read), "keep");

  ASSERT_TRUE(CloseHandle(reader));
  // Handle ids are never reused, so the second close and every later call see a dead handle.
  EXPECT_FALSE(CloseHandle(reader));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(WriteFile(reader, "x", 1, &written, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(SetFilePointer(reader, 0, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(WaitForSingleObject(reader, 0), WAIT_FAILED);
}

// A path from outside (a WAV file named in a command or a device file) may
// name a FIFO or a device: opening must refuse it at once, not wait for
// the other end and hold whoever asked.
TEST_F(Files, WhatIsNotARegularFileIsRefusedWithoutWaiting) {
  const TTestFifo fifo(Path("fifo"));
  struct Case {
    std::string path;
    DWORD access;
    DWORD creation;
  } cases[] = {
      {fifo.Path(), GENERIC_READ, OPEN_EXISTING},
      {fifo.Path(), GENERIC_WRITE, CREATE_ALWAYS},
      {fifo.Path(), GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS},
      {"/dev/null", GENERIC_READ, OPEN_EXISTING},
      {"/dev/null", GENERIC_WRITE, CREATE_ALWAYS},
  };
  for (const Case& c : cases) {
    bool inTime = false;
    const auto [handle, error] = fifo.Bounded(
        [&] {
          // The share mode is 0; the case must still fail quickly, with access denied, rather than
          // waiting for the FIFO's other end.
          HANDLE h = CreateFile(c.path.c_str(), c.access, 0, nullptr, c.creation, FILE_ATTRIBUTE_NORMAL, 0);
          return std::pair(h, GetLastError());
        },
        inTime);
    EXPECT_TRUE(inTime) << c.path << " held the open";
    // Every case, /dev/null with CREATE_ALWAYS included, must fail with ERROR_ACCESS_DENIED.
    EXPECT_EQ(handle, INVALID_HANDLE_VALUE) << c.path;
    EXPECT_EQ(error, ERROR_ACCESS_DENIED) << c.path;
    // Closed only if a case wrongly opened, so a failure does not also leak a handle.
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
}

TEST_F(Files, UnsharedFileRefusesASecondOpenAndIsNotTruncatedByIt) {
  const std::string path = Path("busy.wav");
  HANDLE recording = CreateForRecording(path);
  Write(recording, "first recording");

  // The open recording shares nothing, so a second CREATE_ALWAYS fails with a sharing violation
  // before it can truncate.
  EXPECT_EQ(CreateForRecording(path), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  // Even an open that shares both reading and writing fails, because the first handle granted no
  // sharing.
  EXPECT_EQ(CreateFile(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, 0),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(Contents(path), "first recording");

  ASSERT_TRUE(CloseHandle(recording));
  // Once the recording is closed, an exclusive create succeeds again.
  HANDLE again = CreateForRecording(path);
  EXPECT_NE(again, INVALID_HANDLE_VALUE);
  CloseHandle(again);

  // Readers that share reading stand side by side.
  HANDLE a = CreateFile(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, 0);
  HANDLE b = CreateFile(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, 0);
  EXPECT_NE(a, INVALID_HANDLE_VALUE);
  EXPECT_NE(b, INVALID_HANDLE_VALUE);
  CloseHandle(a);
  CloseHandle(b);
}

TEST_F(Files, DeleteFileRemovesOnlyAFileNoHandleKeepsFromIt) {
  const std::string path = Path("call.wav");
  std::ofstream(path) << "x";
  // held shares reading and writing only, so deleting the file while it stays open fails with a
  // sharing violation.
  HANDLE held =
      CreateFile(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, 0);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(DeleteFile(path.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_TRUE(std::filesystem::exists(path));
  CloseHandle(held);

  struct Row {
    std::string name;
    BOOL deleted;
    DWORD error;
  };
  std::filesystem::create_directory(dir_ / "folder");
  // The order matters: the first row deletes the file, the second finds it already gone, and the
  // folder is refused and left in place.
  const Row rows[] = {
      {path, TRUE, NO_ERROR},
      {path, FALSE, ERROR_FILE_NOT_FOUND},
      {Path("folder"), FALSE, ERROR_ACCESS_DENIED},
      {Path("missing/call.wav"), FALSE, ERROR_PATH_NOT_FOUND},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(DeleteFile(row.name.c_str()), row.deleted);
    EXPECT_EQ(GetLastError(), row.error);
  }
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "folder"));
}

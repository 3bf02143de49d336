// A folder of the test's own under its TELMORA_HOME, removed afterwards.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

class TestFolder {
 public:
  // Uses TELMORA_HOME when set and non-empty, else gtest's temp folder. mkdtemp replaces the six
  // Xs in place, which is why the pattern is a mutable string and dir_ is taken from it
  // afterwards. A failure is reported, but construction goes on.
  TestFolder() {
    const char* home = std::getenv("TELMORA_HOME");
    std::string pattern = (home && *home ? std::string(home) : ::testing::TempDir()) + "/audio-XXXXXX";
    std::filesystem::create_directories(std::filesystem::path(pattern).parent_path());
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "cannot create " << pattern;
    dir_ = pattern;
  }
  ~TestFolder() {
    // The error code swallows removal failures, so the destructor does not throw.
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  std::string Write(const std::string& name, const std::string& bytes) const {
    const std::string path = (dir_ / name).string();
    // Binary mode, so the RIFF bytes are written untranslated.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

 private:
  std::filesystem::path dir_;
};

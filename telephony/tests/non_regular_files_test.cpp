// Paths from outside (a command's file, a device file's speech, the device
// file itself) may name a FIFO or a device. Opening one waits for its
// other end, which would hold the bench's start or the control socket's
// thread for good: each is refused at once instead. A file the far end
// writes is never written through a symbolic link.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "platform/testing/test_fifo.h"
#include "platform/testing/test_home.h"
#include "telephony/device_file.h"
#include "telephony/sim/config.h"
#include "telephony/sim/wave_file.h"

namespace {

using telephony::sim::ParseConfig;

// The error text of `use`, "" when it threw nothing.
std::string ErrorOf(const std::function<void()>& use) {
  try {
    use();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

TEST(NonRegularFiles, AreRefusedAtOnceWhereverTheirPathComesFrom) {
  TTestHome home;
  const TTestFifo fifo(home.Dir() + "/fifo");
  struct Use {
    const char* what;
    std::function<void(const std::string&)> open;
  };
  const Use uses[] = {
      {"a file the far end says", [](const std::string& path) { telephony::sim::ReadWaveFile(path); }},
      {"a file the far end saves", [](const std::string& path) { telephony::sim::WriteWaveFile(path, {}); }},
      {"a speech file in the device file",
       [](const std::string& path) {
         ParseConfig("[[device]]\nmedia_modes = [\"interactivevoice\"]\nspeech = [ {file = \"" + path + "\"} ]\n",
                     "devices.toml");
       }},
      {"the device file", [](const std::string& path) { telephony::ReadDeviceFile(path); }},
  };
  for (const Use& use : uses) {
    for (const std::string& path : {fifo.Path(), std::string("/dev/null")}) {
      bool inTime = false;
      const std::string error = fifo.Bounded([&] { return ErrorOf([&] { use.open(path); }); }, inTime);
      EXPECT_TRUE(inTime) << use.what << " waited on " << path;
      EXPECT_NE(error.find(path + ": not a regular file"), std::string::npos) << use.what << ": " << error;
    }
  }
}

TEST(NonRegularFiles, WhatTheFarEndHeardIsNotWrittenThroughALink) {
  TTestHome home;
  const std::string victim = home.Dir() + "/victim";
  std::ofstream(victim) << "keep";
  const std::string link = home.Dir() + "/heard.wav";
  std::filesystem::create_symlink(victim, link);
  const std::string error = ErrorOf([&] { telephony::sim::WriteWaveFile(link, std::vector<std::int16_t>(8)); });
  EXPECT_NE(error.find("a symbolic link"), std::string::npos) << error;
  EXPECT_EQ(TTestHome::Contents(victim), "keep");
}

}  // namespace

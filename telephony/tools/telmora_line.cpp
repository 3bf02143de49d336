// telmora-line: drives the simulated lines of a running bench through its
// control socket (platform::UserRunDir() + "/line.sock").
//
//   telmora-line ring --device 0 --name "Ann" --number 5551234
//   telmora-line hangup --device 0
//   telmora-line say --device 0 hello.wav
//   telmora-line heard --device 0 --out heard.wav
//   telmora-line digits --device 0 123#
//   telmora-line status
//   telmora-line defaults > ~/.config/telmora/devices.toml
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "telephony/sim/commands.h"
#include "telephony/sim/config.h"
#include "telephony/sim/control_socket.h"
#include "telephony/sim/current.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty() || args[0] == "help" || args[0] == "--help" || args[0] == "-h") {
    std::fputs(telephony::sim::CommandUsage(), args.empty() ? stderr : stdout);
    return args.empty() ? 2 : 0;
  }
  if (args[0] == "defaults") {
    std::fputs(telephony::sim::DefaultConfigText(), stdout);
    return 0;
  }
  // The bench runs in another folder: files named here are passed on as
  // absolute paths.
  auto absolute = [](std::string& path) {
    std::error_code ignored;
    const auto full = std::filesystem::absolute(path, ignored);
    if (!ignored) path = full.lexically_normal().string();
  };
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[0] == "say" && args[i] == "--device") {
      ++i;
    } else if (args[0] == "say" && args[i].rfind("--", 0) != 0) {
      absolute(args[i]);
    } else if (args[0] == "heard" && args[i] == "--out" && i + 1 < args.size()) {
      absolute(args[++i]);
    }
  }
  auto show = [](std::string text, std::FILE* to) {
    if (!text.empty() && text.back() != '\n') text.push_back('\n');
    std::fputs(text.c_str(), to);
  };
  try {
    show(telephony::sim::SendCommand(telephony::sim::ControlSocketPath(), args), stdout);
    return 0;
  } catch (const telephony::sim::CommandRefused& refused) {
    show(refused.what(), stderr);
  } catch (const platform::Error& error) {
    std::fprintf(stderr, "telmora-line: %s\n", error.what());
  }
  return 1;
}

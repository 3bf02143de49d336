/*
 * Turns telmora-line argument lists into calls on the simulated lines' Control and returns the
 * text to show. RunCommand dispatches on args[0]. ring, hangup and heard go through Parse, which
 * accepts only "--option value" pairs. say and digits scan their arguments themselves because each
 * also takes one positional argument. Every failure is thrown as CommandRefused, most of them with
 * the usage text appended: an unknown command or option, a missing value, a bad number, or an
 * unknown flag or media name.
 */
#include "telephony/sim/commands.h"

#include <sstream>

#include "platform/classlib/sysutils.h"
#include "telephony/sim/names.h"
#include "telephony/sim/sim_control.h"

namespace telephony::sim {
namespace {

// Also returned as the normal answer to help and by CommandUsage.
const char kUsage[] =
    "usage:\n"
    "  telmora-line ring [--device N] [--name TEXT] [--number TEXT] [--flags blocked,outofarea,unknown,unavail]\n"
    "                    [--rings N] [--hangup-after MS] [--called-name TEXT] [--called-number TEXT]\n"
    "                    [--media interactivevoice|automatedvoice|datamodem|...]\n"
    "  telmora-line hangup [--device N]\n"
    "  telmora-line say [--device N] FILE   (the far end says a WAV file now)\n"
    "  telmora-line heard [--device N] --out FILE   (saves what the last call heard)\n"
    "  telmora-line digits [--device N] [--on-ms MS] [--off-ms MS] DIGITS\n"
    "                    (the far end presses 0-9 * # A-D, at most 64, as tones in the call)\n"
    "  telmora-line status\n"
    "  telmora-line defaults        (prints the embedded default device file)\n";

using Options = std::vector<std::pair<std::string, std::string>>;

// Starts at 1 to skip the command word. Every argument must be a listed option followed by a
// value, so a stray positional word is refused as an unknown option. A repeated option yields two
// pairs, and the callers' loops let the later one win.
Options Parse(const std::vector<std::string>& args, std::initializer_list<std::string_view> known) {
  Options options;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    bool ok = false;
    for (std::string_view name : known) ok = ok || arg == name;
    if (!ok) throw CommandRefused("unknown option '" + arg + "'\n" + kUsage);
    if (i + 1 >= args.size()) throw CommandRefused("option " + arg + " needs a value\n" + kUsage);
    options.emplace_back(arg, args[++i]);
  }
  return options;
}

// Accepts only non-negative integers: a failed conversion leaves -1, so "abc" and "-3" both get
// the same refusal.
int Number(const std::string& option, const std::string& text) {
  int value = -1;
  try {
    value = StrToInt(AnsiString(text));
  } catch (const EConvertError&) {
  }
  if (value < 0) throw CommandRefused(option + ": '" + text + "' is not a number");
  return value;
}

std::string Ring(const std::vector<std::string>& args) {
  const Options options = Parse(args, {"--device", "--name", "--number", "--flags", "--rings", "--hangup-after",
                                       "--called-name", "--called-number", "--media"});
  // Fields not given keep IncomingCall's defaults.
  IncomingCall call;
  for (const auto& [option, value] : options) {
    if (option == "--device") {
      call.device = static_cast<DWORD>(Number(option, value));
    } else if (option == "--name") {
      call.name = value;
    } else if (option == "--number") {
      call.number = value;
    } else if (option == "--called-name") {
      call.calledName = value;
    } else if (option == "--called-number") {
      call.calledNumber = value;
    } else if (option == "--rings") {
      call.rings = Number(option, value);
    } else if (option == "--hangup-after") {
      call.hangupAfterMs = Number(option, value);
    } else if (option == "--flags") {
      // Empty items leave bit at 0 and are skipped, so "blocked,,unknown" or a trailing comma is
      // accepted and the named flags are OR-ed together.
      std::stringstream list(value);
      for (std::string name; std::getline(list, name, ',');) {
        DWORD bit = 0;
        if (!name.empty() && !BitByName(PartyFlagNames(), name, bit))
          throw CommandRefused("--flags: unknown flag '" + name + "'");
        call.flags |= bit;
      }
    } else if (option == "--media") {
      // Takes a single media mode name, not a list.
      if (!BitByName(MediaModeNames(), value, call.mediaMode))
        throw CommandRefused("--media: unknown media mode '" + value + "'");
    }
  }
  Control::Ring(call);
  return "ringing device " + std::to_string(call.device);
}

std::string HangUp(const std::vector<std::string>& args) {
  int device = 0;
  // Only --device is accepted; without it device 0 is used.
  for (const auto& [option, value] : Parse(args, {"--device"})) device = Number(option, value);
  Control::HangUp(static_cast<DWORD>(device));
  return "far end of device " + std::to_string(device) + " hangs up";
}

// say [--device N] FILE
std::string Say(const std::vector<std::string>& args) {
  int device = 0;
  std::string file;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--device") {
      if (i + 1 >= args.size()) throw CommandRefused("option --device needs a value\n" + std::string(kUsage));
      device = Number(args[i], args[i + 1]);
      ++i;
    } else if (args[i].rfind("--", 0) == 0) {
      throw CommandRefused("unknown option '" + args[i] + "'\n" + kUsage);
    } else if (file.empty()) {
      file = args[i];
    } else {
      throw CommandRefused("say takes one file\n" + std::string(kUsage));
    }
  }
  if (file.empty()) throw CommandRefused("say needs a WAV file\n" + std::string(kUsage));
  Control::SayFile(static_cast<DWORD>(device), file);
  return "far end of device " + std::to_string(device) + " says " + file;
}

// digits [--device N] [--on-ms MS] [--off-ms MS] DIGITS
std::string Digits(const std::vector<std::string>& args) {
  // Each digit defaults to 100 ms of tone and 100 ms of gap. The digits themselves are passed on
  // unchecked here.
  int device = 0, onMs = 100, offMs = 100;
  std::string digits;
  bool given = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--device" || args[i] == "--on-ms" || args[i] == "--off-ms") {
      if (i + 1 >= args.size()) throw CommandRefused("option " + args[i] + " needs a value\n" + std::string(kUsage));
      const int value = Number(args[i], args[i + 1]);
      (args[i] == "--device" ? device : args[i] == "--on-ms" ? onMs : offMs) = value;
      ++i;
    } else if (args[i].rfind("--", 0) == 0) {
      throw CommandRefused("unknown option '" + args[i] + "'\n" + kUsage);
    } else if (!given) {
      digits = args[i];
      given = true;
    } else {
      throw CommandRefused("digits takes one run of digits\n" + std::string(kUsage));
    }
  }
  if (!given) throw CommandRefused("digits needs the digits to press\n" + std::string(kUsage));
  Control::Digits(static_cast<DWORD>(device), digits, onMs, offMs);
  return "far end of device " + std::to_string(device) + " presses " + digits;
}

std::string Heard(const std::vector<std::string>& args) {
  int device = 0;
  std::string file;
  for (const auto& [option, value] : Parse(args, {"--device", "--out"})) {
    if (option == "--device") {
      device = Number(option, value);
    } else {
      file = value;
    }
  }
  // --out is required; --device defaults to 0.
  if (file.empty()) throw CommandRefused("heard needs --out FILE\n" + std::string(kUsage));
  return Control::SaveHeard(static_cast<DWORD>(device), file);
}

}  // namespace

const char* CommandUsage() { return kUsage; }

std::string RunCommand(const std::vector<std::string>& args) {
  // An empty argument list is refused with the usage text alone, while help returns it without
  // throwing.
  if (args.empty()) throw CommandRefused(kUsage);
  if (args[0] == "help" || args[0] == "--help") return kUsage;
  if (args[0] == "ring") return Ring(args);
  if (args[0] == "hangup") return HangUp(args);
  if (args[0] == "say") return Say(args);
  if (args[0] == "heard") return Heard(args);
  if (args[0] == "digits") return Digits(args);
  if (args[0] == "status") {
    // status refuses any extra argument.
    if (args.size() > 1) throw CommandRefused("status takes no options");
    return Control::Status();
  }
  throw CommandRefused("unknown command '" + args[0] + "'\n" + kUsage);
}

}  // namespace telephony::sim

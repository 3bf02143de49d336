/*
 * Parses the program's arguments against one static option table, and answers help, version and
 * usage errors before any face starts. ParseCommandLine looks each word up by long or short name.
 * It takes an option's argument from after '=' or from the next word, and lets the row's apply
 * function set the CommandLine. The first problem stops parsing and is left in `error`.
 * AnswerCommandLine then prints that error with the usage, or the help or the version, and gives
 * the exit status. UsageText is built from the same table the parser reads.
 */
#include "app/command_line.h"

#include <algorithm>

#ifndef TELMORA_VERSION
#error "the build names the version"
#endif

namespace {

// Exit status for a command line that was not understood; help and version exit with 0.
constexpr int kUsageError = 2;

// Linear search of the table: a name matches a row's long name or, when the row has one, its short
// name.
const CommandLineOption* FindOption(const std::string& name) {
  for (const CommandLineOption& option : CommandLineOptions())
    if (name == option.name || (option.shortName && name == option.shortName)) return &option;
  return nullptr;
}

// The help's left column, for example "-h, --help", or four blanks then "--script FILE", so that
// long names line up under rows that have a short name.
std::string Shown(const CommandLineOption& option) {
  std::string shown = option.shortName ? std::string(option.shortName) + ", " : std::string("    ");
  shown += option.name;
  if (option.argument) shown += std::string(" ") + option.argument;
  return shown;
}

}  // namespace

const std::vector<CommandLineOption>& CommandLineOptions() {
  // Built once on first use; the order of the rows is the order of the help.
  static const std::vector<CommandLineOption> options = {
      {"--console", nullptr, nullptr, "run the console face even when a display is available",
       [](CommandLine& line, const std::string&) { line.face = CommandLine::Face::Console; }},
      {"--script", nullptr, "FILE",
       "run the console commands in FILE, then leave; the exit status is the first failed command's",
       [](CommandLine& line, const std::string& file) {
         line.script = file;
         line.face = CommandLine::Face::Console;
       }},
      {"--report", nullptr, "FILE",
       "with --script: write its waits, checks and digit gatherings to FILE as a JUnit XML report",
       [](CommandLine& line, const std::string& file) { line.report = file; }},
      {"--trace", nullptr, "FILE", "write the line component's debug trace to FILE (appended to)",
       [](CommandLine& line, const std::string& file) { line.trace = file; }},
      {"--timestamps", nullptr, nullptr,
       "show each log line with the time it was added in front (this run only; the LogTimestamps setting keeps it)",
       [](CommandLine& line, const std::string&) { line.timestamps = true; }},
      {"--help", "-h", nullptr, "show this help and leave",
       [](CommandLine& line, const std::string&) { line.help = true; }},
      {"--version", nullptr, nullptr, "show the version and leave",
       [](CommandLine& line, const std::string&) { line.version = true; }},
  };
  return options;
}

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args) {
  ParsedCommandLine parsed;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Only a word starting with "--" is split at its first '=': "--trace=a=b" gives the name
    // "--trace" and the argument "a=b", while "-h=x" is looked up whole and is unknown.
    const std::size_t equals = arg.rfind("--", 0) == 0 ? arg.find('=') : std::string::npos;
    const std::string name = arg.substr(0, equals);
    const CommandLineOption* option = FindOption(name);
    if (!option) {
      // No option is positional, so anything not in the table fails: a word starting with '-' as
      // an unknown option, any other as a stray argument.
      parsed.error = arg.rfind("-", 0) == 0 ? "unknown option '" + name + "'" : "unexpected argument '" + arg + "'";
      return parsed;
    }
    std::string argument;
    if (option->argument) {
      if (equals != std::string::npos) {
        argument = arg.substr(equals + 1);
      } else if (i + 1 < args.size()) {
        // The next word is taken even if it starts with '-': "--trace --help" traces to a file
        // named "--help".
        argument = args[++i];
      } else {
        parsed.error = "option '" + name + "' needs " + option->argument;
        return parsed;
      }
    } else if (equals != std::string::npos) {
      parsed.error = "option '" + name + "' takes no argument";
      return parsed;
    }
    // A repeated option runs its apply again, so the last value given wins.
    option->apply(parsed.line, argument);
  }
  // A report of nothing would tell a CI job that nothing failed.
  if (parsed.line.report && !parsed.line.script) parsed.error = "--report needs --script";
  return parsed;
}

ParsedCommandLine ParseCommandLine(int argc, const char* const argv[]) {
  // Skips argv[0], the program's name; with argc 0 the range is empty.
  return ParseCommandLine(std::vector<std::string>(argv + std::min(argc, 1), argv + argc));
}

std::string UsageText() {
  std::size_t width = 0;
  // Widest left column first, so that every help text starts in the same column, two blanks after
  // it.
  for (const CommandLineOption& option : CommandLineOptions()) width = std::max(width, Shown(option).size());
  std::string text =
      "Usage: telmora [OPTION]...\n"
      "A test bench for telephony line devices.\n"
      "\n"
      "Faces:\n"
      "  The window opens when a display can be opened (DISPLAY, WAYLAND_DISPLAY\n"
      "  or QT_QPA_PLATFORM set); otherwise the console face reads one command\n"
      "  per line from standard input ('help' lists them there).\n"
      "\n"
      "Options:\n";
  for (const CommandLineOption& option : CommandLineOptions()) {
    std::string shown = Shown(option);
    shown.resize(width + 2, ' ');
    text += "  " + shown + option.help + "\n";
  }
  text +=
      "\n"
      "Files:\n"
      "  The settings (registry.reg), the simulated line devices (devices.toml)\n"
      "  and the control socket (run/line.sock) live in $TELMORA_HOME, else\n"
      "  $XDG_CONFIG_HOME/telmora, else ~/.config/telmora. A folder that another\n"
      "  user owns or can write into is refused, as is a second bench on the\n"
      "  same folder (exit status 3).\n"
      "  The call history (calls.sqlite) lives in $TELMORA_HOME/data, else\n"
      "  $XDG_DATA_HOME/telmora, else ~/.local/share/telmora.\n"
      "\n"
      "Ctrl-C or SIGTERM closes the bench as closing it does: the settings are\n"
      "saved and the line is closed. A second Ctrl-C ends it at once.\n";
  return text;
}

std::string VersionText() { return std::string("telmora ") + TELMORA_VERSION; }

// The error is checked first, then help, then version: "--help --version" shows only the help, and
// an unknown option after "--help" still gives the error.
std::optional<int> AnswerCommandLine(const ParsedCommandLine& parsed, std::ostream& out, std::ostream& err) {
  if (!parsed.error.empty()) {
    err << "telmora: " << parsed.error << "\n\n" << UsageText();
    return kUsageError;
  }
  if (parsed.line.help) {
    out << UsageText();
    return 0;
  }
  if (parsed.line.version) {
    out << VersionText() << "\n";
    return 0;
  }
  return std::nullopt;
}

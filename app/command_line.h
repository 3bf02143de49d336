// What a person can ask the program on its command line. The options are
// one table, so a new one is a row: its name, the name of its argument if
// it takes one, a line of help and what it sets.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

struct CommandLine {
  enum class Face { Automatic, Console };
  Face face = Face::Automatic;
  bool help = false;
  bool version = false;
  std::optional<std::string> script;  // a file of console commands to run
  std::optional<std::string> report;  // where the script's JUnit report goes
  std::optional<std::string> trace;   // the component's debug trace file
  bool timestamps = false;            // log lines shown with their time
};

struct CommandLineOption {
  const char* name;       // "--console"
  const char* shortName;  // "-h", or nullptr
  const char* argument;   // the argument's name in the usage ("FILE"), or nullptr for none
  const char* help;
  void (*apply)(CommandLine& line, const std::string& argument);
};

const std::vector<CommandLineOption>& CommandLineOptions();

struct ParsedCommandLine {
  CommandLine line;
  std::string error;  // empty when the command line was understood
};

// An option's argument follows it (`--opt VALUE`) or is joined with `=`.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args);
ParsedCommandLine ParseCommandLine(int argc, const char* const argv[]);

std::string UsageText();
std::string VersionText();  // "telmora <version>"

// Answers what needs no face: help and version to `out`, a command line
// that was not understood to `err` with the usage. The exit status when
// the program is to stop here, nothing when a face is to start.
std::optional<int> AnswerCommandLine(const ParsedCommandLine& parsed, std::ostream& out, std::ostream& err);

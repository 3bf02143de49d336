// The commands a person types or a script holds, one per line, carried out
// against the main form: its buttons and fields by their names, and what
// the form offers a script (TScriptTarget) and keeps (TLogHistoryTarget).
// It serves any face through CommandHost; the console face is one.
//
// `wait` reads the log's lines as the face shows them, so every shown line
// comes in through LogLineShown. A report, when given, hears of those lines
// and of every wait, check and digit gathering with its outcome.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>

#include "app/script/command_host.h"
#include "app/script/script_command.h"
#include "app/script/waited_log_lines.h"

class ScriptReport;
class TScriptTarget;
class TLogHistoryTarget;
struct EditCommand;

class CommandInterpreter {
 public:
  explicit CommandInterpreter(CommandHost& host, ScriptReport* report = nullptr) : host_(host), report_(report) {}
  CommandInterpreter(const CommandInterpreter&) = delete;
  CommandInterpreter& operator=(const CommandInterpreter&) = delete;

  // Carries out one line; comments and blank lines are skipped.
  void Run(const AnsiString& line);

  // Commands that wait themselves: run inside Play or Record they would
  // keep it from returning until they end, and its result line would come
  // after theirs; so a face runs them, and the lines after them, later.
  static bool WaitsForRunningCommand(const AnsiString& line);

  // A log line as the face showed it (`shown`, with its time stamp if any)
  // and as a wait reads it (`text`, and the event it was built from).
  void LogLineShown(const AnsiString& shown, const AnsiString& text, const EventLabels& labels);
  // Whether a line not yet looked past matches; takes it if so.
  bool TakeLogLine(const LogPattern& pattern) { return log_.Take(pattern); }

  // A wait the face held beside a running command, handed back: its line
  // came, its time is up, or the command returned and it waits on.
  void WaitMet(const LogWait& wait);
  void WaitTimedOut(const LogWait& wait);
  void WaitOn(const LogWait& wait);

 private:
  // While a wait or a gathering is on, the lines after it wait.
  class Hold {
   public:
    explicit Hold(CommandHost& host) : host_(host) { host_.HoldLines(); }
    ~Hold() { host_.ReleaseLines(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    CommandHost& host_;
  };

  void PrintHelp();
  void Press(const char* name);
  void Edit(const EditCommand& command, const AnsiString& argument);
  TScriptTarget* ScriptTarget(const AnsiString& word);
  TLogHistoryTarget* Records(const AnsiString& word);

  void OpenDeviceNumber(unsigned long device);
  void CallNumber(const AnsiString& number);
  void History(const AnsiString& argument);
  void Log(const AnsiString& argument);
  void SendDigits(const AnsiString& digits);
  void WatchTones(std::optional<bool> on);
  // hold, unhold, transfer ADDRESS and calls; false for any other word.
  bool HoldCommand(const AnsiString& word, const AnsiString& argument);
  void GatherDigits(const ScriptCommand& command, const AnsiString& step);
  // A check of the call's audio, or a loop test of a line: both judged by
  // the target, which logs the figures.
  void Check(const AnsiString& arguments, const AnsiString& step, bool loopTest);
  void WaitForLogLine(const LogPattern& pattern, double seconds, const AnsiString& step);

  // The report's side of a step; nothing without a report.
  void StepPassed(const AnsiString& step, std::chrono::steady_clock::time_point began);
  void StepFailed(const AnsiString& step, std::chrono::steady_clock::time_point began, const AnsiString& reason);

  // Why a step the run's end cut short failed, in the report.
  static constexpr const char* kStepCutShort = "the run ended before this step did";

  CommandHost& host_;
  ScriptReport* report_;
  WaitedLogLines log_;  // the shown lines that a wait can still take
};

// The most calls `history` shows when not told how many.
constexpr std::size_t kDefaultHistoryCalls = 10;

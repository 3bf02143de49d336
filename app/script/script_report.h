// A script's steps as a test report a CI system reads (JUnit XML): each
// wait, check and digit gathering is a test case with its time, and a
// failed one carries its reason and the log lines that led up to it.
#pragma once

#include <cstddef>
#include <ctime>
#include <deque>
#include <string>
#include <vector>

#include "platform/classlib/sysutils.h"

class ScriptReport {
 public:
  // The log lines a failure carries: enough to see the call's last steps.
  static constexpr std::size_t kLogLinesKept = 20;

  // suite: the report's name for the run (the script file's name).
  explicit ScriptReport(std::string suite);

  // Every log line as it is shown; the last kLogLinesKept are kept.
  void AddLogLine(const AnsiString& line);
  // step: the script's line as written ("wait CONNECTED 10").
  void Passed(const AnsiString& step, double seconds);
  void Failed(const AnsiString& step, double seconds, const AnsiString& reason);

  std::size_t Cases() const { return cases_.size(); }
  std::size_t Failures() const;

  // The report as JUnit XML.
  std::string Xml() const;
  // Writes it to path, replacing an earlier report there (a CI job runs
  // again into the same place) without ever writing through a link; false
  // with why in `error` when it cannot.
  bool Write(const std::string& path, AnsiString& error) const;

 private:
  struct Case {
    AnsiString step;
    double seconds = 0;
    bool failed = false;
    AnsiString reason;
    std::vector<AnsiString> log;  // the last lines before a failure
  };
  std::string suite_;
  std::time_t started_;  // the run's start, the report's timestamp
  std::deque<AnsiString> recent_;
  std::vector<Case> cases_;
};

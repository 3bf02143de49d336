// A console session as a test drives it: the face runs on the test's thread
// over a pipe that a script types into from another thread, and everything
// the face prints is kept, so the script can wait for a line and the test
// can read the whole log afterwards.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ext/stdio_filebuf.h>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "app/FormTAPIMain.h"
#include "app/console/console_face.h"

namespace console_test {

// Standard output, taken over while it lives: every line the face prints
// is kept, and a waiting reader is woken by each.
class ConsoleOutput {
 public:
  ConsoleOutput() {
    std::fflush(stdout);
    saved_ = ::dup(STDOUT_FILENO);
    int ends[2];
    if (::pipe(ends) != 0) throw std::runtime_error("no pipe");
    ::dup2(ends[1], STDOUT_FILENO);
    ::close(ends[1]);
    reader_ = std::thread([this, in = ends[0]] {
      char buffer[4096];
      ssize_t n;
      while ((n = ::read(in, buffer, sizeof buffer)) > 0) {
        std::lock_guard lock(mutex_);
        text_.append(buffer, static_cast<std::size_t>(n));
        changed_.notify_all();
      }
      ::close(in);
    });
  }
  ~ConsoleOutput() { Restore(); }

  // Puts standard output back; the pipe's last writer goes with it.
  void Restore() {
    if (saved_ < 0) return;
    std::fflush(stdout);
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
    saved_ = -1;
    reader_.join();
  }

  // Waits for a printed line, after the last one found, that starts with
  // `start`.
  // Where the next Next starts, to come back to after looking ahead for a
  // line whose place among the events is not fixed.
  std::size_t Mark() {
    std::lock_guard lock(mutex_);
    return cursor_;
  }
  void BackTo(std::size_t mark) {
    std::lock_guard lock(mutex_);
    cursor_ = mark;
  }
  ::testing::AssertionResult Next(const std::string& start, std::chrono::milliseconds bound = std::chrono::seconds(5)) {
    std::unique_lock lock(mutex_);
    const bool found = changed_.wait_for(lock, bound, [&] {
      for (std::size_t at = cursor_; at < text_.size();) {
        const std::size_t end = text_.find('\n', at);
        if (end == std::string::npos) return false;
        if (text_.compare(at, start.size(), start) == 0) {
          cursor_ = end + 1;
          return true;
        }
        at = end + 1;
      }
      return false;
    });
    if (found) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no line starting \"" << start << "\" in:\n" << text_.substr(cursor_);
  }

  std::string Text() {
    std::lock_guard lock(mutex_);
    return text_;
  }

 private:
  int saved_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string text_;
  std::size_t cursor_ = 0;
};

class ConsoleSession {
 public:
  // Runs the face until `script` has typed its last command, and returns
  // everything it printed.
  std::string Run(const std::function<void()>& script) {
    out_.emplace();
    int ends[2];
    if (::pipe(ends) != 0) throw std::runtime_error("no pipe");
    input_ = ends[1];
    __gnu_cxx::stdio_filebuf<char> buffer(ends[0], std::ios::in);
    std::istream input(&buffer);
    std::thread driver([&] {
      script();
      Type("quit");
      ::close(input_);
    });
    RunConsoleFace(input, [] { return std::make_unique<TForm1>(nullptr); });
    driver.join();
    out_->Restore();
    std::string text = out_->Text();
    out_.reset();
    // A failure met while the face held standard output was printed there.
    if (::testing::Test::HasFailure()) std::fprintf(stderr, "The console showed:\n%s", text.c_str());
    return text;
  }

  void Type(const std::string& line) {
    const std::string text = line + "\n";
    ASSERT_EQ(::write(input_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  // Commands run in the order typed, so once `wav` answers, everything
  // typed before it has run.
  void Settle() {
    Type("wav");
    ASSERT_TRUE(Out().Next("wav: "));
  }
  // Opens a line device the way the operator does; the selection dialog
  // only comes up when there is more than one device to pick from.
  void Open(bool pickFirst) {
    Type("open");
    if (pickFirst) {
      ASSERT_TRUE(Out().Next("Select a TAPI Device to use:"));
      Type("0");
    }
    Settle();
  }
  ConsoleOutput& Out() { return *out_; }

 private:
  std::optional<ConsoleOutput> out_;
  int input_ = -1;
};

}  // namespace console_test

/*
 * Holds the one user interaction in force behind a mutex. It starts as a console interaction;
 * SetUI swaps it and hands back the old one. The host-style free functions forward to whatever
 * UI() returns at that moment.
 */
#include "platform/ui/ui.h"

#include <mutex>

#include "platform/ui/ui_console.h"

namespace {

std::mutex& uiMutex() {
  static std::mutex m;
  return m;
}

// Built on first use, so the console interaction exists before any SetUI call.
std::unique_ptr<TUserInteraction>& current() {
  static std::unique_ptr<TUserInteraction> ui = std::make_unique<TConsoleUI>();
  return ui;
}

}  // namespace

namespace platform {

TUserInteraction& UI() {
  std::lock_guard lock(uiMutex());
  return *current();
}

std::unique_ptr<TUserInteraction> SetUI(std::unique_ptr<TUserInteraction> ui) {
  std::lock_guard lock(uiMutex());
  std::unique_ptr<TUserInteraction> previous = std::move(current());
  current() = std::move(ui);
  return previous;
}

}  // namespace platform

int MessageBox(HWND, const char* text, const char* caption, UINT flags) {
  // A null text or caption becomes an empty string.
  return platform::UI().MessageBox(text ? text : "", caption ? caption : "", flags);
}

void ShowMessage(const AnsiString& text) { platform::UI().ShowMessage(text); }

bool InputQuery(const AnsiString& caption, const AnsiString& prompt, AnsiString& value) {
  return platform::UI().InputQuery(caption, prompt, value);
}

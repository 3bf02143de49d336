/*
 * Implements the console interaction. Boxes are printed as lines starting with ***. Questions,
 * input prompts and dialogs run on the main thread and read their answer through the line reader
 * the face installs. Without a reader, or at end of input, prompts cancel and questions get the
 * negative answer.
 */
#include "platform/ui/ui_console.h"

#include <cstdio>

#include "platform/classlib/forms.h"
#include "platform/classlib/thread.h"

int TConsoleUI::MessageBox(const AnsiString& text, const AnsiString& caption, UINT flags) {
  Print("*** " + caption + ": " + text);
  if ((flags & MB_TYPEMASK) == MB_YESNO || (flags & MB_TYPEMASK) == MB_OKCANCEL) {
    // A question needs an answer; read it on the main thread.
    std::optional<AnsiString> answer;
    platform::RunOnMainThread([&] {
      Print((flags & MB_TYPEMASK) == MB_YESNO ? "(y/n)?" : "(ok/cancel)?");
      answer = ReadLine();
    });
    // Any answer starting with 'y' or 'o' counts as yes: "ok" gives IDOK and "yes" gives IDYES.
    // Anything else, an empty line or end of input gives IDNO or IDCANCEL.
    const bool yes = answer && !answer->empty() && ((*answer)[0] == 'y' || (*answer)[0] == 'o');
    if ((flags & MB_TYPEMASK) == MB_YESNO) return yes ? IDYES : IDNO;
    return yes ? IDOK : IDCANCEL;
  }
  // Every other box type only prints and returns IDOK without reading.
  return IDOK;
}

void TConsoleUI::ShowMessage(const AnsiString& text) { Print("*** " + text); }

bool TConsoleUI::InputQuery(const AnsiString& caption, const AnsiString& prompt, AnsiString& value) {
  bool ok = false;
  platform::RunOnMainThread([&] {
    Print(caption + " - " + prompt + " [" + value + "] (empty line keeps it, '.' cancels, '-' clears):");
    std::optional<AnsiString> line = ReadLine();
    // End of input or "." cancels and leaves value as it was; "-" clears it; an empty line keeps
    // it; any other line replaces it.
    if (!line || *line == ".") return;
    if (*line == "-") {
      value.clear();
    } else if (!line->empty()) {
      value = *line;
    }
    ok = true;
  });
  return ok;
}

int TConsoleUI::ShowModal(TCustomForm& form) {
  int result = mrCancel;
  platform::RunOnMainThread([&] {
    // Renderers are looked up by the form's class name; a form with none is cancelled without
    // being shown.
    auto it = renderers_.find(form.ClassName());
    if (it == renderers_.end()) {
      Print("*** " + form.Caption + ": this dialog has no console view; cancelled.");
      form.ModalResult = mrCancel;
      result = mrCancel;
      return;
    }
    form.DoShow();
    result = it->second(form, *this);
  });
  return result;
}

void TConsoleUI::Print(const AnsiString& line) {
  // The lock keeps lines printed from different threads from mixing.
  std::lock_guard lock(outputMutex_);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

std::optional<AnsiString> TConsoleUI::ReadLine() {
  if (!reader_) return std::nullopt;
  return reader_();
}

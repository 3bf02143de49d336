/*
 * Implements the interaction used by tests. Each box is recorded with its kind, text, caption,
 * flags and the thread that raised it, so a test can count and inspect them. Prompt answers and
 * dialog actions come from queues filled beforehand with QueuePromptAnswer and QueueDialog, taken
 * in order. TScriptedUIScope installs one for its lifetime and puts the previous interaction back
 * when it ends.
 */
#include "platform/ui/ui_scripted.h"

#include "platform/classlib/forms.h"
#include "platform/classlib/thread.h"
#include "platform/os/kernel.h"

void TScriptedUI::Record(Box box) {
  std::lock_guard lock(mutex_);
  boxes_.push_back(box);
}

int TScriptedUI::MessageBox(const AnsiString& text, const AnsiString& caption, UINT flags) {
  Record(Box{Box::Kind::Message, text, caption, flags, GetCurrentThreadId()});
  // Message boxes always get IDOK, whatever buttons the flags ask for.
  return IDOK;
}

void TScriptedUI::ShowMessage(const AnsiString& text) {
  Record(Box{Box::Kind::Information, text, "", MB_OK, GetCurrentThreadId()});
}

bool TScriptedUI::InputQuery(const AnsiString& caption, const AnsiString& prompt, AnsiString& value) {
  Record(Box{Box::Kind::Prompt, prompt, caption, MB_OKCANCEL, GetCurrentThreadId()});
  std::optional<AnsiString> answer;
  {
    std::lock_guard lock(mutex_);
    if (!prompts_.empty()) {
      answer = prompts_.front();
      prompts_.pop_front();
    }
  }
  // An empty queue and a queued nullopt both cancel the prompt.
  if (!answer) return false;
  value = *answer;
  return true;
}

int TScriptedUI::ShowModal(TCustomForm& form) {
  int result = mrCancel;
  // Dialogs belong to the main thread, as they do with a real view.
  platform::RunOnMainThread([&] {
    Record(Box{Box::Kind::Dialog, form.Caption, form.Caption, 0, GetCurrentThreadId()});
    std::function<void(TCustomForm&)> operatorPart;
    {
      std::lock_guard lock(mutex_);
      if (!dialogs_.empty()) {
        operatorPart = std::move(dialogs_.front());
        dialogs_.pop_front();
      }
    }
    form.DoShow();
    // The operator acts until the form agrees to close; each refused close
    // takes the next scripted action, and running out of them cancels.
    for (;;) {
      // The result is reset on each round; an action that leaves it at mrNone counts as a cancel.
      form.ModalResult = mrNone;
      if (operatorPart) {
        operatorPart(form);
      } else {
        form.ModalResult = mrCancel;
      }
      if (form.ModalResult == mrNone) form.ModalResult = mrCancel;
      // When CloseQuery refuses, the next queued action runs. With none left the form gets
      // mrCancel, and the loop ends only when CloseQuery agrees.
      if (form.CloseQuery()) break;
      std::lock_guard lock(mutex_);
      operatorPart = nullptr;
      if (!dialogs_.empty()) {
        operatorPart = std::move(dialogs_.front());
        dialogs_.pop_front();
      }
    }
    result = form.ModalResult;
  });
  return result;
}

void TScriptedUI::QueuePromptAnswer(std::optional<AnsiString> answer) {
  std::lock_guard lock(mutex_);
  prompts_.push_back(std::move(answer));
}

void TScriptedUI::QueueDialog(std::function<void(TCustomForm&)> operatorPart) {
  std::lock_guard lock(mutex_);
  dialogs_.push_back(std::move(operatorPart));
}

std::vector<TScriptedUI::Box> TScriptedUI::Boxes() const {
  std::lock_guard lock(mutex_);
  return boxes_;
}

std::size_t TScriptedUI::BoxCount() const {
  std::lock_guard lock(mutex_);
  return boxes_.size();
}

void TScriptedUI::ClearBoxes() {
  std::lock_guard lock(mutex_);
  boxes_.clear();
}

TScriptedUIScope::TScriptedUIScope() {
  auto ui = std::make_unique<TScriptedUI>();
  // The raw pointer is kept before ownership passes to SetUI; it stays valid while this scope's
  // interaction is installed.
  ui_ = ui.get();
  previous_ = platform::SetUI(std::move(ui));
}

TScriptedUIScope::~TScriptedUIScope() { platform::SetUI(std::move(previous_)); }

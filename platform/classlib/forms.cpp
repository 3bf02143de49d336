/*
 * Keeps a failing handler from ending message dispatch or a button click by showing its exception
 * in an error box, and lists a form's controls.
 */
#include "platform/classlib/forms.h"

#include "platform/os/messages.h"

AnsiString ApplicationTitle = "Telmora";

void ShowException(const std::exception& e) {
  AnsiString text = e.what();
  if (!text.empty() && text.back() != '.') text += ".";
  MessageBox(0, text.c_str(), ApplicationTitle.c_str(), MB_OK | MB_ICONERROR);
}

void HandleMessage(const MSG& msg) {
  TranslateMessage(&msg);
  try {
    DispatchMessage(&msg);
  } catch (const std::exception& e) {
    ShowException(e);
  }
}

void TCustomForm::ClickButton(TBitBtn& button) {
  // The level is held through the handler, any exception and the error box, so a face checking
  // BusyDepth defers a close until the click returns.
  TDepthCount::Enter busy(busy_);
  try {
    if (button.ModalResult != mrNone) ModalResult = button.ModalResult;
    Raise(button.OnClick, &button);
  } catch (const std::exception& e) {
    ShowException(e);
  }
}

std::vector<TControl*> TCustomForm::Controls() const {
  std::vector<TControl*> out;
  for (int i = 0; i < ComponentCount(); ++i)
    if (auto* c = dynamic_cast<TControl*>(Components(i))) out.push_back(c);
  return out;
}

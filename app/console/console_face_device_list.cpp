#include "app/console/console_face_device_list.h"

#include "platform/classlib/forms.h"
#include "platform/ui/ui_console.h"

int RenderDeviceListOnConsole(TCustomForm& form, TConsoleUI& ui) {
  auto* list = FindControl<TListBox>(form, "lbTAPIDevList");
  TBitBtn* ok = FindControl<TBitBtn>(form, "bbtnOk");
  TBitBtn* cancel = FindControl<TBitBtn>(form, "bbtnCancel");
  const int count = list ? list->Items.Count() : 0;

  ui.Print(form.Caption + ":");
  for (int i = 0; i < count; ++i) ui.Print("  " + IntToStr(i) + ": " + list->Items[i]);
  // Pressing goes through the form's buttons, so their handlers and modal
  // results are the dialog's own; the close query then has its say.
  auto press = [&form](TBitBtn* button, int result) {
    if (button) form.ClickButton(*button);
    if (form.ModalResult == mrNone) form.ModalResult = result;
  };
  for (;;) {
    form.ModalResult = mrNone;
    ui.Print(count > 0 ? "Device number, 'ok' or 'cancel':" : "'ok' or 'cancel':");
    const std::optional<AnsiString> read = ui.ReadLine();
    const AnsiString answer = read ? LowerCase(Trim(*read)) : AnsiString("cancel");
    if (answer.empty()) continue;
    if (answer == "cancel" || answer == "c" || answer == ".") {
      press(cancel, mrCancel);
    } else if (answer == "ok") {
      press(ok, mrOk);
    } else {
      const int picked = StrToIntDef(answer, -1);
      if (picked < 0 || picked >= count || answer.find_first_not_of("0123456789") != AnsiString::npos) {
        ui.Print("No device '" + answer + "'.");
        continue;
      }
      list->ItemIndex = picked;
      press(ok, mrOk);
    }
    if (form.CloseQuery()) return form.ModalResult;
    // Nobody is left to answer: the dialog closes cancelled.
    if (!read) return mrCancel;
  }
}

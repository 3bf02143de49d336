/*
 * Carries each dialog request onto the main thread with platform::RunOnMainThread and converts
 * between the class library's MB_ flag words and ID results and Qt's message box and dialog types.
 * Each method writes its answer into a local captured by reference. The value returned is whatever
 * the lambda set, or the method's default when the dialog chose nothing.
 */
#include "app/qt/qt_ui.h"

#include <QInputDialog>
#include <QMessageBox>

#include "app/qt/form_dialog.h"
#include "app/qt/qt_text.h"
#include "platform/classlib/forms.h"
#include "platform/classlib/thread.h"

namespace qtview {

namespace {

// Only the icon bits count, and an icon outside the four mapped kinds shows no icon.
QMessageBox::Icon IconOf(UINT flags) {
  switch (flags & MB_ICONMASK) {
    case MB_ICONERROR:
      return QMessageBox::Critical;
    case MB_ICONWARNING:
      return QMessageBox::Warning;
    case MB_ICONINFORMATION:
      return QMessageBox::Information;
    case MB_ICONQUESTION:
      return QMessageBox::Question;
    default:
      return QMessageBox::NoIcon;
  }
}

}  // namespace

int QtUserInteraction::MessageBox(const AnsiString& text, const AnsiString& caption, UINT flags) {
  int answer = IDOK;
  platform::RunOnMainThread([&] {
    // Boxes have no owner window: they are modal to the whole program.
    QMessageBox box(IconOf(flags), ToQString(caption), ToQString(text));
    // Only OK/Cancel and Yes/No get their own buttons; every other type shows a single OK.
    switch (flags & MB_TYPEMASK) {
      case MB_OKCANCEL:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        box.setEscapeButton(QMessageBox::Cancel);
        break;
      case MB_YESNO:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
      default:
        box.setStandardButtons(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Ok);
        break;
    }
    switch (box.exec()) {
      case QMessageBox::Ok:
        answer = IDOK;
        break;
      case QMessageBox::Cancel:
        answer = IDCANCEL;
        break;
      case QMessageBox::Yes:
        answer = IDYES;
        break;
      case QMessageBox::No:
        answer = IDNO;
        break;
      default:
        // Closed without a button: the box's way of saying no.
        answer = (flags & MB_TYPEMASK) == MB_YESNO ? IDNO : (flags & MB_TYPEMASK) == MB_OKCANCEL ? IDCANCEL : IDOK;
        break;
    }
  });
  return answer;
}

void QtUserInteraction::ShowMessage(const AnsiString& text) {
  platform::RunOnMainThread([&] {
    QMessageBox box(QMessageBox::NoIcon, ToQString(ApplicationTitle), ToQString(text), QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    box.exec();
  });
}

// The prompt starts from the caller's value. Value is replaced only on Accepted, so a cancelled
// prompt returns false and leaves it as it was.
bool QtUserInteraction::InputQuery(const AnsiString& caption, const AnsiString& prompt, AnsiString& value) {
  bool ok = false;
  platform::RunOnMainThread([&] {
    QInputDialog dialog;
    dialog.setWindowTitle(ToQString(caption));
    dialog.setLabelText(ToQString(prompt));
    dialog.setTextValue(ToQString(value));
    if (dialog.exec() == QDialog::Accepted) {
      value = FromQString(dialog.textValue());
      ok = true;
    }
  });
  return ok;
}

int QtUserInteraction::ShowModal(TCustomForm& form) {
  // mrCancel stands unless the form's modal run sets another result.
  int result = mrCancel;
  platform::RunOnMainThread([&] { result = ShowFormModal(form); });
  return result;
}

}  // namespace qtview

// Keeps one memo widget showing its memo's lines without laying out the
// widget once per line: a flood of log lines would otherwise hold the event
// loop for the whole flood. Changes are noted as they happen and shown
// together on the event loop's next turn.
#pragma once

#include <QObject>
#include <QPointer>

#include "platform/classlib/forms.h"

class QPlainTextEdit;

namespace qtview {

class MemoFeed : public QObject {
 public:
  MemoFeed(TMemo& memo, QPlainTextEdit& view);

  // The memo's lines changed: noted now, shown on the next turn of the loop.
  void Changed();
  // Shows whatever is pending at once.
  void Flush();

 private:
  TMemo& memo_;
  QPointer<QPlainTextEdit> view_;
  int shown_ = 0;    // lines of the memo the widget holds
  int counted_ = 0;  // the memo's line count at the last change seen
  bool rebuild_ = false;
  bool scheduled_ = false;
};

}  // namespace qtview

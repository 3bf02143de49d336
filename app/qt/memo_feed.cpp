#include "app/qt/memo_feed.h"

#include <QPlainTextEdit>

#include "app/qt/qt_text.h"

namespace qtview {

MemoFeed::MemoFeed(TMemo& memo, QPlainTextEdit& view) : QObject(&view), memo_(memo), view_(&view) { Flush(); }

void MemoFeed::Changed() {
  // A list only grows or is cleared. A shrink seen here must be remembered:
  // by the time the loop turns, new lines may have brought the count back
  // above what the widget holds, and appending would keep the old ones.
  const int count = memo_.Lines.Count();
  if (count < counted_) rebuild_ = true;
  counted_ = count;
  if (scheduled_) return;
  scheduled_ = true;
  QMetaObject::invokeMethod(
      this, [this] { Flush(); }, Qt::QueuedConnection);
}

void MemoFeed::Flush() {
  scheduled_ = false;
  const int count = memo_.Lines.Count();
  if (count < counted_) rebuild_ = true;
  counted_ = count;
  if (!view_) return;
  if (rebuild_ || count < shown_) {
    AnsiString all;
    for (int i = 0; i < count; ++i) {
      if (i > 0) all += '\n';
      all += memo_.ShownLine(i);
    }
    view_->setPlainText(ToQString(all));
  } else if (count > shown_) {
    // One append for the whole batch: the widget lays out and scrolls once,
    // and an operator who scrolled up keeps the place.
    AnsiString batch;
    for (int i = shown_; i < count; ++i) {
      if (i > shown_) batch += '\n';
      batch += memo_.ShownLine(i);
    }
    view_->appendPlainText(ToQString(batch));
  }
  rebuild_ = false;
  shown_ = count;
}

}  // namespace qtview

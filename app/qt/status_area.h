// The main window's status area, below its form: where the line stands
// (rendered from the window's LineStatus, refreshed on a timer) and the
// log's buttons (the call history, clearing, saving, time stamps). A view:
// the state is the window's, and the buttons forward to it.
#pragma once

#include <QPointer>
#include <QWidget>

#include "app/qt/call_history_window.h"

class QCheckBox;
class QLabel;
class QProgressBar;
class QTimer;
class TForm1;

namespace qtview {

class StatusArea : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kRefreshMs = 100;

  StatusArea(TForm1& form, QWidget* parent);
  ~StatusArea() override;

  // Polls the component and renders; the timer's tick, and callable by tests.
  void Refresh();
  CallHistoryWindow* HistoryWindow() const { return history_; }

 private:
  void OpenHistory();
  void SaveLog();

  TForm1& form_;
  QLabel* line_;
  QLabel* call_;
  QLabel* farEnd_;
  QLabel* time_;
  QLabel* play_;
  QProgressBar* playBar_;
  QLabel* record_;
  QProgressBar* recordBar_;
  QLabel* out_;
  QProgressBar* outBar_;
  QLabel* in_;
  QProgressBar* inBar_;
  QLabel* quality_;
  QCheckBox* timestamps_;
  QTimer* timer_;
  QPointer<CallHistoryWindow> history_;
};

}  // namespace qtview

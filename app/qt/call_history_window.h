// The call history beside the main window: the newest calls in a table,
// refreshed when opened and on request. Not modal, so the operator keeps
// working the line while it is open.
#pragma once

#include <QDialog>

class QLabel;
class QTableWidget;

namespace history {
class CallStore;
}

namespace qtview {

class CallHistoryWindow : public QDialog {
  Q_OBJECT

 public:
  // A null store: the history could not be opened, and the window says so.
  CallHistoryWindow(history::CallStore* store, QWidget* parent);

  void Refresh();
  QTableWidget* Table() const { return table_; }

 private:
  history::CallStore* store_;
  QLabel* note_;
  QTableWidget* table_;
};

}  // namespace qtview

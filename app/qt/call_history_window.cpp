/*
 * Shows a store's most recent calls in a read-only table, with a note line and Refresh and Close
 * buttons beneath it. The constructor builds the widgets and layout, then calls Refresh once so
 * the window opens already filled. Each Refresh asks the store for at most kCallHistoryRows calls,
 * turns them into rows of text cells through CallHistoryRows, and rewrites the whole table.
 */
#include "app/qt/call_history_window.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/call_history_rows.h"
#include "app/history/call_store.h"
#include "app/qt/qt_text.h"

namespace qtview {

CallHistoryWindow::CallHistoryWindow(history::CallStore* store, QWidget* parent)
    : QDialog(parent), store_(store), note_(new QLabel(this)), table_(new QTableWidget(this)) {
  setObjectName("callHistoryWindow");
  setWindowTitle("Call History");
  setModal(false);
  note_->setObjectName("callHistoryNote");
  table_->setObjectName("callHistoryTable");
  // The column count and the header labels both come from the same row helpers, so each row's
  // cells line up with the headers.
  table_->setColumnCount(static_cast<int>(CallHistoryRow::kColumns));
  QStringList headers;
  for (const char* header : CallHistoryHeaders()) headers << QString::fromLatin1(header);
  table_->setHorizontalHeaderLabels(headers);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->verticalHeader()->setVisible(false);
  table_->horizontalHeader()->setStretchLastSection(true);

  auto* refresh = new QPushButton("Refresh", this);
  refresh->setObjectName("btnRefreshHistory");
  connect(refresh, &QPushButton::clicked, this, &CallHistoryWindow::Refresh);
  auto* close = new QPushButton("Close", this);
  connect(close, &QPushButton::clicked, this, &QDialog::close);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(note_, 1);
  buttons->addWidget(refresh);
  buttons->addWidget(close);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(table_, 1);
  layout->addLayout(buttons);
  resize(860, 360);
  Refresh();
}

void CallHistoryWindow::Refresh() {
  // With no store, the table is emptied rather than left showing rows from an earlier refresh.
  if (store_ == nullptr) {
    note_->setText("Call history unavailable");
    table_->setRowCount(0);
    return;
  }
  const std::vector<CallHistoryRow> rows = CallHistoryRows(store_->Last(kCallHistoryRows));
  // Setting the row count first sizes the table to exactly this result, dropping any rows left
  // over from a longer earlier list.
  table_->setRowCount(static_cast<int>(rows.size()));
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (std::size_t c = 0; c < CallHistoryRow::kColumns; ++c) {
      // The table takes ownership of each new item and replaces whatever item sat in that cell
      // before.
      table_->setItem(static_cast<int>(r), static_cast<int>(c), new QTableWidgetItem(ToQString(rows[r].cells[c])));
    }
  }
  table_->resizeColumnsToContents();
  // For example, three rows give "3 most recent calls, newest first".
  note_->setText(rows.empty() ? QString("No calls yet")
                              : QString("%1 most recent calls, newest first").arg(rows.size()));
}

}  // namespace qtview

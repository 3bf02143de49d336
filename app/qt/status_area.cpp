/*
 * Builds a grid of labels and progress bars for the form's line status, beside a column of log
 * buttons, and repaints it every kRefreshMs from the form's LineStatus. Each tick polls that
 * status against the form's mkTAPI component when there is one, then writes its texts into the
 * widgets, changing only what differs. The buttons and the check box call straight into the form.
 * The call history window is made on first use and held through a QPointer. The form is held by
 * reference, so it must outlive this widget.
 */
#include "app/qt/status_area.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/FormTAPIMain.h"
#include "app/qt/call_history_window.h"
#include "app/qt/qt_text.h"
#include "platform/ui/ui.h"

namespace qtview {

namespace {

// Long texts are cut at the area's edge rather than widening the window.
QLabel* Row(QWidget* parent, const char* name) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  label->setMinimumWidth(1);
  return label;
}

// Bars show a percentage from 0 to 100 with no text and are ten pixels high. Like the labels, they
// may be squeezed to any width.
QProgressBar* Bar(QWidget* parent, const char* name) {
  auto* bar = new QProgressBar(parent);
  bar->setObjectName(name);
  bar->setRange(0, 100);
  bar->setTextVisible(false);
  bar->setFixedHeight(10);
  bar->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  return bar;
}

// Text is set only when it differs, so the tenth-of-a-second refresh does not lay out an unchanged
// label again.
void Show(QLabel* label, const AnsiString& text) {
  const QString q = ToQString(text);
  if (label->text() != q) label->setText(q);
}

// A negative percent means there is no value, so the bar is disabled and empty. For example,
// percent -1 with shown true gives a disabled bar at 0, and percent 40 with shown false gives the
// same.
void Show(QProgressBar* bar, int percent, bool shown) {
  bar->setEnabled(shown && percent >= 0);
  bar->setValue(shown && percent >= 0 ? percent : 0);
}

}  // namespace

StatusArea::StatusArea(TForm1& form, QWidget* parent)
    : QWidget(parent),
      form_(form),
      line_(Row(this, "statusLine")),
      call_(Row(this, "statusCall")),
      farEnd_(Row(this, "statusFarEnd")),
      time_(Row(this, "statusTime")),
      play_(Row(this, "statusPlay")),
      playBar_(Bar(this, "statusPlayBar")),
      record_(Row(this, "statusRecord")),
      recordBar_(Bar(this, "statusRecordBar")),
      out_(Row(this, "statusOutLevel")),
      outBar_(Bar(this, "statusOutBar")),
      in_(Row(this, "statusInLevel")),
      inBar_(Bar(this, "statusInBar")),
      quality_(Row(this, "statusQuality")),
      timestamps_(new QCheckBox("Time stamps", this)),
      timer_(new QTimer(this)) {
  setObjectName("statusArea");

  // The grid has four equally stretched columns. The line, far end and quality rows span all four;
  // the call and its time split three to one; play and record take two each; and each level meter
  // sits as a label and bar pair.
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(8);
  grid->setVerticalSpacing(2);
  grid->addWidget(line_, 0, 0, 1, 4);
  grid->addWidget(call_, 1, 0, 1, 3);
  grid->addWidget(time_, 1, 3);
  grid->addWidget(farEnd_, 2, 0, 1, 4);
  grid->addWidget(play_, 3, 0, 1, 2);
  grid->addWidget(record_, 3, 2, 1, 2);
  grid->addWidget(playBar_, 4, 0, 1, 2);
  grid->addWidget(recordBar_, 4, 2, 1, 2);
  grid->addWidget(out_, 5, 0);
  grid->addWidget(outBar_, 5, 1);
  grid->addWidget(in_, 5, 2);
  grid->addWidget(inBar_, 5, 3);
  // Below the rows every line has: only a line that measures its calls
  // shows it, and the rows above keep their places either way.
  grid->addWidget(quality_, 6, 0, 1, 4);
  for (int column = 0; column < 4; ++column) grid->setColumnStretch(column, 1);

  auto* history = new QPushButton("Call History", this);
  history->setObjectName("btnCallHistory");
  auto* clear = new QPushButton("Clear Log", this);
  clear->setObjectName("btnClearLog");
  auto* save = new QPushButton("Save Log...", this);
  save->setObjectName("btnSaveLog");
  timestamps_->setObjectName("chkTimestamps");
  timestamps_->setChecked(form_.LogTimestamps());
  auto* buttons = new QVBoxLayout;
  buttons->setSpacing(2);
  for (QWidget* w : {static_cast<QWidget*>(history), static_cast<QWidget*>(clear), static_cast<QWidget*>(save),
                     static_cast<QWidget*>(timestamps_)}) {
    // ClickFocus keeps these widgets out of the Tab chain, so they take focus only when clicked.
    w->setFixedWidth(103);
    w->setFocusPolicy(Qt::ClickFocus);
    buttons->addWidget(w);
  }
  buttons->addStretch(1);

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(8, 4, 8, 6);
  layout->addLayout(grid, 1);
  layout->addLayout(buttons);

  connect(history, &QPushButton::clicked, this, &StatusArea::OpenHistory);
  connect(clear, &QPushButton::clicked, this, [this] { form_.ClearLog(); });
  connect(save, &QPushButton::clicked, this, &StatusArea::SaveLog);
  connect(timestamps_, &QCheckBox::toggled, this, [this](bool on) { form_.SetLogTimestamps(on); });
  connect(timer_, &QTimer::timeout, this, &StatusArea::Refresh);
  timer_->start(kRefreshMs);
  // Renders once now, so the area is filled before the first tick.
  Refresh();
}

StatusArea::~StatusArea() {
  // Its store belongs to the form, which goes right after this.
  delete history_;
}

void StatusArea::Refresh() {
  LineStatus& status = form_.Status();
  if (form_.mkTAPI != nullptr) status.Poll(*form_.mkTAPI);
  const LineStatusTexts t = status.Texts();
  Show(line_, t.line);
  Show(call_, t.call);
  Show(farEnd_, t.farEnd);
  Show(time_, t.time);
  Show(play_, t.play);
  Show(playBar_, t.playPercent, true);
  Show(record_, t.record);
  Show(recordBar_, t.recordPercent, true);
  Show(out_, t.outLevel);
  Show(outBar_, t.outPercent, t.levelsShown);
  Show(in_, t.inLevel);
  Show(inBar_, t.inPercent, t.levelsShown);
  Show(quality_, t.quality);
  quality_->setVisible(t.qualityShown);
  // The form's setting can change without this box. The blocker stops this sync from firing
  // toggled, which would call SetLogTimestamps back.
  if (timestamps_->isChecked() != form_.LogTimestamps()) {
    const QSignalBlocker block(timestamps_);
    timestamps_->setChecked(form_.LogTimestamps());
  }
}

void StatusArea::OpenHistory() {
  // The window is made once and parented to the top-level window rather than this area. The
  // QPointer turns null if that window is deleted, and the next click makes a new one. Each open
  // refreshes it and brings it to the front.
  if (!history_) history_ = new CallHistoryWindow(form_.CallHistory(), window());
  history_->Refresh();
  history_->show();
  history_->raise();
  history_->activateWindow();
}

void StatusArea::SaveLog() {
  const QString path = QFileDialog::getSaveFileName(this, "Save Log", QString(), "Text files (*.txt);;All files (*)");
  // An empty path means the dialog was cancelled.
  if (path.isEmpty()) return;
  AnsiString error;
  // A failure comes back in error and is shown in an error box; success shows nothing.
  if (!form_.SaveLog(FromQString(path), &error)) {
    const AnsiString text = "The log could not be saved: " + error;
    MessageBox(0, text.c_str(), "Save Log", MB_OK | MB_ICONERROR);
  }
}

}  // namespace qtview

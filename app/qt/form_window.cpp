#include "app/qt/form_window.h"

#include <QCloseEvent>
#include <QVBoxLayout>

#include "app/FormTAPIMain.h"
#include "app/qt/form_view.h"
#include "app/qt/main_loop.h"
#include "app/qt/qt_text.h"
#include "app/qt/status_area.h"
#include "app/stop_recording_button.h"

namespace qtview {

namespace {
FormWindow* g_main = nullptr;
}

FormWindow::FormWindow(std::unique_ptr<TCustomForm> form, QWidget* parent)
    : QWidget(parent), form_(std::move(form)), view_(new FormView(*form_, this)) {
  if (!g_main) g_main = this;
  setWindowTitle(ToQString(form_->Caption));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(view_, 1);
  int below = 0;
  // An extension below the form, so the form's own controls keep the
  // design's places and the form its client area.
  if (auto* bench = dynamic_cast<TForm1*>(form_.get())) {
    status_ = new StatusArea(*bench, this);
    status_->setFont(view_->font());
    layout->addWidget(status_);
    status_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    below = status_->sizeHint().height();
  }
  resize(form_->ClientWidth, form_->ClientHeight + below);
  move(form_->Left, form_->Top);
  view_->AfterHandler = [this] { CloseIfPending(); };
  connect(&MainLoop::Instance(), &MainLoop::FormCodeRan, this, [this] {
    if (view_) view_->PullFromForm();
    CloseIfPending();
  });
}

FormWindow::~FormWindow() {
  DestroyForm();
  if (g_main == this) g_main = nullptr;
}

FormWindow* FormWindow::Main() { return g_main; }

bool FormWindow::FormCodeRunning() const { return form_ && (form_->BusyDepth() > 0 || MainLoop::Depth() > 0); }

void FormWindow::closeEvent(QCloseEvent* event) {
  if (!form_) {
    event->accept();
    return;
  }
  if (!closing_.Request()) {
    // The command that holds the close back may be a recording, which would
    // run on to its maximum time: it is stopped, and the close follows once
    // Record has returned. A playing sound plays out.
    PressStopRecording(*form_);
    event->ignore();
    return;
  }
  if (!form_->CloseQuery()) {
    event->ignore();
    return;
  }
  DestroyForm();
  event->accept();
}

void FormWindow::CloseIfPending() {
  if (!form_ || !closing_.TakeDue()) return;
  // Queued: the button whose click just ended is still on the stack.
  QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void FormWindow::DestroyForm() {
  if (!form_) return;
  // The status area polls the form: it goes before it.
  delete status_;
  status_ = nullptr;
  // The view first: it hands the form's lists their observers back.
  delete view_;
  view_ = nullptr;
  form_.reset();
}

}  // namespace qtview

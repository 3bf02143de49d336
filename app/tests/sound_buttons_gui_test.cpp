// The window face while Record waits: the operator's click on Stop
// Recording, a disconnect handed over by a worker, and closing the window
// are all served inside the wait and end the recording, which then logs
// its result.
#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "app/qt/form_window.h"
#include "app/tests/qt_test_support.h"
#include "app/tests/sound_probe.h"
#include "platform/ui/ui_scripted.h"

namespace {

using qttest::App;
using soundtest::Log;
using soundtest::SoundProbe;

class WindowSound : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    qtview::MainLoop::Install();
    auto form = std::make_unique<SoundProbe>(log_);
    probe_ = form.get();
    window_ = std::make_unique<qtview::FormWindow>(std::move(form));
    window_->show();
  }
  void TearDown() override {
    window_.reset();
    qtview::MainLoop::Remove();
  }

  QPushButton* Button(const char* name) {
    auto* b = window_->findChild<QPushButton*>(name);
    EXPECT_NE(b, nullptr) << name;
    return b;
  }

  QString MemoText() {
    QCoreApplication::processEvents();
    return window_->findChild<QPlainTextEdit*>("memoTAPI")->toPlainText();
  }

  TScriptedUIScope ui_;
  Log log_;
  SoundProbe* probe_ = nullptr;
  std::unique_ptr<qtview::FormWindow> window_;
};

// Posted as the window system delivers a click: it reaches the button only
// if something goes on reading Qt's input while Record waits.
void PostClick(QPushButton* button) {
  const QPointF at = QRectF(button->rect()).center();
  const QPointF global = button->mapToGlobal(at);
  QCoreApplication::postEvent(
      button, new QMouseEvent(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
  QCoreApplication::postEvent(
      button, new QMouseEvent(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
}

TEST_F(WindowSound, StopClickedWhileRecordWaitsEndsTheRecording) {
  QPushButton* stop = Button("bbtnStopRecordTAPI");
  probe_->line.onRecordBegins = [stop] { PostClick(stop); };
  QTest::mouseClick(Button("bbtnRecordTAPI"), Qt::LeftButton);
  EXPECT_EQ(log_, (Log{"record /tmp/probe.wav max 300", "stop", "record ends"}));
  EXPECT_EQ(MemoText(), "DONE Recording!");
}

TEST_F(WindowSound, ADisconnectDuringTheRecordingEndsIt) {
  probe_->line.onRecordBegins = [this] { probe_->FarEndHangsUpFromWorker(); };
  QTest::mouseClick(Button("bbtnRecordTAPI"), Qt::LeftButton);
  EXPECT_EQ(log_, (Log{"record /tmp/probe.wav max 300", "stop", "record ends"}));
  EXPECT_EQ(MemoText(), "TAPI component called CallDisconnected Event.\nDONE Recording!");
}

// The window's close, and a termination signal through it: the recording
// is stopped at once instead of running on to its maximum time, and the
// window closes once Record has returned.
TEST_F(WindowSound, ClosingTheWindowWhileRecordWaitsStopsTheRecordingAndThenCloses) {
  probe_->line.onRecordBegins = [this] {
    QMetaObject::invokeMethod(window_.get(), &QWidget::close, Qt::QueuedConnection);
  };
  QTest::mouseClick(Button("bbtnRecordTAPI"), Qt::LeftButton);
  EXPECT_EQ(log_, (Log{"record /tmp/probe.wav max 300", "stop", "record ends"}));
  QCoreApplication::processEvents();
  EXPECT_EQ(window_->Form(), nullptr);
}

}  // namespace

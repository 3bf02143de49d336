#include "app/qt/window_face.h"

#include <QApplication>

#include "app/qt/form_window.h"
#include "app/qt/main_loop.h"
#include "app/qt/qt_text.h"
#include "app/qt/qt_ui.h"
#include "platform/os/termination_signals.h"

namespace {

// Set on the GUI thread once a termination signal has asked to close; the
// window may not exist yet when it comes (a box shown while the form is
// created runs Qt's loop).
bool g_terminationAsked = false;

void CloseOnTermination() {
  g_terminationAsked = true;
  if (qtview::FormWindow* window = qtview::FormWindow::Main()) window->close();
}

}  // namespace

int RunWindowFace(int& argc, char** argv, const std::function<std::unique_ptr<TCustomForm>()>& createMainForm) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(qtview::ToQString(ApplicationTitle));
  std::unique_ptr<TUserInteraction> previousUI = platform::SetUI(std::make_unique<qtview::QtUserInteraction>());
  qtview::MainLoop::Install();
  g_terminationAsked = false;
  int signal = 0;
  {
    // The close goes through the window's own close, so a command still
    // running holds it back as it would the operator's click.
    platform::TerminationSignals termination(
        [](int) { QMetaObject::invokeMethod(qApp, CloseOnTermination, Qt::QueuedConnection); });
    std::unique_ptr<TCustomForm> form;
    try {
      form = createMainForm();
    } catch (const std::exception& e) {
      ShowException(e);
    }
    if (form) {
      qtview::FormWindow window(std::move(form));
      window.show();
      if (g_terminationAsked) window.close();
      if (window.Form()) QApplication::exec();
    }
    signal = platform::TerminationSignals::Received();
  }
  qtview::MainLoop::Remove();
  platform::SetUI(std::move(previousUI));
  return signal ? platform::ExitStatusForSignal(signal) : 0;
}

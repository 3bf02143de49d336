// A flood of event lines into the window's log: N lines through the
// component's call-information event into TForm1's memo, alone, printed by
// the console face, and shown by the Qt window. The time per line at 1k,
// 10k and 100k lines tells whether the log stays linear as it grows; the
// 100k run should take well under a second.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "app/FormTAPIMain.h"
#include "app/console/console_face.h"
#include "platform/testing/test_home.h"
#include "platform/ui/ui_scripted.h"

#ifdef TELMORA_WITH_QT
#include <QApplication>
#include <QPlainTextEdit>

#include "app/qt/form_view.h"
#include "app/qt/form_window.h"
#include "app/qt/main_loop.h"
#endif

namespace {

using Clock = std::chrono::steady_clock;

// The messages of an incoming call, so the lines differ in shape and length
// as a real log's do.
void AppendEventLines(TForm1& form, long count) {
  static const LINEMESSAGE kCall[] = {
      {0x10005, LINE_CALLSTATE, 0, LINECALLSTATE_OFFERING, LINEOFFERINGMODE_ACTIVE, 0},
      {0x20001, LINE_LINEDEVSTATE, 0, LINEDEVSTATE_RINGING, 0, 1},
      {0x10005, LINE_CALLINFO, 0, LINECALLINFOSTATE_CALLERID, 0, 0},
      {0x10005, LINE_CALLSTATE, 0, LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE, 0},
      {0x20001, LINE_REPLY, 0, 7, 0, 0},
      {0x10005, LINE_CALLSTATE, 0, LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_NORMAL, 0},
      {0x10005, LINE_CALLSTATE, 0, LINECALLSTATE_IDLE, 0, 0},
  };
  constexpr long kKinds = sizeof kCall / sizeof kCall[0];
  LINECALLINFO info{};
  info.dwCallerIDFlags = LINECALLPARTYID_NAME | LINECALLPARTYID_ADDRESS;
  for (long i = 0; i < count; ++i) {
    LINEMESSAGE message = kCall[i % kKinds];
    form.mkTAPI->OnCallInfoEvent(&message, &info);
  }
}

// Summed over the iterations, so the counter is the mean of all of them.
void ReportPerLine(benchmark::State& state, double seconds, long lines) {
  state.SetIterationTime(seconds);
  benchmark::Counter& perLine = state.counters["ns_per_line"];
  perLine = benchmark::Counter(perLine.value + seconds * 1e9 / static_cast<double>(lines),
                               benchmark::Counter::kAvgIterations);
}

double SecondsSince(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// The memo alone, with no face watching it: the floor for the two below.
void BM_LogLines_Memo(benchmark::State& state) {
  TTestHome home;
  TScriptedUIScope ui;
  const long lines = state.range(0);
  for (auto _ : state) {
    TForm1 form(nullptr);
    const auto t0 = Clock::now();
    AppendEventLines(form, lines);
    ReportPerLine(state, SecondsSince(t0), lines);
    if (form.memoTAPI->Lines.Count() != lines) state.SkipWithError("the memo lost lines");
  }
}
BENCHMARK(BM_LogLines_Memo)->RangeMultiplier(10)->Range(1000, 100000)->UseManualTime()->Unit(benchmark::kMillisecond);

// Standard output, pointed at a file of our own while the face prints, so the
// benchmark's report stays readable and the printed lines can be counted.
class StdoutToFile {
 public:
  explicit StdoutToFile(const std::string& path) : path_(path) {
    std::fflush(stdout);
    saved_ = ::dup(STDOUT_FILENO);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, STDOUT_FILENO);
    ::close(fd);
  }
  ~StdoutToFile() {
    std::fflush(stdout);
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
  }
  long LinesContaining(const std::string& text) const {
    std::fflush(stdout);
    std::ifstream in(path_);
    long found = 0;
    for (std::string line; std::getline(in, line);)
      if (line.find(text) != std::string::npos) ++found;
    return found;
  }

 private:
  std::string path_;
  int saved_ = -1;
};

// The console face running its loop; the lines are appended from inside an
// "open" command, as events handed over while the face serves its queue are.
void BM_LogLines_ConsoleFace(benchmark::State& state) {
  TTestHome home;
  const long lines = state.range(0);
  for (auto _ : state) {
    double seconds = 0;
    long printed = 0;
    {
      StdoutToFile out(home.Dir() + "/console.out");
      std::istringstream input("open\n");
      RunConsoleFace(input, [&] {
        auto form = std::make_unique<TForm1>(nullptr);
        TForm1* f = form.get();
        f->bbtnOpenTAPI->OnClick = TNotifyEvent::FromCallable([f, lines, &seconds](TObject*) {
          const auto t0 = Clock::now();
          AppendEventLines(*f, lines);
          seconds = SecondsSince(t0);
        });
        return form;
      });
      printed = out.LinesContaining("TAPI Detected");
    }
    ReportPerLine(state, seconds, lines);
    if (printed != lines) state.SkipWithError("the console face did not print every line");
  }
}
BENCHMARK(BM_LogLines_ConsoleFace)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

#ifdef TELMORA_WITH_QT
// The main window shown (offscreen), its memo rendered by the Qt view; the
// time includes the event loop's turn that paints what was appended.
void BM_LogLines_Window(benchmark::State& state) {
  TTestHome home;
  TScriptedUIScope ui;
  qtview::MainLoop::Install();
  const long lines = state.range(0);
  for (auto _ : state) {
    auto owned = std::make_unique<TForm1>(nullptr);
    TForm1& form = *owned;
    qtview::FormWindow window(std::move(owned));
    window.show();
    QApplication::processEvents();
    auto* view = qobject_cast<QPlainTextEdit*>(window.View()->WidgetOf(form.memoTAPI));
    const auto t0 = Clock::now();
    AppendEventLines(form, lines);
    QApplication::processEvents();
    ReportPerLine(state, SecondsSince(t0), lines);
    // An empty document already has one block; the first line fills it.
    if (!view || view->blockCount() != lines) state.SkipWithError("the window's memo lost lines");
  }
  qtview::MainLoop::Remove();
}
BENCHMARK(BM_LogLines_Window)->RangeMultiplier(10)->Range(1000, 100000)->UseManualTime()->Unit(benchmark::kMillisecond);
#endif

}  // namespace

int main(int argc, char** argv) {
#ifdef TELMORA_WITH_QT
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
#endif
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

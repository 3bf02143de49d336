// A window with the test window's sound controls over a line whose Play
// and Record wait as the component's do: serving the main thread's queue
// (and so the toolkit, through PeekMessage) until the sound has ended. A
// recording ends only on StopRecording, which the Stop button, a worker's
// disconnect or nothing at all may bring; the wait is bounded so a stop
// that never arrives fails the test instead of hanging it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/operator_commands.h"
#include "platform/classlib/forms.h"
#include "platform/classlib/thread.h"
#include "platform/os/kernel.h"
#include "platform/os/messages.h"

namespace soundtest {

using Log = std::vector<std::string>;

// Hands `work` to the main thread from a worker, as the line's messages
// arrive; it runs only if the main thread serves the hand-over.
class FromWorker : public TThread {
 public:
  explicit FromWorker(std::function<void()> work) : TThread(true), work_(std::move(work)) { Resume(); }
  ~FromWorker() override { TerminateAndWait(); }

 protected:
  void Execute() override { Synchronize(work_); }

 private:
  std::function<void()> work_;
};

struct PumpingLine {
  Log& log;
  // Runs once the recording has begun, inside RecordASound.
  std::function<void()> onRecordBegins;
  bool recording = false;

  bool AutomatedVoiceAllowed() const { return true; }

  bool PlayASound(AnsiString file, AnsiString*) {
    log.push_back("play " + file);
    return true;
  }

  bool RecordASound(AnsiString file, unsigned long&, int maxSecs, AnsiString*, int*) {
    log.push_back("record " + file + " max " + std::to_string(maxSecs));
    recording = true;
    if (onRecordBegins) onRecordBegins();
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      // As the component's ProcessMessages: every message there is.
      MSG msg;
      while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) continue;
        TranslateMessage(&msg);
        DispatchMessage(&msg);
      }
      if (!recording) break;
      if (std::chrono::steady_clock::now() > bound) {
        ADD_FAILURE() << "the recording was never stopped";
        recording = false;
        break;
      }
      // The component sleeps between its pumps; a short bounded wait for
      // the queue does the same without slowing the test.
      HANDLE handles[2] = {platform::QueueEventForCurrentThread(), platform::SyncEvent()};
      WaitForMultipleObjects(2, handles, FALSE, 10);
    }
    log.push_back("record ends");
    return true;
  }

  void SetRecordQuietSecs(int) {}

  void StopRecording() {
    log.push_back(recording ? "stop" : "stop, nothing running");
    recording = false;
  }
};

class SoundProbe : public TForm {
 public:
  explicit SoundProbe(Log& log) : TForm(nullptr), line{log} {
    Caption = "Sound probe";
    auto button = [this](const char* name, const char* caption, int top, std::function<void()> click) {
      auto* b = new TBitBtn(this);
      b->Name = name;
      b->Caption = caption;
      b->SetBounds(8, top, 97, 25);
      b->OnClick = TNotifyEvent::FromCallable([click](TObject*) { click(); });
      return b;
    };
    wav = new TEdit(this);
    wav->Name = "edtTestWav";
    wav->SetBounds(8, 8, 97, 21);
    wav->Text = "/tmp/probe.wav";
    maxSecs = new TEdit(this);
    maxSecs->Name = "edtMaxRecordTime";
    maxSecs->SetBounds(8, 40, 97, 21);
    maxSecs->Text = "300";
    memo = new TMemo(this);
    memo->Name = "memoTAPI";
    memo->SetBounds(120, 0, 300, 200);
    play = button("bbtnPlaySoundTAPI", "Play a Sound", 72, [this] { PlaySoundCommand(line, wav->Text, memo->Lines); });
    record = button("bbtnRecordTAPI", "Record a Msg", 104,
                    [this] { RecordSoundCommand(line, wav->Text, maxSecs->Text, "4", 0, memo->Lines); });
    stop = button("bbtnStopRecordTAPI", "Stop Recording", 136, [this] { StopRecordingCommand(line); });
    answer = button("bbtnAnswerTAPI", "Answer Call", 168, [this] { line.log.push_back("answer"); });
  }

  // What the window's disconnect handler does, arriving from a worker.
  void FarEndHangsUpFromWorker() {
    worker = std::make_unique<FromWorker>([this] {
      memo->Lines.Add("TAPI component called CallDisconnected Event.");
      StopRecordingCommand(line);
    });
  }
  void LineFromWorker(AnsiString text) {
    worker = std::make_unique<FromWorker>([this, text] { memo->Lines.Add(text); });
  }

  PumpingLine line;
  TEdit* wav;
  TEdit* maxSecs;
  TMemo* memo;
  TBitBtn* play;
  TBitBtn* record;
  TBitBtn* stop;
  TBitBtn* answer;
  std::unique_ptr<FromWorker> worker;
};

}  // namespace soundtest

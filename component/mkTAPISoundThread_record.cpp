// Recording: the line's "wave/in" device into a WAV file, one-second buffers
// accounted and written on the thread that owns FWindow.
#include "component/mkTAPISoundThread.h"

void mkTAPISoundThread::ResetSilenceLevel() { SilenceLevel = 100000.0; }

bool mkTAPISoundThread::IsSilence(int) { return false; }

void mkTAPISoundThread::RecordFromLine() {}

HWAVEIN mkTAPISoundThread::StartRecording(int) { return 0; }

LRESULT mkTAPISoundThread::WaveWndProc(UINT, WPARAM, LPARAM) { return 0; }

int mkTAPISoundThread::WriteWaveBuffer(const char*, WAVEHDR*, bool) { return -1; }

void mkTAPISoundThread::StopInput() {}

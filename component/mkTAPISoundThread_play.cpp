// Playback: a WAV file into the line's "wave/out" device.
#include "component/mkTAPISoundThread.h"

void mkTAPISoundThread::PlayWaveFile() {}

void mkTAPISoundThread::ReleaseOutBuffer(WAVEHDR*, HWAVEOUT, void*) {}

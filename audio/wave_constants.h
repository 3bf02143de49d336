// The format tags the line's mapper takes beside PCM; the device flags and
// result codes a format query speaks in are the wave layer's own (wave.h).
#pragma once

#include "audio/wave.h"

// G.711 companded telephone audio, one byte a sample.
constexpr WORD WAVE_FORMAT_ALAW = 6;
constexpr WORD WAVE_FORMAT_MULAW = 7;

// The waveform audio values a format query and a device open speak in,
// with the platform's numbers, so a caller's flags and a refused format
// read the same as they would on the host.
#pragma once

#include "audio/mmresult.h"
#include "platform/os/windef.h"

// G.711 companded telephone audio, one byte a sample.
constexpr WORD WAVE_FORMAT_ALAW = 6;
constexpr WORD WAVE_FORMAT_MULAW = 7;

constexpr MMRESULT WAVERR_BASE = 32;
constexpr MMRESULT WAVERR_BADFORMAT = WAVERR_BASE + 0;

// waveOutOpen flags.
constexpr DWORD WAVE_FORMAT_QUERY = 0x0001;
constexpr DWORD WAVE_MAPPED = 0x0004;

// The device id that lets the system choose the device.
constexpr UINT WAVE_MAPPER = 0xFFFFFFFFu;

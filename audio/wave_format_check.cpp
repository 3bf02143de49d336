/*
 * Forwards a device's format check to the line-format query, passing along whether conversion into
 * the line format is allowed.
 */
#include "audio/wave_format_check.h"

namespace audio {

MMRESULT CheckWaveFormat(const WAVEFORMATEX* format, bool mapped) { return QueryLineFormat(format, mapped); }

}  // namespace audio

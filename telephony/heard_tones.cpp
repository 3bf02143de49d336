/*
 * Holds the one table of heard tones and matches lineMonitorTones entries against it. An entry
 * matches a tone by frequency within 5%; where tones share their frequencies, the entry's duration
 * decides by cadence.
 */
#include "telephony/heard_tones.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace telephony {
namespace {

// Rows must stay in HeardTone's order, because InfoOf indexes by the enum's value.
constexpr std::array<HeardToneInfo, 8> kTones{{
    {HeardTone::Dial, "dial tone", {350, 440, 0}, 0, 0},
    {HeardTone::Busy, "busy tone", {480, 620, 0}, 500, 0},
    {HeardTone::Ringback, "ring-back tone", {440, 480, 0}, 2000, 0},
    {HeardTone::Congestion, "congestion tone", {480, 620, 0}, 250, 0},
    {HeardTone::SpecialInformation, "special information tone", {950, 1400, 1800}, 330, 0},
    {HeardTone::FaxCalling, "fax calling tone", {1100, 0, 0}, 500, LINEMEDIAMODE_G3FAX},
    {HeardTone::FaxAnswer, "fax answer tone", {2100, 0, 0}, 3300, LINEMEDIAMODE_G3FAX},
    {HeardTone::ModemAnswer, "modem answer tone", {2100, 0, 0}, 450, LINEMEDIAMODE_DATAMODEM},
}};

// Whether a is within 5% of b, compared in whole numbers: Near(1045, 1100) holds because 104500 >=
// 104500.
bool Near(DWORD a, DWORD b) { return a * 100 >= b * 95 && a * 100 <= b * 105; }

// Zero slots stand for no frequency and never match.
bool HasNear(const DWORD (&set)[3], DWORD f) {
  return std::any_of(std::begin(set), std::end(set), [f](DWORD g) { return g != 0 && Near(f, g); });
}

}  // namespace

std::span<const HeardToneInfo> HeardTones() { return kTones; }

const HeardToneInfo& InfoOf(HeardTone tone) { return kTones[static_cast<std::size_t>(tone)]; }

bool EntryNames(const LINEMONITORTONE& entry, HeardTone tone) {
  const HeardToneInfo& info = InfoOf(tone);
  const DWORD asked[3] = {entry.dwFrequency1, entry.dwFrequency2, entry.dwFrequency3};
  for (DWORD f : asked)
    if (f != 0 && !HasNear(info.frequencies, f)) return false;
  for (DWORD f : info.frequencies)
    if (f != 0 && !HasNear(asked, f)) return false;
  if (entry.dwDuration == 0) return true;
  // Only tones that share every frequency compete on their cadence.
  for (const HeardToneInfo& other : kTones) {
    if (other.tone == tone ||
        !std::equal(std::begin(other.frequencies), std::end(other.frequencies), std::begin(info.frequencies)))
      continue;
    // For an entry of 400 ms naming 480+620 Hz, busy is 100 ms away and congestion 150 ms, so the
    // entry names busy only; at 375 ms both are 125 ms away, and because only a strictly nearer
    // rival excludes, the entry names both.
    const long mine = std::labs(static_cast<long>(entry.dwDuration) - static_cast<long>(info.cadenceOnMs));
    const long theirs = std::labs(static_cast<long>(entry.dwDuration) - static_cast<long>(other.cadenceOnMs));
    if (theirs < mine) return false;
  }
  return true;
}

LINEMONITORTONE EntryFor(HeardTone tone, DWORD appSpecific) {
  const HeardToneInfo& info = InfoOf(tone);
  // The duration is the tone's cadence on-time, so among tones sharing frequencies the entry is
  // nearest to this one; steady tones get 0.
  return LINEMONITORTONE{appSpecific, info.cadenceOnMs, info.frequencies[0], info.frequencies[1], info.frequencies[2]};
}

}  // namespace telephony

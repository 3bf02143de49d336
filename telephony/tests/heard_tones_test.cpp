#include "telephony/heard_tones.h"

#include <gtest/gtest.h>

using telephony::EntryFor;
using telephony::EntryNames;
using telephony::HeardTones;

// A caller watching several tones at once must get one message per tone
// heard: tones that share their frequencies (busy and congestion, the two
// 2100 Hz answer tones) must not answer to each other's entries.
TEST(HeardTones, EachTonesOwnEntryNamesThatToneAlone) {
  for (const auto& listed : HeardTones()) {
    const LINEMONITORTONE entry = EntryFor(listed.tone, 0);
    for (const auto& heard : HeardTones())
      EXPECT_EQ(EntryNames(entry, heard.tone), heard.tone == listed.tone) << listed.name << " / " << heard.name;
  }
}

TEST(HeardTones, AnEntryMatchesByFrequenciesInAnyOrderWithinTolerance) {
  struct Row {
    LINEMONITORTONE entry;
    telephony::HeardTone tone;
    bool names;
  };
  using telephony::HeardTone;
  const Row rows[] = {
      {{0, 0, 440, 350, 0}, HeardTone::Dial, true},
      {{0, 0, 360, 450, 0}, HeardTone::Dial, true},  // within 5%
      {{0, 0, 350, 0, 0}, HeardTone::Dial, false},   // names only one of its two
      {{0, 0, 350, 440, 620}, HeardTone::Dial, false},
      {{0, 0, 480, 620, 0}, HeardTone::Busy, true},  // no duration: either
      {{0, 0, 480, 620, 0}, HeardTone::Congestion, true},
      {{0, 400, 480, 620, 0}, HeardTone::Congestion, false},
      {{0, 0, 2100, 0, 0}, HeardTone::ModemAnswer, true},
      {{0, 0, 0, 0, 0}, HeardTone::Dial, false},
  };
  for (const Row& row : rows)
    EXPECT_EQ(EntryNames(row.entry, row.tone), row.names)
        << row.entry.dwFrequency1 << "+" << row.entry.dwFrequency2 << " @" << row.entry.dwDuration;
}

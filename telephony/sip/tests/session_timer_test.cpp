// The session interval a far end asks for, as the line reads it and what it
// answers: who refreshes decides whether the line re-INVITEs or waits.
#include "telephony/sip/session_timer.h"

#include <gtest/gtest.h>

namespace {

using telephony::sip::AnswerSession;
using telephony::sip::ParseSessionExpires;
using telephony::sip::SessionExpires;
using R = SessionExpires::Refresher;

TEST(SessionTimer, ReadsTheIntervalAndRefresher) {
  struct Case {
    const char* value;
    int seconds;  // 0: none read
    R refresher;
  };
  // Intervals are held between 2 and 86400 seconds, yet a number too long to read at all is
  // refused, as are zero, a sign and trailing text.
  const Case cases[] = {
      {"1800", 1800, R::Unset},
      {" 90 ;refresher=uac", 90, R::Uac},
      {"600;foo=bar; Refresher = UAS", 600, R::Uas},
      {"1;refresher=uac", 2, R::Uac},  // a refresh every half second is no refresh
      {"99999999999", 86400, R::Unset},
      {"", 0, R::Unset},
      {"abc", 0, R::Unset},
      {"12abc", 0, R::Unset},
      {"0", 0, R::Unset},
      {"-5", 0, R::Unset},
      {"9999999999999999999999", 0, R::Unset},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const auto se = ParseSessionExpires(c.value);
    // A seconds of 0 in a case means the parse must fail, so this one check covers both the
    // accepted and the refused rows.
    ASSERT_EQ(se.has_value(), c.seconds != 0);
    if (!se) continue;
    EXPECT_EQ(se->seconds, c.seconds);
    EXPECT_EQ(se->refresher, c.refresher);
  }
}

TEST(SessionTimer, AnswerKeepsTheFarEndsChoiceAndPicksTheRefresherOtherwise) {
  struct Case {
    const char* what;
    // No value stands for a far end whose request carried no interval at all.
    std::optional<SessionExpires> asked;
    int minSe;
    bool farSupports;
    // 0 means the line asks for no interval of its own.
    int ours;
    int seconds;
    bool lineRefreshes;
  };
  // The Min-SE floor beats our shorter interval (600 is below 900, so 1800 stays), and an unset
  // refresher falls to the line only when the far end lacks timer support.
  const Case cases[] = {
      {"far end refreshes", SessionExpires{1800, R::Uac}, 90, true, 0, 1800, false},
      {"line asked to refresh", SessionExpires{1800, R::Uas}, 90, true, 0, 1800, true},
      {"unset, far end has timers", SessionExpires{1800, R::Unset}, 90, true, 0, 1800, false},
      {"unset, a proxy asked for it", SessionExpires{1800, R::Unset}, 90, false, 0, 1800, true},
      {"shortened to ours", SessionExpires{1800, R::Uac}, 90, true, 600, 600, false},
      {"not below the far end's Min-SE", SessionExpires{1800, R::Uac}, 900, true, 600, 1800, false},
      {"never lengthened", SessionExpires{300, R::Uac}, 90, true, 600, 300, false},
      {"a short one taken", SessionExpires{2, R::Uac}, 0, true, 0, 2, false},
      {"ours, far end has timers", std::nullopt, 0, true, 600, 600, false},
      {"ours, far end has none", std::nullopt, 0, false, 600, 600, true},
      {"nobody asks", std::nullopt, 0, true, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto a = AnswerSession(c.asked, c.minSe, c.farSupports, c.ours);
    EXPECT_EQ(a.seconds, c.seconds);
    // Who refreshes is checked only when an interval was agreed; with 0 seconds it is left
    // unchecked.
    if (a.seconds) {
      EXPECT_EQ(a.lineRefreshes, c.lineRefreshes);
    }
  }
}

}  // namespace

/*
 * Maps the line API's bit constants and error codes to short lowercase words and back. Each table
 * is a function-local static vector built on its first call, so its initialization is thread-safe
 * and all callers share it; its entry order is the order NamesOf writes names in. BitByName and
 * NamesOf work on any of these tables, while error codes sit in a separate array read by
 * LineErrorByName and LineErrorName.
 */
#include "telephony/sim/names.h"

#include <strings.h>

namespace telephony::sim {
namespace {

// One row of the error table: the constant's own spelling and its value.
struct Code {
  const char* name;
  LONG code;
};

// Each code passed to LINE_ERROR_CODE becomes a row whose name is its argument stringized, so it
// reads exactly as the constant, such as "LINEERR_INVALMEDIAMODE"; items passed to
// LINE_ERROR_NO_CODE expand to nothing and get no row, so LineErrorName returns their codes as
// numbers. Both helper macros are undefined right after, so they do not reach the code below.
const Code kLineErrors[] = {
#define LINE_ERROR_CODE(name, n) {#name, name},
#define LINE_ERROR_NO_CODE(n)
    TAPI_LINE_ERROR_LIST(LINE_ERROR_CODE, LINE_ERROR_NO_CODE)
#undef LINE_ERROR_CODE
#undef LINE_ERROR_NO_CODE
};

}  // namespace

// These words match the media mode words the embedded device text uses, such as "interactivevoice"
// and "datamodem"; renaming one means text using the old word no longer finds it through
// BitByName.
const std::vector<NamedBit>& MediaModeNames() {
  static const std::vector<NamedBit> names = {{"unknown", LINEMEDIAMODE_UNKNOWN},
                                              {"interactivevoice", LINEMEDIAMODE_INTERACTIVEVOICE},
                                              {"automatedvoice", LINEMEDIAMODE_AUTOMATEDVOICE},
                                              {"datamodem", LINEMEDIAMODE_DATAMODEM},
                                              {"g3fax", LINEMEDIAMODE_G3FAX},
                                              {"tdd", LINEMEDIAMODE_TDD},
                                              {"g4fax", LINEMEDIAMODE_G4FAX},
                                              {"digitaldata", LINEMEDIAMODE_DIGITALDATA},
                                              {"teletex", LINEMEDIAMODE_TELETEX},
                                              {"videotex", LINEMEDIAMODE_VIDEOTEX},
                                              {"telex", LINEMEDIAMODE_TELEX},
                                              {"mixed", LINEMEDIAMODE_MIXED},
                                              {"adsi", LINEMEDIAMODE_ADSI},
                                              {"voiceview", LINEMEDIAMODE_VOICEVIEW}};
  return names;
}

const std::vector<NamedBit>& BearerModeNames() {
  static const std::vector<NamedBit> names = {{"voice", LINEBEARERMODE_VOICE},
                                              {"speech", LINEBEARERMODE_SPEECH},
                                              {"multiuse", LINEBEARERMODE_MULTIUSE},
                                              {"data", LINEBEARERMODE_DATA},
                                              {"altspeechdata", LINEBEARERMODE_ALTSPEECHDATA},
                                              {"noncallsignaling", LINEBEARERMODE_NONCALLSIGNALING},
                                              {"passthrough", LINEBEARERMODE_PASSTHROUGH},
                                              {"restricteddata", LINEBEARERMODE_RESTRICTEDDATA}};
  return names;
}

const std::vector<NamedBit>& LineStateNames() {
  static const std::vector<NamedBit> names = {{"other", LINEDEVSTATE_OTHER},
                                              {"ringing", LINEDEVSTATE_RINGING},
                                              {"connected", LINEDEVSTATE_CONNECTED},
                                              {"disconnected", LINEDEVSTATE_DISCONNECTED},
                                              {"msgwaiton", LINEDEVSTATE_MSGWAITON},
                                              {"msgwaitoff", LINEDEVSTATE_MSGWAITOFF},
                                              {"inservice", LINEDEVSTATE_INSERVICE},
                                              {"outofservice", LINEDEVSTATE_OUTOFSERVICE},
                                              {"maintenance", LINEDEVSTATE_MAINTENANCE},
                                              {"open", LINEDEVSTATE_OPEN},
                                              {"close", LINEDEVSTATE_CLOSE},
                                              {"numcalls", LINEDEVSTATE_NUMCALLS},
                                              {"numcompletions", LINEDEVSTATE_NUMCOMPLETIONS},
                                              {"terminals", LINEDEVSTATE_TERMINALS},
                                              {"roammode", LINEDEVSTATE_ROAMMODE},
                                              {"battery", LINEDEVSTATE_BATTERY},
                                              {"signal", LINEDEVSTATE_SIGNAL},
                                              {"devspecific", LINEDEVSTATE_DEVSPECIFIC},
                                              {"reinit", LINEDEVSTATE_REINIT},
                                              {"lock", LINEDEVSTATE_LOCK}};
  return names;
}

const std::vector<NamedBit>& AddressStateNames() {
  static const std::vector<NamedBit> names = {
      {"other", LINEADDRESSSTATE_OTHER},          {"devspecific", LINEADDRESSSTATE_DEVSPECIFIC},
      {"inusezero", LINEADDRESSSTATE_INUSEZERO},  {"inuseone", LINEADDRESSSTATE_INUSEONE},
      {"inusemany", LINEADDRESSSTATE_INUSEMANY},  {"numcalls", LINEADDRESSSTATE_NUMCALLS},
      {"forward", LINEADDRESSSTATE_FORWARD},      {"terminals", LINEADDRESSSTATE_TERMINALS},
      {"capschange", LINEADDRESSSTATE_CAPSCHANGE}};
  return names;
}

const std::vector<NamedBit>& AddressModeNames() {
  static const std::vector<NamedBit> names = {{"addressid", LINEADDRESSMODE_ADDRESSID},
                                              {"dialableaddr", LINEADDRESSMODE_DIALABLEADDR}};
  return names;
}

const std::vector<NamedBit>& PrivilegeNames() {
  static const std::vector<NamedBit> names = {
      {"none", LINECALLPRIVILEGE_NONE}, {"monitor", LINECALLPRIVILEGE_MONITOR}, {"owner", LINECALLPRIVILEGE_OWNER}};
  return names;
}

// The same words, blocked, outofarea, unknown and unavail, appear as the flags of scripted
// incoming calls in the embedded device text.
const std::vector<NamedBit>& PartyFlagNames() {
  static const std::vector<NamedBit> names = {
      {"blocked", LINECALLPARTYID_BLOCKED}, {"outofarea", LINECALLPARTYID_OUTOFAREA},
      {"name", LINECALLPARTYID_NAME},       {"address", LINECALLPARTYID_ADDRESS},
      {"partial", LINECALLPARTYID_PARTIAL}, {"unknown", LINECALLPARTYID_UNKNOWN},
      {"unavail", LINECALLPARTYID_UNAVAIL}};
  return names;
}

const std::vector<NamedBit>& DigitModeNames() {
  static const std::vector<NamedBit> names = {
      {"pulse", LINEDIGITMODE_PULSE}, {"dtmf", LINEDIGITMODE_DTMF}, {"dtmfend", LINEDIGITMODE_DTMFEND}};
  return names;
}

const std::vector<NamedBit>& ToneModeNames() {
  static const std::vector<NamedBit> names = {{"custom", LINETONEMODE_CUSTOM},
                                              {"ringback", LINETONEMODE_RINGBACK},
                                              {"busy", LINETONEMODE_BUSY},
                                              {"beep", LINETONEMODE_BEEP},
                                              {"billing", LINETONEMODE_BILLING}};
  return names;
}

const std::vector<NamedBit>& CallStateNames() {
  static const std::vector<NamedBit> names = {{"idle", LINECALLSTATE_IDLE},
                                              {"offering", LINECALLSTATE_OFFERING},
                                              {"accepted", LINECALLSTATE_ACCEPTED},
                                              {"dialtone", LINECALLSTATE_DIALTONE},
                                              {"dialing", LINECALLSTATE_DIALING},
                                              {"ringback", LINECALLSTATE_RINGBACK},
                                              {"busy", LINECALLSTATE_BUSY},
                                              {"specialinfo", LINECALLSTATE_SPECIALINFO},
                                              {"connected", LINECALLSTATE_CONNECTED},
                                              {"proceeding", LINECALLSTATE_PROCEEDING},
                                              {"onhold", LINECALLSTATE_ONHOLD},
                                              {"conferenced", LINECALLSTATE_CONFERENCED},
                                              {"onholdpendconf", LINECALLSTATE_ONHOLDPENDCONF},
                                              {"onholdpendtransfer", LINECALLSTATE_ONHOLDPENDTRANSFER},
                                              {"disconnected", LINECALLSTATE_DISCONNECTED},
                                              {"unknown", LINECALLSTATE_UNKNOWN}};
  return names;
}

// Compares lengths first, then at most name.size() characters ignoring case, so the view needs no
// terminating zero byte and a prefix never matches a longer word: "DTMF" finds the dtmf entry,
// while "dtmfe" matches neither dtmf nor dtmfend. The first matching entry wins; with no match,
// bit is left untouched and false comes back.
bool BitByName(const std::vector<NamedBit>& names, std::string_view name, DWORD& bit) {
  for (const auto& entry : names) {
    if (name.size() == std::string_view(entry.name).size() && strncasecmp(entry.name, name.data(), name.size()) == 0) {
      bit = entry.bit;
      return true;
    }
  }
  return false;
}

// Walks the table in order and appends the name of each entry whose bit is set, separated by
// commas without spaces: DTMF plus DTMFEND in DigitModeNames gives "dtmf,dtmfend". Set bits that
// no entry names are dropped without a trace, and zero bits give an empty string.
std::string NamesOf(const std::vector<NamedBit>& names, DWORD bits) {
  std::string text;
  for (const auto& entry : names) {
    if (!(bits & entry.bit)) continue;
    if (!text.empty()) text += ',';
    text += entry.name;
  }
  return text;
}

// Unlike BitByName, the comparison is exact and case-sensitive, so only the constant's full
// spelling is found; with no match, code is left untouched.
bool LineErrorByName(std::string_view name, LONG& code) {
  for (const auto& entry : kLineErrors) {
    if (name == entry.name) {
      code = entry.code;
      return true;
    }
  }
  return false;
}

// The first row with an equal code gives its name; a code with no row comes back as its decimal
// text, such as "7" for 7, so the result is never empty.
std::string LineErrorName(LONG code) {
  for (const auto& entry : kLineErrors) {
    if (entry.code == code) return entry.name;
  }
  return std::to_string(code);
}

}  // namespace telephony::sim

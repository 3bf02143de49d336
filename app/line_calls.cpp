/*
 * Keeps one row per call on the line, in the order the calls were first seen, for the commands
 * that pick a call and for listing calls. State changes add or update rows and drop a row when its
 * call goes idle; caller ID only rewrites the far end of a row that already exists. Far-end text
 * is read only from inside the call information block, passed through HarmlessText, and cut to at
 * most 80 bytes plus "...".
 */
#include "app/line_calls.h"

#include <algorithm>
#include <string>

#include "app/line_status.h"
#include "platform/classlib/harmless_text.h"
#include "telephony/tapi_constants.h"

namespace {

constexpr std::size_t kFarEndBytes = 80;

// A far end's text as a row shows it: harmless, and short.
AnsiString Bounded(const std::string& text) {
  std::string harmless = HarmlessText(std::string_view(text)).c_str();
  if (harmless.size() > kFarEndBytes) {
    std::size_t cut = kFarEndBytes;
    while (cut > 0 && (static_cast<unsigned char>(harmless[cut]) & 0xC0) == 0x80) --cut;
    harmless = harmless.substr(0, cut) + "...";
  }
  return AnsiString(harmless.c_str());
}

// A text field of the call information, only from inside the block.
std::string Field(const LINECALLINFO& info, DWORD size, DWORD offset) {
  const DWORD used = std::min(info.dwUsedSize, info.dwTotalSize);
  // A field must start after the fixed header and end within the used part of the block. Comparing
  // size with used - offset cannot wrap, because offset > used was ruled out just before. With
  // used 300, offset 290 and size 20, 20 > 10 gives an empty string.
  if (size == 0 || offset < sizeof(LINECALLINFO) || offset > used || size > used - offset) return {};
  std::string text(reinterpret_cast<const char*>(&info) + offset, size);
  // Stops at the first NUL, so a size that counts the terminator adds nothing to the text.
  text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
  return text;
}

// The far end's number, and name when there is one: the caller of a call
// that came in, the called party of one that went out.
std::string FarEnd(const LINECALLINFO& info) {
  // An outbound call's far end is the called party; every other origin reads the caller fields.
  const bool out = (info.dwOrigin & LINECALLORIGIN_OUTBOUND) != 0;
  const DWORD flags = out ? info.dwCalledIDFlags : info.dwCallerIDFlags;
  std::string name, number;
  if (flags & LINECALLPARTYID_NAME)
    name = out ? Field(info, info.dwCalledIDNameSize, info.dwCalledIDNameOffset)
               : Field(info, info.dwCallerIDNameSize, info.dwCallerIDNameOffset);
  if (flags & LINECALLPARTYID_ADDRESS)
    number = out ? Field(info, info.dwCalledIDSize, info.dwCalledIDOffset)
                 : Field(info, info.dwCallerIDSize, info.dwCallerIDOffset);
  // Only fields whose flag bit is set are read; with both, the name comes first, as in "Ann
  // 5551234".
  if (name.empty()) return number;
  return number.empty() ? name : name + " " + number;
}

// "N/A" counts as no value, so that placeholder never replaces a known far end.
bool Absent(const AnsiString& text) { return text.empty() || text == "N/A"; }

}  // namespace

LineCalls::Row& LineCalls::FindOrAdd(HCALL hCall) {
  auto it = std::find_if(rows_.begin(), rows_.end(), [&](const Row& r) { return r.hCall == hCall; });
  if (it != rows_.end()) return *it;
  // With 16 rows held, the oldest seen is dropped to make room. The returned reference points into
  // rows_ and holds only until the vector next changes.
  if (rows_.size() >= kMaxCalls) rows_.erase(rows_.begin());
  rows_.push_back(Row{hCall, 0, ""});
  return rows_.back();
}

void LineCalls::CallStateChanged(HCALL hCall, DWORD state, DWORD, const LINECALLINFO* info) {
  if (state == LINECALLSTATE_IDLE) {
    // An idle call's row goes; no row is made for a handle first seen as idle.
    std::erase_if(rows_, [&](const Row& r) { return r.hCall == hCall; });
    return;
  }
  Row& row = FindOrAdd(hCall);
  row.state = state;
  // The information block fills the far end only while it is still empty, so text set by CallerID
  // survives later state changes.
  if (info && row.farEnd.empty()) row.farEnd = Bounded(FarEnd(*info));
}

void LineCalls::CallerID(HCALL hCall, const AnsiString& name, const AnsiString& number, int) {
  auto it = std::find_if(rows_.begin(), rows_.end(), [&](const Row& r) { return r.hCall == hCall; });
  // Caller ID for a handle with no row is dropped; only state changes create rows.
  if (it == rows_.end()) return;
  std::string text = Absent(name) ? "" : name.c_str();
  if (!Absent(number)) text += (text.empty() ? "" : " ") + std::string(number.c_str());
  if (!text.empty()) it->farEnd = Bounded(text);
}

std::optional<HCALL> LineCalls::InState(DWORD state, HCALL except) const {
  for (const Row& r : rows_)
    if (r.state == state && r.hCall != except) return r.hCall;
  return std::nullopt;
}

std::optional<DWORD> LineCalls::StateOf(HCALL hCall) const {
  for (const Row& r : rows_)
    if (r.hCall == hCall) return r.state;
  return std::nullopt;
}

AnsiString LineCallText(const LineCalls::Row& row) {
  AnsiString text = IntToStr(static_cast<long>(row.hCall)) + " " + CallStateWords(row.state);
  if (!row.farEnd.empty()) text += " " + row.farEnd;
  return text;
}

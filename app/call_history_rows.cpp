/*
 * Turns call records into the window's table rows of eight texts each, in the order
 * CallHistoryHeaders names them, keeping the order of the records given. Names, numbers, digits,
 * state names and file names pass through Cell, which makes them harmless and bounds them; a field
 * with nothing to show reads "-".
 */
#include "app/call_history_rows.h"

#include <cctype>
#include <string>

#include "app/history/call_texts.h"
#include "platform/classlib/harmless_text.h"

namespace {

// Long enough for a name or a number; a table cell is no place for more.
constexpr std::size_t kCellBytes = 80;

// The bound is measured after HarmlessText, so it holds for what the table shows. With 85 harmless
// bytes the cut starts at 80; if byte 80 is a UTF-8 continuation byte (10xxxxxx), the cut steps
// back until it reaches the byte that starts that character, so the kept prefix never ends inside
// one.
AnsiString Cell(const std::string& text) {
  AnsiString harmless = HarmlessText(text);
  if (harmless.size() <= kCellBytes) return harmless;
  std::size_t cut = kCellBytes;
  // Never inside a character.
  while (cut > 0 && (static_cast<unsigned char>(harmless[cut]) & 0xC0) == 0x80) --cut;
  return AnsiString(harmless.substr(0, cut) + "...");
}

// The withheld flags replace a text with "(withheld)" before the empty tests, so a withheld field
// always shows. Name and number both given read "Ann <5551234>", each part bounded on its own.
AnsiString FarEnd(const history::CallRecord& r) {
  const std::string name = r.nameWithheld ? "(withheld)" : r.farName;
  const std::string number = r.numberWithheld ? "(withheld)" : r.farNumber;
  if (name.empty()) return number.empty() ? AnsiString("-") : Cell(number);
  if (number.empty()) return Cell(name);
  return Cell(name) + " <" + Cell(number) + ">";
}

// An endedAt of zero or less means the call has not ended, shown as "-". Otherwise a disconnect
// mode wins over the final state, lowercased, so "NORMAL" reads "normal".
AnsiString Ended(const history::CallRecord& r) {
  if (r.endedAt <= 0) return "-";
  // A connected call that went idle with no disconnect report was ended
  // from this side: Hangup, or the line closed under it.
  if (r.disconnectMode.empty() && r.finalState == "CONNECTED") return "hung up";
  std::string text = r.disconnectMode.empty() ? r.finalState : r.disconnectMode;
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return Cell(text.empty() ? "ended" : text);
}

// Received "12#" and sent "34" read "in 12#, out 34"; only sent digits read "out 34".
AnsiString Digits(const history::CallRecord& r) {
  std::string text;
  if (!r.digitsReceived.empty()) text += "in " + r.digitsReceived;
  if (!r.digitsSent.empty()) text += (text.empty() ? "out " : ", out ") + r.digitsSent;
  return text.empty() ? AnsiString("-") : Cell(text);
}

// Only the part after the last '/' of each path is kept. The joined list is bounded as one cell,
// so a long list ends in "...".
AnsiString Recordings(const history::CallRecord& r) {
  std::string text;
  for (const history::CallFile& file : r.recorded) {
    const std::size_t slash = file.path.find_last_of('/');
    if (!text.empty()) text += ", ";
    text += slash == std::string::npos ? file.path : file.path.substr(slash + 1);
    if (!file.ok) text += " (failed)";
  }
  return text.empty() ? AnsiString("-") : Cell(text);
}

}  // namespace

// Built once on first call and handed out by reference.
const std::array<const char*, CallHistoryRow::kColumns>& CallHistoryHeaders() {
  static const std::array<const char*, CallHistoryRow::kColumns> headers = {
      "Time", "Direction", "Far end", "Dialled", "Duration", "Ended", "Digits", "Recordings"};
  return headers;
}

std::vector<CallHistoryRow> CallHistoryRows(const std::vector<history::CallRecord>& records) {
  std::vector<CallHistoryRow> rows;
  rows.reserve(records.size());
  for (const history::CallRecord& r : records) {
    CallHistoryRow row;
    row.cells = {history::LocalTimeText(r.startedAt),
                 r.direction == history::Direction::Incoming ? "in" : "out",
                 FarEnd(r),
                 r.dialled.empty() ? AnsiString("-") : Cell(r.dialled),
                 history::DurationText(r),
                 Ended(r),
                 Digits(r),
                 Recordings(r)};
    rows.push_back(std::move(row));
  }
  return rows;
}

/*
 * Turns call records into CSV text: each record's lists (files, measures, checks) are first
 * flattened into one string apiece, joined by "; ", and Row then passes every field through
 * CsvField and joins them with commas and a closing CR LF. CsvField strips control characters,
 * marks formula-like text with an apostrophe, and quotes only fields holding a comma or double
 * quote. Times become local ISO 8601 with the zone offset. CsvHeader and CsvRow must list their
 * columns in the same order.
 */
#include "app/history/call_csv.h"

#include <time.h>

#include <cstdio>
#include <ctime>
#include <initializer_list>
#include <optional>
#include <vector>

namespace history {

namespace {

// C0 controls, DEL, and C1 controls as UTF-8 (C2 80 to C2 9F).
std::string WithoutControls(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  // A C2 byte is dropped with its follower only when that follower is 80 to 9F; a C2 at the very
  // end, or before any other byte, is kept. For example "A\x07B" becomes "AB".
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) continue;
    if (c == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) {
        ++i;
        continue;
      }
    }
    kept += static_cast<char>(c);
  }
  return kept;
}

bool LooksLikeFormula(std::string_view text) {
  if (text.empty()) return false;
  if (text[0] == '=' || text[0] == '+' || text[0] == '@') return true;
  // "-5" stays a number and a lone "-" is kept as is, but "-x" or "-=1" counts as a formula.
  return text[0] == '-' && text.size() > 1 && !(text[1] >= '0' && text[1] <= '9');
}

std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", seconds);
  return text;
}

std::string Files(const std::vector<CallFile>& files) {
  std::string text;
  for (const CallFile& file : files) {
    if (!text.empty()) text += "; ";
    text += file.path;
    std::string notes;
    // Notes combine as "x.wav (2.5 s, failed)"; a file that played fine with no known length shows
    // as its bare path.
    if (file.seconds > 0) notes = Seconds(file.seconds);
    if (!file.ok) notes += notes.empty() ? "failed" : ", failed";
    if (!notes.empty()) text += " (" + notes + ")";
  }
  return text;
}

std::string Measures(const std::vector<CallRecord::Measure>& measures) {
  std::string text;
  for (const CallRecord::Measure& measure : measures) {
    if (!text.empty()) text += "; ";
    text += measure.name + ": " + measure.json;
  }
  return text;
}

// "heard /ref/a.wav passed: <figures>; recording /ref/b.wav failed (snr
// 12.1 dB < 20): <figures>", as the log showed each.
std::string Checks(const std::vector<CallRecord::Check>& checks) {
  std::string text;
  for (const CallRecord::Check& check : checks) {
    if (!text.empty()) text += "; ";
    text += check.kind + " " + check.reference + (check.passed ? " passed" : " failed");
    if (!check.misses.empty()) text += " (" + check.misses + ")";
    if (!check.figures.empty()) text += ": " + check.figures;
  }
  return text;
}

std::string Row(std::initializer_list<std::string_view> fields) {
  std::string row;
  for (std::string_view field : fields) {
    if (!row.empty()) row += ',';
    // Each field is escaped here, so callers pass raw text, including far-end names and numbers.
    row += CsvField(field);
  }
  return row + "\r\n";
}

const char* YesNo(bool yes) { return yes ? "yes" : "no"; }

// Empty where the line did not know the figure.
std::string Count(const std::optional<std::int64_t>& n) { return n ? std::to_string(*n) : std::string(); }
std::string Milliseconds(const std::optional<double>& ms) {
  if (!ms) return {};
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", *ms);
  return text;
}

}  // namespace

std::string CsvField(std::string_view text) {
  std::string field = WithoutControls(text);
  // The apostrophe goes in before the quoting test: it never needs quoting itself, but a quoted
  // field still keeps it inside the quotes.
  if (LooksLikeFormula(field)) field.insert(0, 1, '\'');
  // Line breaks were already removed, so a comma or quote is all that forces quoting; an inner
  // quote is doubled, so He said "hi" becomes "He said ""hi""".
  if (field.find_first_of(",\"") == std::string::npos) return field;
  std::string quoted = "\"";
  for (char c : field) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

std::string CsvHeader() {
  return Row({"key",
              "line",
              "line name",
              "direction",
              "number",
              "name",
              "number withheld",
              "name withheld",
              "dialled",
              "started",
              "connected",
              "ended",
              "final state",
              "disconnect mode",
              "digits received",
              "digits sent",
              "played",
              "recorded",
              "measures",
              "checks",
              "packets received",
              "packets lost",
              "jitter ms",
              "round trip ms"});
}

// Columns follow CsvHeader one for one; adding a field means adding it to both in the same place.
std::string CsvRow(const CallRecord& r) {
  return Row({r.key,
              std::to_string(r.lineDevice),
              r.lineName,
              r.direction == Direction::Outgoing ? "outgoing" : "incoming",
              r.farNumber,
              r.farName,
              YesNo(r.numberWithheld),
              YesNo(r.nameWithheld),
              r.dialled,
              IsoLocalTime(r.startedAt),
              IsoLocalTime(r.connectedAt),
              IsoLocalTime(r.endedAt),
              r.finalState,
              r.disconnectMode,
              r.digitsReceived,
              r.digitsSent,
              Files(r.played),
              Files(r.recorded),
              Measures(r.measures),
              Checks(r.checks),
              Count(r.quality.packetsReceived),
              Count(r.quality.packetsLost),
              Milliseconds(r.quality.jitterMs),
              Milliseconds(r.quality.roundTripMs)});
}

std::string IsoLocalTime(std::int64_t msSinceEpoch) {
  // Zero means the moment never happened, which leaves the CSV cell empty.
  if (msSinceEpoch == 0) return {};
  // Whole seconds toward the past, also before 1970.
  std::int64_t seconds = msSinceEpoch / 1000;
  // Division truncates toward zero, so negatives are stepped down: -1500 ms gives -1 and remainder
  // -500, then -2 seconds.
  if (msSinceEpoch % 1000 < 0) --seconds;
  const time_t when = static_cast<time_t>(seconds);
  tm local{};
  // A time the C library cannot convert also leaves the cell empty rather than failing the row.
  if (!localtime_r(&when, &local)) return {};
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  // tm_gmtoff is seconds east of UTC: -12600 gives 210 minutes, printed as "-03:30".
  const long offset = local.tm_gmtoff;
  const long minutes = (offset < 0 ? -offset : offset) / 60;
  char zone[32];
  std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
  return std::string(text) + zone;
}

}  // namespace history

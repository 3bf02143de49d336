// Reads the simulated lines' tables of the device file: [service] and
// [[device]]. Every key is checked (see telephony/device_file_reader.h).
#include "telephony/sim/config_tables.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <stdexcept>

#include "telephony/sim/names.h"
#include "telephony/sim/wave_file.h"

namespace telephony::sim {
namespace {

// The device file's reader with the line API's kinds of values: versions,
// flags by name and result codes.
class Reader : public DeviceFileReader {
 public:
  explicit Reader(const DeviceFileReader& file) : DeviceFileReader(file) {}

  // "2.2" or a whole number such as 0x00020002.
  DWORD Version(const toml::table& table, const std::string& where, std::string_view key, DWORD fallback) const {
    // Returns fallback when the key is absent. A whole number must fit in 32 bits. A string must
    // be exactly two dot-separated parts, each at most 0xFFFF: "2.2" gives (2 << 16) | 2 =
    // 0x00020002. "2.2x" scans three items and "2" scans one, so both are refused. Anything else,
    // such as a boolean or a float, ends at the Fail below.
    const toml::node* node = Find(table, key);
    if (!node) return fallback;
    if (const auto number = node->value_exact<std::int64_t>()) {
      if (*number < 0 || *number > 0xFFFFFFFF) Fail(node->source(), Field(where, key), "out of range");
      return static_cast<DWORD>(*number);
    }
    if (const auto text = node->value_exact<std::string>()) {
      unsigned major = 0, minor = 0;
      char extra = 0;
      if (std::sscanf(text->c_str(), "%u.%u%c", &major, &minor, &extra) == 2 && major <= 0xFFFF && minor <= 0xFFFF)
        return (major << 16) | minor;
    }
    Fail(node->source(), Field(where, key), "expected a version such as \"2.2\" or 0x00020002");
  }

  // A list of names (["owner", "monitor"]) or a whole number.
  DWORD Mask(const toml::table& table, const std::string& where, std::string_view key, DWORD fallback,
             const std::vector<NamedBit>& names) const {
    // Returns fallback when the key is absent, and takes a whole number as the mask itself.
    // Otherwise every name is looked up in names and its bit is ORed in, so ["owner", "monitor"]
    // gives the two bits together. An empty list gives 0.
    const toml::node* node = Find(table, key);
    if (!node) return fallback;
    if (const auto number = node->value_exact<std::int64_t>()) {
      if (*number < 0 || *number > 0xFFFFFFFF) Fail(node->source(), Field(where, key), "out of range");
      return static_cast<DWORD>(*number);
    }
    // A single name stands for a list of one.
    toml::array single;
    if (const auto name = node->value_exact<std::string>()) single.push_back(*name);
    const toml::array* list = single.empty() ? node->as_array() : &single;
    if (!list) Fail(node->source(), Field(where, key), "expected a list of names or a number");
    DWORD mask = 0;
    for (const toml::node& item : *list) {
      const auto name = item.value_exact<std::string>();
      DWORD bit = 0;
      if (!name || !BitByName(names, *name, bit)) {
        // For a lone name the error points at the key's own node, since the local array's copy has
        // no position in the file. For a list, it points at the offending item.
        const auto& at = single.empty() ? item.source() : node->source();
        std::string known;
        // Joins every known name with ", " so that the message lists all the choices, for example
        // "(known: a, b, c)".
        for (const auto& entry : names) known += std::string(known.empty() ? "" : ", ") + entry.name;
        Fail(at, Field(where, key),
             "unknown name" + (name ? " '" + *name + "'" : std::string()) + " (known: " + known + ")");
      }
      mask |= bit;
    }
    return mask;
  }

  // Like Mask but allows at most one bit. mask & (mask - 1) clears the lowest set bit, so it is
  // nonzero only when two or more bits are set: 0b0110 & 0b0101 = 0b0100 fails, while 0b0100 &
  // 0b0011 = 0 passes. A result of 0 (key absent with a zero fallback, or an empty list) passes.
  DWORD One(const toml::table& table, const std::string& where, std::string_view key, DWORD fallback,
            const std::vector<NamedBit>& names) const {
    const DWORD mask = Mask(table, where, key, fallback, names);
    if (mask & (mask - 1)) Fail(Find(table, key)->source(), Field(where, key), "expected exactly one name");
    return mask;
  }

  // Only a LINEERR_ name is accepted here, never a bare number; returns fallback when the key is
  // absent.
  LONG Code(const toml::table& table, const std::string& where, std::string_view key, LONG fallback) const {
    const toml::node* node = Find(table, key);
    if (!node) return fallback;
    LONG code = 0;
    const auto name = node->value_exact<std::string>();
    if (!name || !LineErrorByName(*name, code))
      Fail(node->source(), Field(where, key), "expected a LINEERR_ name such as \"LINEERR_INVALMEDIAMODE\"");
    return code;
  }
};

// One day in milliseconds (86,400,000), the upper bound for every duration below; it fits
// comfortably in an int.
constexpr int kMaxMs = 24 * 3600 * 1000;

// The default for line_states when a device leaves it out.
DWORD DefaultLineStates() {
  return LINEDEVSTATE_OTHER | LINEDEVSTATE_RINGING | LINEDEVSTATE_CONNECTED | LINEDEVSTATE_DISCONNECTED |
         LINEDEVSTATE_MSGWAITON | LINEDEVSTATE_MSGWAITOFF | LINEDEVSTATE_INSERVICE | LINEDEVSTATE_OUTOFSERVICE |
         LINEDEVSTATE_OPEN | LINEDEVSTATE_CLOSE | LINEDEVSTATE_NUMCALLS;
}

// Each key falls back to the value already in d, so a [timings] table that sets only some keys
// keeps the Timings defaults for the rest. Unknown keys are refused first by CheckKeys.
Timings ReadTimings(const Reader& r, const toml::table& t, const std::string& where) {
  r.CheckKeys(t, where,
              {"ring_interval_ms", "caller_id_ms", "answer_ms", "drop_ms", "reply_ms", "dial_tone_ms", "dialing_ms",
               "proceeding_ms", "ringback_interval_ms", "busy_ms", "no_answer_rings", "idle_ms", "tone_ms"});
  Timings d;
  auto ms = [&](std::string_view key, int fallback, int low) {
    return static_cast<int>(r.Int(t, where, key, fallback, low, kMaxMs));
  };
  // The two cadences (ring and ringback intervals) have a lower bound of 1 ms, while the other
  // steps may be 0.
  d.ringIntervalMs = ms("ring_interval_ms", d.ringIntervalMs, 1);
  d.callerIdMs = ms("caller_id_ms", d.callerIdMs, 0);
  d.answerMs = ms("answer_ms", d.answerMs, 0);
  d.dropMs = ms("drop_ms", d.dropMs, 0);
  d.replyMs = ms("reply_ms", d.replyMs, 0);
  d.dialToneMs = ms("dial_tone_ms", d.dialToneMs, 0);
  d.dialingMs = ms("dialing_ms", d.dialingMs, 0);
  d.proceedingMs = ms("proceeding_ms", d.proceedingMs, 0);
  d.ringbackIntervalMs = ms("ringback_interval_ms", d.ringbackIntervalMs, 1);
  d.busyMs = ms("busy_ms", d.busyMs, 0);
  // Counted in rings, not milliseconds, so it has its own range of 1 to 1000.
  d.noAnswerRings = static_cast<int>(r.Int(t, where, "no_answer_rings", d.noAnswerRings, 1, 1000));
  d.idleMs = ms("idle_ms", d.idleMs, 0);
  d.toneMs = ms("tone_ms", d.toneMs, 0);
  return d;
}

// Ten minutes, the longest single tone, noise or silence item.
constexpr int kMaxSpeechMs = 10 * 60 * 1000;

constexpr const char* kSpeechItems = "{file=...}, {tone=...}, {noise_ms=...}, {silence_ms=...} or {digits=...}";

// speech = [ {file = "hello.wav"}, {tone = 440, ms = 1500, level = -12},
//            {tone = [480, 620], ms = 500}, {noise_ms = 500, level = -20}, {silence_ms = 2000},
//            {digits = "123#", on_ms = 100, off_ms = 100} ]
Speech ReadSpeech(const Reader& r, const toml::node& node, const std::string& field) {
  // The speech value must be a list of inline tables. Each table must hold exactly one kind key,
  // and may hold only the extra keys that its kind takes.
  const toml::array* list = node.as_array();
  if (!list) r.Fail(node.source(), field, std::string("expected a list of ") + kSpeechItems);
  Speech speech;
  int n = 0;
  for (const toml::node& entry : *list) {
    // Field names carry the item's position, for example "device[0].speech[2]", so that errors
    // point at one list entry.
    const std::string at = field + "[" + std::to_string(n++) + "]";
    const toml::table* item = entry.as_table();
    if (!item) r.Fail(entry.source(), at, std::string("expected ") + kSpeechItems);
    r.CheckKeys(*item, at, {"file", "tone", "ms", "noise_ms", "silence_ms", "level", "digits", "on_ms", "off_ms"});
    // Counts the kind keys present: zero (for example only level) or two (file and tone) both
    // fail.
    int kinds = 0;
    for (std::string_view key : {"file", "tone", "noise_ms", "silence_ms", "digits"})
      kinds += item->contains(key) ? 1 : 0;
    if (kinds != 1) r.Fail(entry.source(), at, "expected exactly one of file, tone, noise_ms, silence_ms or digits");
    SpeechItem s;
    if (item->contains("file")) {
      s.kind = SpeechItem::Kind::File;
      // A relative path is resolved against the reader's folder before it is stored.
      s.file = r.Resolve(r.String(*item, at, "file", ""));
      // A file the far end could not say is found now, not in the middle of
      // a call.
      try {
        // The decoded audio is discarded; only whether it reads without error matters. Any
        // platform::Error is reported at the file key's position with the error's own text.
        ReadWaveFile(s.file);
      } catch (const platform::Error& error) {
        r.Fail(item->get("file")->source(), Reader::Field(at, "file"), error.what());
      }
    } else if (item->contains("tone")) {
      s.kind = SpeechItem::Kind::Tone;
      // A number, or up to three sounding together: [350, 440] is dial tone.
      const toml::node* tone = item->get("tone");
      // A list puts its first frequency in hz and the rest in alsoHz: [480, 620] gives hz 480 and
      // alsoHz {620}. Every accepted value is at least 1, so hz is no longer 0 once the first
      // frequency is stored.
      if (const toml::array* list = tone->as_array()) {
        if (list->empty() || list->size() > 3)
          r.Fail(tone->source(), Reader::Field(at, "tone"), "expected one to three frequencies");
        for (const toml::node& hz : *list) {
          const auto value = hz.value_exact<std::int64_t>();
          if (!value || *value < 1 || *value > 3999)
            r.Fail(hz.source(), Reader::Field(at, "tone"), "expected frequencies of 1 to 3999 Hz");
          (s.hz == 0 ? s.hz : s.alsoHz.emplace_back()) = static_cast<int>(*value);
        }
      } else {
        s.hz = static_cast<int>(r.Int(*item, at, "tone", 0, 1, 3999));
      }
      // A tone must state its length; the 0 fallback on the next line is therefore never used.
      if (!item->contains("ms")) r.Fail(entry.source(), Reader::Field(at, "ms"), "missing");
      s.ms = static_cast<int>(r.Int(*item, at, "ms", 0, 0, kMaxSpeechMs));
    } else if (item->contains("noise_ms")) {
      s.kind = SpeechItem::Kind::Noise;
      s.ms = static_cast<int>(r.Int(*item, at, "noise_ms", 0, 0, kMaxSpeechMs));
    } else if (item->contains("digits")) {
      s.kind = SpeechItem::Kind::Digits;
      s.digits = r.String(*item, at, "digits", "");
      const std::string problem = DigitsProblem(s.digits);
      if (!problem.empty()) r.Fail(item->get("digits")->source(), Reader::Field(at, "digits"), problem);
      // on_ms and off_ms both default to 100 and are bounded by kMinDigitMs and kMaxDigitMs. The
      // on-time is kept in ms.
      s.ms = static_cast<int>(r.Int(*item, at, "on_ms", 100, kMinDigitMs, kMaxDigitMs));
      s.offMs = static_cast<int>(r.Int(*item, at, "off_ms", 100, kMinDigitMs, kMaxDigitMs));
    } else {
      s.kind = SpeechItem::Kind::Silence;
      s.ms = static_cast<int>(r.Int(*item, at, "silence_ms", 0, 0, kMaxSpeechMs));
    }
    // These cross-checks run after the kind is known. They refuse keys that CheckKeys allowed but
    // that this item's kind does not take, such as ms on noise or off_ms on a tone.
    if (item->contains("ms") && s.kind != SpeechItem::Kind::Tone)
      r.Fail(item->get("ms")->source(), Reader::Field(at, "ms"), "only a tone takes ms");
    for (std::string_view key : {"on_ms", "off_ms"}) {
      if (item->contains(key) && s.kind != SpeechItem::Kind::Digits)
        r.Fail(item->get(key)->source(), Reader::Field(at, key), "only digits take " + std::string(key));
    }
    if (item->contains("level")) {
      if (s.kind != SpeechItem::Kind::Tone && s.kind != SpeechItem::Kind::Noise)
        r.Fail(item->get("level")->source(), Reader::Field(at, "level"), "only a tone or noise takes a level");
      // The item's own level is the fallback. The range test is written negated so that a TOML
      // nan, which fails every comparison, is refused too.
      s.level = r.Real(*item, at, "level", s.level);
      if (!(s.level >= -90 && s.level <= 0))
        r.Fail(item->get("level")->source(), Reader::Field(at, "level"), "out of range (-90 to 0 dB)");
    }
    speech.push_back(s);
  }
  return speech;
}

// Dereferences the key's node without checking it, so callers only use this overload once they
// know the key is present.
Speech ReadSpeech(const Reader& r, const toml::table& t, const std::string& where, std::string_view key = "speech") {
  return ReadSpeech(r, *t.get(key), Reader::Field(where, key));
}

// [device.outgoing.menu]
// prompt = [ ... ]; max_digits = 16; end_digits = "#"; timeout_ms = 5000;
// echo = true; replies = { "1" = [ ... ] }; goodbye = [ ... ]; hangup = true
VoiceMenu ReadMenu(const Reader& r, const toml::table& t, const std::string& where) {
  // prompt is required; every other key keeps the VoiceMenu default when absent.
  r.CheckKeys(t, where, {"prompt", "max_digits", "end_digits", "timeout_ms", "echo", "replies", "goodbye", "hangup"});
  VoiceMenu menu;
  if (!t.contains("prompt")) r.Fail(t.source(), Reader::Field(where, "prompt"), "missing");
  menu.prompt = ReadSpeech(r, t, where, "prompt");
  menu.maxDigits = static_cast<int>(r.Int(t, where, "max_digits", menu.maxDigits, 1, kMaxDigits));
  menu.endDigits = r.String(t, where, "end_digits", menu.endDigits);
  // An empty end_digits is allowed and means no digit ends an entry; only a non-empty one is
  // checked as digits.
  if (!menu.endDigits.empty()) {
    const std::string problem = DigitsProblem(menu.endDigits);
    if (!problem.empty()) r.Fail(t.get("end_digits")->source(), Reader::Field(where, "end_digits"), problem);
  }
  menu.timeoutMs = static_cast<int>(r.Int(t, where, "timeout_ms", menu.timeoutMs, 100, kMaxMs));
  menu.echo = r.Bool(t, where, "echo", menu.echo);
  // end_digits and max_digits are read before replies on purpose, because each reply key is
  // checked against the file's values for them.
  if (const toml::table* replies = r.Table(t, where, "replies")) {
    const std::string at = Reader::Field(where, "replies");
    for (auto&& [key, value] : *replies) {
      // Each key is the entry that selects the reply. It must be valid digits, must not hold an
      // end digit (end digits complete an entry but are not part of it), and must not be longer
      // than max_digits. With end_digits "#", "1#" fails; with max_digits 2, "123" fails.
      const std::string entry(key.str());
      const std::string problem = DigitsProblem(entry);
      if (!problem.empty()) r.Fail(key.source(), Reader::Field(at, entry), "not an entry: " + problem);
      for (char c : entry) {
        if (menu.endDigits.find(c) != std::string::npos)
          r.Fail(key.source(), Reader::Field(at, entry), "holds an end digit, which no entry can");
      }
      if (entry.size() > static_cast<std::size_t>(menu.maxDigits))
        r.Fail(key.source(), Reader::Field(at, entry), "longer than max_digits");
      menu.replies[entry] = ReadSpeech(r, value, Reader::Field(at, entry));
    }
  }
  // goodbye is optional; without it the menu's goodbye stays empty.
  if (t.contains("goodbye")) menu.goodbye = ReadSpeech(r, t, where, "goodbye");
  menu.hangup = r.Bool(t, where, "hangup", menu.hangup);
  return menu;
}

// Each rule starts from the OutgoingRule defaults: pattern "*", outcome answer and 2 rings.
OutgoingRule ReadOutgoing(const Reader& r, const toml::table& t, const std::string& where) {
  r.CheckKeys(t, where, {"pattern", "outcome", "rings", "hangup_after_ms", "speech", "menu"});
  OutgoingRule rule;
  rule.pattern = r.String(t, where, "pattern", "*");
  const std::string outcome = r.String(t, where, "outcome", "answer");
  if (outcome == "answer") {
    rule.outcome = OutgoingRule::Outcome::Answer;
  } else if (outcome == "busy") {
    rule.outcome = OutgoingRule::Outcome::Busy;
  } else if (outcome == "no_answer") {
    rule.outcome = OutgoingRule::Outcome::NoAnswer;
  } else if (outcome == "unreachable") {
    rule.outcome = OutgoingRule::Outcome::Unreachable;
  } else if (outcome == "reject") {
    rule.outcome = OutgoingRule::Outcome::Reject;
  } else {
    // Reached only when outcome is present, since its fallback "answer" matches above, so the
    // key's node exists here.
    r.Fail(t.get("outcome")->source(), Reader::Field(where, "outcome"),
           "expected answer, busy, no_answer, unreachable or reject");
  }
  rule.rings = static_cast<int>(r.Int(t, where, "rings", rule.rings, 0, 1000));
  rule.hangupAfterMs = static_cast<int>(r.Int(t, where, "hangup_after_ms", 0, 0, kMaxMs));
  // The presence of speech, not its content, sets hasSpeech. An empty list therefore still
  // replaces the device's speech with nothing.
  if (t.contains("speech")) {
    rule.hasSpeech = true;
    rule.speech = ReadSpeech(r, t, where);
  }
  // speech and outcome are read before the menu, so that a menu is refused both alongside a rule's
  // speech and on any outcome other than answer.
  if (const toml::table* menu = r.Table(t, where, "menu")) {
    const std::string at = Reader::Field(where, "menu");
    if (rule.hasSpeech) r.Fail(menu->source(), at, "a menu says its prompt: leave out the rule's speech");
    if (rule.outcome != OutgoingRule::Outcome::Answer) r.Fail(menu->source(), at, "only an answered call has a menu");
    rule.hasMenu = true;
    rule.menu = ReadMenu(r, *menu, at);
  }
  return rule;
}

// The device's index is stamped into each call. mediaModes is the device's mask, used to check
// media_mode.
IncomingCall ReadIncoming(const Reader& r, const toml::table& t, const std::string& where, DWORD device,
                          DWORD mediaModes) {
  r.CheckKeys(t, where,
              {"after_ms", "name", "number", "flags", "rings", "hangup_after_ms", "called_name", "called_number",
               "media_mode"});
  IncomingCall call;
  call.device = device;
  call.afterMs = static_cast<int>(r.Int(t, where, "after_ms", 0, 0, kMaxMs));
  call.name = r.String(t, where, "name", "");
  call.number = r.String(t, where, "number", "");
  call.flags = r.Mask(t, where, "flags", 0, PartyFlagNames());
  call.rings = static_cast<int>(r.Int(t, where, "rings", 0, 0, 1000));
  call.hangupAfterMs = static_cast<int>(r.Int(t, where, "hangup_after_ms", 0, 0, kMaxMs));
  call.calledName = r.String(t, where, "called_name", "");
  call.calledNumber = r.String(t, where, "called_number", "");
  // At most one media mode name. Leaving it out gives 0, which means the device's incoming media
  // mode; a named mode must be one the device has.
  call.mediaMode = r.One(t, where, "media_mode", 0, MediaModeNames());
  if (call.mediaMode && !(call.mediaMode & mediaModes))
    r.Fail(t.get("media_mode")->source(), Reader::Field(where, "media_mode"), "not among the device's media_modes");
  return call;
}

// index is the device's position in the file. It feeds the default permanent line id and each
// scripted call's device.
DeviceConfig ReadDevice(const Reader& r, const toml::table& t, const std::string& where, DWORD index) {
  r.CheckKeys(t, where,
              {"name",
               "name_terminator",
               "string_format",
               "provider_info",
               "switch_info",
               "address",
               "permanent_line_id",
               "api_low",
               "api_high",
               "media_modes",
               "bearer_modes",
               "max_rate",
               "address_modes",
               "line_states",
               "address_states",
               "caller_id_flags",
               "tone_modes",
               "max_active_calls",
               "wave_in",
               "wave_out",
               "comm_port",
               "incoming_media_mode",
               "generate_digit_modes",
               "monitor_digit_modes",
               "monitor_tone_max_entries",
               "monitor_media_modes",
               "devspecific",
               "timings",
               "open_refusal",
               "outgoing",
               "incoming",
               "speech"});
  DeviceConfig device;
  LineDeviceInfo& info = device.info;
  // Records whether name was written at all, so an absent name can be told apart from name = "".
  info.hasName = t.get("name") != nullptr;
  info.name = r.String(t, where, "name", "");
  info.nameTerminator = r.Bool(t, where, "name_terminator", true);
  const std::string format = r.String(t, where, "string_format", "ascii");
  static const std::vector<NamedBit> kFormats = {{"ascii", STRINGFORMAT_ASCII},
                                                 {"dbcs", STRINGFORMAT_DBCS},
                                                 {"unicode", STRINGFORMAT_UNICODE},
                                                 {"binary", STRINGFORMAT_BINARY}};
  // BitByName writes the format's value directly into info.stringFormat; an unknown name fails.
  // The fallback "ascii" always matches, so when this fails string_format is present.
  if (!BitByName(kFormats, format, info.stringFormat))
    r.Fail(t.get("string_format")->source(), Reader::Field(where, "string_format"),
           "expected ascii, dbcs, unicode or binary");
  info.providerInfo = r.String(t, where, "provider_info", "Telmora simulated line");
  info.switchInfo = r.String(t, where, "switch_info", "");
  info.address = r.String(t, where, "address", "");
  // The default depends on the position: device[2] gets 0x1000 + 2 = 0x1002.
  info.permanentLineId = static_cast<DWORD>(r.Int(t, where, "permanent_line_id", 0x1000 + index, 0, 0xFFFFFFFF));
  info.apiLow = r.Version(t, where, "api_low", TAPI_VERSION1_0);
  info.apiHigh = r.Version(t, where, "api_high", TAPI_VERSION2_2);
  // The error points at api_low when it was written. Otherwise it points at the table, as when
  // only an api_high below the 1.0 default is given.
  if (info.apiLow > info.apiHigh)
    r.Fail(t.get("api_low") ? t.get("api_low")->source() : t.source(), Reader::Field(where, "api_low"),
           "higher than api_high");
  // media_modes is the one capability every device must state, and it must name at least one mode.
  if (!t.get("media_modes")) r.Fail(t.source(), Reader::Field(where, "media_modes"), "missing");
  info.mediaModes = r.Mask(t, where, "media_modes", 0, MediaModeNames());
  if (info.mediaModes == 0) r.Fail(t.get("media_modes")->source(), Reader::Field(where, "media_modes"), "empty");
  info.bearerModes =
      r.Mask(t, where, "bearer_modes", LINEBEARERMODE_VOICE | LINEBEARERMODE_PASSTHROUGH, BearerModeNames());
  info.maxRate = static_cast<DWORD>(r.Int(t, where, "max_rate", 0, 0, 0xFFFFFFFF));
  info.addressModes = r.Mask(t, where, "address_modes", LINEADDRESSMODE_ADDRESSID, AddressModeNames());
  info.lineStates = r.Mask(t, where, "line_states", DefaultLineStates(), LineStateNames());
  info.addressStates = r.Mask(
      t, where, "address_states",
      LINEADDRESSSTATE_OTHER | LINEADDRESSSTATE_INUSEZERO | LINEADDRESSSTATE_INUSEONE | LINEADDRESSSTATE_NUMCALLS,
      AddressStateNames());
  info.callerIdFlags = r.Mask(t, where, "caller_id_flags",
                              LINECALLPARTYID_BLOCKED | LINECALLPARTYID_OUTOFAREA | LINECALLPARTYID_NAME |
                                  LINECALLPARTYID_ADDRESS | LINECALLPARTYID_UNKNOWN | LINECALLPARTYID_UNAVAIL,
                              PartyFlagNames());
  info.generateToneModes =
      r.Mask(t, where, "tone_modes",
             LINETONEMODE_BEEP | LINETONEMODE_BILLING | LINETONEMODE_BUSY | LINETONEMODE_RINGBACK, ToneModeNames());
  info.maxActiveCalls = static_cast<DWORD>(r.Int(t, where, "max_active_calls", 1, 1, 64));
  // Only whether the device has them counts: the provider registers its wave
  // devices when it starts and the ids they get replace these.
  info.waveIn = static_cast<DWORD>(r.Int(t, where, "wave_in", kNoWaveDevice, 0, 0xFFFFFFFE));
  info.waveOut = static_cast<DWORD>(r.Int(t, where, "wave_out", kNoWaveDevice, 0, 0xFFFFFFFE));
  info.commPort = r.String(t, where, "comm_port", "");
  // A comm_port is accepted only on a device whose media modes include datamodem.
  if (!info.commPort.empty() && !(info.mediaModes & LINEMEDIAMODE_DATAMODEM))
    r.Fail(t.get("comm_port")->source(), Reader::Field(where, "comm_port"),
           "a data port needs the datamodem media mode");
  // x & -x keeps only the lowest set bit (unsigned negation wraps), so media modes 0b0110 give the
  // default 0b0010. Because media_modes is non-empty, this default always lies within them. The
  // check below can therefore only fail when the key was written.
  device.incomingMediaMode =
      r.One(t, where, "incoming_media_mode", info.mediaModes & -info.mediaModes, MediaModeNames());
  if (!(device.incomingMediaMode & info.mediaModes))
    r.Fail(t.get("incoming_media_mode")->source(), Reader::Field(where, "incoming_media_mode"),
           "not among the device's media_modes");

  // What the simulated line can do with digits and tones; a file may take
  // any of it away, not add what the line cannot do.
  auto within = [&](std::string_view key, DWORD mask, DWORD allowed, const char* what) {
    if (mask & ~allowed) r.Fail(t.get(key)->source(), Reader::Field(where, key), std::string("only ") + what);
    return mask;
  };
  info.generateDigitModes =
      within("generate_digit_modes", r.Mask(t, where, "generate_digit_modes", LINEDIGITMODE_DTMF, DigitModeNames()),
             LINEDIGITMODE_DTMF, "dtmf");
  info.monitorDigitModes =
      within("monitor_digit_modes",
             r.Mask(t, where, "monitor_digit_modes", LINEDIGITMODE_DTMF | LINEDIGITMODE_DTMFEND, DigitModeNames()),
             LINEDIGITMODE_DTMF | LINEDIGITMODE_DTMFEND, "dtmf and dtmfend");
  // The monitor-tone count may be 0 and at most 64.
  info.monitorToneMaxEntries = static_cast<DWORD>(r.Int(t, where, "monitor_tone_max_entries", 8, 0, 64));
  info.monitorMediaModes =
      within("monitor_media_modes",
             r.Mask(t, where, "monitor_media_modes", LINEMEDIAMODE_G3FAX | LINEMEDIAMODE_DATAMODEM, MediaModeNames()),
             LINEMEDIAMODE_G3FAX | LINEMEDIAMODE_DATAMODEM, "g3fax and datamodem");

  // Each devspecific size ranges from 0 to 65536 and defaults to 0.
  if (const toml::table* extra = r.Table(t, where, "devspecific")) {
    const std::string at = Reader::Field(where, "devspecific");
    r.CheckKeys(*extra, at, {"dev_caps", "address_caps", "call_info", "call_status"});
    info.devCapsExtra = static_cast<DWORD>(r.Int(*extra, at, "dev_caps", 0, 0, 65536));
    info.addressCapsExtra = static_cast<DWORD>(r.Int(*extra, at, "address_caps", 0, 0, 65536));
    info.callInfoExtra = static_cast<DWORD>(r.Int(*extra, at, "call_info", 0, 0, 65536));
    info.callStatusExtra = static_cast<DWORD>(r.Int(*extra, at, "call_status", 0, 0, 65536));
  }
  // Without a [timings] table, the device keeps the Timings defaults.
  if (const toml::table* timings = r.Table(t, where, "timings"))
    device.timings = ReadTimings(r, *timings, Reader::Field(where, "timings"));

  int n = 0;
  // Every refusal must name its code. Absent privileges or media_modes stay 0, which matches any
  // open.
  for (const toml::table* refusal : r.Tables(t, where, "open_refusal")) {
    const std::string at = where + ".open_refusal[" + std::to_string(n++) + "]";
    r.CheckKeys(*refusal, at, {"privileges", "media_modes", "code"});
    OpenRefusal rule;
    rule.privileges = r.Mask(*refusal, at, "privileges", 0, PrivilegeNames());
    rule.mediaModes = r.Mask(*refusal, at, "media_modes", 0, MediaModeNames());
    if (!refusal->get("code")) r.Fail(refusal->source(), Reader::Field(at, "code"), "missing");
    rule.code = r.Code(*refusal, at, "code", 0);
    device.openRefusals.push_back(rule);
  }
  n = 0;
  // The rules keep the file's order, because the first matching pattern wins.
  for (const toml::table* rule : r.Tables(t, where, "outgoing"))
    device.outgoing.push_back(ReadOutgoing(r, *rule, where + ".outgoing[" + std::to_string(n++) + "]"));
  // Without speech, the device keeps the DefaultSpeech() set when DeviceConfig was built.
  if (t.contains("speech")) device.speech = ReadSpeech(r, t, where);
  n = 0;
  // info.mediaModes is already final here, so each scripted call's media_mode is checked against
  // it.
  for (const toml::table* call : r.Tables(t, where, "incoming"))
    device.incoming.push_back(
        ReadIncoming(r, *call, where + ".incoming[" + std::to_string(n++) + "]", index, info.mediaModes));
  return device;
}

Config Read(const Reader& r, const toml::table& root) {
  Config config;
  // [service] is optional; each key in it falls back to the same value as the Config defaults.
  if (const toml::table* service = r.Table(root, "", "service")) {
    r.CheckKeys(*service, "service",
                {"version", "time_scale", "manual_clock", "control_socket", "heard_folder", "keep_heard_calls",
                 "heard_seconds"});
    config.serviceVersion = r.Version(*service, "service", "version", TAPI_VERSION2_2);
    config.timeScale = r.Real(*service, "service", "time_scale", 1.0);
    // Written negated so that nan fails as well as values outside kMinTimeScale to kMaxTimeScale.
    if (!(config.timeScale >= kMinTimeScale) || !(config.timeScale <= kMaxTimeScale)) {
      std::ostringstream range;
      // The cast prints the upper bound as 1000000, not the stream's default "1e+06".
      range << "out of range (" << kMinTimeScale << " to " << static_cast<long>(kMaxTimeScale) << ")";
      r.Fail(service->get("time_scale")->source(), "service.time_scale", range.str());
    }
    config.manualClock = r.Bool(*service, "service", "manual_clock", false);
    config.controlSocket = r.Bool(*service, "service", "control_socket", true);
    const std::string heard = r.String(*service, "service", "heard_folder", "");
    // Resolved only when given, so an empty or absent heard_folder leaves heardFolder empty.
    if (!heard.empty()) config.heardFolder = r.Resolve(heard);
    config.keepHeardCalls = static_cast<int>(r.Int(*service, "service", "keep_heard_calls", 4, 1, 100));
    config.heardSeconds = static_cast<int>(r.Int(*service, "service", "heard_seconds", 300, 1, kMaxHeardSeconds));
  }
  // The device key must exist even for no lines. device = [] passes this check and yields an empty
  // devices list.
  const toml::node* devices = root.get("device");
  if (!devices) r.Fail(root.source(), "device", "no [[device]] tables (write device = [] for a service without lines)");
  DWORD index = 0;
  // Devices are numbered from 0 in file order. The number appears both in error field names and as
  // the device index.
  for (const toml::table* device : r.Tables(root, "", "device")) {
    config.devices.push_back(ReadDevice(r, *device, "device[" + std::to_string(index) + "]", index));
    ++index;
  }
  return config;
}

}  // namespace

Config ReadConfig(const DeviceFileReader& file, const toml::table& root) { return Read(Reader(file), root); }

Config DefaultConfig() {
  // A function-local static, so the embedded text is parsed once, on first use, and every later
  // call returns a copy. An error in the embedded text is a fault of the program rather than of a
  // user's file, so it is rethrown as std::logic_error.
  static const Config config = [] {
    try {
      return ParseConfig(DefaultConfigText(), "<embedded default>");
    } catch (const DeviceFileError& error) {
      throw std::logic_error(std::string("embedded default devices: ") + error.what());
    }
  }();
  return config;
}

Config ParseConfig(const std::string& text, const std::string& sourceName, const std::string& folder) {
  // The reader carries sourceName and folder. The text is parsed into a TOML table first, then
  // read into a Config; both steps report through DeviceFileError.
  const DeviceFileReader file(sourceName, folder);
  return ReadConfig(file, ParseDeviceFile(text, file));
}

}  // namespace telephony::sim

// The embedded default devices. The text is a complete device file: copy it
// to platform::UserDataDir() + "/devices.toml" (telmora-line defaults prints
// it) and edit it to change the bench's lines.
#include "telephony/sim/config.h"

namespace telephony::sim {

// Returns a pointer to a string literal, which lives for the whole run of the program; callers
// must neither free nor change it. The text is TOML inside a raw string with the delimiter toml,
// so quotes, brackets and hash signs need no escaping, and the text must never contain the closing
// parenthesis, toml and quote that end it. The second device's open refusal turns down owner opens
// with either voice mode, while its incoming media mode, datamodem, lies outside that refusal.
const char* DefaultConfigText() {
  // The two [[device]] tables get ids 0 and 1, so a device inserted before the end renumbers every
  // one after it. Outgoing rules are tried top down, so the catch-all "*" must stay last or every
  // rule below it is dead: dialling 5550000 stops at "*0000" and is busy, 5554444 reaches the
  // voice menu, and 5551234 falls through to "*" and is answered after 2 rings. At time_scale 0.5
  // the 6000 ms ring cadence takes 3000 ms of real time.
  return R"toml(# Telmora simulated line devices.
#
# Each [[device]] is one line device; device ids count from 0 in file order.
# Flags are lists of names (["owner", "monitor"]) or plain numbers; versions
# are "major.minor" texts or numbers (0x00020002). Times are milliseconds of
# bench time; [service] time_scale stretches them (0.5 runs twice as fast;
# 0.001 to 1000000).
# Unknown keys are errors, so a typo never goes unnoticed.

[service]
version = "2.2"          # highest API version the service reports
time_scale = 1.0
control_socket = true    # telmora-line talks to the bench through it
# heard_folder = "heard"  # saves what each call heard there as a WAV file
#                         # (relative to this file's folder); none by default
keep_heard_calls = 4      # calls per device whose heard audio stays in memory
heard_seconds = 300       # the first this many seconds of each call's heard
                          # audio are kept (1 to 3600); the rest is not

# A voice modem: interactive and automated voice, data modem.
[[device]]
name = "Telmora Voice Modem"
name_terminator = true           # false stores the name without its 0 byte
string_format = "ascii"          # ascii, dbcs, unicode or binary
provider_info = "Telmora simulated line provider"
address = "5550100"
api_low = "1.3"
api_high = "2.2"
media_modes = ["interactivevoice", "automatedvoice", "datamodem"]
bearer_modes = ["voice", "passthrough"]
max_rate = 33600
incoming_media_mode = "interactivevoice"
wave_in = 0
wave_out = 0
comm_port = "SIM1"
# Digits and tones: what the line sends and what its ear tells apart in the
# far end's audio. A device may do without any of it ([] or 0).
generate_digit_modes = ["dtmf"]
monitor_digit_modes = ["dtmf", "dtmfend"]
monitor_tone_max_entries = 8
monitor_media_modes = ["g3fax", "datamodem"]
# Device-specific bytes behind each record: they make the capability
# records larger than a first query of 780 (line) and 4324 (address) bytes.
devspecific = { dev_caps = 520, address_caps = 4200, call_info = 0, call_status = 16 }
# What the far end says once a call connects, item after item, then silence.
# Items: {file = "hello.wav"} (any WAV the line can play; relative to this
# file's folder), {tone = HZ, ms = MS, level = DB} (tone = [480, 620]: up to
# three at once, as busy or dial tones are), {noise_ms = MS, level = DB},
# {silence_ms = MS}, {digits = "123#", on_ms = 100, off_ms = 100} (the far end
# presses keys: 0-9 * # A-D, at most 64, each on and off 10 to 10000 ms);
# level is the peak in dB below full scale (default -12).
# speech = [] says nothing at all. A device without speech says this:
speech = [ {tone = 440, ms = 1000, level = -12}, {noise_ms = 1000, level = -20},
           {tone = 660, ms = 1000, level = -12} ]

[device.timings]
ring_interval_ms = 6000     # ring cadence of incoming calls
caller_id_ms = 1500         # caller identity arrives after the first ring
answer_ms = 200
drop_ms = 100
reply_ms = 50
dial_tone_ms = 300
dialing_ms = 1200
proceeding_ms = 500
ringback_interval_ms = 4000
busy_ms = 2000
no_answer_rings = 6
idle_ms = 50
tone_ms = 250

# How the far end treats numbers dialled on this line; first match wins,
# '*' stands for any run of characters, '?' for one character.
[[device.outgoing]]
pattern = "*0000"
outcome = "busy"

[[device.outgoing]]
pattern = "*9999"
outcome = "no_answer"

[[device.outgoing]]
pattern = "*7777"
outcome = "unreachable"

# A voice menu: it answers, says its prompt, takes the digits the line sends
# until an end digit, max_digits digits, or timeout_ms after the prompt or
# the last digit; says the reply for the entry (replies = { "1" = [...] }),
# or with echo = true presses the entry back as digits; says its goodbye;
# then hangs up (hangup = false: prompts again).
[[device.outgoing]]
pattern = "*4444"
outcome = "answer"
rings = 1

[device.outgoing.menu]
prompt = [ {tone = 440, ms = 400, level = -12}, {silence_ms = 100},
           {tone = 660, ms = 400, level = -12}, {silence_ms = 100} ]
max_digits = 16
end_digits = "#"
timeout_ms = 10000
echo = true
# replies = { "0" = [ {file = "operator.wav"} ] }
goodbye = [ {silence_ms = 200}, {tone = 660, ms = 300, level = -12},
            {tone = 440, ms = 300, level = -12} ]
hangup = true

[[device.outgoing]]
pattern = "*"
outcome = "answer"
rings = 2
hangup_after_ms = 0         # 0: the far end never hangs up by itself
# speech = [ {file = "greeting.wav"} ]   # for these numbers instead of the device's

# Scripted incoming calls look like this (none by default):
# [[device.incoming]]
# after_ms = 5000
# name = "Ann Example"
# number = "5551234"
# flags = []                # blocked, outofarea, unknown, unavail
# rings = 5                 # 0 rings until answered or hung up
# hangup_after_ms = 20000   # after the answer

# A legacy voice modem: it will not be opened as owner for voice, but opens
# as owner for data-modem calls and as monitor for voice.
[[device]]
name = "Telmora Legacy Voice Modem"
provider_info = "Telmora simulated line provider (legacy modem)"
address = "5550200"
api_low = "1.4"
api_high = "2.0"
media_modes = ["interactivevoice", "automatedvoice", "datamodem"]
bearer_modes = ["voice", "passthrough"]
max_rate = 14400
incoming_media_mode = "datamodem"
wave_in = 1
wave_out = 1
comm_port = "SIM2"
devspecific = { dev_caps = 520, address_caps = 4200 }

[[device.open_refusal]]
privileges = ["owner"]
media_modes = ["interactivevoice", "automatedvoice"]
code = "LINEERR_INVALMEDIAMODE"
)toml";
}

}  // namespace telephony::sim

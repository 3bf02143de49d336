// A call's RTP stream. What the line's wave-out device plays arrives on
// the wave clock's thread and is handed here through a message queue; the
// pacer sends it on in packets of the call's packet time on the loop's own
// timer, a little behind, so the wave clock's late ticks and catch-ups do
// not reach the far end as gaps and bursts. A tone replaces the playback while it sounds and
// goes out in the same slots, and so do digits, as telephone events or as
// tones. Received packets are decoded in arrival order for the wave-in
// device; a packet older than the newest one heard is dropped rather than
// played out of turn. What is heard is also listened to for digits and
// tones, and telephone events become digits. Comfort noise from the far end
// is heard as noise until its audio comes again.
#include "telephony/sip/sip_media.h"

#include <netinet/in.h>

#include <algorithm>
#include <optional>

#include "audio/comfort_noise.h"
#include "audio/dsp/call_progress_detector.h"
#include "audio/dsp/dtmf_detector.h"
#include "audio/dsp/dtmf_generator.h"
#include "audio/dsp/fax_tone_detector.h"
#include "audio/g711.h"
#include "platform/os/kernel.h"
#include "telephony/detected_tone.h"
#include "telephony/sip/call_watch.h"
#include "telephony/sip/heard_noise.h"
#include "telephony/sip/line_tone.h"
#include "telephony/sip/rtp_pacer.h"
#include "telephony/sip/sip_audio.h"
#include "telephony/sip/sip_codec.h"
#include "telephony/sip/sip_rtcp.h"
#include "telephony/sip/sip_stack.h"
#include "telephony/sip/telephone_event.h"

namespace telephony::sip {
namespace {

// The usual RTP range of telephony gear, below the ports the system hands
// out for its own use, so a call's port never takes one a program was
// about to get.
constexpr std::uint16_t kFirstRtpPort = 10000;
constexpr std::uint16_t kLastRtpPort = 19998;
// Longer than this without sending is a pause: the timestamp moves on by
// the time that passed and the marker flags the new start.
constexpr std::uint64_t kPauseMs = 200;
// A modem's beep when the application leaves the length to the line.
constexpr DWORD kDefaultToneMs = 250;
// A digit's tone and the gap after it when the application leaves the
// length to the line.
constexpr DWORD kDefaultDigitMs = 100;

}  // namespace

struct Media {
  explicit Media(Call& c) : call(c) {
    tmr_init(&pace);
    tmr_init(&eventEnd);
    tmr_init(&noiseTick);
  }
  ~Media();

  Call& call;
  std::shared_ptr<LineAudio> audio;
  struct ::rtp_sock* rtp = nullptr;  // libre names a function rtp_sock too
  ::mqueue* wake = nullptr;

  bool started = false;   // the line's audio is this call's
  bool receiving = true;  // the direction agreed lets the far end's audio in
  bool sending = false;   // the far end named where it listens
  ::sa far{};
  std::uint8_t payloadType = audio::kPcmuPayloadType;
  CallCodec codec;  // sends payloadType, decodes what comes
  std::uint32_t timestamp = 0;
  bool sentAny = false;
  std::uint64_t lastSentMs = 0;
  RtpPacer pacer;
  ::tmr pace;  // the next slot of the stream, playback's or a tone's

  // What is generated in place of playback: a tone, or digits as tones
  // or as telephone events; one at a time, each ending in LINE_GENERATE.
  std::unique_ptr<LineTone> tone;
  std::size_t toneLeft = 0;  // samples still to send
  std::unique_ptr<audio::dsp::DtmfGenerator> digitTones;
  std::string digitsWaiting;  // more than the generator's queue holds
  std::unique_ptr<EventSender> digitEvents;
  std::uint32_t eventBase = 0;  // the stream's timestamp at the first digit
  bool lastGenerated = false;   // the generation's last packet is out
  std::uint64_t doneMs = 0;     // ... and it will have sounded its length then

  // Telephone events, when offer and answer agreed on them: the number
  // the far end gave them (for sending) and ours (for receiving); -1 if not.
  int eventTypeOut = -1;
  int eventTypeIn = -1;
  DtmfSending dtmf = DtmfSending::Auto;
  EventReceiver heardEvents;
  ::tmr eventEnd;  // a heard event whose end packets were lost
  // What the far end's audio says besides its words.
  audio::dsp::DtmfDetector heardDigits;
  audio::dsp::CallProgressDetector heardProgress;
  audio::dsp::FaxToneDetector heardFax;

  HeardNoise heardNoise;
  ::tmr noiseTick;

  bool heardAny = false;
  std::uint64_t lastPacketMs = 0;  // of any kind, for the silence watch
  std::uint32_t heardSsrc = 0;
  std::uint16_t heardSeq = 0;
  CallRtcp rtcp;

  bool Generating() const { return tone || digitTones || digitEvents; }
  void GenerateSlot(std::uint64_t now);
  std::uint32_t TimestampAt(std::uint64_t now) const;
  void Send(std::span<const std::int16_t> samples);
  void SendEvent(const EventSender::Slot& slot);
  void GenerationEnded(DWORD how);
  void ReportDigits(const std::vector<DigitChange>& changes, DigitSource source);
  void Listen(std::span<const std::int16_t> samples);
  std::size_t PacketSamples() const { return pacer.PacketSamples(); }
  std::uint64_t PacketMs() const { return pacer.PacketMs(); }
};

namespace {

void Pace(Media& m);

void OnPlayed(int, void*, void* arg) {
  auto& m = *static_cast<Media*>(arg);
  m.pacer.Add(m.audio->TakePlayed(), tmr_jiffies());
  if (m.Generating()) m.pacer.KeepNewest();
  Pace(m);
}

void OnPace(void* arg) { Pace(*static_cast<Media*>(arg)); }

// Called for every slot and every arrival of playback; sends at most the one
// packet that is due.
void Pace(Media& m) {
  const std::uint64_t now = tmr_jiffies();
  if (m.Generating() && m.lastGenerated && now >= m.doneMs) m.GenerationEnded(LINEGENERATETERM_DONE);
  if (m.pacer.Due(now)) {
    if (m.Generating() && !m.lastGenerated) {
      m.GenerateSlot(now);
    } else if (const std::vector<std::int16_t> packet = m.pacer.Take(); !packet.empty()) {
      m.Send(packet);
    }
    m.pacer.Advance(now);
  }
  std::optional<std::uint64_t> wait = m.pacer.Wait(now);
  if (m.Generating() && m.lastGenerated) {
    const std::uint64_t done = m.doneMs > now ? m.doneMs - now : 0;
    wait = wait ? std::min(*wait, done) : done;
  }
  if (wait)
    tmr_start(&m.pace, *wait, OnPace, &m);
  else
    tmr_cancel(&m.pace);
}

void OnEventEnd(void* arg) {
  auto& m = *static_cast<Media*>(arg);
  m.ReportDigits(m.heardEvents.Tick(tmr_jiffies()), DigitSource::Rfc4733);
  if (const auto due = m.heardEvents.DueMs()) {
    const std::uint64_t now = tmr_jiffies();
    tmr_start(&m.eventEnd, *due > now ? *due - now : 0, OnEventEnd, &m);
  }
}

// Noise made for the time that passed, heard as the far end's audio would
// be, until audio comes again.
void OnNoiseTick(void* arg) {
  auto& m = *static_cast<Media*>(arg);
  const std::vector<std::int16_t> samples = m.heardNoise.Take(tmr_jiffies());
  if (m.audio->ConnectedTo(m.wake)) m.audio->Heard(samples);
  if (m.started) m.Listen(samples);
  if (m.heardNoise.Running()) tmr_start(&m.noiseTick, HeardNoise::kTickMs, OnNoiseTick, &m);
}

void HearNoise(Media& m, int level) {
  if (level < 0) return;  // no level: nothing to go by
  const bool running = m.heardNoise.Running();
  const std::uint64_t now = tmr_jiffies();
  // The packet stands where the far end's next audio packet would have:
  // its noise fills that packet's time at once, as the audio would have,
  // instead of a tick later, which left the recorder a packet short and
  // running dry at the start of every pause.
  m.heardNoise.Start(level, running || now < HeardNoise::kTickMs ? now : now - HeardNoise::kTickMs);
  if (!running) OnNoiseTick(&m);
}

void OnRtp(const ::sa*, const ::rtp_header* hdr, ::mbuf* mb, void* arg) {
  auto& m = *static_cast<Media*>(arg);
  m.lastPacketMs = tmr_jiffies();
  // On hold: what still arrives is neither recorded nor listened to.
  if (!m.receiving) return;
  if (m.eventTypeIn >= 0 && (hdr->pt == m.eventTypeIn || hdr->pt == m.eventTypeOut)) {
    const auto event = DecodeEvent(std::span(mbuf_buf(mb), mbuf_get_left(mb)));
    if (!event || !m.started) return;
    m.ReportDigits(m.heardEvents.Packet(hdr->ssrc, hdr->ts, *event, tmr_jiffies()), DigitSource::Rfc4733);
    OnEventEnd(&m);
    return;
  }
  const bool noise = hdr->pt == audio::kComfortNoisePayloadType;
  if (!noise && !IsLineCodec(hdr->pt)) return;  // events not agreed on: nothing to record
  const bool newStream = !m.heardAny || hdr->ssrc != m.heardSsrc;
  if (!newStream && static_cast<std::int16_t>(hdr->seq - m.heardSeq) <= 0) return;
  m.heardAny = true;
  m.heardSsrc = hdr->ssrc;
  m.heardSeq = hdr->seq;
  m.rtcp.Heard(hdr->ssrc);
  if (newStream) m.codec.NewStream();
  const std::span payload(mbuf_buf(mb), mbuf_get_left(mb));
  if (noise) return HearNoise(m, audio::ComfortNoiseLevel(payload));
  m.heardNoise.Stop();
  std::vector<std::int16_t> samples;
  m.codec.Decode(hdr->pt, payload, samples);
  // Only the call that has the line's audio is recorded: a waiting call's
  // early audio, or a call left up beside a newer one, is not.
  if (m.audio->ConnectedTo(m.wake)) m.audio->Heard(samples);
  if (m.started) m.Listen(samples);
}

void OnRtcp(const ::sa*, ::rtcp_msg* msg, void* arg) { static_cast<Media*>(arg)->rtcp.Report(*msg); }

}  // namespace

void Media::Send(std::span<const std::int16_t> samples) {
  if (!sending) return;
  const std::uint64_t now = tmr_jiffies();
  bool marker = !sentAny;
  if (sentAny && now - lastSentMs > kPauseMs) {
    timestamp += static_cast<std::uint32_t>((now - lastSentMs) / PacketMs() * PacketSamples() - PacketSamples());
    marker = true;
  }
  std::vector<std::uint8_t> payload;
  codec.Encode(samples, payload);
  ::mbuf* mb = mbuf_alloc(RTP_HEADER_SIZE + payload.size());
  if (!mb) return;
  mb->pos = mb->end = RTP_HEADER_SIZE;
  int err = mbuf_write_mem(mb, payload.data(), payload.size());
  mb->pos = RTP_HEADER_SIZE;
  if (!err) err = rtp_send(rtp, &far, false, marker, payloadType, timestamp, mb);
  if (!err) rtcp.Sent();
  mem_deref(mb);
  // A lost packet still took its time: the next one keeps the pace.
  timestamp += static_cast<std::uint32_t>(samples.size());
  sentAny = true;
  lastSentMs = now;
}

// Where the stream's clock stands: the next packet's timestamp, moved on by
// the slots that went by unsent.
std::uint32_t Media::TimestampAt(std::uint64_t now) const {
  if (!sentAny || now < lastSentMs + 2 * PacketMs()) return timestamp;
  return timestamp + static_cast<std::uint32_t>(((now - lastSentMs) / PacketMs() - 1) * PacketSamples());
}

void Media::SendEvent(const EventSender::Slot& slot) {
  if (!sending) return;
  const std::array<std::uint8_t, 4> payload = EncodeEvent(slot.event);
  ::mbuf* mb = mbuf_alloc(RTP_HEADER_SIZE + payload.size());
  if (!mb) return;
  mb->pos = mb->end = RTP_HEADER_SIZE;
  int err = mbuf_write_mem(mb, payload.data(), payload.size());
  mb->pos = RTP_HEADER_SIZE;
  if (!err)
    err = rtp_send(rtp, &far, false, slot.marker, static_cast<std::uint8_t>(eventTypeOut),
                   eventBase + slot.timestampOffset, mb);
  if (!err) rtcp.Sent();
  mem_deref(mb);
}

void Media::GenerateSlot(std::uint64_t now) {
  std::vector<std::int16_t> samples(PacketSamples());
  if (tone) {
    const std::size_t n = std::min(toneLeft, samples.size());
    tone->Fill(std::span(samples.data(), n));
    Send(samples);
    toneLeft -= n;
    // Done once its last packet has been heard, and never before its
    // length: slots made up for a late thread come closer together.
    if (toneLeft == 0) {
      lastGenerated = true;
      doneMs = std::max(doneMs, now + PacketMs());
    }
  } else if (digitTones) {
    if (!digitsWaiting.empty()) digitsWaiting.erase(0, digitTones->Add(digitsWaiting));
    const std::size_t made = digitTones->Fill(samples);
    Send(samples);
    if (made < samples.size() && digitsWaiting.empty()) {
      lastGenerated = true;
      doneMs = now + PacketMs();
    }
  } else if (digitEvents) {
    if (digitEvents->SlotsUsed() == 0) eventBase = TimestampAt(now);
    const EventSender::Slot slot = digitEvents->Next();
    if (slot.kind == EventSender::Slot::Kind::Event) SendEvent(slot);
    if (slot.kind == EventSender::Slot::Kind::Done) {
      lastGenerated = true;
      doneMs = now;
    }
  }
}

void Media::GenerationEnded(DWORD how) {
  if (digitEvents) {
    if (const auto cut = digitEvents->Cut())
      for (int k = 0; k < EventSender::kEndRepeats; ++k) SendEvent(*cut);
  }
  if (digitEvents && digitEvents->SlotsUsed() > 0) {
    // Audio goes on from where the events' time ends, as if it had filled
    // their slots.
    timestamp = eventBase + digitEvents->SlotsUsed() * static_cast<std::uint32_t>(PacketSamples());
    sentAny = true;
    lastSentMs = tmr_jiffies() - PacketMs();
  }
  tone.reset();
  toneLeft = 0;
  digitTones.reset();
  digitsWaiting.clear();
  digitEvents.reset();
  lastGenerated = false;
  doneMs = 0;
  Stack& stack = *call.line->stack;
  if (!stack.stopping) stack.Events().CallMessage(call.key, LINE_GENERATE, how, GetTickCount(), 0);
}

void Media::ReportDigits(const std::vector<DigitChange>& changes, DigitSource source) {
  Stack& stack = *call.line->stack;
  if (stack.stopping) return;
  for (const DigitChange& c : changes) stack.Events().CallDigit(call.key, c.digit, c.ended, source);
}

// Tones in the far end's audio. Digits in it count only while the far end
// has not agreed to telephone events: a phone that sends events often
// leaves the tones in its audio as well, and each key would come twice.
void Media::Listen(std::span<const std::int16_t> samples) {
  Stack& stack = *call.line->stack;
  if (stack.stopping) return;
  LineEvents& events = stack.Events();
  if (eventTypeIn < 0) {
    for (const auto& e : heardDigits.Feed(samples))
      events.CallDigit(call.key, e.tone, e.edge == audio::dsp::ToneEdge::End, DigitSource::InBand);
  }
  for (const auto& e : heardProgress.Feed(samples))
    if (e.edge == audio::dsp::ToneEdge::Start) events.CallTone(call.key, telephony::HeardToneOf(e.tone));
  for (const auto& e : heardFax.Feed(samples))
    if (e.edge == audio::dsp::ToneEdge::Start) events.CallTone(call.key, telephony::HeardToneOf(e.tone));
}

Media::~Media() {
  tmr_cancel(&pace);
  tmr_cancel(&eventEnd);
  tmr_cancel(&noiseTick);
  // Whatever is being generated or heard when its call ends is cut short:
  // a generation is reported as cancelled, a digit as ended.
  if (Generating()) GenerationEnded(LINEGENERATETERM_CANCEL);
  if (started) ReportDigits(heardEvents.Flush(), DigitSource::Rfc4733);
  // From now on nobody pushes the queue. A call refused before it started
  // never had the line's audio, which may belong to the call in progress.
  if (started) audio->DisconnectIf(wake);
  if (started) audio->Disconnect();
  rtcp.End();
  mem_deref(wake);
  mem_deref(rtp);
}

void MediaRelease::operator()(Media* media) const { delete media; }

int MediaOpen(Call& call) {
  std::unique_ptr<Media, MediaRelease> media(new Media(call));
  media->audio = call.line->stack->loop->audio.Line(call.line->device);
  int err = rtp_listen(&media->rtp, IPPROTO_UDP, &call.line->laddr, kFirstRtpPort, kLastRtpPort, true, OnRtp, OnRtcp,
                       media.get());
  if (!err) err = mqueue_alloc(&media->wake, OnPlayed, media.get());
  if (err) return err;
  call.rtp = std::move(media);
  return 0;
}

std::uint64_t MediaHeardMs(const Call& call) { return call.rtp ? call.rtp->lastPacketMs : 0; }

std::uint16_t MediaPort(const Call& call) { return call.rtp ? sa_port(rtp_local(call.rtp->rtp)) : 0; }

void MediaStart(Call& call) {
  Media* m = call.rtp.get();
  if (!m) return;
  const ::sdp_format* format = call.media ? AudioFormat(call.media) : nullptr;
  const ::sa* far = call.media ? sdp_media_raddr(call.media) : nullptr;
  // A far end with no address or port for its audio, or one that only
  // sends (it holds the call), gets nothing; the line still records. Nor
  // does one that has not answered yet (early media).
  m->sending = call.connected && format && m->codec.Select(format->pt) && far && sa_isset(far, SA_ALL) &&
               (sdp_media_dir(call.media) & SDP_SENDONLY);
  if (m->sending) {
    m->far = *far;
    m->payloadType = static_cast<std::uint8_t>(format->pt);
  }
  m->pacer.SetPacketMs(static_cast<std::uint64_t>(SendPtimeMs(call.media, *call.line->config)));
  // Telephone events: what the far end numbered them (we send with that),
  // and our own number, which an answer to its offer shares.
  const ::sdp_format* events = call.media ? sdp_media_rformat(call.media, "telephone-event") : nullptr;
  const ::sdp_format* ours =
      events ? sdp_media_format(call.media, true, nullptr, -1, "telephone-event", -1, -1) : nullptr;
  // Only a dynamic type: one that names an audio format would take the
  // call's audio for events.
  m->eventTypeOut = events && events->pt >= 96 && events->pt < 128 ? events->pt : -1;
  m->eventTypeIn = m->eventTypeOut >= 0 && ours ? ours->pt : -1;
  SrtpStart(call, rtp_sock(m->rtp), rtcp_sock(m->rtp));
  if (call.connected) WatchMedia(call);
  m->receiving = !call.holding && (!call.media || (sdp_media_dir(call.media) & SDP_RECVONLY));
  m->rtcp.Start(m->rtp, call.media, call.key, call.line->stack->loop->qualities);
  if (m->started) return;
  m->dtmf = call.line->config->dtmf;
  m->started = true;
  m->timestamp = rand_u32();
  m->audio->Connect(m->wake);
}

void MediaTakeAudio(Call& call) {
  Media* m = call.rtp.get();
  if (m && m->started && !m->audio->ConnectedTo(m->wake)) m->audio->Connect(m->wake);
}

const ::sdp_format* AudioFormat(const ::sdp_media* media) {
  for (const ::le* le = list_head(sdp_media_format_lst(media, false)); le; le = le->next) {
    const auto* format = static_cast<const ::sdp_format*>(le->data);
    if (format->sup && IsLineCodec(format->pt)) return format;
  }
  return nullptr;
}

namespace {

// A new generation takes the stream's next slot (an idle stream starts
// now, as generated sound needs no prebuffer) and ends the one before it.
Media* StartGeneration(Call& call) {
  Media* m = call.rtp.get();
  if (!m) return nullptr;
  if (m->Generating()) m->GenerationEnded(LINEGENERATETERM_CANCEL);
  return m;
}

void Generate(Media& m) {
  m.pacer.KeepNewest();
  m.pacer.Begin(tmr_jiffies());
  Pace(m);
}

}  // namespace

void MediaTone(Call& call, DWORD toneMode, DWORD durationMs) {
  Media* m = StartGeneration(call);
  if (!m) {
    call.line->stack->Events().CallMessage(call.key, LINE_GENERATE, LINEGENERATETERM_DONE, GetTickCount(), 0);
    return;
  }
  m->tone = std::make_unique<LineTone>(toneMode);
  const DWORD lengthMs = durationMs ? durationMs : kDefaultToneMs;
  m->toneLeft = static_cast<std::size_t>(lengthMs) * 8;
  m->doneMs = tmr_jiffies() + lengthMs;
  Generate(*m);
}

void MediaDigits(Call& call, const std::string& digits, DWORD durationMs) {
  Media* m = StartGeneration(call);
  if (digits.empty()) return;
  if (!m) {
    call.line->stack->Events().CallMessage(call.key, LINE_GENERATE, LINEGENERATETERM_DONE, GetTickCount(), 0);
    return;
  }
  const DWORD ms = durationMs ? durationMs : kDefaultDigitMs;
  const bool events = m->eventTypeOut >= 0;
  if (m->dtmf == DtmfSending::Rfc4733 && !events) {
    Log(*call.line->config, "cannot send digits: the far end did not agree to telephone events");
    call.line->stack->Events().CallMessage(call.key, LINE_GENERATE, LINEGENERATETERM_CANCEL, GetTickCount(), 0);
    return;
  }
  if (events && m->dtmf != DtmfSending::InBand) {
    m->digitEvents = std::make_unique<EventSender>(digits, ms, ms, static_cast<std::uint32_t>(m->PacketSamples()));
  } else {
    audio::dsp::DtmfShape shape;
    shape.onMs = static_cast<int>(ms);
    shape.offMs = static_cast<int>(ms);
    m->digitTones = std::make_unique<audio::dsp::DtmfGenerator>(shape);
    m->digitsWaiting = audio::dsp::DtmfDigitsOf(digits);
    m->digitsWaiting.erase(0, m->digitTones->Add(m->digitsWaiting));
  }
  Generate(*m);
}

}  // namespace telephony::sip

// A call's RTP stream. What the line's wave-out device plays arrives on
// the wave clock's thread and is handed here through a message queue; the
// pacer sends it on in 20 ms packets on the loop's own timer, a little
// behind, so the wave clock's late ticks and catch-ups do not reach the far
// end as gaps and bursts. A tone replaces the playback while it sounds and
// goes out in the same slots. Received packets are decoded in arrival order
// for the wave-in device; a packet older than the newest one heard is
// dropped rather than played out of turn.
#include "telephony/sip/sip_media.h"

#include <netinet/in.h>

#include <algorithm>
#include <optional>

#include "audio/g711.h"
#include "platform/os/kernel.h"
#include "telephony/sip/line_tone.h"
#include "telephony/sip/rtp_pacer.h"
#include "telephony/sip/sip_audio.h"
#include "telephony/sip/sip_stack.h"

namespace telephony::sip {
namespace {

constexpr std::size_t kPacketSamples = RtpPacer::kPacketSamples;
constexpr std::uint64_t kPacketMs = RtpPacer::kPacketMs;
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

}  // namespace

struct Media {
  explicit Media(Call& c) : call(c) { tmr_init(&pace); }
  ~Media();

  Call& call;
  std::shared_ptr<LineAudio> audio;
  struct ::rtp_sock* rtp = nullptr;  // libre names a function rtp_sock too
  ::mqueue* wake = nullptr;

  bool started = false;  // the line's audio is this call's
  bool sending = false;  // the far end named where it listens
  ::sa far{};
  std::uint8_t payloadType = audio::kPcmuPayloadType;
  audio::G711Law law = audio::G711Law::Mulaw;  // of payloadType
  std::uint32_t timestamp = 0;
  bool sentAny = false;
  std::uint64_t lastSentMs = 0;
  RtpPacer pacer;
  ::tmr pace;  // the next slot of the stream, playback's or a tone's

  std::unique_ptr<LineTone> tone;
  std::size_t toneLeft = 0;      // samples still to send
  std::uint64_t toneDoneMs = 0;  // when it will have sounded its length

  bool heardAny = false;
  std::uint32_t heardSsrc = 0;
  std::uint16_t heardSeq = 0;

  void Send(std::span<const std::int16_t> samples);
  void ToneEnded(DWORD how);
};

namespace {

void Pace(Media& m);

void OnPlayed(int, void*, void* arg) {
  auto& m = *static_cast<Media*>(arg);
  m.pacer.Add(m.audio->TakePlayed(), tmr_jiffies());
  if (m.tone) m.pacer.KeepNewest();
  Pace(m);
}

void OnPace(void* arg) { Pace(*static_cast<Media*>(arg)); }

// Called for every slot and every arrival of playback; sends at most the one
// packet that is due.
void Pace(Media& m) {
  const std::uint64_t now = tmr_jiffies();
  if (m.tone && m.toneLeft == 0 && now >= m.toneDoneMs) m.ToneEnded(LINEGENERATETERM_DONE);
  if (m.pacer.Due(now)) {
    if (m.tone && m.toneLeft > 0) {
      std::int16_t samples[kPacketSamples] = {};
      const std::size_t n = std::min(m.toneLeft, kPacketSamples);
      m.tone->Fill(std::span(samples, n));
      m.Send(samples);
      m.toneLeft -= n;
      // Done once its last packet has been heard, and never before its
      // length: slots made up for a late thread come closer together.
      if (m.toneLeft == 0) m.toneDoneMs = std::max(m.toneDoneMs, now + kPacketMs);
    } else if (const std::vector<std::int16_t> packet = m.pacer.Take(); !packet.empty()) {
      m.Send(packet);
    }
    m.pacer.Advance(now);
  }
  std::optional<std::uint64_t> wait = m.pacer.Wait(now);
  if (m.tone && m.toneLeft == 0) {
    const std::uint64_t done = m.toneDoneMs > now ? m.toneDoneMs - now : 0;
    wait = wait ? std::min(*wait, done) : done;
  }
  if (wait)
    tmr_start(&m.pace, *wait, OnPace, &m);
  else
    tmr_cancel(&m.pace);
}

void OnRtp(const ::sa*, const ::rtp_header* hdr, ::mbuf* mb, void* arg) {
  auto& m = *static_cast<Media*>(arg);
  const std::optional<audio::G711Law> law = audio::G711LawOfPayloadType(hdr->pt);
  if (!law) return;  // comfort noise, DTMF events: nothing to record
  const bool newStream = !m.heardAny || hdr->ssrc != m.heardSsrc;
  if (!newStream && static_cast<std::int16_t>(hdr->seq - m.heardSeq) <= 0) return;
  m.heardAny = true;
  m.heardSsrc = hdr->ssrc;
  m.heardSeq = hdr->seq;
  std::vector<std::int16_t> samples;
  audio::DecodeG711(*law, std::span(mbuf_buf(mb), mbuf_get_left(mb)), samples);
  m.audio->Heard(samples);
}

}  // namespace

void Media::Send(std::span<const std::int16_t> samples) {
  if (!sending) return;
  const std::uint64_t now = tmr_jiffies();
  bool marker = !sentAny;
  if (sentAny && now - lastSentMs > kPauseMs) {
    timestamp += static_cast<std::uint32_t>((now - lastSentMs) / kPacketMs * kPacketSamples - kPacketSamples);
    marker = true;
  }
  std::vector<std::uint8_t> payload;
  audio::EncodeG711(law, samples, payload);
  ::mbuf* mb = mbuf_alloc(RTP_HEADER_SIZE + payload.size());
  if (!mb) return;
  mb->pos = mb->end = RTP_HEADER_SIZE;
  int err = mbuf_write_mem(mb, payload.data(), payload.size());
  mb->pos = RTP_HEADER_SIZE;
  if (!err) err = rtp_send(rtp, &far, false, marker, payloadType, timestamp, mb);
  mem_deref(mb);
  // A lost packet still took its time: the next one keeps the pace.
  timestamp += static_cast<std::uint32_t>(samples.size());
  sentAny = true;
  lastSentMs = now;
}

void Media::ToneEnded(DWORD how) {
  tone.reset();
  toneLeft = 0;
  Stack& stack = *call.line->stack;
  if (!stack.stopping) stack.Events().CallMessage(call.key, LINE_GENERATE, how, GetTickCount(), 0);
}

Media::~Media() {
  tmr_cancel(&pace);
  // A tone cut short by the end of its call is reported as cancelled.
  if (tone) ToneEnded(LINEGENERATETERM_CANCEL);
  // From now on nobody pushes the queue. A call refused before it started
  // never had the line's audio, which may belong to the call in progress.
  if (started) audio->Disconnect();
  mem_deref(wake);
  mem_deref(rtp);
}

void MediaRelease::operator()(Media* media) const { delete media; }

int MediaOpen(Call& call) {
  std::unique_ptr<Media, MediaRelease> media(new Media(call));
  media->audio = call.line->stack->loop->audio.Line(call.line->device);
  int err = rtp_listen(&media->rtp, IPPROTO_UDP, &call.line->laddr, kFirstRtpPort, kLastRtpPort, false, OnRtp, nullptr,
                       media.get());
  if (!err) err = mqueue_alloc(&media->wake, OnPlayed, media.get());
  if (err) return err;
  call.rtp = std::move(media);
  return 0;
}

std::uint16_t MediaPort(const Call& call) { return call.rtp ? sa_port(rtp_local(call.rtp->rtp)) : 0; }

void MediaStart(Call& call) {
  Media* m = call.rtp.get();
  if (!m) return;
  const ::sdp_format* format = call.media ? sdp_media_rformat(call.media, nullptr) : nullptr;
  const ::sa* far = call.media ? sdp_media_raddr(call.media) : nullptr;
  // A far end with no address or port for its audio, or one that only
  // sends (it holds the call), gets nothing; the line still records.
  const std::optional<audio::G711Law> law = format ? audio::G711LawOfPayloadType(format->pt) : std::nullopt;
  m->sending = law && far && sa_isset(far, SA_ALL) && (sdp_media_dir(call.media) & SDP_SENDONLY);
  if (m->sending) {
    m->far = *far;
    m->payloadType = static_cast<std::uint8_t>(format->pt);
    m->law = *law;
  }
  if (m->started) return;
  m->started = true;
  m->timestamp = rand_u32();
  m->audio->Connect(m->wake);
}

void MediaTone(Call& call, DWORD toneMode, DWORD durationMs) {
  Media* m = call.rtp.get();
  if (!m) {
    call.line->stack->Events().CallMessage(call.key, LINE_GENERATE, LINEGENERATETERM_DONE, GetTickCount(), 0);
    return;
  }
  if (m->tone) m->ToneEnded(LINEGENERATETERM_CANCEL);  // a new tone replaces the one sounding
  m->tone = std::make_unique<LineTone>(toneMode);
  const DWORD lengthMs = durationMs ? durationMs : kDefaultToneMs;
  m->toneLeft = static_cast<std::size_t>(lengthMs) * 8;
  m->toneDoneMs = tmr_jiffies() + lengthMs;
  // A stream already running gives the tone its next slot; an idle one
  // starts now, as a tone needs no prebuffer.
  m->pacer.KeepNewest();
  m->pacer.Begin(tmr_jiffies());
  Pace(*m);
}

}  // namespace telephony::sip

// Per-call times from SIPp's message trace (-trace_msg). Its own response
// time statistics come in coarse steps on the loopback; the trace stamps
// every message it sends or receives to the microsecond.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace sipload {

struct CallTimes {
  std::int64_t inviteSent = -1;  // microseconds; -1: not seen
  std::int64_t inviteOk = -1;
  std::int64_t byeSent = -1;
  std::int64_t byeOk = -1;
  bool busy = false;  // the target refused it with 486

  bool Complete() const { return inviteSent >= 0 && inviteOk >= 0 && byeSent >= 0 && byeOk >= 0; }
};

struct LoadResult {
  std::vector<double> setupMs;     // INVITE sent to its 200 OK, complete calls only
  std::vector<double> teardownMs;  // BYE sent to its 200 OK
  int started = 0;                 // calls whose INVITE went out
  int complete = 0;
  int busy = 0;
};

namespace detail {

// "----... 2026-12-13 00:05:24.926828" to microseconds since the epoch;
// -1 for a line that is not a stamp.
inline std::int64_t Stamp(const std::string& line) {
  if (line.rfind("-----", 0) != 0) return -1;
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  long us = 0;
  const auto at = line.find_first_not_of("- ");
  if (at == std::string::npos ||
      std::sscanf(line.c_str() + at, "%d-%d-%d %d:%d:%d.%ld", &y, &mo, &d, &h, &mi, &s, &us) != 7)
    return -1;
  using namespace std::chrono;
  const sys_days date{year{y} / month{static_cast<unsigned>(mo)} / std::chrono::day{static_cast<unsigned>(d)}};
  return duration_cast<microseconds>(date.time_since_epoch()).count() + ((h * 60LL + mi) * 60LL + s) * 1000000LL + us;
}

inline std::string After(const std::string& line, const std::string& name) {
  if (line.size() <= name.size() || line.compare(0, name.size(), name) != 0) return {};
  std::string value = line.substr(name.size());
  value.erase(0, value.find_first_not_of(' '));
  while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) value.pop_back();
  return value;
}

struct Message {
  std::int64_t at = -1;
  bool sent = false;
  std::string first;  // request line or status line
  std::string callId;
  std::string cseqMethod;
};

inline void Record(std::map<std::string, CallTimes>& calls, const Message& m) {
  if (m.at < 0 || m.callId.empty()) return;
  CallTimes& c = calls[m.callId];
  auto first = [&](std::int64_t& slot) {
    if (slot < 0) slot = m.at;  // retransmissions keep the first time
  };
  if (m.sent) {
    if (m.first.rfind("INVITE ", 0) == 0) first(c.inviteSent);
    if (m.first.rfind("BYE ", 0) == 0) first(c.byeSent);
    return;
  }
  if (m.first.rfind("SIP/2.0 486", 0) == 0) c.busy = true;
  if (m.first.rfind("SIP/2.0 200", 0) != 0) return;
  if (m.cseqMethod == "INVITE") first(c.inviteOk);
  if (m.cseqMethod == "BYE") first(c.byeOk);
}

}  // namespace detail

inline std::map<std::string, CallTimes> ReadTrace(const std::string& path) {
  std::map<std::string, CallTimes> calls;
  std::ifstream in(path);
  std::string line;
  detail::Message m;
  bool wantFirst = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::int64_t at = detail::Stamp(line);
    if (at >= 0) {
      detail::Record(calls, m);
      m = detail::Message{};
      m.at = at;
      continue;
    }
    if (line.find("message sent") != std::string::npos && m.first.empty()) {
      m.sent = true;
      wantFirst = true;
      continue;
    }
    if (line.find("message received") != std::string::npos && m.first.empty()) {
      wantFirst = true;
      continue;
    }
    if (wantFirst) {
      if (line.empty()) continue;
      m.first = line;
      wantFirst = false;
      continue;
    }
    if (std::string id = detail::After(line, "Call-ID:"); !id.empty()) m.callId = id;
    if (std::string cseq = detail::After(line, "CSeq:"); !cseq.empty())
      m.cseqMethod = cseq.substr(cseq.find(' ') == std::string::npos ? 0 : cseq.find(' ') + 1);
  }
  detail::Record(calls, m);
  return calls;
}

inline LoadResult Summarize(const std::map<std::string, CallTimes>& calls) {
  LoadResult r;
  for (const auto& [id, c] : calls) {
    if (c.inviteSent < 0) continue;
    ++r.started;
    r.busy += c.busy;
    if (!c.Complete()) continue;
    ++r.complete;
    r.setupMs.push_back(static_cast<double>(c.inviteOk - c.inviteSent) / 1000.0);
    r.teardownMs.push_back(static_cast<double>(c.byeOk - c.byeSent) / 1000.0);
  }
  return r;
}

// The nearest-rank percentile (0 < p <= 100); 0 for no values.
inline double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  auto rank = static_cast<std::size_t>(p / 100.0 * static_cast<double>(values.size()) + 0.999999);
  rank = std::clamp<std::size_t>(rank, 1, values.size());
  return values[rank - 1];
}

}  // namespace sipload

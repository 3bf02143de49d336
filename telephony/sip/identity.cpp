#include "telephony/sip/identity.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include <re.h>

#include "telephony/sip/caller_id.h"
#include "telephony/sip/sip_config.h"

namespace telephony::sip {
namespace {

// A header from the far end may be long; nothing past this is read, so a
// hostile value costs no more than this to scan.
constexpr std::size_t kMaxHeader = 1024;

std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The values of a header, split at commas outside quotes and angle brackets
// (a display name may hold a comma, and so may a URI's parameters).
std::vector<std::string_view> Values(std::string_view header) {
  header = header.substr(0, kMaxHeader);
  std::vector<std::string_view> out;
  bool quoted = false, bracketed = false;
  std::size_t start = 0;
  for (std::size_t i = 0; i < header.size(); ++i) {
    const char c = header[i];
    if (quoted) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        quoted = false;
    } else if (c == '"') {
      quoted = true;
    } else if (c == '<') {
      bracketed = true;
    } else if (c == '>') {
      bracketed = false;
    } else if (c == ',' && !bracketed) {
      out.push_back(Trim(header.substr(start, i - start)));
      start = i + 1;
    }
  }
  out.push_back(Trim(header.substr(start)));
  return out;
}

struct NameAddr {
  std::string_view display;  // as written, quotes and escapes included
  std::string_view uri;
  std::string_view params;  // after the address: ";name=value;..."
};

NameAddr Parse(std::string_view value) {
  NameAddr a;
  std::size_t open = std::string_view::npos;
  if (!value.empty() && value.front() == '"') {
    std::size_t i = 1;
    while (i < value.size() && value[i] != '"') i += value[i] == '\\' ? 2 : 1;
    a.display = value.substr(0, std::min(i + 1, value.size()));
    open = value.find('<', std::min(i + 1, value.size()));
  } else {
    open = value.find('<');
    if (open != std::string_view::npos) a.display = Trim(value.substr(0, open));
  }
  if (open == std::string_view::npos) {
    // A bare address: its parameters are the header's.
    const std::size_t semi = value.find(';');
    a.uri = Trim(value.substr(0, semi));
    if (semi != std::string_view::npos) a.params = value.substr(semi);
    return a;
  }
  const std::size_t close = value.find('>', open);
  if (close == std::string_view::npos) return {};
  a.uri = Trim(value.substr(open + 1, close - open - 1));
  a.params = value.substr(close + 1);
  return a;
}

// The value of a parameter in ";a=b;c" (lower case, unquoted), or empty.
std::string Param(std::string_view params, std::string_view name) {
  for (std::string_view rest = params; !rest.empty();) {
    const std::size_t semi = rest.find(';', 1);
    std::string_view item =
        Trim(rest.substr(rest.front() == ';' ? 1 : 0,
                         semi == std::string_view::npos ? std::string_view::npos : semi - (rest.front() == ';')));
    rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi);
    const std::size_t eq = item.find('=');
    if (Lower(Trim(item.substr(0, eq))) != name || eq == std::string_view::npos) continue;
    std::string_view v = Trim(item.substr(eq + 1));
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    return Lower(v);
  }
  return {};
}

// The user and host of a sip, sips or tel URI; false for any other scheme.
bool UserOf(std::string_view uri, std::string_view& user, std::string_view& host) {
  const std::size_t colon = uri.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string scheme = Lower(uri.substr(0, colon));
  std::string_view rest = uri.substr(colon + 1);
  if (scheme == "tel") {
    user = rest.substr(0, rest.find_first_of(";?"));
    host = {};
    return !user.empty();
  }
  if (scheme != "sip" && scheme != "sips") return false;
  const std::size_t at = rest.find('@');
  if (at == std::string_view::npos) {
    user = {};
    host = rest.substr(0, rest.find_first_of(";?:"));
  } else {
    user = rest.substr(0, at);
    user = user.substr(0, user.find_first_of(";:"));  // user parameters, a password
    host = rest.substr(at + 1);
    host = host.substr(0, host.find_first_of(";?>"));
  }
  return true;
}

void SetFlags(PartyId& id) {
  if (id.flags & LINECALLPARTYID_BLOCKED) return;
  id.flags = 0;
  if (!id.name.empty()) id.flags |= LINECALLPARTYID_NAME;
  if (!id.number.empty()) id.flags |= LINECALLPARTYID_ADDRESS;
  if (!id.flags) id.flags = LINECALLPARTYID_UNAVAIL;
}

// The first value of these headers that carries a sip or tel URI.
std::optional<NameAddr> First(const std::vector<std::string>& headers, std::string_view& user, std::string_view& host) {
  for (const std::string& header : headers)
    for (std::string_view value : Values(header)) {
      const NameAddr a = Parse(value);
      if (UserOf(a.uri, user, host)) return a;
    }
  return std::nullopt;
}

// Every occurrence of a header, by name (libre has no id for RPID); a few
// are plenty, whatever the far end repeats.
std::vector<std::string> AllValues(const ::sip_msg* msg, const char* name) {
  std::vector<std::string> out;
  for (const ::le* le = list_head(&msg->hdrl); le && out.size() < 8; le = le->next) {
    const auto* hdr = static_cast<const ::sip_hdr*>(le->data);
    if (pl_strcasecmp(&hdr->name, name) == 0) out.emplace_back(hdr->val.p, std::min(hdr->val.l, kMaxHeader));
  }
  return out;
}

}  // namespace

std::optional<PartyId> AssertedCaller(const IdentityHeaders& headers) {
  std::string_view user, host;
  if (const auto a = First(headers.assertedIdentity, user, host))
    return CallerFromSip(a->display, user, host, headers.privacy);
  const auto a = First(headers.remotePartyId, user, host);
  // An identity the network did not check is no better than From.
  if (!a || Param(a->params, "screen") == "no") return std::nullopt;
  const std::string privacy = Param(a->params, "privacy");
  PartyId id = CallerFromSip(a->display, user, host, privacy == "full" ? "id" : headers.privacy);
  if (privacy == "name") id.name.clear();
  if (privacy == "uri") id.number.clear();
  SetFlags(id);
  return id;
}

PartyId CallerOf(const SipDevice& device, const ::sip_msg* msg, std::string* source) {
  const ::sip_hdr* privacy = sip_msg_hdr(msg, SIP_HDR_PRIVACY);
  IdentityHeaders headers;
  if (privacy) headers.privacy = std::string(privacy->val.p, std::min(privacy->val.l, kMaxHeader));
  if (device.trustIdentity) {
    headers.assertedIdentity = AllValues(msg, "P-Asserted-Identity");
    if (auto id = AssertedCaller(headers)) {
      if (source) *source = "P-Asserted-Identity";
      return *id;
    }
    headers.remotePartyId = AllValues(msg, "Remote-Party-ID");
    if (auto id = AssertedCaller(headers)) {
      if (source) *source = "Remote-Party-ID";
      return *id;
    }
  }
  if (source) *source = "From";
  return CallerFromSip(std::string_view(msg->from.dname.p, msg->from.dname.l),
                       std::string_view(msg->from.uri.user.p, msg->from.uri.user.l),
                       std::string_view(msg->from.uri.host.p, msg->from.uri.host.l), headers.privacy);
}

}  // namespace telephony::sip

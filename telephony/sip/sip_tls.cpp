// Verification is the line's own: libre's TLS context trusts whatever a
// server presents, and its SIP transport names no host to check. The line
// asks OpenSSL for the chain to its CAs and then checks that the server's
// certificate names a host the line dials (its registrar, its proxy, the
// call's target); it logs why a server was refused, since the SIP side
// only learns that the connection failed.
#ifndef USE_OPENSSL
#define USE_OPENSSL 1
#endif

#include "telephony/sip/sip_tls.h"

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <filesystem>
#include <mutex>

#include "telephony/sip/call_target.h"
#include "telephony/sip/sip_stack.h"

namespace telephony::sip {
namespace {

int LineIndex() {
  static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

// The host of "host:port", "[v6]:port" or "host".
std::string HostOf(const std::string& hostPort) {
  if (hostPort.empty()) return {};
  if (hostPort.front() == '[') {
    const auto close = hostPort.find(']');
    return close == std::string::npos ? std::string() : hostPort.substr(1, close - 1);
  }
  return hostPort.substr(0, hostPort.find(':'));
}

bool Names(X509* cert, const std::string& host) {
  if (host.empty()) return false;
  if (X509_check_ip_asc(cert, host.c_str(), 0) == 1) return true;
  return X509_check_host(cert, host.c_str(), host.size(), 0, nullptr) == 1;
}

int Verify(int ok, X509_STORE_CTX* store) {
  auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
  // Calls taken over TLS ask nothing of the caller's certificate.
  if (!ssl || SSL_is_server(ssl)) return 1;
  auto* line = static_cast<Line*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), LineIndex()));
  if (!line) return ok;
  const SipDevice& d = *line->config;
  if (!ok) {
    const int err = X509_STORE_CTX_get_error(store);
    Log(d, std::string("TLS: refused the server's certificate: ") + X509_verify_cert_error_string(err));
    return 0;
  }
  if (X509_STORE_CTX_get_error_depth(store) != 0) return 1;
  X509* cert = X509_STORE_CTX_get_current_cert(store);
  const std::string expected[] = {line->tlsPeer, HostOf(UriHostPort(d.registrar)),
                                  HostOf(UriHostPort(d.outboundProxy))};
  std::string dialled;
  for (const std::string& host : expected) {
    if (Names(cert, host)) return 1;
    if (!host.empty()) dialled += (dialled.empty() ? "" : ", ") + host;
  }
  Log(d, "TLS: refused the server's certificate: it does not name " + (dialled.empty() ? "the host dialled" : dialled));
  X509_STORE_CTX_set_error(store, X509_V_ERR_HOSTNAME_MISMATCH);
  return 0;
}

// Why a configured file cannot be used, or empty.
std::string FileTrouble(const char* field, const std::string& path) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(status)) return std::string(field) + " '" + path + "' does not exist";
  if (!std::filesystem::is_regular_file(status)) return std::string(field) + " '" + path + "' is not a regular file";
  return {};
}

}  // namespace

std::string TlsOpen(Line& line) {
  const SipDevice& d = *line.config;
  if (d.transport != Transport::Tls) return {};
  if (!d.caFile.empty())
    if (std::string why = FileTrouble("ca_file", d.caFile); !why.empty()) return why;
  if (!d.certificate.empty())
    if (std::string why = FileTrouble("certificate", d.certificate); !why.empty()) return why;
  if (tls_alloc(&line.tls, TLS_METHOD_SSLV23, d.certificate.empty() ? nullptr : d.certificate.c_str(), nullptr))
    return "certificate '" + d.certificate + "' holds no certificate and key that belong together";
  SSL_CTX* ctx = tls_openssl_context(line.tls);
  if (!ctx) return "TLS is not available";
  if (!d.caFile.empty()) {
    if (tls_add_ca(line.tls, d.caFile.c_str())) return "ca_file '" + d.caFile + "' holds no CA certificate";
  } else if (SSL_CTX_set_default_verify_paths(ctx) != 1) {
    return "the system's CA certificates cannot be read";
  }
  if (d.tlsVerify) {
    SSL_CTX_set_ex_data(ctx, LineIndex(), &line);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, Verify);
  }
  return {};
}

std::string TlsUri(const SipDevice& device, const std::string& uri) {
  if (device.transport != Transport::Tls || uri.find(";transport=") != std::string::npos) return uri;
  return uri + ";transport=tls";
}

void TlsExpect(Line& line, const std::string& uri) { line.tlsPeer = HostOf(UriHostPort(uri)); }

void TlsExpectCaller(Line& line, const ::sip_msg* invite) {
  if (line.config->transport != Transport::Tls) return;
  ::sip_addr contact{};
  const ::sip_hdr* header = sip_msg_hdr(invite, SIP_HDR_CONTACT);
  if (header && !sip_addr_decode(&contact, &header->val) && pl_isset(&contact.uri.host)) {
    line.tlsPeer = Text(contact.uri.host);
    return;
  }
  char ip[64] = {};
  line.tlsPeer = sa_ntop(&invite->src, ip, sizeof ip) == 0 ? ip : "";
}

}  // namespace telephony::sip

// A name server of the test's own on a loopback UDP port: it answers SRV
// and A questions for the few names a test gives it, says "no such record"
// (NODATA) for other types of those names and "no such name" (NXDOMAIN) for
// anything else, and remembers every question, so a test can tell how a
// line looked a host up.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace siptest {

struct SrvRecord {
  std::uint16_t port;
  std::string target;
};

class DnsServer {
 public:
  DnsServer() {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    stop_ = eventfd(0, EFD_CLOEXEC);
  }
  ~DnsServer() {
    if (thread_.joinable()) {
      const std::uint64_t one = 1;
      (void)!write(stop_, &one, sizeof one);
      thread_.join();
    }
    close(fd_);
    close(stop_);
  }
  DnsServer(const DnsServer&) = delete;
  DnsServer& operator=(const DnsServer&) = delete;

  // Records, given before Start. A name with records of one type exists
  // for every type.
  void Srv(const std::string& name, const SrvRecord& record) { srv_[Lower(name)].push_back(record); }
  void A(const std::string& name, const std::string& ipv4) { a_[Lower(name)].push_back(ipv4); }
  void Exists(const std::string& name) { a_[Lower(name)]; }

  void Start() {
    thread_ = std::thread([this] { Serve(); });
  }

  // "ip:port", what an account's nameserver setting says.
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }

  // Every question so far as "TYPE name" (SRV, A, AAAA, NAPTR or the number).
  std::vector<std::string> Questions() {
    std::lock_guard lock(mutex_);
    return questions_;
  }
  bool Asked(const std::string& question) {
    std::lock_guard lock(mutex_);
    for (const auto& q : questions_)
      if (q == question) return true;
    return false;
  }

 private:
  static std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  }
  static std::string TypeName(std::uint16_t type) {
    switch (type) {
      case 1:
        return "A";
      case 28:
        return "AAAA";
      case 33:
        return "SRV";
      case 35:
        return "NAPTR";
      default:
        return std::to_string(type);
    }
  }
  static void Put16(std::string& out, std::uint16_t v) {
    out += static_cast<char>(v >> 8);
    out += static_cast<char>(v & 0xFF);
  }
  static void PutName(std::string& out, const std::string& name) {
    std::size_t from = 0;
    while (from < name.size()) {
      std::size_t dot = name.find('.', from);
      if (dot == std::string::npos) dot = name.size();
      out += static_cast<char>(dot - from);
      out += name.substr(from, dot - from);
      from = dot + 1;
    }
    out += '\0';
  }

  void Serve() {
    for (;;) {
      pollfd p[2] = {{fd_, POLLIN, 0}, {stop_, POLLIN, 0}};
      if (poll(p, 2, -1) < 0) continue;
      if (p[1].revents) return;
      unsigned char query[512];
      sockaddr_in from{};
      socklen_t len = sizeof from;
      const ssize_t n = recvfrom(fd_, query, sizeof query, 0, reinterpret_cast<sockaddr*>(&from), &len);
      if (n < 17) continue;
      // The question: labels from byte 12, then type and class.
      std::string name;
      std::size_t at = 12;
      while (at < static_cast<std::size_t>(n) && query[at] != 0) {
        const std::size_t label = query[at];
        if (at + 1 + label >= static_cast<std::size_t>(n)) break;
        if (!name.empty()) name += '.';
        name.append(reinterpret_cast<const char*>(query) + at + 1, label);
        at += 1 + label;
      }
      if (at + 5 > static_cast<std::size_t>(n)) continue;
      const std::size_t questionEnd = at + 5;
      const std::uint16_t type = static_cast<std::uint16_t>(query[at + 1] << 8 | query[at + 2]);
      name = Lower(name);
      {
        std::lock_guard lock(mutex_);
        questions_.push_back(TypeName(type) + " " + name);
      }
      std::vector<std::string> answers;
      if (type == 33 && srv_.count(name)) {
        for (const auto& r : srv_[name]) {
          std::string rdata;
          Put16(rdata, 10);
          Put16(rdata, 10);
          Put16(rdata, r.port);
          PutName(rdata, r.target);
          answers.push_back(rdata);
        }
      }
      if (type == 1 && a_.count(name)) {
        for (const auto& ip : a_[name]) {
          in_addr addr{};
          inet_pton(AF_INET, ip.c_str(), &addr);
          answers.emplace_back(reinterpret_cast<const char*>(&addr), 4);
        }
      }
      const bool known = srv_.count(name) || a_.count(name);
      std::string reply(reinterpret_cast<const char*>(query), questionEnd);
      reply[2] = static_cast<char>(0x84 | (query[2] & 0x01));  // a response, authoritative, RD as asked
      reply[3] = static_cast<char>(known ? 0x80 : 0x83);       // NOERROR or NXDOMAIN
      reply[4] = 0;
      reply[5] = 1;
      reply[6] = 0;
      reply[7] = static_cast<char>(answers.size());
      for (int k = 8; k < 12; ++k) reply[k] = 0;
      for (const auto& rdata : answers) {
        Put16(reply, 0xC00C);  // the name of the question
        Put16(reply, type);
        Put16(reply, 1);  // IN
        Put16(reply, 0);
        Put16(reply, 60);  // TTL
        Put16(reply, static_cast<std::uint16_t>(rdata.size()));
        reply += rdata;
      }
      sendto(fd_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
    }
  }

  int fd_ = -1;
  int stop_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::map<std::string, std::vector<SrvRecord>> srv_;
  std::map<std::string, std::vector<std::string>> a_;
  std::mutex mutex_;
  std::vector<std::string> questions_;
};

}  // namespace siptest

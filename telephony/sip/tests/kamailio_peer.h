// Kamailio as the registrar and proxy SIP lines meet in a real network:
// bindings kept in memory only, digest authentication with the users the
// test names, record-routing to registered users and relaying anything else
// to its Request-URI. Each instance writes its own configuration into a
// private folder, listens on loopback ports of its own and is stopped,
// restarted (bindings lost, ports kept) and reaped by the test.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace siptest {

inline constexpr const char* kKamailio = "/usr/sbin/kamailio";

inline bool HaveKamailio() { return access(kKamailio, X_OK) == 0; }

struct ProxySetup {
  // Digest users and their passwords. Every REGISTER is challenged (401);
  // INVITEs too (407) when inviteAuth is set.
  std::map<std::string, std::string> users;
  bool inviteAuth = true;
  // A domain name that is the proxy's own besides its address, so requests
  // for users "@domain" are routed to their bindings.
  std::string domain;
  // The registrar's bounds on a binding's lifetime, in seconds (0: the
  // module's default). With minExpiresRefuses a shorter request is answered
  // 423 Interval Too Brief rather than silently raised.
  int minExpires = 0;
  bool minExpiresRefuses = false;
  int maxExpires = 0;
  // Processes per listener. With more than one, replies relayed at once can
  // overtake each other (a 180 after the 200).
  int workers = 2;
  // Transaction timers: low, so a test never waits out the default 30 s
  // for a peer that does not answer.
  int finalResponseMs = 4000;
  int inviteFinalResponseMs = 15000;
  // A TLS listener besides UDP and TCP, with these files (PEM).
  bool tls = false;
  std::string certificate;
  std::string privateKey;
  std::string caList;
  bool requireClientCertificate = false;
};

class Kamailio {
 public:
  explicit Kamailio(const ProxySetup& setup = {}) : setup_(setup) {
    static int serial = 0;
    folder_ = std::filesystem::temp_directory_path() /
              ("telmora-kamailio-" + std::to_string(getpid()) + "-" + std::to_string(++serial));
    std::filesystem::remove_all(folder_);
    // The folder holds the passwords the configuration names.
    if (mkdir(folder_.c_str(), 0700) != 0) return;
    port_ = FreeRun(setup.tls ? 2 : 1);
    tlsPort_ = setup.tls ? port_ + 1 : 0;
    WriteConfig();
    Start();
  }

  ~Kamailio() {
    Stop();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  Kamailio(const Kamailio&) = delete;
  Kamailio& operator=(const Kamailio&) = delete;

  // True once it answered an OPTIONS on its UDP port within the bound.
  bool Ready() const { return ready_; }

  int Port() const { return port_; }
  int TlsPort() const { return tlsPort_; }
  // "sip:127.0.0.1:PORT", the proxy's own URI; what a registrar or
  // outbound proxy setting names.
  std::string Uri() const { return "sip:127.0.0.1:" + std::to_string(port_); }
  // The address of a user registered here: calls to it go through the
  // proxy to the user's binding.
  std::string UserUri(const std::string& user) const { return "sip:" + user + "@127.0.0.1:" + std::to_string(port_); }
  const std::filesystem::path& Folder() const { return folder_; }

  // SIGTERM to the main process, which takes its workers with it; a
  // process that outlives the bound is killed. Bindings die with it.
  void Stop(int boundMs = 5000) {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    if (!Ends(boundMs)) {
      kill(-pid_, SIGKILL);
      kill(pid_, SIGKILL);
    }
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    ready_ = false;
  }

  // A fresh process on the same ports, its location table empty: a
  // registrar that lost its bindings.
  bool Restart(int boundMs = 10000) {
    Stop();
    Start(boundMs);
    return ready_;
  }

  // What it logged (its stderr and stdout): the failure message of a test.
  std::string Log() const {
    std::ifstream in(folder_ / "kamailio.log");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  // `count` consecutive ports free for UDP and TCP, from a range no other
  // fixture of this folder picks from and below the system's ephemeral one.
  static int FreeRun(int count) {
    std::mt19937 pick(static_cast<unsigned>(getpid()) * 104729u ^ static_cast<unsigned>(time(nullptr)));
    for (int attempt = 0; attempt < 200; ++attempt) {
      const int first = 21000 + 4 * static_cast<int>(pick() % 1000);
      std::vector<int> fds;
      bool free = true;
      for (int k = 0; k < count && free; ++k) {
        for (int type : {SOCK_DGRAM, SOCK_STREAM}) {
          const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
          fds.push_back(fd);
          sockaddr_in addr{};
          addr.sin_family = AF_INET;
          addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
          addr.sin_port = htons(static_cast<std::uint16_t>(first + k));
          free = free && bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        }
      }
      for (int fd : fds) close(fd);
      if (free) return first;
    }
    return 0;
  }

  // The script's text for a double-quoted string: only characters that
  // cannot end the string or the line are written.
  static std::string Quoted(const std::string& text) {
    std::string out;
    for (char c : text)
      if (c != '"' && c != '\\' && static_cast<unsigned char>(c) >= 0x20) out += c;
    return out;
  }

  void WriteConfig() {
    const std::filesystem::path config = folder_ / "kamailio.cfg";
    std::ofstream cfg(config);
    cfg << "#!KAMAILIO\n"
        << "debug=2\nlog_stderror=yes\n"
        << "children=" << setup_.workers << "\ntcp_children=" << setup_.workers << "\nauto_aliases=no\n"
        << (setup_.domain.empty() ? "" : "alias=\"" + Quoted(setup_.domain) + "\"\n")
        << "#!ifdef WITH_TLS\nenable_tls=yes\n#!endif\n"
        << "loadmodule \"tm.so\"\nloadmodule \"sl.so\"\nloadmodule \"rr.so\"\nloadmodule \"pv.so\"\n"
        << "loadmodule \"maxfwd.so\"\nloadmodule \"usrloc.so\"\nloadmodule \"registrar.so\"\n"
        << "loadmodule \"siputils.so\"\nloadmodule \"xlog.so\"\nloadmodule \"auth.so\"\nloadmodule \"textops.so\"\n"
        << "#!ifdef WITH_TLS\nloadmodule \"tls.so\"\n"
        << "modparam(\"tls\", \"config\", \"" << Quoted((folder_ / "tls.cfg").string()) << "\")\n#!endif\n"
        << "modparam(\"usrloc\", \"db_mode\", 0)\n"
        << "modparam(\"usrloc\", \"timer_interval\", 1)\n"
        << "modparam(\"rr\", \"append_fromtag\", 1)\n"
        << "modparam(\"tm\", \"fr_timer\", " << setup_.finalResponseMs << ")\n"
        << "modparam(\"tm\", \"fr_inv_timer\", " << setup_.inviteFinalResponseMs << ")\n";
    if (setup_.minExpires > 0) cfg << "modparam(\"registrar\", \"min_expires\", " << setup_.minExpires << ")\n";
    cfg << "modparam(\"registrar\", \"min_expires_mode\", " << (setup_.minExpiresRefuses ? 1 : 0) << ")\n";
    if (setup_.maxExpires > 0) cfg << "modparam(\"registrar\", \"max_expires\", " << setup_.maxExpires << ")\n";

    cfg << "request_route {\n"
        << "  if (!mf_process_maxfwd_header(\"10\")) { sl_send_reply(\"483\", \"Too Many Hops\"); exit; }\n"
        << "  if (is_method(\"OPTIONS\") && uri==myself && $rU==$null) { sl_send_reply(\"200\", \"Keepalive\"); "
           "exit; }\n"
        << "  if (has_totag()) {\n"
        << "    if (loose_route()) { t_relay(); exit; }\n"
        << "    if (is_method(\"ACK\")) { if (t_check_trans()) t_relay(); exit; }\n"
        << "    sl_send_reply(\"404\", \"Not here\"); exit;\n"
        << "  }\n"
        << "  if (is_method(\"CANCEL\")) { if (t_check_trans()) t_relay(); exit; }\n"
        << "  t_check_trans();\n"
        << "  if (is_method(\"REGISTER\")" << (setup_.inviteAuth ? " || is_method(\"INVITE\")" : "")
        << ") route(AUTH);\n"
        << "  if (is_method(\"REGISTER\")) {\n"
        << "    xlog(\"L_INFO\", \"binding of $au asked as $ct\\n\");\n"
        << "    save(\"location\"); exit;\n"
        << "  }\n"
        << "  if (is_method(\"INVITE\")) record_route();\n"
        << "  if (uri==myself) {\n"
        << "    if (!lookup(\"location\")) { sl_send_reply(\"404\", \"Not Found\"); exit; }\n"
        << "  }\n"
        << "  if (!t_relay()) sl_reply_error();\n"
        << "  exit;\n"
        << "}\n"
        << "route[AUTH] {\n"
        << "  $var(pw) = \"\";\n";
    for (const auto& [user, password] : setup_.users)
      cfg << "  if ($au == \"" << Quoted(user) << "\") $var(pw) = \"" << Quoted(password) << "\";\n";
    cfg << "  if ($var(pw) == \"\" || pv_auth_check(\"$fd\", \"$var(pw)\", \"0\", \"1\") < 0) {\n"
        << "    xlog(\"L_INFO\", \"challenged $rm of $fu\\n\"); auth_challenge(\"$fd\", \"1\"); exit;\n"
        << "  }\n"
        << "  xlog(\"L_INFO\", \"authenticated $rm of $au\\n\");\n"
        << "  consume_credentials();\n"
        << "}\n";
    cfg.close();

    if (setup_.tls) {
      std::ofstream tls(folder_ / "tls.cfg");
      tls << "[server:default]\nmethod = TLSv1.2+\n"
          << "certificate = " << setup_.certificate << "\n"
          << "private_key = " << setup_.privateKey << "\n";
      if (!setup_.caList.empty()) tls << "ca_list = " << setup_.caList << "\n";
      const char* require = setup_.requireClientCertificate ? "yes" : "no";
      tls << "verify_certificate = " << require << "\nrequire_certificate = " << require << "\n"
          << "\n[client:default]\nmethod = TLSv1.2+\nverify_certificate = no\nrequire_certificate = no\n";
      if (!setup_.caList.empty()) tls << "ca_list = " << setup_.caList << "\n";
    }
  }

  void Start(int boundMs = 10000) {
    if (port_ == 0) return;
    const std::string p = std::to_string(port_);
    std::vector<std::string> args = {
        kKamailio,           "-f", (folder_ / "kamailio.cfg").string(), "-DD", "-E", "-l", "udp:127.0.0.1:" + p, "-l",
        "tcp:127.0.0.1:" + p};
    if (setup_.tls) {
      args.insert(args.end(), {"-A", "WITH_TLS", "-l", "tls:127.0.0.1:" + std::to_string(tlsPort_)});
    }
    args.insert(args.end(), {"-Y", folder_.string(), "-P", (folder_ / "k.pid").string(), "-w", folder_.string()});
    const std::string log = (folder_ / "kamailio.log").string();
    pid_ = fork();
    if (pid_ == 0) {
      // A group of its own: workers a failed stop leaves behind go with it.
      setpgid(0, 0);
      const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
      const int none = open("/dev/null", O_RDONLY);
      dup2(none, 0);
      dup2(fd, 1);
      dup2(fd, 2);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(kKamailio, argv.data());
      _exit(127);
    }
    ready_ = pid_ > 0 && Probe(boundMs);
  }

  // Whether the main process ended within the bound, without reaping it.
  bool Ends(int boundMs) const {
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    if (fd < 0) return true;
    pollfd p{fd, POLLIN, 0};
    const bool ended = poll(&p, 1, boundMs) == 1;
    close(fd);
    return ended;
  }

  // Sends OPTIONS every 20 ms until one is answered 200: before Kamailio
  // binds its port a request just goes unanswered.
  bool Probe(int boundMs) const {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
    socklen_t len = sizeof local;
    getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<std::uint16_t>(port_));
    const int from = ntohs(local.sin_port);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    bool answered = false;
    for (int n = 0; !answered && std::chrono::steady_clock::now() < deadline; ++n) {
      if (Ends(0)) break;
      std::ostringstream req;
      req << "OPTIONS sip:127.0.0.1:" << port_ << " SIP/2.0\r\n"
          << "Via: SIP/2.0/UDP 127.0.0.1:" << from << ";branch=z9hG4bKprobe" << n << ";rport\r\n"
          << "Max-Forwards: 70\r\nFrom: <sip:probe@127.0.0.1:" << from << ">;tag=probe\r\n"
          << "To: <sip:127.0.0.1:" << port_ << ">\r\nCall-ID: probe-" << port_ << "-" << n << "@127.0.0.1\r\n"
          << "CSeq: " << n + 1 << " OPTIONS\r\nContent-Length: 0\r\n\r\n";
      const std::string text = req.str();
      sendto(fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
      pollfd p{fd, POLLIN, 0};
      while (poll(&p, 1, 20) == 1) {
        char reply[2048];
        const ssize_t got = recv(fd, reply, sizeof reply - 1, 0);
        if (got <= 0) break;
        reply[got] = 0;
        if (std::string(reply).rfind("SIP/2.0 200", 0) == 0) answered = true;
      }
    }
    close(fd);
    return answered;
  }

  ProxySetup setup_;
  std::filesystem::path folder_;
  int port_ = 0;
  int tlsPort_ = 0;
  pid_t pid_ = -1;
  bool ready_ = false;
};

}  // namespace siptest

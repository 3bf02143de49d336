// A certificate authority of the test's own, made with the openssl command
// line in a folder only this user can read: the CA a line trusts, one it
// does not, and server certificates signed by either, each in one PEM file
// with its key (what a line's `certificate` and baresip's sip_certificate
// take).
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace siptest {

inline bool HaveOpenssl() { return std::system("command -v openssl >/dev/null 2>&1") == 0; }

class TestCa {
 public:
  TestCa() {
    std::string pattern = (std::filesystem::temp_directory_path() / "telmora-ca-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return;
    folder_ = pattern;
    ok_ = Authority("ca", "Test CA") && Authority("other-ca", "Other CA");
  }
  ~TestCa() {
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }
  TestCa(const TestCa&) = delete;
  TestCa& operator=(const TestCa&) = delete;

  bool Ok() const { return ok_; }
  std::string Ca() const { return (folder_ / "ca.pem").string(); }
  std::string OtherCa() const { return (folder_ / "other-ca.pem").string(); }

  // A server certificate and its key, named by `san` ("IP:127.0.0.1",
  // "DNS:other.example") and signed by the CA `by` ("ca", "other-ca");
  // empty when openssl failed.
  std::string Server(const std::string& name, const std::string& san, const std::string& by = "ca") {
    const std::filesystem::path pem = folder_ / (name + ".pem");
    if (std::filesystem::exists(pem)) return pem.string();
    const std::string f = folder_.string() + "/";
    const std::string key = f + name + ".key", csr = f + name + ".csr", crt = f + name + ".crt";
    const bool made = Run("openssl req -newkey rsa:2048 -nodes -keyout " + key + " -out " + csr + " -subj /CN=" + name +
                          " -addext subjectAltName=" + san) &&
                      Run("openssl x509 -req -in " + csr + " -CA " + f + by + ".pem -CAkey " + f + by +
                          ".key -CAcreateserial -out " + crt + " -days 2 -copy_extensions copy");
    if (!made) return {};
    std::ofstream out(pem);
    out << Read(crt) << Read(key);
    return pem.string();
  }

 private:
  bool Authority(const std::string& name, const std::string& subject) {
    const std::string f = folder_.string() + "/" + name;
    return Run("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + f + ".key -out " + f +
               ".pem -days 2 -subj '/CN=" + subject +
               "' -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign");
  }
  static bool Run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }
  static std::string Read(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::filesystem::path folder_;
  bool ok_ = false;
};

}  // namespace siptest

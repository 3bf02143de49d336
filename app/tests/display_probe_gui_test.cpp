// The display probe against a listener of the test's own: a DISPLAY whose
// server is gone must read as "cannot open", one that listens as "can".
#include "app/qt/display_probe.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace {

using qtview::CanConnectToDisplay;

// Listens on 127.0.0.1 at the port of some free display number.
class FakeDisplay {
 public:
  FakeDisplay() {
    for (int n = 100; n < 200 && number_ < 0; ++n) {
      fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(static_cast<uint16_t>(6000 + n));
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd_, 4) == 0) {
        number_ = n;
      } else {
        ::close(fd_);
        fd_ = -1;
      }
    }
  }
  ~FakeDisplay() { Stop(); }
  void Stop() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  std::string Name() const { return "127.0.0.1:" + std::to_string(number_) + ".0"; }
  bool Up() const { return number_ >= 0; }

 private:
  int fd_ = -1;
  int number_ = -1;
};

TEST(DisplayProbe, ADisplayThatListensCanBeOpenedAndAGoneOneCannot) {
  FakeDisplay display;
  ASSERT_TRUE(display.Up());
  EXPECT_TRUE(CanConnectToDisplay(display.Name()));
  display.Stop();
  EXPECT_FALSE(CanConnectToDisplay(display.Name())) << "a stale DISPLAY after the server went";
}

TEST(DisplayProbe, NamesThatCannotBeADisplay) {
  for (const char* name : {"", "nonsense", ":", ":x", "host::0", ":99999999", "/nowhere/at/all:0", ":32760"}) {
    EXPECT_FALSE(CanConnectToDisplay(name)) << name;
  }
}

}  // namespace

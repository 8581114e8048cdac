// Virtual boxes: the link against a small in-test box served on a Unix
// SOCK_SEQPACKET socket in a private runtime directory.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "protocol/frame.h"
#include "usb/backend.h"
#include "usb/usb_link.h"
#include "usb/virtual_dir.h"

namespace qx740 {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Bytes = std::vector<uint8_t>;

constexpr const char* kBoxName = "usb#vid_0525&pid_a4a8#SIM0001";

int BoundSocket(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ADD_FAILURE() << "cannot bind " << path << ": " << std::strerror(errno);
  }
  return fd;
}

// A socket file that nobody serves: enough to be listed.
void MakeSocketFile(const std::string& path) {
  close(BoundSocket(path));
}

// Serves one box: every message received is handed to the responder, whose
// answer (if any) goes back as one message.
class BoxServer {
 public:
  using Responder = std::function<std::optional<Bytes>(const Bytes& request)>;

  BoxServer(const std::string& path, Responder responder)
      : listenFd_(BoundSocket(path)), responder_(std::move(responder)) {
    EXPECT_EQ(pipe(stopPipe_), 0);
    EXPECT_EQ(listen(listenFd_, 4), 0);
    thread_ = std::thread([this] { Serve(); });
  }
  ~BoxServer() {
    EXPECT_EQ(write(stopPipe_[1], "x", 1), 1);
    thread_.join();
    close(listenFd_);
    close(stopPipe_[0]);
    close(stopPipe_[1]);
  }

  std::vector<Bytes> Requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  // Waits for fd to become readable; false when the server is told to stop.
  bool Wait(int fd) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    while (poll(fds, 2, -1) < 0) {
    }
    return (fds[1].revents & POLLIN) == 0;
  }

  void Serve() {
    while (Wait(listenFd_)) {
      const int client = accept(listenFd_, nullptr, nullptr);
      if (client < 0) continue;
      Bytes request(20000);
      while (Wait(client)) {
        const ssize_t n = recv(client, request.data(), request.size(), 0);
        if (n <= 0) break;  // the link closed its end
        const Bytes message(request.begin(), request.begin() + n);
        {
          std::lock_guard lock(mutex_);
          requests_.push_back(message);
        }
        if (const std::optional<Bytes> reply = responder_(message)) {
          send(client, reply->data(), reply->size(), MSG_NOSIGNAL);
        }
      }
      close(client);
    }
  }

  int listenFd_;
  int stopPipe_[2] = {-1, -1};
  Responder responder_;
  std::mutex mutex_;
  std::vector<Bytes> requests_;
  std::thread thread_;
};

Bytes Frame(uint16_t cmd, int32_t result, const std::string& payload) {
  Bytes frame(16 + payload.size());
  frame.resize(static_cast<size_t>(BuildFrame(frame.data(), cmd, result,
                                              reinterpret_cast<const uint8_t*>(payload.data()),
                                              static_cast<int32_t>(payload.size()))));
  return frame;
}

class UsbVirtualBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qx740-usb-virtual-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    runtimeDir_ = pattern;
    setenv("XDG_RUNTIME_DIR", runtimeDir_.c_str(), 1);
    std::string why;
    ASSERT_TRUE(EnsureVirtualBoxDirectory(&why)) << why;
    boxDir_ = VirtualBoxDirectory();
    link_.UseBoxIdentifiers();
    link_.SetLogSink([this](const std::string& line) { log_.push_back(line); });
  }
  void TearDown() override {
    unsetenv("XDG_RUNTIME_DIR");
    std::filesystem::remove_all(runtimeDir_);
  }

  std::string runtimeDir_;
  std::string boxDir_;
  ScopedBackendTable table_{{&VirtualBackend()}};
  UsbLink link_;
  std::vector<std::string> log_;
};

TEST_F(UsbVirtualBoxTest, OneFrameOutOneReplyBack) {
  const Bytes reply = Frame(1, 0, "QX740 V1.0");
  BoxServer box(boxDir_ + kBoxName, [&](const Bytes&) { return reply; });

  link_.FindPrinter();
  ASSERT_TRUE(link_.USB.isFindPrint);
  EXPECT_EQ(link_.USB.PrintAddr, kVirtualPathPrefix + boxDir_ + kBoxName);
  ASSERT_TRUE(link_.OpenUsb());
  const Bytes request = Frame(1, 0, "");
  ASSERT_TRUE(link_.WriteUSB(request.data(), static_cast<int32_t>(request.size())));
  uint8_t buf[COM_MAX_BUF_SIZE] = {};
  uint32_t len = 0;
  EXPECT_TRUE(link_.ReadUSB(buf, len));
  EXPECT_TRUE(link_.CloseUSB());

  EXPECT_EQ(Bytes(buf, buf + len), reply);
  EXPECT_EQ(cmd_check_result(1, buf, static_cast<int32_t>(len)), 0);
  EXPECT_THAT(box.Requests(), ElementsAre(request));  // the whole frame as one message
  EXPECT_TRUE(log_.empty());
}

TEST_F(UsbVirtualBoxTest, SilentBoxReadsNothingWithinTheTimeLimit) {
  BoxServer box(boxDir_ + kBoxName, [](const Bytes&) { return std::nullopt; });
  link_.SetReadTimeLimitMs(200);
  link_.FindPrinter();
  ASSERT_TRUE(link_.OpenUsb());
  const Bytes request = Frame(3, 0, "");
  ASSERT_TRUE(link_.WriteUSB(request.data(), static_cast<int32_t>(request.size())));
  uint8_t buf[8] = {7, 7, 7, 7, 7, 7, 7, 7};
  uint32_t len = 99;
  EXPECT_TRUE(link_.ReadUSB(buf, len));
  EXPECT_EQ(len, 0u);
  EXPECT_THAT(buf, ::testing::Each(7));
  link_.CloseUSB();
}

TEST_F(UsbVirtualBoxTest, ReplyLongerThanOneReadIsCut) {
  Bytes reply(5000);
  for (size_t i = 0; i < reply.size(); ++i)
    reply[i] = static_cast<uint8_t>(i * 7);
  BoxServer box(boxDir_ + kBoxName, [&](const Bytes&) { return reply; });
  link_.FindPrinter();
  ASSERT_TRUE(link_.OpenUsb());
  const Bytes request = Frame(2, 0, "");
  ASSERT_TRUE(link_.WriteUSB(request.data(), static_cast<int32_t>(request.size())));
  uint8_t buf[COM_MAX_BUF_SIZE] = {};
  uint32_t len = 0;
  EXPECT_TRUE(link_.ReadUSB(buf, len));
  link_.CloseUSB();
  ASSERT_EQ(len, 4096u);
  EXPECT_EQ(Bytes(buf, buf + len), Bytes(reply.begin(), reply.begin() + 4096));
}

TEST_F(UsbVirtualBoxTest, BoxGoneSinceTheSearchCannotBeOpened) {
  MakeSocketFile(boxDir_ + kBoxName);  // listed, but nobody serves it
  link_.FindPrinter();
  ASSERT_TRUE(link_.USB.isFindPrint);
  EXPECT_FALSE(link_.OpenUsb());
  const uint8_t byte = 0;
  EXPECT_FALSE(link_.WriteUSB(&byte, 1));
}

TEST_F(UsbVirtualBoxTest, SocketsListedByNameAndOnlyNamedBoxesMatch) {
  MakeSocketFile(boxDir_ + "usb#vid_0525&pid_a4a8#SIM0002");
  MakeSocketFile(boxDir_ + "printer-SIM0000");
  MakeSocketFile(boxDir_ + "usb#vid_0525&pid_a4a8#SIM0001");
  std::ofstream(boxDir_ + "usb#vid_0525&pid_a4a8#NOTASOCKET") << "plain file";

  std::vector<std::string> paths{"kept"};
  EXPECT_TRUE(TUSBHelper().SearchDevice(paths));
  const std::string prefix = kVirtualPathPrefix + boxDir_;
  EXPECT_THAT(paths, ElementsAre("kept", prefix + "printer-SIM0000",
                                 prefix + "usb#vid_0525&pid_a4a8#SIM0001",
                                 prefix + "usb#vid_0525&pid_a4a8#SIM0002"));
  link_.FindPrinter();
  EXPECT_EQ(link_.USB.PrintAddr, prefix + "usb#vid_0525&pid_a4a8#SIM0001");

  std::filesystem::remove(boxDir_ + "usb#vid_0525&pid_a4a8#SIM0001");
  std::filesystem::remove(boxDir_ + "usb#vid_0525&pid_a4a8#SIM0002");
  link_.FindPrinter();
  EXPECT_FALSE(link_.USB.isFindPrint);  // printer-SIM0000 does not name the box
}

TEST_F(UsbVirtualBoxTest, NoDirectoryMeansNoBoxesAndNoComplaint) {
  std::filesystem::remove_all(runtimeDir_ + "/qx740");
  std::vector<std::string> paths;
  EXPECT_TRUE(TUSBHelper().SearchDevice(paths));
  link_.FindPrinter();
  EXPECT_TRUE(paths.empty());
  EXPECT_TRUE(log_.empty());
}

struct UnsafeCase {
  const char* name;
  std::function<void(const std::string& dir)> spoil;
  const char* reason;
};

// Names the case in test listings.
void PrintTo(const UnsafeCase& c, std::ostream* os) {
  *os << c.name;
}

class UsbUnsafeDirectoryTest : public UsbVirtualBoxTest,
                               public ::testing::WithParamInterface<UnsafeCase> {};

TEST_P(UsbUnsafeDirectoryTest, DirectoryIgnoredAndToldOnce) {
  BoxServer box(boxDir_ + kBoxName, [](const Bytes&) { return Bytes{1}; });
  link_.FindPrinter();
  ASSERT_TRUE(link_.USB.isFindPrint);

  GetParam().spoil(boxDir_);
  link_.FindPrinter();
  link_.FindPrinter();
  EXPECT_FALSE(link_.USB.isFindPrint);
  ASSERT_EQ(log_.size(), 1u);
  EXPECT_THAT(log_[0], HasSubstr(GetParam().reason));
  // The path from the earlier search is refused as well.
  link_.USB.isFindPrint = true;
  EXPECT_FALSE(link_.OpenUsb());
}

INSTANTIATE_TEST_SUITE_P(
    Spoilt, UsbUnsafeDirectoryTest,
    ::testing::Values(UnsafeCase{"GroupWritable",
                                 [](const std::string& d) { chmod(d.c_str(), 0770); },
                                 "writable by group or others"},
                      UnsafeCase{"OthersWritable",
                                 [](const std::string& d) { chmod(d.c_str(), 0703); },
                                 "writable by group or others"},
                      UnsafeCase{"NotADirectory",
                                 [](const std::string& d) {
                                   const std::string moved = d.substr(0, d.size() - 1) + ".old";
                                   std::filesystem::rename(d, moved);
                                   std::ofstream(d.substr(0, d.size() - 1)) << "x";
                                 },
                                 "Not a directory"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qx740

// Virtual boxes: the link and its device handles against a small in-test box
// served on a Unix SOCK_SEQPACKET socket in a private runtime directory.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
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
#include "tests/common/frame_bytes.h"
#include "usb/backend.h"
#include "usb/usb_link.h"
#include "usb/virtual_dir.h"
#include "usb/virtual_wire.h"

namespace qx740 {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Bytes = std::vector<uint8_t>;

// Contains the vid and pid text the link searches for, so a socket of this name is taken for the
// box.
constexpr const char* kBoxName = "usb#vid_0525&pid_a4a8#SIM0001";

// Makes a socket bound to path, which also creates the socket file. SOCK_SEQPACKET keeps message
// borders, so one send arrives as one receive. A failure is reported to the test, but the
// descriptor is returned all the same.
int BoundSocket(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The structure was zeroed and its last byte is left out of the copy, so the path stays
  // terminated; one that is too long is cut.
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ADD_FAILURE() << "cannot bind " << path << ": " << std::strerror(errno);
  }
  return fd;
}

// A socket file that nobody serves: enough to be listed.
// A socket file nobody listens on: what a simulator killed leaves behind.
void MakeSocketFile(const std::string& path) {
  // Closing the descriptor does not remove the file from the directory, so the name stays visible
  // while a connection to it is refused.
  close(BoundSocket(path));
}

// A socket somebody listens on (but never answers); the descriptor to close.
int ListeningSocket(const std::string& path) {
  const int fd = BoundSocket(path);
  EXPECT_EQ(listen(fd, 4), 0);
  return fd;
}

// Serves one box on the virtual link. Like the real box, it keeps its reply
// bytes in one queue of its own that outlives connections, and answers a
// read request with at most its capacity of one reply's bytes. Every frame
// written is handed to the responder, whose answer (if any) joins the queue;
// Queue() adds a reply that comes late. Kinds() lists the messages received
// as letters: W write, R read request, C cancel.
class BoxServer {
 public:
  using Responder = std::function<std::optional<Bytes>(const Bytes& request)>;

  // The socket is bound and listening before the thread starts, so a client may connect as soon as
  // the constructor returns; the connection waits until Serve() accepts it.
  BoxServer(const std::string& path, Responder responder)
      : path_(path), listenFd_(BoundSocket(path)), responder_(std::move(responder)) {
    EXPECT_EQ(pipe(wakePipe_), 0);
    EXPECT_EQ(listen(listenFd_, 4), 0);
    thread_ = std::thread([this] { Serve(); });
  }
  // The order matters: the flag is set, the thread is woken from its endless poll and joined, and
  // only then are the descriptors closed, since the thread polls them until it ends.
  ~BoxServer() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    Wake();
    thread_.join();
    close(listenFd_);
    // Binding fails while the file exists, so a later server on the same path depends on this
    // removal.
    unlink(path_.c_str());
    close(wakePipe_[0]);
    close(wakePipe_[1]);
  }

  // Returns a copy made under the lock, because the server thread may add requests at the same
  // moment. Kinds() and Capacities() do the same.
  std::vector<Bytes> Requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  std::string Kinds() {
    std::lock_guard lock(mutex_);
    return kinds_;
  }
  std::vector<uint32_t> Capacities() {
    std::lock_guard lock(mutex_);
    return capacities_;
  }
  // Only queues the reply and wakes the server thread, which sends it if a read is outstanding;
  // otherwise it waits for the next read request.
  void Queue(Bytes reply) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(reply));
    }
    Wake();
  }
  // The next cancelled read is still answered with reply, as if the reply
  // had crossed the cancel.
  void AnswerCancelledReadWith(Bytes reply) {
    std::lock_guard lock(mutex_);
    crossing_ = std::move(reply);
  }
  // True once count messages arrived (bounded wait).
  bool WaitForMessages(size_t count) {
    std::unique_lock lock(mutex_);
    // The count is tested under the lock, which Receive() holds until it has also tried to answer.
    // When this returns true, whatever the last counted message set off has already been sent.
    return arrived_.wait_for(lock, std::chrono::seconds(10),
                             [&] { return kinds_.size() >= count; });
  }

 private:
  // The byte's value is not looked at; it only makes the pipe readable so that poll() returns.
  void Wake() { EXPECT_EQ(write(wakePipe_[1], "x", 1), 1); }

  // Sends at most the outstanding read's capacity of the head reply.
  void Answer(int client) {
    // Callers hold mutex_. Both a waiting read and a queued reply are needed, so it may be called
    // after any change to either.
    if (wants_ == 0 || queue_.empty()) return;
    Bytes& head = queue_.front();
    const size_t count = std::min<size_t>(wants_, head.size());
    // MSG_NOSIGNAL turns sending to a client that has gone into an error instead of a SIGPIPE that
    // would end the test program.
    virtual_wire::Send(client, virtual_wire::Kind::kData, head.data(), count, MSG_NOSIGNAL);
    // What did not fit stays at the head for the next read: a 5000 byte reply with reads of 4096
    // goes out as 4096 and then 904. Bytes of two replies are not joined in one message.
    head.erase(head.begin(), head.begin() + static_cast<std::ptrdiff_t>(count));
    if (head.empty()) queue_.pop_front();
    // One request gets one data message, even if more is queued.
    wants_ = 0;
  }

  // Handles one message; false when the client closed its end.
  bool Receive(int client) {
    Bytes message(20000);
    const ssize_t n = recv(client, message.data(), message.size(), 0);
    if (n <= 0) return false;
    const auto decoded = virtual_wire::Decode(message.data(), static_cast<size_t>(n));
    EXPECT_TRUE(decoded.has_value()) << "unreadable message of " << n << " bytes";
    if (!decoded) return true;
    std::optional<Bytes> reply;
    std::lock_guard lock(mutex_);
    switch (decoded->kind) {
      case virtual_wire::Kind::kWrite: {
        kinds_ += 'W';
        const Bytes frame(decoded->body, decoded->body + decoded->bodySize);
        requests_.push_back(frame);
        if (auto answer = responder_(frame)) queue_.push_back(std::move(*answer));
        break;
      }
      case virtual_wire::Kind::kReadRequest:
        kinds_ += 'R';
        capacities_.push_back(decoded->capacity);
        wants_ = decoded->capacity;
        break;
      case virtual_wire::Kind::kCancel:
        kinds_ += 'C';
        if (crossing_) {
          queue_.push_back(std::move(*crossing_));
          crossing_.reset();
        } else {
          wants_ = 0;
        }
        break;
      case virtual_wire::Kind::kData:
        ADD_FAILURE() << "data message from the host";
        break;
    }
    Answer(client);
    arrived_.notify_all();
    return true;
  }

  // The server thread's loop: it sleeps until there is a wake-up, a message from the client or a
  // new connection. All sending happens on this thread, so no other thread needs the client's
  // descriptor.
  void Serve() {
    int client = -1;
    for (;;) {
      pollfd fds[3] = {{wakePipe_[0], POLLIN, 0}, {listenFd_, POLLIN, 0}, {client, POLLIN, 0}};
      // The client entry counts only while there is a client. The wait has no time limit, and a
      // poll interrupted by a signal is started again.
      while (poll(fds, client >= 0 ? 3 : 2, -1) < 0) {
      }
      if (fds[0].revents & POLLIN) {
        char drained[64];
        // Several wake-ups may be drained together; nothing is lost, because what they announce is
        // kept in stopping_ and queue_.
        EXPECT_GT(read(wakePipe_[0], drained, sizeof drained), 0);
        std::lock_guard lock(mutex_);
        if (stopping_) break;
        // A late reply from Queue() goes out here if a read is still waiting for it.
        if (client >= 0) Answer(client);
      }
      // The old client is served before a new connection is accepted. If it closed its end, it is
      // dropped here and the new one finds the place free.
      if (client >= 0 && (fds[2].revents & (POLLIN | POLLHUP)) && !Receive(client)) {
        close(client);  // the link closed its end; the queue stays
        client = -1;
      }
      if (fds[1].revents & POLLIN) {
        // One host at a time: a new connection replaces the old one.
        if (client >= 0) close(client);
        client = accept(listenFd_, nullptr, nullptr);
        std::lock_guard lock(mutex_);
        // The outstanding read belonged to the old connection. Without this reset the new host
        // would be sent data it had not asked for; the queue is kept on purpose.
        wants_ = 0;
      }
    }
    if (client >= 0) close(client);
  }

  std::string path_;
  int listenFd_;
  // Carries wake-ups from the test thread, which writes to [1], to the server thread, which polls
  // [0].
  int wakePipe_[2] = {-1, -1};
  Responder responder_;
  // Guards the recorded messages, queue_, wants_, crossing_ and stopping_, which both threads use.
  // The descriptors and responder_ are set before the thread starts.
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Bytes> requests_;
  std::string kinds_;
  std::vector<uint32_t> capacities_;
  std::deque<Bytes> queue_;
  // Capacity of the read request still to be answered, or 0 when there is none.
  uint32_t wants_ = 0;
  std::optional<Bytes> crossing_;
  bool stopping_ = false;
  std::thread thread_;
};

Bytes Frame(uint16_t cmd, int32_t result, const std::string& payload) {
  return qx740::test::FrameOf(cmd, Bytes(payload.begin(), payload.end()), result);
}

// Points the program at a new, empty runtime directory, so boxes of the user's own session are
// neither seen nor disturbed. The tests use either link_, as the application does, or a handle
// from OpenBox() when they need to choose capacity and time limit for each read.
class UsbVirtualBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An array and not a pointer to a literal, because mkdtemp writes the final name over the X's.
    // The directory it makes is accessible to its owner alone.
    char pattern[] = "/tmp/qx740-usb-virtual-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    runtimeDir_ = pattern;
    // Has to come before the two directory calls below, which find the box directory through this
    // variable.
    setenv("XDG_RUNTIME_DIR", runtimeDir_.c_str(), 1);
    std::string why;
    ASSERT_TRUE(EnsureVirtualBoxDirectory(&why)) << why;
    // Ends in a slash, so a box name can be appended directly.
    boxDir_ = VirtualBoxDirectory();
    link_.UseBoxIdentifiers();
    link_.SetLogSink([this](const std::string& line) { log_.push_back(line); });
  }
  void TearDown() override {
    unsetenv("XDG_RUNTIME_DIR");
    std::filesystem::remove_all(runtimeDir_);
  }

  // Goes to the backend directly, past the search and the link. The result may be null, so callers
  // check it before use.
  std::unique_ptr<DeviceHandle> OpenBox() {
    return VirtualBackend().Open(kVirtualPathPrefix + boxDir_ + kBoxName, {});
  }
  struct Got {
    bool ok;
    Bytes bytes;
  };
  static Got ReadFrom(DeviceHandle& handle, uint32_t capacity = 4096, int timeoutMs = 5000) {
    Bytes buf(capacity);
    // A value above the capacities used here: if Read left it unset, even on failure, the check
    // below would report it.
    uint32_t got = 12345;
    const bool ok = handle.Read(buf.data(), capacity, got, timeoutMs);
    EXPECT_LE(got, capacity);
    // Limited to the capacity, so a wrong count fails the check above without also growing the
    // buffer past what was read.
    buf.resize(std::min(got, capacity));
    return {ok, buf};
  }

  std::string runtimeDir_;
  std::string boxDir_;
  // Only the virtual backend is listed, so real USB devices on the test machine cannot affect the
  // results. It is declared before link_ and so is still in place when the link is destroyed.
  ScopedBackendTable table_{{&VirtualBackend()}};
  UsbLink link_;
  std::vector<std::string> log_;
};

// The full path of one exchange through the link: search, open, write, read, close. The reply has
// to arrive byte for byte and pass the program's own reply check.
TEST_F(UsbVirtualBoxTest, OneFrameOutOneReplyBack) {
  const Bytes reply = Frame(1, 0, "QX740 V1.0");
  // The responder refers to reply, which is declared first and therefore outlives the server
  // thread.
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
  // A search of a directory in good order logs nothing.
  EXPECT_TRUE(log_.empty());
}

TEST_F(UsbVirtualBoxTest, SilentBoxReadsNothingWithinTheTimeLimit) {
  BoxServer box(boxDir_ + kBoxName, [](const Bytes&) { return std::nullopt; });
  // Shortens the wait, since this test sits out the whole limit.
  link_.SetReadTimeLimitMs(200);
  link_.FindPrinter();
  ASSERT_TRUE(link_.OpenUsb());
  const Bytes request = Frame(3, 0, "");
  ASSERT_TRUE(link_.WriteUSB(request.data(), static_cast<int32_t>(request.size())));
  uint8_t buf[8] = {7, 7, 7, 7, 7, 7, 7, 7};
  uint32_t len = 99;
  // True because the link is open; the length of 0 tells that nothing came, and the buffer is
  // untouched.
  EXPECT_TRUE(link_.ReadUSB(buf, len));
  EXPECT_EQ(len, 0u);
  EXPECT_THAT(buf, ::testing::Each(7));
  link_.CloseUSB();
}

// Short enough not to idle, long enough that the box had its say.
constexpr int kGiveUpMs = 150;

// A reply that comes after its read gave up is not lost: the box keeps it, and the next read gets
// it, on the same connection or on a new one.
TEST_F(UsbVirtualBoxTest, LateReplyWaitsForTheNextRead) {
  const Bytes request = Frame(1, 0, "");
  const Bytes reply = Frame(1, 0, "QX740 V1.0");
  for (const bool reopen : {false, true}) {
    SCOPED_TRACE(reopen ? "next read on a new connection" : "next read on the same connection");
    // Each round has its own server on the same path, which works because the previous one removed
    // its socket file. The handle is declared later and so is closed before the server goes.
    BoxServer box(boxDir_ + kBoxName, [](const Bytes&) { return std::nullopt; });
    auto handle = OpenBox();
    ASSERT_NE(handle, nullptr);
    ASSERT_TRUE(handle->Write(request.data(), static_cast<int32_t>(request.size()), 5000));
    const Got early = ReadFrom(*handle, 4096, kGiveUpMs);
    EXPECT_FALSE(early.ok);
    EXPECT_TRUE(early.bytes.empty());
    // The read that gave up is cancelled, so the box keeps what comes later.
    ASSERT_TRUE(box.WaitForMessages(3));
    EXPECT_EQ(box.Kinds(), "WRC");

    // Only queued once the cancel is known to have arrived; earlier, the server would have sent it
    // to the read that had given up.
    box.Queue(reply);
    if (reopen) {
      handle->Close();
      handle = OpenBox();
      ASSERT_NE(handle, nullptr);
    }
    const Got late = ReadFrom(*handle);
    EXPECT_TRUE(late.ok);
    EXPECT_EQ(late.bytes, reply);
    // The fourth message is the new read request; the write is not repeated.
    EXPECT_EQ(box.Kinds(), "WRCR");
    // Nothing more is left.
    EXPECT_EQ(ReadFrom(*handle, 4096, kGiveUpMs).bytes, Bytes{});
  }
}

// Covers the race in which the box answers just as the host cancels. The data then already lies in
// the connection, and the next read must take it instead of losing it.
TEST_F(UsbVirtualBoxTest, ReplyThatCrossedTheCancelIsTheNextReadsData) {
  const Bytes request = Frame(1, 0, "");
  const Bytes reply = Frame(1, 0, "QX740 V1.0");
  BoxServer box(boxDir_ + kBoxName, [](const Bytes&) { return std::nullopt; });
  // Set before the write, so it is in place whenever the cancel arrives.
  box.AnswerCancelledReadWith(reply);
  auto handle = OpenBox();
  ASSERT_NE(handle, nullptr);
  ASSERT_TRUE(handle->Write(request.data(), static_cast<int32_t>(request.size()), 5000));
  EXPECT_FALSE(ReadFrom(*handle, 4096, kGiveUpMs).ok);
  // The crossing reply is sent before the third message can be seen here, so it is already on its
  // way when the next read starts.
  ASSERT_TRUE(box.WaitForMessages(3));

  const Got crossed = ReadFrom(*handle);
  EXPECT_TRUE(crossed.ok);
  EXPECT_EQ(crossed.bytes, reply);
  EXPECT_EQ(box.Kinds(), "WRC");  // taken without asking the box again
}

// Reads a 5000 byte reply with different buffer sizes. The remainder of a reply is kept for the
// next read, as in 100 + 4096 + 804 = 5000, and no request asks for more than 4096 bytes however
// large the buffer.
TEST_F(UsbVirtualBoxTest, LongReplyComesInPiecesOfAtMostTheReadsCapacity) {
  struct Case {
    std::vector<uint32_t> capacities;  // of the reads, in order
    std::vector<uint32_t> asked;       // what the box is asked for
    std::vector<size_t> pieces;        // bytes each read gets
  };
  const Case cases[] = {
      {{4096, 4096}, {4096, 4096}, {4096, 904}},
      {{9000, 9000}, {4096, 4096}, {4096, 904}},  // one read takes at most 4096 bytes
      {{100, 4096, 4096}, {100, 4096, 4096}, {100, 4096, 804}},
  };
  Bytes reply(5000);
  // Multiples of 7 alone would repeat every 256 bytes; i / 256 shifts each block by one, so byte
  // 256 is 1 where byte 0 is 0, and misplaced pieces show up in the comparison.
  for (size_t i = 0; i < reply.size(); ++i)
    reply[i] = static_cast<uint8_t>(i * 7 + i / 256);
  const Bytes request = Frame(2, 0, "");
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.capacities));
    BoxServer box(boxDir_ + kBoxName, [&](const Bytes&) { return reply; });
    auto handle = OpenBox();
    ASSERT_NE(handle, nullptr);
    ASSERT_TRUE(handle->Write(request.data(), static_cast<int32_t>(request.size()), 5000));
    Bytes joined;
    for (size_t i = 0; i < c.capacities.size(); ++i) {
      const Got piece = ReadFrom(*handle, c.capacities[i]);
      EXPECT_TRUE(piece.ok);
      EXPECT_EQ(piece.bytes.size(), c.pieces[i]) << "read " << i;
      joined.insert(joined.end(), piece.bytes.begin(), piece.bytes.end());
    }
    // Joined in reading order the pieces give the reply again, so nothing was lost, doubled or
    // swapped.
    EXPECT_EQ(joined, reply);
    EXPECT_EQ(box.Capacities(), c.asked);
  }
}

TEST_F(UsbVirtualBoxTest, BoxThatWentAwayFailsTheReadAtOnce) {
  auto box =
      std::make_unique<BoxServer>(boxDir_ + kBoxName, [](const Bytes&) { return std::nullopt; });
  auto handle = OpenBox();
  ASSERT_NE(handle, nullptr);
  // Returns only after the server thread has ended and its sockets are closed, so the box is
  // certainly gone before the read begins.
  box.reset();
  // Without a time limit, only the box leaving can end this read.
  const Got got = ReadFrom(*handle, 4096, 0);
  EXPECT_FALSE(got.ok);
  EXPECT_TRUE(got.bytes.empty());
}

TEST_F(UsbVirtualBoxTest, BoxGoneSinceTheSearchCannotBeOpened) {
  const int listener = ListeningSocket(boxDir_ + kBoxName);
  link_.FindPrinter();
  ASSERT_TRUE(link_.USB.isFindPrint);
  close(listener);  // listed, but nobody serves it any more
  EXPECT_FALSE(link_.OpenUsb());
  const uint8_t byte = 0;
  EXPECT_FALSE(link_.WriteUSB(&byte, 1));
}

TEST_F(UsbVirtualBoxTest, SocketsListedByNameAndOnlyNamedBoxesMatch) {
  std::vector<int> listeners;
  for (const char* name :
       {"usb#vid_0525&pid_a4a8#SIM0002", "printer-SIM0000", "usb#vid_0525&pid_a4a8#SIM0001"}) {
    listeners.push_back(ListeningSocket(boxDir_ + name));
  }
  MakeSocketFile(boxDir_ + "usb#vid_0525&pid_a4a8#SIM0000");  // nobody listens: no box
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
  for (const int fd : listeners)
    close(fd);
}

TEST_F(UsbVirtualBoxTest, NoDirectoryMeansNoBoxesAndNoComplaint) {
  // Removes the box directory together with its parent, as on a machine where no virtual box was
  // ever started. The search still counts as successful and logs nothing.
  std::filesystem::remove_all(runtimeDir_ + "/qx740");
  std::vector<std::string> paths;
  EXPECT_TRUE(TUSBHelper().SearchDevice(paths));
  link_.FindPrinter();
  EXPECT_TRUE(paths.empty());
  EXPECT_TRUE(log_.empty());
}

// One way to make the box directory unacceptable, and a part of the message the log must then
// contain.
struct UnsafeCase {
  const char* name;
  // Gets the directory with its trailing slash and runs while a box is being served in it.
  std::function<void(const std::string& dir)> spoil;
  const char* reason;
};

// Names the case in test listings.
void PrintTo(const UnsafeCase& c, std::ostream* os) {
  *os << c.name;
}

class UsbUnsafeDirectoryTest : public UsbVirtualBoxTest,
                               public ::testing::WithParamInterface<UnsafeCase> {};

// First finds a working box, then spoils the directory around it, so the change in the result is
// due to the directory. Two searches must give one log line, because the condition lasts from the
// first to the second.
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
  // With the flag set by hand and the old path still in PrintAddr, the link gets as far as
  // opening. In the two mode cases the box is still being served there, so it is the directory's
  // mode that makes the opening fail.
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
                                   // The trailing slash is cut off, so that .old extends the
                                   // directory's name and does not become an entry inside it.
                                   const std::string moved = d.substr(0, d.size() - 1) + ".old";
                                   // The directory is moved aside first, because a file cannot be
                                   // created under a name a directory holds. The socket moves
                                   // along with it and goes when TearDown removes the whole
                                   // runtime directory.
                                   std::filesystem::rename(d, moved);
                                   std::ofstream(d.substr(0, d.size() - 1)) << "x";
                                 },
                                 "Not a directory"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qx740

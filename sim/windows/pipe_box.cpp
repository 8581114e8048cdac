// qx740-pipe-box: one simulated box served on a named pipe, for the virtual
// link on Windows (usb/windows/virtual_pipes.h) and its tests.
//
//   qx740-pipe-box NAME [--fault CMD:KIND[:ARG]]... [--state FILE]
//
// Serves the box model (sim/model) as the box called NAME until it is
// unplugged by a fault or the program is ended. Prints "serving <path>"
// once the box can be found, the path as the link names it. --state writes
// the box's settings (secrets included, in the user's own file) after each
// request, so that a test judges by what the box holds.

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "sim/model/box_fault.h"
#include "sim/model/box_model.h"
#include "support/no_core_dump.h"
#include "support/windows/wide_text.h"
#include "usb/virtual_name.h"
#include "usb/virtual_wire.h"
#include "usb/windows/overlapped_io.h"
#include "usb/windows/virtual_pipes.h"

namespace qx740 {
namespace {

namespace wire = virtual_wire;
using Clock = std::chrono::steady_clock;

// The largest message a host sends: a write of the largest request frame.
constexpr DWORD kLargestMessage = 1 << 16;
// How long a restarting box stays away.
constexpr int kRestartMs = 1000;

struct Options {
  std::string name;
  BoxConfig config;
  std::string stateFile;
};

std::optional<Options> ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--fault" && i + 1 < argc) {
      std::string why;
      const auto parsed = ParseFaultSpec(argv[++i], &why);
      if (!parsed) {
        std::fprintf(stderr, "qx740-pipe-box: --fault %s: %s\n", argv[i], why.c_str());
        return std::nullopt;
      }
      options.config.faults[parsed->cmd].push_back(parsed->fault);
    } else if (arg == "--state" && i + 1 < argc) {
      options.stateFile = argv[++i];
    } else if (options.name.empty() && !arg.starts_with("-")) {
      options.name = arg;
    } else {
      std::fprintf(stderr,
                   "usage: qx740-pipe-box NAME [--fault CMD:KIND[:ARG]]... [--state FILE]\n");
      return std::nullopt;
    }
  }
  if (options.name.empty()) {
    std::fprintf(stderr, "qx740-pipe-box: the box's NAME is missing\n");
    return std::nullopt;
  }
  return options;
}

class PipeBox {
 public:
  explicit PipeBox(Options options) : options_(std::move(options)), model_(options_.config) {}

  int Run() {
    std::string why;
    if (!EnsureVirtualEntryFolder(&why)) return Fail(why);
    const std::string entry = VirtualBoxEntry(options_.name);
    pipeName_ = VirtualPipeFolder() + WideText(entry);
    if (!Listen()) return Fail("cannot create the pipe: " + SystemMessage(GetLastError()));
    // The entry that lets the link find the box goes when the program does.
    const std::wstring entryPath = VirtualEntryFolder() + WideText(entry);
    entry_ = CreateFileW(entryPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                         nullptr, CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (entry_ == INVALID_HANDLE_VALUE) {
      return Fail(Utf8Text(entryPath) + ": " + SystemMessage(GetLastError()));
    }
    std::printf("serving %s%s\n", kVirtualPathPrefix, Utf8Text(pipeName_).c_str());
    std::fflush(stdout);
    for (;;) {
      if (!Accept()) return Fail("cannot accept a connection: " + SystemMessage(GetLastError()));
      Serve();
      DisconnectNamedPipe(pipe_);
      if (model_.AwayFor() == AwayReason::kUnplug) return 0;
      if (model_.AwayFor() == AwayReason::kRestart) {
        // Gone from the link for a moment, as a restarting box is.
        CloseHandle(pipe_);
        Sleep(kRestartMs);
        model_.ComeBack();
        queue_.clear();
        if (!Listen()) return Fail("cannot create the pipe: " + SystemMessage(GetLastError()));
      }
    }
  }

 private:
  int Fail(const std::string& why) {
    std::fprintf(stderr, "qx740-pipe-box: %s\n", why.c_str());
    return 1;
  }

  bool Listen() {
    PSECURITY_DESCRIPTOR descriptor = OwnerOnlyDescriptor();
    if (descriptor == nullptr) return false;
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    pipe_ = CreateNamedPipeW(
        pipeName_.c_str(),
        PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
        kLargestMessage, kLargestMessage, 0, &attributes);
    LocalFree(descriptor);
    return pipe_ != INVALID_HANDLE_VALUE;
  }

  bool Accept() {
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    bool connected = ConnectNamedPipe(pipe_, &overlapped) != FALSE;
    if (!connected) {
      const DWORD error = GetLastError();
      DWORD ignored = 0;
      connected = error == ERROR_PIPE_CONNECTED ||
                  (error == ERROR_IO_PENDING &&
                   GetOverlappedResult(pipe_, &overlapped, &ignored, TRUE) != FALSE);
    }
    CloseHandle(overlapped.hEvent);
    return connected;
  }

  // One connection, until the host closes it or the box leaves the link.
  void Serve() {
    std::vector<uint8_t> message(kLargestMessage);
    for (;;) {
      if (leaveOnceSent_ && queue_.empty()) {
        leaveOnceSent_ = false;
        return;
      }
      int waitMs = 0;  // without limit
      if (delayed_) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(delayed_->ready - Clock::now());
        waitMs = static_cast<int>(std::max<int64_t>(left.count(), 1));
      }
      const IoResult read = ReadWithin(pipe_, message.data(), kLargestMessage, waitMs);
      // A late reply is queued when its time comes, before anything the
      // host sent after that, also across connections, as the box's IN
      // endpoint would hold it.
      QueueLateReplyIfDue();
      if (read.end == IoEnd::kTimedOut) {
        Answer();
        continue;
      }
      if (read.end != IoEnd::kDone) return;  // the host closed, or garbage
      const auto decoded = wire::Decode(message.data(), read.got);
      if (!decoded) continue;
      switch (decoded->kind) {
        case wire::Kind::kWrite:
          Take(decoded->body, decoded->bodySize);
          break;
        case wire::Kind::kReadRequest:
          pendingRead_ = decoded->capacity;
          break;
        case wire::Kind::kCancel:
          pendingRead_.reset();
          break;
        case wire::Kind::kData:
          break;
      }
      Answer();
    }
  }

  void QueueLateReplyIfDue() {
    if (!delayed_ || Clock::now() < delayed_->ready) return;
    queue_.push_back(std::move(delayed_->bytes));
    leaveOnceSent_ = leaveOnceSent_ || delayed_->leave;
    delayed_.reset();
  }

  void Take(const uint8_t* frame, size_t size) {
    BoxAnswer answer = model_.Exchange(frame, size);
    WriteState();
    const bool leave = answer.away != AwayReason::kNone;
    if (!answer.reply) {
      leaveOnceSent_ = leaveOnceSent_ || leave;
      return;
    }
    if (answer.delayMs > 0) {
      delayed_ = Delayed{Clock::now() + std::chrono::milliseconds(answer.delayMs),
                         std::move(*answer.reply), leave};
      return;
    }
    queue_.push_back(std::move(*answer.reply));
    leaveOnceSent_ = leaveOnceSent_ || leave;
  }

  // A waiting read gets at most its capacity of the oldest reply.
  void Answer() {
    if (!pendingRead_ || queue_.empty()) return;
    std::vector<uint8_t>& front = queue_.front();
    const size_t count = std::min<size_t>(*pendingRead_, front.size());
    const auto data = wire::Encode(wire::Kind::kData, front.data(), count);
    pendingRead_.reset();
    if (WriteWithin(pipe_, data.data(), static_cast<DWORD>(data.size()), 5000).end != IoEnd::kDone)
      return;
    front.erase(front.begin(), front.begin() + static_cast<std::ptrdiff_t>(count));
    if (front.empty()) queue_.pop_front();
  }

  void WriteState() {
    if (options_.stateFile.empty()) return;
    std::ofstream out(options_.stateFile, std::ios::binary | std::ios::trunc);
    out << model_.StateJson(false).dump(2) << "\n";
  }

  struct Delayed {
    Clock::time_point ready;
    std::vector<uint8_t> bytes;
    bool leave = false;
  };

  Options options_;
  BoxModel model_;
  std::wstring pipeName_;
  HANDLE pipe_ = INVALID_HANDLE_VALUE;
  HANDLE entry_ = INVALID_HANDLE_VALUE;
  std::deque<std::vector<uint8_t>> queue_;
  std::optional<uint32_t> pendingRead_;
  std::optional<Delayed> delayed_;
  bool leaveOnceSent_ = false;
};

}  // namespace
}  // namespace qx740

int main(int argc, char** argv) {
  qx740::KeepSecretsOutOfDumps();
  const auto options = qx740::ParseOptions(argc, argv);
  if (!options) return 2;
  return qx740::PipeBox(*options).Run();
}

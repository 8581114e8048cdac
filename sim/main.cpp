// qx740-sim: serves simulated QX740 boxes on the virtual USB link (or one
// box on a USB printer gadget device) and announces them on the network, for
// the tool's tests, benchmarks and demo.

#include <arpa/inet.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <memory>
#include <vector>

#include "sim/announcer.h"
#include "sim/batch.h"
#include "sim/box_server.h"
#include "sim/event_loop.h"
#include "sim/gadget_server.h"
#include "sim/model/box_model.h"
#include "sim/sim_options.h"
#include "sim/state_file.h"
#include "support/no_core_dump.h"
#include "usb/virtual_dir.h"
#include "usb/virtual_name.h"

namespace qx740::sim {
namespace {

// One simulated box with its single way onto the link: Run fills either server or gadget and
// leaves the other null. Both are built on *model, so model is declared before them and destroyed
// after them.
struct Box {
  std::string serial;
  std::string mac;
  std::unique_ptr<BoxModel> model;
  std::unique_ptr<BoxServer> server;     // on the virtual link
  std::unique_ptr<GadgetServer> gadget;  // or on a USB printer gadget
};

// Without a gadget the server is used unchecked, so a box may be asked only after Run has given it
// one of the two.
bool Present(const Box& box) {
  return box.gadget ? box.gadget->Present() : box.server->Present();
}

void CloseBox(Box& box) {
  if (box.gadget) box.gadget->Close();
  if (box.server) box.server->Close();
}

// Adding a half before the cast cuts off the fraction rounds to the nearest millisecond: 0.0015 s
// gives 1.5 + 0.5 = 2 ms. This holds for values of zero or more.
std::chrono::milliseconds Millis(double seconds) {
  return std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000.0 + 0.5));
}

class Simulator {
 public:
  explicit Simulator(SimOptions options) : options_(std::move(options)) {}

  int Run() {
    std::string why;
    const bool onGadget = !options_.gadget.empty();
    std::string dir;
    if (!onGadget) {
      dirFd_ = OpenOwnVirtualBoxDirectory(&why);
      if (dirFd_ < 0) return Fail("box directory: " + why);
      dir = VirtualBoxDirectory();
    }

    const BoxServerTimes times{Millis(options_.restartSeconds), Millis(options_.replugSeconds)};
    for (int i = 0; i < options_.boxes; ++i) {
      BoxConfig config;
      config.versionText = options_.versionText;
      config.printer = options_.printer;
      config.wifi = options_.wifi;
      if (options_.apList) config.apList = *options_.apList;
      config.faults = options_.faults;
      if (const auto own = options_.boxFaults.find(i + 1); own != options_.boxFaults.end()) {
        for (const auto& [cmd, faults] : own->second) {
          auto& all = config.faults[cmd];
          all.insert(all.end(), faults.begin(), faults.end());
        }
      }
      auto box = std::make_unique<Box>();
      box->serial = BoxSerial(options_.firstBox - 1 + i);
      box->mac = BoxMac(options_.macBase, i);
      box->model = std::make_unique<BoxModel>(std::move(config));
      if (onGadget) {
        GadgetTimes gadgetTimes;
        gadgetTimes.restart = times.restart;
        gadgetTimes.replug = times.replug;
        box->gadget = std::make_unique<GadgetServer>(
            loop_, box->serial, options_.gadget, options_.gadgetUdc, *box->model, gadgetTimes,
            [this] { StateChanged(); }, options_.verbose);
      } else {
        box->server = std::make_unique<BoxServer>(
            loop_, box->serial, dir + VirtualBoxEntry(box->serial), *box->model, times,
            [this, i] {
              StateChanged();
              if (batch_) batch_->Activity(i);
            },
            options_.verbose);
        box->server->BindThrough(dirFd_);
      }
      boxes_.push_back(std::move(box));
    }
    // A batch starts with its first box on the link, the others to come.
    const size_t firstOnLink = options_.batch ? 1 : boxes_.size();
    for (size_t i = 0; i < firstOnLink; ++i) {
      const Box& box = *boxes_[i];
      const bool opened = box.gadget ? box.gadget->Open(&why) : box.server->Open(&why);
      if (!opened) return Fail(why);
    }
    if (options_.batch) StartBatch();
    if (options_.announce && !StartAnnouncer(&why)) return Fail(why);
    if (!WatchSignals(&why)) return Fail(why);
    SaveState();

    for (size_t i = 0; i < firstOnLink; ++i)
      PrintBoxLine(*boxes_[i]);
    std::cout << "ready" << std::endl;
    if (announcer_) announcer_->Start();
    loop_.Run();

    for (const auto& box : boxes_)
      CloseBox(*box);
    SaveState();
    if (dirFd_ >= 0) close(dirFd_);
    return exitCode_;
  }

 private:
  static void PrintBoxLine(const Box& box) {
    std::cout << "box " << box.serial << ' '
              << (box.gadget ? "gadget:" + box.gadget->Device()
                             : kVirtualPathPrefix + box.server->SocketPath())
              << '\n';
  }

  // Lines on stdout tell a test or an operator where the batch is; each is
  // flushed at once, as the reader waits for it.
  void StartBatch() {
    BatchTimes times;
    times.gap = Millis(options_.batchGapSeconds);
    if (options_.batchLeaveAfterSeconds)
      times.leaveAfter = Millis(*options_.batchLeaveAfterSeconds);
    BatchHooks hooks;
    hooks.appear = [this](int index) {
      Box& box = *boxes_[static_cast<size_t>(index)];
      std::string why;
      if (!box.server->Open(&why)) {
        std::cerr << "qx740-sim: " << why << '\n';
        exitCode_ = 1;
        loop_.Stop();
        return;
      }
      PrintBoxLine(box);
      std::cout.flush();
      StateChanged();
    };
    hooks.leave = [this](int index) {
      Box& box = *boxes_[static_cast<size_t>(index)];
      box.server->Unplug();
      if (options_.verbose) std::cerr << box.serial << ": unplugged for good\n";
      std::cout << "left " << box.serial << std::endl;
      StateChanged();
    };
    hooks.present = [this](int index) { return Present(*boxes_[static_cast<size_t>(index)]); };
    hooks.done = [this] {
      std::cout << "batch done" << std::endl;
      if (options_.batchExit) loop_.Stop();
    };
    batch_ = std::make_unique<Batch>(loop_, options_.boxes, times, std::move(hooks));
  }

  // Ends a failed start. All boxes built so far are closed, including those that were not opened
  // yet, and the value is what Run returns.
  int Fail(const std::string& why) {
    std::cerr << "qx740-sim: " << why << '\n';
    for (const auto& box : boxes_)
      CloseBox(*box);
    return 1;
  }

  bool StartAnnouncer(std::string* why) {
    announcer_ = std::make_unique<Announcer>(loop_, options_.announceTo,
                                             std::chrono::milliseconds(options_.intervalMs),
                                             options_.datagramGarbage, options_.seed);
    for (size_t i = 0; i < boxes_.size(); ++i) {
      const Box& box = *boxes_[i];
      AnnouncedBox announced;
      announced.bluetooth = options_.bluetooth ? 1 : 0;
      announced.wifi = options_.wifi ? 1 : 0;
      announced.device_name = "QX740-" + box.serial;
      announced.version = options_.versionText;
      announced.mac = box.mac;
      announced.present = [&box] { return Present(box); };
      in_addr source{};
      source.s_addr = htonl(0x7F000002u + static_cast<uint32_t>(i));  // 127.0.0.2, .3, ...
      std::string warning;
      if (!announcer_->AddBox(std::move(announced), source, &warning, why)) return false;
      if (!warning.empty()) std::cerr << "qx740-sim: " << warning << '\n';
    }
    return true;
  }

  bool WatchSignals(std::string* why) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    // Its terminal closed: a simulator that ended without removing its
    // sockets would leave boxes behind that never answer.
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGUSR1);
    sigaddset(&set, SIGUSR2);
    sigprocmask(SIG_BLOCK, &set, nullptr);
    signalFd_ = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (signalFd_ < 0) {
      *why = "signalfd failed";
      return false;
    }
    loop_.Watch(signalFd_, POLLIN, [this](short) {
      signalfd_siginfo info{};
      bool stop = false;
      while (read(signalFd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        if (info.ssi_signo == SIGUSR1) {
          SaveState();  // a reader wants the state as it is now
        } else if (info.ssi_signo == SIGUSR2) {
          // The operator unplugs the box on the link; outside a batch, or
          // between two boxes, there is nothing to unplug.
          const bool unplugged = batch_ && batch_->Unplug();
          if (!unplugged && options_.verbose) std::cerr << "SIGUSR2: no batch box on the link\n";
        } else {
          stop = true;
        }
      }
      if (stop) loop_.Stop();
    });
    return true;
  }

  // After a request or a change: the state is written at once when the last
  // write is older than kStateInterval, else once that interval is over, so
  // that a burst (an upload's chunks) costs a few writes a second and its
  // last request is always written.
  void StateChanged() {
    if (options_.stateFile.empty()) return;
    const auto now = EventLoop::Clock::now();
    if (stateTimer_ == 0 && now - lastStateWrite_ >= kStateInterval) {
      SaveState();
      return;
    }
    stateDirty_ = true;
    if (stateTimer_ != 0) return;
    const auto wait =
        std::chrono::ceil<std::chrono::milliseconds>(kStateInterval - (now - lastStateWrite_));
    stateTimer_ = loop_.After(std::max(wait, std::chrono::milliseconds(1)), [this] {
      stateTimer_ = 0;
      if (stateDirty_) SaveState();
    });
  }

  void SaveState() {
    if (options_.stateFile.empty()) return;
    stateDirty_ = false;
    lastStateWrite_ = EventLoop::Clock::now();
    const bool withBytes = options_.stateFirmware == "bytes";
    StateText text;
    nlohmann::json state;
    state["pid"] = getpid();
    state["writes"] = ++stateWrites_;  // a reader that asked for a write sees it came
    state["boxes"] = nlohmann::json::array();
    for (size_t index = 0; index < boxes_.size(); ++index) {
      const auto& box = boxes_[index];
      nlohmann::json entry = box->model->StateJson(/*withBytes=*/false);
      auto& files = entry["firmware"]["files"];
      const auto& kept = box->model->Firmware().Files();
      for (size_t i = 0; withBytes && i < kept.size() && i < files.size(); ++i) {
        files[i]["base64"] = text.Placeholder(kept[i].Base64());
      }
      entry["name"] = box->serial;
      if (box->server) {
        entry["socket"] = box->server->SocketPath();
        entry["opens"] = box->server->Opens();
      }
      if (box->gadget) {
        entry["device"] = box->gadget->Device();
        entry["stream"] = box->gadget->StreamJson();
      }
      entry["present"] = Present(*box);
      if (batch_) entry["batch"] = Batch::StageName(batch_->StageOf(static_cast<int>(index)));
      entry["mac"] = box->mac;
      state["boxes"].push_back(std::move(entry));
    }
    const std::string dumped = DumpState(state);
    std::string why;
    if (!WriteStateFile(options_.stateFile, text.Pieces(dumped), &why) && !stateWarned_) {
      std::cerr << "qx740-sim: state file: " << why << '\n';
      stateWarned_ = true;
    }
  }

  SimOptions options_;
  // Declared before the boxes, announcer and batch that refer to it, so it is destroyed after
  // them.
  EventLoop loop_;
  std::vector<std::unique_ptr<Box>> boxes_;
  std::unique_ptr<Announcer> announcer_;
  std::unique_ptr<Batch> batch_;  // with --batch
  int exitCode_ = 0;
  int signalFd_ = -1;
  int dirFd_ = -1;  // the box folder, held open: sockets are bound through it
  bool stateWarned_ = false;
  static constexpr std::chrono::milliseconds kStateInterval{250};
  EventLoop::Clock::time_point lastStateWrite_{};
  EventLoop::TimerId stateTimer_ = 0;
  bool stateDirty_ = false;
  uint64_t stateWrites_ = 0;
};

}  // namespace
}  // namespace qx740::sim

int main(int argc, char** argv) {
  qx740::KeepSecretsOutOfDumps();
  signal(SIGPIPE, SIG_IGN);
  qx740::sim::SimOptions options;
  if (const auto exitCode = qx740::sim::ParseSimOptions(argc, argv, options)) return *exitCode;
  return qx740::sim::Simulator(std::move(options)).Run();
}

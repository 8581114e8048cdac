#pragma once
// The main window as the program runs it (its own link carries every
// command), listening for announcements on a free port of its own, beside a
// simulator of its own. The window tests against qx740-sim build on it.

#include <QString>
#include <QStringList>
#include <memory>
#include <string>
#include <vector>

#include "discovery/announcement_listener.h"
#include "e2e/sim_process.h"
#include "protocol/link.h"
#include "ui/main/f_main.h"
#include "ui/main/status_panels.h"

namespace qx740::e2e {

inline std::vector<std::string> ToStd(const QStringList& args) {
  std::vector<std::string> out;
  for (const QString& arg : args)
    out.push_back(arg.toStdString());
  return out;
}

class WindowSimRig {
 public:
  // With announce, the simulator announces its boxes to the window's port
  // every 100 ms; without, it announces nothing.
  WindowSimRig(QStringList simArgs, bool announce) {
    Tmain::SetAnnouncePortForTesting(0);
    window_ = Tmain::Create();
    if (window_ == nullptr) return;
    SetCommandLink(window_.get());
    if (announce) {
      simArgs << "--announce-to" << QStringLiteral("127.0.0.1:%1").arg(window_->idpsrvr1->Port())
              << "--interval"
              << "100";
    } else {
      simArgs << "--no-announce";
    }
    sim_ = std::make_unique<SimProcess>(ToStd(simArgs));
    sim_->UseForThisProcess();
  }
  ~WindowSimRig() {
    SetCommandLink(nullptr);
    window_.reset();
    sim_.reset();
  }
  WindowSimRig(const WindowSimRig&) = delete;
  WindowSimRig& operator=(const WindowSimRig&) = delete;

  bool Ready() const { return window_ != nullptr && sim_ != nullptr && sim_->Ready(); }
  QString Problem() const {
    return window_ == nullptr ? QStringLiteral("no window") : QString::fromStdString(sim_->Error());
  }
  Tmain& window() { return *window_; }
  SimProcess& sim() { return *sim_; }

  // One detection tick, as tmr1 gives it; true when the box is on USB.
  bool Tick() {
    window_->tmr1Timer();
    return window_->stat1->PanelText(0) == QLatin1String("USB");
  }

 private:
  std::unique_ptr<Tmain> window_;
  std::unique_ptr<SimProcess> sim_;
};

}  // namespace qx740::e2e

#include "ui/support/exchange_runner.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPointer>
#include <chrono>
#include <optional>
#include <utility>

namespace qx740 {

namespace {

// How often the waiting GUI thread looks at the window's events: often
// enough for a smooth repaint, rarely enough to cost nothing. A quick
// exchange ends before the first look.
constexpr auto kLookInterval = std::chrono::milliseconds(15);

constexpr QEventLoop::ProcessEventsFlags kPaintAndWindowManagerOnly =
    QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers |
    QEventLoop::X11ExcludeTimers;

int runningSteps = 0;  // GUI thread only

// Holds back what would start work of its own while a step waits, and the
// deletion of objects: a step may be working on what an object owns (an
// upload's file bytes), so what was to be deleted meanwhile is deleted once
// the step has ended.
class HoldBack : public QObject {
 public:
  HoldBack() { QCoreApplication::instance()->installEventFilter(this); }
  ~HoldBack() override {
    QCoreApplication::instance()->removeEventFilter(this);
    for (const QPointer<QObject>& object : deleteLater_) {
      if (object != nullptr) object->deleteLater();
    }
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::SockAct:
      case QEvent::SockClose:
        return true;
      case QEvent::DeferredDelete:
        deleteLater_.emplace_back(watched);
        return true;
      default:
        return false;
    }
  }

 private:
  std::vector<QPointer<QObject>> deleteLater_;
};

}  // namespace

bool ExchangeRunner::AnyRunning() {
  return runningSteps > 0;
}

ExchangeRunner::ExchangeRunner() : thread_([this] { Loop(); }) {}

ExchangeRunner::~ExchangeRunner() {
  {
    const std::lock_guard lock(mutex_);
    quit_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void ExchangeRunner::Loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return quit_ || step_ != nullptr; });
    if (step_ == nullptr) return;  // quit
    const std::function<void()>* step = step_;
    lock.unlock();
    (*step)();
    lock.lock();
    step_ = nullptr;
    finished_ = true;
    done_.notify_one();
  }
}

bool ExchangeRunner::Run(const std::function<void()>& step) {
  if (running_) return false;
  running_ = true;
  ++runningSteps;
  {
    const std::lock_guard lock(mutex_);
    step_ = &step;
    finished_ = false;
  }
  wake_.notify_one();

  QElapsedTimer clock;
  clock.start();
  bool waitCursor = false;
  const bool withWindows = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
  std::optional<HoldBack> holdBack;
  std::unique_lock lock(mutex_);
  while (!done_.wait_for(lock, kLookInterval, [this] { return finished_; })) {
    lock.unlock();
    if (withWindows && !holdBack) holdBack.emplace();
    if (withWindows && !waitCursor && clock.elapsed() >= kWaitCursorMs) {
      QGuiApplication::setOverrideCursor(Qt::WaitCursor);
      waitCursor = true;
    }
    if (withWindows) QCoreApplication::processEvents(kPaintAndWindowManagerOnly);
    lock.lock();
  }
  lock.unlock();
  holdBack.reset();
  if (waitCursor) QGuiApplication::restoreOverrideCursor();
  --runningSteps;
  running_ = false;
  return true;
}

void ExchangeRunner::Defer(std::string line) {
  const std::lock_guard lock(mutex_);
  deferred_.push_back(std::move(line));
}

std::vector<std::string> ExchangeRunner::TakeDeferred() {
  const std::lock_guard lock(mutex_);
  return std::exchange(deferred_, {});
}

}  // namespace qx740

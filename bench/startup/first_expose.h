#pragma once
// Ends a start-up measurement: the application quits once its first window
// has been exposed and the paint that follows has been handled. Installed on
// the application by both start-up programs, so they stop at the same point.

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QObject>
#include <QTimer>
#include <QWindow>

class QuitOnFirstExpose : public QObject {
 public:
  // A start that takes longer than timeoutMs exits with code 3 rather than
  // hanging the measurement.
  explicit QuitOnFirstExpose(int timeoutMs = 20000) {
    QTimer::singleShot(timeoutMs, this, [] { QCoreApplication::exit(3); });
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!exposed_ && event->type() == QEvent::Expose && watched->isWindowType() &&
        static_cast<QWindow*>(watched)->isExposed()) {
      exposed_ = true;
      // Queued, so the window handles this expose (and paints) first.
      QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    }
    return false;
  }

 private:
  bool exposed_ = false;
};

#include "ui/support/when_idle.h"

#include <QPointer>
#include <utility>

#include "ui/support/exchange_runner.h"

namespace qx740 {

void RunWhenIdle(QObject* context, std::function<void()> action) {
  if (!ExchangeRunner::AnyRunning()) {
    action();
    return;
  }
  QMetaObject::invokeMethod(
      context,
      [context = QPointer<QObject>(context), action = std::move(action)]() mutable {
        if (context != nullptr) RunWhenIdle(context, std::move(action));
      },
      Qt::QueuedConnection);
}

}  // namespace qx740

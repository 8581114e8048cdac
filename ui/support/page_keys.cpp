#include "ui/support/page_keys.h"

#include <QEvent>
#include <QKeyEvent>
#include <QObject>
#include <QTabBar>
#include <QTabWidget>
#include <QWheelEvent>

namespace qx740 {

namespace {

struct Turn {
  int step = 0;       // +1 to the next page, -1 to the one before; 0: no turn
  bool wrap = false;  // past the last page to the first, and back
};

// The tab widget's keys, wherever the focus is inside it: they go round.
Turn WidgetKeyTurn(const QKeyEvent& key) {
  if (!(key.modifiers() & Qt::ControlModifier)) return {};
  const bool shift = key.modifiers() & Qt::ShiftModifier;
  switch (key.key()) {
    case Qt::Key_Tab:
      return {shift ? -1 : 1, true};
    case Qt::Key_Backtab:
      return {-1, true};
    case Qt::Key_PageDown:
      return {1, true};
    case Qt::Key_PageUp:
      return {-1, true};
    default:
      return {};
  }
}

// The tab bar's own arrow keys and wheel: they stop at either end.
Turn TabBarTurn(const QTabBar& bar, QEvent& event) {
  if (event.type() == QEvent::KeyPress) {
    const auto& key = static_cast<const QKeyEvent&>(event);
    const Qt::Key back = bar.isRightToLeft() ? Qt::Key_Right : Qt::Key_Left;
    const Qt::Key forward = bar.isRightToLeft() ? Qt::Key_Left : Qt::Key_Right;
    if (key.key() == back) return {-1, false};
    if (key.key() == forward) return {1, false};
  } else if (event.type() == QEvent::Wheel) {
    const QPoint delta = static_cast<const QWheelEvent&>(event).angleDelta();
    const int steps = delta.y() != 0 ? delta.y() : delta.x();
    if (steps != 0) return {steps > 0 ? -1 : 1, false};
  }
  return {};
}

// The next page in the turn's direction that the operator can choose; the
// current page when there is none.
int NextChoosablePage(const QTabWidget& tabs, Turn turn) {
  const int count = tabs.count();
  const int current = tabs.currentIndex();
  for (int pass = 1; pass < count; ++pass) {
    int page = current + pass * turn.step;
    if (turn.wrap) {
      page = (page % count + count) % count;
    } else if (page < 0 || page >= count) {
      break;
    }
    if (tabs.isTabVisible(page) && tabs.isTabEnabled(page)) return page;
  }
  return current;
}

// Sits on the tab widget, where its keys arrive when the control that has
// the focus leaves them, and on its tab bar, which turns pages by itself.
class PageKeyFilter : public QObject {
 public:
  // The bar is kept apart: events still reach it while the tab widget is
  // being destroyed, when no member of the widget may be called.
  PageKeyFilter(QTabWidget* tabs, PageKeys rule)
      : QObject(tabs), tabs_(tabs), bar_(tabs->tabBar()), rule_(rule) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    Turn turn;
    if (event->type() == QEvent::KeyPress) turn = WidgetKeyTurn(*static_cast<QKeyEvent*>(event));
    if (turn.step == 0 && watched == bar_) turn = TabBarTurn(*bar_, *event);
    if (turn.step == 0) return false;
    event->accept();
    if (rule_ == PageKeys::VisiblePages) tabs_->setCurrentIndex(NextChoosablePage(*tabs_, turn));
    return true;
  }

 private:
  QTabWidget* tabs_;
  const QTabBar* bar_;
  PageKeys rule_;
};

}  // namespace

void SetPageKeys(QTabWidget* tabs, PageKeys rule) {
  auto* filter = new PageKeyFilter(tabs, rule);
  tabs->installEventFilter(filter);
  tabs->tabBar()->installEventFilter(filter);
}

}  // namespace qx740

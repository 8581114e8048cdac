#include "ui/support/on_screen.h"

#include <QEvent>
#include <QScreen>
#include <QWidget>

namespace qx740 {

void KeepOnScreen(QWidget* window) {
  const QScreen* screen = window->screen();
  if (screen == nullptr) return;
  const QRect area = screen->availableGeometry();
  // The frame's width and height beyond the client area.
  const QSize frame = window->frameGeometry().size() - window->geometry().size();
  const QSize room = area.size() - frame;
  const QSize size = window->size().boundedTo(room).expandedTo(window->minimumSize());
  if (size != window->size()) window->resize(size);
  QRect placed = window->frameGeometry();
  if (placed.right() > area.right()) placed.moveRight(area.right());
  if (placed.bottom() > area.bottom()) placed.moveBottom(area.bottom());
  if (placed.left() < area.left()) placed.moveLeft(area.left());
  if (placed.top() < area.top()) placed.moveTop(area.top());
  if (placed.topLeft() != window->frameGeometry().topLeft()) window->move(placed.topLeft());
}

namespace {

class PlaceOnShow : public QObject {
 public:
  explicit PlaceOnShow(QWidget* window) : QObject(window) { window->installEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show) KeepOnScreen(static_cast<QWidget*>(watched));
    return false;
  }
};

}  // namespace

void KeepOnScreenWhenShown(QWidget* window) {
  new PlaceOnShow(window);
}

}  // namespace qx740

#include "ui/main/focus_mark.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QStyleOptionFocusRect>

namespace qx740 {

namespace {

// Paints after the viewport: a filter on the viewport's paint event that
// lets the viewport paint first, then draws the frame on top.
class FocusMark : public QObject {
 public:
  explicit FocusMark(QAbstractItemView* view)
      : QObject(view), view_(view), viewport_(view->viewport()) {
    viewport_->installEventFilter(this);
    view->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Events still come while the view is being destroyed, when it is no
    // longer a view: only the pointers kept from its construction are used
    // until a paint event, which never comes then.
    if (watched == view_ &&
        (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
      if (viewport_) viewport_->update();
    }
    if (watched != viewport_ || event->type() != QEvent::Paint || painting_) return false;
    if (!view_->hasFocus() || view_->model() == nullptr ||
        view_->model()->rowCount(view_->rootIndex()) > 0) {
      return false;
    }
    painting_ = true;
    QCoreApplication::sendEvent(watched, event);  // the list's own picture first
    painting_ = false;
    QPainter painter(view_->viewport());
    QStyleOptionFocusRect focus;
    focus.initFrom(view_->viewport());
    focus.rect = view_->viewport()->rect().adjusted(1, 1, -2, -2);
    view_->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, view_);
    return true;
  }

 private:
  QAbstractItemView* view_;
  QPointer<QWidget> viewport_;
  bool painting_ = false;
};

}  // namespace

void MarkFocusWhenEmpty(QAbstractItemView* view) {
  new FocusMark(view);
}

}  // namespace qx740

#include "ui/main/status_panels.h"

#include <qdrawutil.h>
#include <QEvent>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QSizeGrip>
#include <QStyle>
#include <QStyleOption>
#include <QToolTip>

namespace qx740 {

namespace {
// Room above the panels for the bar's top edge.
constexpr int kTopMargin = 2;
}  // namespace

StatusPanels::StatusPanels(QList<int> fixedWidths, QWidget* parent)
    : QWidget(parent), fixedWidths_(std::move(fixedWidths)), grip_(new QSizeGrip(this)) {
  for (int i = 0; i <= fixedWidths_.size(); ++i) {
    texts_.append(QString());
    toolTips_.append(QString());
  }
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Window);
  // A double-click on the grip counts as one on the bar.
  grip_->installEventFilter(this);
}

QString StatusPanels::PanelText(int panel) const {
  return panel >= 0 && panel < texts_.size() ? texts_[panel] : QString();
}

void StatusPanels::SetPanelText(int panel, const QString& text) {
  // A panel out of range or an unchanged text causes no repaint.
  if (panel < 0 || panel >= texts_.size() || texts_[panel] == text) return;
  texts_[panel] = text;
  update(PanelRect(panel));
}

QString StatusPanels::PanelToolTip(int panel) const {
  return panel >= 0 && panel < toolTips_.size() ? toolTips_[panel] : QString();
}

void StatusPanels::SetPanelToolTip(int panel, const QString& text) {
  if (panel >= 0 && panel < toolTips_.size()) toolTips_[panel] = text;
}

bool StatusPanels::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    const auto* help = static_cast<QHelpEvent*>(event);
    for (int panel = 0; panel < toolTips_.size(); ++panel) {
      if (PanelRect(panel).contains(help->pos()) && !toolTips_[panel].isEmpty()) {
        QToolTip::showText(help->globalPos(), toolTips_[panel], this, PanelRect(panel));
        return true;
      }
    }
  }
  return QWidget::event(event);
}

QRect StatusPanels::PanelRect(int panel) const {
  int left = 0;
  for (int i = 0; i < panel && i < fixedWidths_.size(); ++i)
    left += fixedWidths_[i];
  // With widths {100, 50} in a bar 400 wide, panel 2 starts at 150 and gets 250.
  const int width = panel < fixedWidths_.size() ? fixedWidths_[panel] : this->width() - left;
  return QRect(left, kTopMargin, qMax(0, width), qMax(0, height() - kTopMargin));
}

void StatusPanels::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  const int last = static_cast<int>(texts_.size()) - 1;
  for (int panel = 0; panel < last; ++panel) {
    const QRect rect = PanelRect(panel);
    // A sunken panel with a small gap to its right neighbour.
    qDrawShadePanel(&painter, rect.adjusted(0, 0, -2, 0), palette(), true, 1);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(rect.adjusted(3, 0, -4, 0),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, texts_[panel]);
  }
  // Ended before the signal, so that a receiver can open its own painter on the bar.
  painter.end();
  emit drawPanel(this, last, PanelRect(last));
}

void StatusPanels::resizeEvent(QResizeEvent* /*event*/) {
  const QSize grip = grip_->sizeHint();
  grip_->setGeometry(width() - grip.width(), height() - grip.height(), grip.width(), grip.height());
}

void StatusPanels::mouseDoubleClickEvent(QMouseEvent* event) {
  event->accept();
  emit doubleClicked();
}

bool StatusPanels::eventFilter(QObject* watched, QEvent* event) {
  if (watched == grip_ && event->type() == QEvent::MouseButtonDblClick) {
    emit doubleClicked();
    // True keeps the event from the grip itself.
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace qx740

#pragma once
// Tabs drawn as flat buttons: each tab a button face with a thin rounded
// border that shows while the mouse is over it, the chosen tab pressed in.
// A style of its own rather than a style sheet, which would make every
// widget of the window pay for the sheet's rule matching at start.

#include <QProxyStyle>

namespace qx740 {

class FlatTabStyle : public QProxyStyle {
  Q_OBJECT
 public:
  // Draws everything but the tabs as the style of that name does (the
  // application's, say: QApplication::style()->name()).
  explicit FlatTabStyle(const QString& baseStyle);

  // Tab bars get hover events, so that a tab under the mouse shows its border.
  void polish(QWidget* widget) override;
  using QProxyStyle::polish;

  int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                  const QWidget* widget = nullptr) const override;
  QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                         const QWidget* widget) const override;
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget = nullptr) const override;
};

}  // namespace qx740

#pragma once
// The window's own drawing on top of the application's style:
// - tabs drawn as flat buttons: each tab a button face with a thin rounded
//   border that shows while the mouse is over it, the chosen tab pressed in
//   (a style of its own rather than a style sheet, which would make the
//   window pay for the sheet's rule matching at start);
// - under the Fusion style, group box frames drawn from a copy of Fusion's
//   own frame picture made while the program is built, the same pixels
//   without loading (and so without looking for image format plugins,
//   which Qt does before it decodes its first picture).
// Set on the widgets that need it; everything else is the base style's.

#include <QPixmap>
#include <QProxyStyle>

namespace qx740 {

class WindowStyle : public QProxyStyle {
  Q_OBJECT
 public:
  // Draws as the style of that name does (the application's, say:
  // QApplication::style()->name()), but for the above.
  explicit WindowStyle(const QString& baseStyle);

  // Tab bars get hover events, so that a tab under the mouse shows its border.
  void polish(QWidget* widget) override;
  using QProxyStyle::polish;

  int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                  const QWidget* widget = nullptr) const override;
  QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                         const QWidget* widget) const override;
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget = nullptr) const override;
  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;

 private:
  QPixmap groupBoxFrame_;  // null unless the base style is Fusion and the copy exists
};

}  // namespace qx740

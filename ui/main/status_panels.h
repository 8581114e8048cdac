#pragma once
// The window's status bar: fixed-width panels from the left, the last one
// taking the rest of the bar and drawn by its owner, and a size grip at the
// right end.

#include <QList>
#include <QString>
#include <QWidget>

class QSizeGrip;

namespace qx740 {

class StatusPanels : public QWidget {
  Q_OBJECT
 public:
  // fixedWidths: the widths of all panels but the last, left to right.
  explicit StatusPanels(QList<int> fixedWidths, QWidget* parent = nullptr);

  int PanelCount() const { return static_cast<int>(texts_.size()); }
  QString PanelText(int panel) const;
  void SetPanelText(int panel, const QString& text);
  // The tooltip shown while the mouse rests on the panel; empty for none.
  QString PanelToolTip(int panel) const;
  void SetPanelToolTip(int panel, const QString& text);
  // The panel's rectangle in the bar's own coordinates.
  QRect PanelRect(int panel) const;

 signals:
  // Emitted from each paint of the last panel; the receiver draws it.
  void drawPanel(qx740::StatusPanels* statusBar, int panel, const QRect& rect);
  void doubleClicked();

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QList<int> fixedWidths_;
  QStringList texts_;
  QStringList toolTips_;
  QSizeGrip* grip_;
};

}  // namespace qx740

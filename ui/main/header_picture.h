#pragma once
// The header strip: shows one picture stretched to fill the widget. It is
// not a label, so that localisation never takes it for a caption.

#include <QImage>
#include <QWidget>

namespace qx740 {

class HeaderPicture : public QWidget {
  Q_OBJECT
 public:
  // stretched: the picture already stretched to the size the widget will
  // most likely have (made with StretchPicture), or nothing.
  explicit HeaderPicture(QImage picture, QImage stretched = QImage(), QWidget* parent = nullptr);
  const QImage& Picture() const { return picture_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // The picture at the widget's size: itself when the sizes agree, else a
  // stretched copy, made at most once per size rather than on every paint.
  const QImage& PictureAtSize();

  QImage picture_;
  QImage stretched_;
};

}  // namespace qx740

#pragma once
// The header strip: shows one picture stretched to fill the widget. It is
// not a label, so that localisation never takes it for a caption.

#include <QImage>
#include <QWidget>

namespace qx740 {

class HeaderPicture : public QWidget {
  Q_OBJECT
 public:
  explicit HeaderPicture(QImage picture, QWidget* parent = nullptr);
  const QImage& Picture() const { return picture_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // The picture at the widget's size: itself when the sizes agree, else a
  // smoothly stretched copy made once per size rather than on every paint.
  const QImage& PictureAtSize();

  QImage picture_;
  QImage stretched_;
};

}  // namespace qx740

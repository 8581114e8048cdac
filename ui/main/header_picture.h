#pragma once
// The header strip: shows one picture stretched to fill the widget. It is
// not a label, so that localisation never takes it for a caption.

#include <QImage>
#include <QWidget>
#include <functional>

namespace qx740 {

class HeaderPicture : public QWidget {
  Q_OBJECT
 public:
  // stretched: the picture already stretched to the size the widget will
  // most likely have (made with StretchPicture), or nothing.
  explicit HeaderPicture(QImage picture, QImage stretched = QImage(), QWidget* parent = nullptr);
  // The picture from loadPicture, called only once a size other than the
  // stretched copy's is shown (or Picture is asked for).
  HeaderPicture(std::function<QImage()> loadPicture, QImage stretched, QWidget* parent = nullptr);
  const QImage& Picture() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // The picture at the widget's size: itself when the sizes agree, else a
  // stretched copy, made at most once per size rather than on every paint.
  const QImage& PictureAtSize();

  mutable std::function<QImage()> loadPicture_;
  mutable QImage picture_;
  QImage stretched_;
};

}  // namespace qx740

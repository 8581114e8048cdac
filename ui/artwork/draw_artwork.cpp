// Build-time generator: draws the window's pictures and writes their pixels
// as a C++ source file (its only argument), which the window is built with.
// Runs on Qt's offscreen platform, so the build needs no display.

#include <QApplication>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QSaveFile>
#include <QTextStream>
#include <cstdio>

#include "ui/artwork/drawing.h"
#include "ui/main/artwork.h"
#include "ui/main/picture_stretch.h"

namespace {

// Writes one array definition: name[] = {0x..., ...}, eight pixels a line.
void WritePixels(QTextStream& out, const char* name, const QImage& image, QImage::Format format) {
  // The loop below reads each pixel as a uint32_t, so the format has to be one of 32 bits a pixel.
  const QImage pixels = image.convertToFormat(format);
  out << "const uint32_t " << name << "[" << pixels.width() * pixels.height() << "] = {\n";
  // Counts on across picture rows: a header row of 596 pixels fills 74 lines and leaves four
  // pixels, and the next row continues that line.
  int column = 0;
  for (int y = 0; y < pixels.height(); ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(pixels.constScanLine(y));
    for (int x = 0; x < pixels.width(); ++x) {
      out << (column == 0 ? "    " : " ") << "0x"
          << QString::number(row[x], 16).rightJustified(8, u'0') << ',';
      if (++column == 8) {
        out << '\n';
        column = 0;
      }
    }
  }
  if (column != 0) out << '\n';
  out << "};\n\n";
}

// Writes the pixels compressed (qCompress of the rows top to bottom, no
// padding) as name[] and its length as name + "Size": for a picture the
// window needs only now and then.
void WriteCompressedPixels(QTextStream& out, const char* name, const QImage& image,
                           QImage::Format format) {
  const QImage pixels = image.convertToFormat(format);
  QByteArray raw;
  for (int y = 0; y < pixels.height(); ++y) {
    raw.append(reinterpret_cast<const char*>(pixels.constScanLine(y)),
               static_cast<qsizetype>(pixels.width()) * 4);
  }
  const QByteArray packed = qCompress(raw, 9);
  out << "const int " << name << "Size = " << packed.size() << ";\n";
  out << "const unsigned char " << name << "[" << packed.size() << "] = {\n";
  for (qsizetype i = 0; i < packed.size(); ++i) {
    out << (i % 16 == 0 ? "    " : " ") << static_cast<int>(static_cast<uchar>(packed[i])) << ',';
    if (i % 16 == 15) out << '\n';
  }
  if (packed.size() % 16 != 0) out << '\n';
  out << "};\n\n";
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);  // Qt Widgets holds the style's pictures
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.cpp\n", argv[0]);
    return 2;
  }
  const QImage header = qx740::artwork::DrawHeaderPicture();
  const QImage icon = qx740::artwork::DrawRestartIcon();
  if (header.size() != QSize(qx740::kHeaderPictureWidth, qx740::kHeaderPictureHeight) ||
      icon.size() != QSize(qx740::kRestartIconSize, qx740::kRestartIconSize)) {
    std::fprintf(stderr, "%s: a picture came out at the wrong size\n", argv[0]);
    return 1;
  }

  QSaveFile file(QString::fromLocal8Bit(argv[1]));
  if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
    std::fprintf(stderr, "%s: %s\n", argv[0], qPrintable(file.errorString()));
    return 1;
  }
  QTextStream out(&file);
  out << "// Written at build time by ui/artwork/draw_artwork.cpp; not to be edited.\n\n"
         "#include \"ui/main/artwork.h\"\n\n"
         "namespace qx740 {\n\n";
  WriteCompressedPixels(out, "kHeaderPictureCompressed", header, QImage::Format_RGB32);
  WritePixels(out, "kHeaderDesignPixels",
              qx740::StretchPicture(header, QSize(qx740::kHeaderDesignWidth, header.height())),
              QImage::Format_RGB32);
  WritePixels(out, "kRestartIconPixels", icon, QImage::Format_ARGB32_Premultiplied);
  const QImage frame(
      QStringLiteral(":/qt-project.org/styles/commonstyle/images/fusion_groupbox.png"));
  out << "const int kGroupBoxFrameWidth = " << frame.width() << ";\n"
      << "const int kGroupBoxFrameHeight = " << frame.height() << ";\n";
  if (frame.isNull()) {
    out << "const uint32_t kGroupBoxFramePixels[1] = {0};\n\n";
  } else {
    WritePixels(out, "kGroupBoxFramePixels", frame, QImage::Format_ARGB32_Premultiplied);
  }
  out << "}  // namespace qx740\n";
  out.flush();
  if (!file.commit()) {
    std::fprintf(stderr, "%s: %s\n", argv[0], qPrintable(file.errorString()));
    return 1;
  }
  return 0;
}

// Paints the pan glow picture of the control artwork: 80 x 40, an elliptical radial fade
// from orange at alpha 200 in the centre to transparent at the edge.
// Argument: the PNG file to write.
#include <QColor>
#include <QImage>
#include <QString>
#include <algorithm>
#include <cmath>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output.png>\n", argv[0]);
    return 2;
  }
  const int width = 80;
  const int height = 40;
  const double rx = width / 2.0;
  const double ry = height / 2.0;
  QImage picture(width, height, QImage::Format_ARGB32);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double dx = (x + 0.5 - rx) / rx;
      const double dy = (y + 0.5 - ry) / ry;
      const double r = std::sqrt(dx * dx + dy * dy);
      const int alpha = int(std::lround(200.0 * std::max(0.0, 1.0 - r)));
      picture.setPixelColor(x, y, QColor(247, 173, 52, alpha));
    }
  }
  if (!picture.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}

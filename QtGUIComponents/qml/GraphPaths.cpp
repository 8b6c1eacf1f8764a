/*
 * Stores painter paths for QML and thins point lists. Thin repeats ThinOnce until a pass removes
 * nothing, and ThinOnce judges each middle point by SquaredDistanceFromLine.
 */
#include "GraphPaths.h"

void QPainterPathWrapper::setPainterPath(const QPainterPath& path) {
  mPath = path;
  emit painterPathChanged();
}

namespace nGraphPaths {

double SquaredDistanceFromLine(const QPointF& a, const QPointF& b, const QPointF& c) {
  const double dx = c.x() - a.x();
  const double dy = c.y() - a.y();
  const double ux = a.x() - b.x();
  const double uy = a.y() - b.y();
  const double dd = dx * dx + dy * dy;
  // Position of b's projection on the line, as a fraction from a to c. For a=(0,0), b=(1,3),
  // c=(4,0) it is -4/16 = -0.25, which leaves (0,-3) and the result 9. When a equals c it is 0,
  // giving the squared distance to that point.
  const double t = dd > 0.0 ? (ux * dx + uy * dy) / dd : 0.0;
  const double ex = ux - t * dx;
  const double ey = uy - t * dy;
  return ex * ex + ey * ey;
}

namespace {

std::vector<QPointF> ThinOnce(const std::vector<QPointF>& points) {
  const size_t n = points.size();
  if (n <= 2) return points;
  std::vector<QPointF> out;
  out.reserve(n);
  size_t i = 0;
  // Tests every second point against its two neighbours, which stay in this pass. With five
  // points, 1 and 3 are tested, while 0, 2 and 4 are kept; the loop below copies what remains at
  // the end.
  for (;;) {
    out.push_back(points[i]);
    if (SquaredDistanceFromLine(points[i], points[i + 1], points[i + 2]) >= THIN_DISTANCE_SQUARED)
      out.push_back(points[i + 1]);
    i += 2;
    if (i >= n - 2) break;
  }
  for (; i < n; ++i) out.push_back(points[i]);
  return out;
}

}  // namespace

std::vector<QPointF> Thin(const std::vector<QPointF>& points) {
  std::vector<QPointF> current = points;
  for (;;) {
    std::vector<QPointF> next = ThinOnce(current);
    if (next.size() >= current.size()) return next;
    current.swap(next);
  }
}

}  // namespace nGraphPaths

/*
 * Draws a band of a rounded rectangle as a single triangle strip with coloured vertices. Property
 * and size changes end in SetGeometryDirty, which sets a flag and asks for a repaint;
 * updatePaintNode then rebuilds the strip only if the flag is set. BuildStrip writes the body
 * first and then a fringe around its outline, whose outer vertices have alpha 0.
 */
#include "MeterClipItem.h"

#include <QSGGeometry>
#include <QSGGeometryNode>
#include <QSGVertexColorMaterial>
#include <algorithm>
#include <cmath>

#include "Trace.h"

namespace {

// Chord error allowed on the rounded corners, in pixels.
constexpr float CHORD_ERROR = 0.2f;
// Width of the fading fringe outside the shape, in pixels.
constexpr float FRINGE = 0.75f;
// Below this radius a corner is drawn square.
constexpr float SMALLEST_RADIUS = 0.1f;
constexpr float PI = 3.14159265358979f;

struct sPoint {
  float x;
  float y;
};

sPoint Unit(float x, float y) {
  const float length = std::sqrt(x * x + y * y);
  // Rows clamped to the same height can give coincident points. The zero vector avoids a division
  // by zero, and Outside then moves the point along its other edge only.
  if (length <= 0.0f) return {0.0f, 0.0f};
  return {x / length, y / length};
}

// The point 0.75 pixel outside p along the bisector of the edges to a and b.
sPoint Outside(const QSGGeometry::ColoredPoint2D& p, const QSGGeometry::ColoredPoint2D& a,
               const QSGGeometry::ColoredPoint2D& b) {
  // The unit vectors from both neighbours towards p add up to a direction pointing out of a convex
  // corner. For p=(10,0), a=(0,0), b=(10,10) they are (1,0) and (0,-1), which gives about
  // (10.53,-0.53).
  const sPoint fromA = Unit(p.x - a.x, p.y - a.y);
  const sPoint fromB = Unit(p.x - b.x, p.y - b.y);
  const sPoint bisector = Unit(fromA.x + fromB.x, fromA.y + fromB.y);
  return {p.x + FRINGE * bisector.x, p.y + FRINGE * bisector.y};
}

}  // namespace

cMeterClipItem::cMeterClipItem(QQuickItem* parent) : QQuickItem(parent) {
  // Without this flag the scene graph does not call updatePaintNode.
  setFlag(ItemHasContents, true);
  connect(this, &QQuickItem::widthChanged, this, &cMeterClipItem::SetGeometryDirty);
  connect(this, &QQuickItem::heightChanged, this, &cMeterClipItem::SetGeometryDirty);
  connect(this, &cMeterClipItem::radiusChanged, this, &cMeterClipItem::SetGeometryDirty);
  connect(this, &cMeterClipItem::invertYChanged, this, &cMeterClipItem::SetGeometryDirty);
  connect(this, &cMeterClipItem::clipHeightChanged, this, &cMeterClipItem::SetGeometryDirty);
  // The colour is written into the vertices, so a new colour needs a rebuilt strip as well.
  connect(this, &cMeterClipItem::colorChanged, this, &cMeterClipItem::SetGeometryDirty);
}

void cMeterClipItem::setRadius(float radius) {
  // A NaN is stored as 0 but still counts as a change.
  const bool isNaN = std::isnan(radius);
  if (isNaN || radius < 0.0f) radius = 0.0f;
  // The radius is clamped before this test, so setting -3 on a radius of 0 signals nothing.
  if (!isNaN && radius == mRadius) return;
  mRadius = radius;
  emit radiusChanged();
}

void cMeterClipItem::setInvertY(bool invertY) {
  if (invertY == mInvertY) return;
  mInvertY = invertY;
  emit invertYChanged();
}

void cMeterClipItem::setClipHeight(float clipHeight) {
  if (clipHeight == mClipHeight) return;
  mClipHeight = clipHeight;
  emit clipHeightChanged();
}

void cMeterClipItem::setColor(const QColor& color) {
  if (color == mColor) return;
  mColor = color;
  emit colorChanged();
  update();
}

void cMeterClipItem::SetGeometryDirty() {
  mGeometryDirty = true;
  update();
}

QSGNode* cMeterClipItem::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
  QSGGeometryNode* node = nullptr;
  if (old == nullptr) {
    // The count of 3 is only a start; BuildStrip allocates the number it needs.
    auto* geometry = new QSGGeometry(QSGGeometry::defaultAttributes_ColoredPoint2D(), 3);
    geometry->setLineWidth(1);
    geometry->setDrawingMode(QSGGeometry::DrawTriangleStrip);
    node = new QSGGeometryNode();
    node->setGeometry(geometry);
    // With this flag and OwnsMaterial below, the node deletes both objects when it is deleted
    // itself.
    node->setFlag(QSGNode::OwnsGeometry);
    node->setMaterial(new QSGVertexColorMaterial());
    node->setFlag(QSGNode::OwnsMaterial);
    // A new node has no usable vertices yet, so it must be filled even if no property has changed.
    mGeometryDirty = true;
  } else {
    if (old->type() != QSGNode::GeometryNodeType) {
      ERR_TRACE("Could not get geometry node");
      return old;
    }
    node = static_cast<QSGGeometryNode*>(old);
  }
  if (!mGeometryDirty) return node;
  mGeometryDirty = !BuildStrip(*node->geometry(), float(width()), float(height()), mRadius, mClipHeight, mInvertY,
                               mColor);
  // The scene graph has to be told that the vertex data changed, or it may go on drawing the old
  // strip.
  node->markDirty(QSGNode::DirtyGeometry);
  return node;
}

bool cMeterClipItem::BuildStrip(QSGGeometry& geometry, float width, float height, float radius, float clipHeight,
                                bool invertY, const QColor& color) {
  auto resize = [&](int count) {
    if (geometry.vertexCount() != count) geometry.allocate(count);
  };
  // Written as negated comparisons so that a NaN size also counts as no area.
  if (!(width > 0.0f) || !(height > 0.0f)) {
    resize(0);
    return false;
  }
  const unsigned char red = static_cast<unsigned char>(color.red());
  const unsigned char green = static_cast<unsigned char>(color.green());
  const unsigned char blue = static_cast<unsigned char>(color.blue());
  const unsigned char alpha = static_cast<unsigned char>(color.alpha());
  // At most half the shorter side, so that opposite corners cannot overlap: radius 20 in a 10 ×
  // 100 item becomes 5.
  const float r = std::min(std::min(radius, width / 2.0f), height / 2.0f);

  // This limit also keeps the acos below in its domain: at r = 0.1 its argument is 1 - 0.2/0.1 =
  // -1, the lowest value allowed.
  if (!(r >= SMALLEST_RADIUS)) {
    resize(4);
    QSGGeometry::ColoredPoint2D* v = geometry.vertexDataAsColoredPoint2D();
    // With height 100 and clipHeight 30 the band runs from 0 to 30, or from 70 to 100 when
    // inverted.
    const float top = invertY ? height - clipHeight : 0.0f;
    const float bottom = invertY ? height : clipHeight;
    v[0].set(0.0f, top, red, green, blue, alpha);
    v[1].set(width, top, red, green, blue, alpha);
    v[2].set(0.0f, bottom, red, green, blue, alpha);
    v[3].set(width, bottom, red, green, blue, alpha);
    return true;
  }

  // A chord spanning twice theta strays from the arc by CHORD_ERROR at its middle, so a quarter
  // circle needs PI / (4 * theta) chords, rounded up. For r = 10, theta is acos(0.98), about
  // 0.2003, and 3.92 becomes n = 4.
  const float theta = std::acos(1.0f - CHORD_ERROR / r);
  const int n = static_cast<int>(std::ceil(PI / (4.0f * theta)));
  const float step = PI / (2.0f * float(n));
  // The body takes 4n + 4 vertices, the joints 4, each side's fringe 4n + 4 and the closing pair
  // 2. For n = 4 that makes 66; a change to any section must keep this sum and the offsets below
  // in step.
  resize(12 * n + 18);
  // Fetched only after resize, because allocate() can replace the vertex buffer.
  QSGGeometry::ColoredPoint2D* v = geometry.vertexDataAsColoredPoint2D();

  // The body: rows down the rounded rectangle, clamped to the covered band.
  const float edge = height - clipHeight;
  // Rows beyond the band collapse onto its edge and form triangles without area, so the vertex
  // count does not depend on the level. With height 100 and clipHeight 30, a row at 95 moves to
  // 30; inverted, a row at 5 moves to 70.
  auto rowHeight = [&](float y) { return invertY ? std::max(y, edge) : std::min(y, clipHeight); };
  for (int i = 0; i <= n; ++i) {
    const float a = float(i) * step;
    const float x = r - r * std::sin(a);
    const float yTop = r - r * std::cos(a);
    const float yBottom = height - yTop;
    const float top = rowHeight(yTop);
    const float bottom = rowHeight(yBottom);
    // Even indices are the left side and odd ones the right. Top rows fill from the front and
    // bottom rows from the back, so the strip runs downwards: for n = 4 the top rows take 0 to 9
    // and the bottom rows 10 to 19, with i = 0 at 18 and 19.
    v[2 * i].set(x, top, red, green, blue, alpha);
    v[2 * i + 1].set(width - x, top, red, green, blue, alpha);
    v[4 * n + 2 - 2 * i].set(x, bottom, red, green, blue, alpha);
    v[4 * n + 3 - 2 * i].set(width - x, bottom, red, green, blue, alpha);
  }
  // Degenerate joints that carry the strip to the fringe.
  v[4 * n + 4] = v[4 * n + 3];
  v[4 * n + 5] = v[4 * n + 3];
  v[4 * n + 6] = v[1];
  v[4 * n + 7] = v[1];

  // Writes an outline point followed by its outer partner with alpha 0; a and b are the indices of
  // the point's neighbours on the outline.
  auto fringe = [&](int at, int p, int a, int b) {
    v[at] = v[p];
    const sPoint out = Outside(v[p], v[a], v[b]);
    v[at + 1].set(out.x, out.y, red, green, blue, 0);
  };
  // Down the right edge.
  const int sides = 2 * n + 2;
  for (int k = 0; k < sides; ++k) {
    const int p = 2 * k + 1;
    // The first and last points of a side have their other neighbour across the top or bottom
    // edge, hence the left-hand indices 0 and 4n + 2.
    const int a = k == 0 ? 0 : p - 2;
    const int b = k == sides - 1 ? 4 * n + 2 : p + 2;
    fringe(4 * n + 8 + 2 * k, p, a, b);
  }
  // Up the left edge.
  for (int k = 0; k < sides; ++k) {
    // Starting at the bottom left, right after the bottom right, makes the strip cross the bottom
    // edge and cover its fringe as well.
    const int p = 4 * n + 2 - 2 * k;
    const int a = k == 0 ? 4 * n + 3 : p + 2;
    const int b = k == sides - 1 ? 1 : p - 2;
    fringe(8 * n + 12 + 2 * k, p, a, b);
  }
  // Repeating the first fringe pair, at the top right, closes the ring over the top edge.
  v[12 * n + 16] = v[4 * n + 8];
  v[12 * n + 17] = v[4 * n + 9];
  return true;
}

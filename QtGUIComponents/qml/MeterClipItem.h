#pragma once
// Scene-graph item that covers the top (or, with invertY, the bottom) band of a rounded
// rectangle with one flat colour and a soft edge; meters use it to darken the part of
// the bar above the level while the bar keeps its rounded corners.
#include <QColor>
#include <QQuickItem>

class QSGGeometry;

class cMeterClipItem : public QQuickItem {
  Q_OBJECT
  Q_PROPERTY(float radius READ radius WRITE setRadius NOTIFY radiusChanged)
  Q_PROPERTY(bool invertY READ invertY WRITE setInvertY NOTIFY invertYChanged)
  Q_PROPERTY(float clipHeight READ clipHeight WRITE setClipHeight NOTIFY clipHeightChanged)
  Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)

 public:
  explicit cMeterClipItem(QQuickItem* parent = nullptr);

  float radius() const { return mRadius; }
  bool invertY() const { return mInvertY; }
  float clipHeight() const { return mClipHeight; }
  QColor color() const { return mColor; }

  void setRadius(float radius);
  void setInvertY(bool invertY);
  void setClipHeight(float clipHeight);
  void setColor(const QColor& color);

  // Fills geometry with the strip for a width × height item; false while the item has no
  // area (the rebuild stays pending). Reallocates only when the vertex count changes.
  static bool BuildStrip(QSGGeometry& geometry, float width, float height, float radius, float clipHeight,
                         bool invertY, const QColor& color);

 signals:
  void radiusChanged();
  void invertYChanged();
  void clipHeightChanged();
  void colorChanged();

 protected:
  QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;

 private slots:
  void SetGeometryDirty();

 private:
  float mRadius = 0.0f;
  bool mInvertY = false;
  float mClipHeight = 0.0f;
  QColor mColor = QColor(255, 255, 255);
  bool mGeometryDirty = true;
};

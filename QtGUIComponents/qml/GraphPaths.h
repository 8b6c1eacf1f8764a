#pragma once
// What every PC graph hands to QML: painter paths in wrappers, scale labels, and the one
// thinning routine that drops points lying on a straight line.
#include <QObject>
#include <QPainterPath>
#include <QPointF>
#include <QString>
#include <vector>

#include "QObjectCppOwned.h"

class QPainterPathWrapper : public QObject {
  Q_OBJECT
  Q_PROPERTY(QPainterPath painterPath READ painterPath WRITE setPainterPath NOTIFY painterPathChanged)
 public:
  explicit QPainterPathWrapper(QObject* parent) : QObject(parent) {}
  const QPainterPath& painterPath() const { return mPath; }
  // Always announced, even when the path is the same.
  void setPainterPath(const QPainterPath& path);
 signals:
  void painterPathChanged();

 private:
  QPainterPath mPath;
};

class cPEQScaleText : public cQObjectCppOwned {
  Q_OBJECT
  Q_PROPERTY(QString scaleText READ scaleText NOTIFY scaleTextChanged)
  Q_PROPERTY(QPointF position READ position NOTIFY positionChanged)
 public:
  cPEQScaleText(QObject* parent, const QString& text, const QPointF& position)
      : cQObjectCppOwned(parent), mText(text), mPosition(position) {}
  QString scaleText() const { return mText; }
  QPointF position() const { return mPosition; }
 signals:
  void scaleTextChanged();
  void positionChanged();

 private:
  const QString mText;
  const QPointF mPosition;
};

namespace nGraphPaths {

// Squared distance below which a middle point is dropped (a tenth of a pixel).
const double THIN_DISTANCE_SQUARED = 0.1 * 0.1;

// Squared distance of b from the straight line through a and c.
double SquaredDistanceFromLine(const QPointF& a, const QPointF& b, const QPointF& c);

// Points in x order; passes until one removes nothing.
std::vector<QPointF> Thin(const std::vector<QPointF>& points);

}  // namespace nGraphPaths

/*
 * Two QML items that hold the settings of a dynamics curve and publish the resulting shape.
 * Writing a property runs its setter, which leads to updateLineCalculation; that replaces the path
 * inside a wrapper object created once per item. Bindings follow the scalar values and handles
 * through change signals, while the path is reached through the constant wrapper.
 */
#pragma once
// The static transfer curves of a compressor (66 dB square graph) and of a limiter (42 dB
// square graph), both with their top and right edges at +20 dB, as painter paths for QML
// shapes, with the positions of their drag handles.
#include <QtQml/qqmlregistration.h>
#include <QPainterPath>
#include <QPointF>
#include <QQuickItem>

#include "GraphPaths.h"

// Horizontal positions are sample indices, so 20 points span x = 0 to 19 whatever the item's
// width; vertical positions scale with its height.
class cCompQmlBackEnd : public QQuickItem {
  Q_OBJECT
  QML_NAMED_ELEMENT(CompQmlBackEnd)
  Q_PROPERTY(int numberOfPoints READ numberOfPoints WRITE setNumberOfPoints NOTIFY numberOfPointsChanged)
  Q_PROPERTY(float makeUpGain READ makeUpGain WRITE setMakeUpGain NOTIFY makeUpGainChanged)
  Q_PROPERTY(float threshold READ threshold WRITE setThreshold NOTIFY thresholdChanged)
  Q_PROPERTY(int ratio READ ratio WRITE setRatio NOTIFY ratioChanged)
  Q_PROPERTY(bool softKnee READ softKnee WRITE setSoftKnee NOTIFY softKneeChanged)
  Q_PROPERTY(int type READ type WRITE setType NOTIFY typeChanged)
  Q_PROPERTY(QPainterPathWrapper* yPixelCoords READ yPixelCoords CONSTANT)
  Q_PROPERTY(double yPixelMakeupGain READ yPixelMakeupGain NOTIFY yPixelMakeupGainChanged)
  Q_PROPERTY(QPointF thresholdDragPoint READ thresholdDragPoint NOTIFY thresholdDragPointChanged)
  Q_PROPERTY(QPointF ratioDragPoint READ ratioDragPoint NOTIFY ratioDragPointChanged)

 public:
  // The ratio handle is read from path element n - 12, so the count must not fall below 12; with
  // 20 points that is element 8. Smaller requests are raised to this minimum.
  static const int MIN_POINTS = 20;
  explicit cCompQmlBackEnd(QQuickItem* parent = nullptr);

  int numberOfPoints() const { return mNumberOfPoints; }
  float makeUpGain() const { return float(mMakeUpGain); }
  float threshold() const { return float(mThreshold); }
  int ratio() const { return mRatio; }
  bool softKnee() const { return mSoftKnee; }
  int type() const { return mType; }
  QPainterPathWrapper* yPixelCoords() const { return mYPixelCoords; }
  double yPixelMakeupGain() const { return mYPixelMakeupGain; }
  QPointF thresholdDragPoint() const { return mThresholdDragPoint; }
  QPointF ratioDragPoint() const { return mRatioDragPoint; }

 public slots:
  void setMakeUpGain(float makeUpGain);
  void setThreshold(float threshold);
  // Takes an index into COMPRESSOR_RATIOS, not the ratio itself. An unchanged or out-of-range
  // index emits nothing.
  void setRatio(int ratio);
  void setSoftKnee(bool softKnee);
  void setType(int type);
  void setNumberOfPoints(int numberOfPoints);
  // Derives the offset from the stored make-up gain; setMakeUpGain calls it after storing a new
  // value.
  void setYPixelMakeupGain();
  // The constructor calls this too, and there C++ runs this class's version even if a subclass
  // overrides it.
  virtual void updateLineCalculation();

 signals:
  void numberOfPointsChanged(int numberOfPoints);
  void makeUpGainChanged();
  void thresholdChanged();
  void ratioChanged();
  void softKneeChanged();
  void typeChanged();
  void yPixelMakeupGainChanged();
  void thresholdDragPointChanged();
  void ratioDragPointChanged(QPointF ratioDragPoint);

 private:
  QPainterPathWrapper* mYPixelCoords;
  // A fraction of the 66 dB graph height, negative for upwards: 6.6 dB of gain gives -0.1. The
  // path itself leaves make-up gain out.
  double mYPixelMakeupGain = 0;
  double mMakeUpGain = 0;
  double mThreshold = 0;
  int mRatio = 0;
  bool mSoftKnee = false;
  int mType = 0;
  QPointF mThresholdDragPoint;
  int mNumberOfPoints = MIN_POINTS;
  QPointF mRatioDragPoint;
};

// The path rises along the diagonal, where output equals input, up to the threshold and then runs
// flat to the right edge.
class cLimiterQMLBackEnd : public QQuickItem {
  Q_OBJECT
  QML_NAMED_ELEMENT(LimiterQmlBackEnd)
  Q_PROPERTY(int numberOfPoints READ numberOfPoints WRITE setNumberOfPoints NOTIFY numberOfPointsChanged)
  Q_PROPERTY(float threshold READ threshold WRITE setThreshold NOTIFY thresholdChanged)
  Q_PROPERTY(QPainterPathWrapper* yPixelCoords READ yPixelCoords CONSTANT)
  Q_PROPERTY(QPointF thresholdDragPoint READ thresholdDragPoint NOTIFY thresholdDragPointChanged)

 public:
  explicit cLimiterQMLBackEnd(QQuickItem* parent = nullptr);

  int numberOfPoints() const { return mNumberOfPoints; }
  float threshold() const { return float(mThreshold); }
  QPainterPathWrapper* yPixelCoords() const { return mYPixelCoords; }
  QPointF thresholdDragPoint() const { return mThresholdDragPoint; }

 public slots:
  void setThreshold(float threshold);
  void setNumberOfPoints(int numberOfPoints);
  virtual void updateLineCalculation();

 signals:
  void numberOfPointsChanged(int numberOfPoints);
  void thresholdChanged();
  void thresholdDragPointChanged();

 private:
  QPainterPathWrapper* mYPixelCoords;
  // In dB; the default of 0 puts the bend at 22 / 42, about 0.52 of the graph's width and height.
  double mThreshold = 0;
  QPointF mThresholdDragPoint;
  int mNumberOfPoints = 20;
};

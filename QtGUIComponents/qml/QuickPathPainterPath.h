#pragma once
// The QML path element "PathPainterPath": a painter path, usually a graph's, joined to the
// path being built. Built on Qt Quick's private path elements (tied to the Qt minor release).
#include <QPainterPath>
#include <QPointer>
#include <private/qquickpath_p.h>

#include "GraphPaths.h"

class QQuickPathPainterPath : public QQuickCurve {
  Q_OBJECT
  Q_PROPERTY(QPainterPathWrapper* path READ path WRITE setPath NOTIFY pathChanged)
 public:
  explicit QQuickPathPainterPath(QObject* parent = nullptr) : QQuickCurve(parent) {}
  QPainterPathWrapper* path() const { return mWrapper; }
  const QPainterPath& PainterPath() const { return mPath; }
  void addToPath(QPainterPath& path, const QQuickPathData& data) override;

 public slots:
  void setPath(QPainterPathWrapper* wrapper);
  void setPathInternal(const QPainterPath& path);
  void updatePathFromWrapper();

 signals:
  void pathChanged();

 private:
  QPointer<QPainterPathWrapper> mWrapper;
  QPainterPath mPath;
};

/*
 * Feeds a wrapper's painter path into a QML path: setPath follows one wrapper at a time, and its
 * later changes arrive through updatePathFromWrapper, which announces them only when the path
 * differs.
 */
#include "QuickPathPainterPath.h"

#include <QQmlEngine>

#include "QuickPathPainterPathRegistration.h"

// connectPath adds a line from the current end point to the first point of mPath.
void QQuickPathPainterPath::addToPath(QPainterPath& path, const QQuickPathData&) { path.connectPath(mPath); }

void QQuickPathPainterPath::setPath(QPainterPathWrapper* wrapper) {
  if (mWrapper == wrapper) return;
  if (mWrapper)
    disconnect(mWrapper, &QPainterPathWrapper::painterPathChanged, this, &QQuickPathPainterPath::updatePathFromWrapper);
  mWrapper = wrapper;
  if (wrapper) {
    connect(wrapper, &QPainterPathWrapper::painterPathChanged, this, &QQuickPathPainterPath::updatePathFromWrapper);
    mPath = wrapper->painterPath();
  }
  emit pathChanged();
}

void QQuickPathPainterPath::setPathInternal(const QPainterPath& path) {
  if (path == mPath) return;
  mPath = path;
  emit changed();
}

void QQuickPathPainterPath::updatePathFromWrapper() {
  if (mWrapper) setPathInternal(mWrapper->painterPath());
}

void RegisterPathPainterPath() { qmlRegisterType<QQuickPathPainterPath>("ZMXStrovel", 1, 0, "PathPainterPath"); }

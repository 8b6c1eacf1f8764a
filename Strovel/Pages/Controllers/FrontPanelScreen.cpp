/*
 * Keeps a scaled copy of the backend's screen, renewed on each screenChanged and drawn by paint,
 * with mImageLock between the two because Qt Quick may paint on its render thread.
 */
#include "FrontPanelScreen.h"

#include <QPainter>

#include "FrontPanelBackend.h"

cFrontPanelScreen::cFrontPanelScreen(QQuickItem* parent) : QQuickPaintedItem(parent) {}

QObject* cFrontPanelScreen::backend() const { return mBackend.data(); }

void cFrontPanelScreen::setBackend(QObject* object) {
  if (mBackend) disconnect(mBackend, &cFrontPanelBackend::screenChanged, this, &cFrontPanelScreen::screenChangedSlot);
  mBackend = qobject_cast<cFrontPanelBackend*>(object);
  if (mBackend) connect(mBackend, &cFrontPanelBackend::screenChanged, this, &cFrontPanelScreen::screenChangedSlot);
  emit backendChanged();
  screenChangedSlot();
  // With a null or foreign backend screenChangedSlot returns early, so this update is what clears
  // the old picture.
  update();
}

void cFrontPanelScreen::screenChangedSlot() {
  if (!mBackend) return;
  {
    QMutexLocker lock(&mImageLock);
    const QImage shown = mBackend->GetScreen();
    // An item without a size yet would scale to a null image; 1 x 1 is the least.
    const int w = qMax(1, int(width()));
    const int h = qMax(1, int(height()));
    mImage = shown.scaled(w, h, Qt::IgnoreAspectRatio, Qt::FastTransformation);
  }
  update();
}

void cFrontPanelScreen::paint(QPainter* painter) {
  QMutexLocker lock(&mImageLock);
  if (!mBackend || mImage.isNull()) return;
  painter->drawImage(boundingRect(), mImage);
}

QImage cFrontPanelScreen::Image() const {
  QMutexLocker lock(&mImageLock);
  return mImage;
}

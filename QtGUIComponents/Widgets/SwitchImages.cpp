/*
 * Holds a switch's pictures by state and display state, paints them onto widgets and caches whole
 * sets by size and style. GetSwitchImages on the shared factory answers from its cache and asks
 * gSwitchImageFactory only for what it lacks. A set starts with empty slots, which SetPixmap
 * fills; Paint draws nothing for a slot still empty.
 */
#include "SwitchImages.h"

#include <QPainter>
#include <QWidget>

#include "DrawingUtility.h"
#include "Trace.h"

// Has to be set before a call needs it: GetDefaultNumberOfSwitchStates and a cache miss in
// GetSwitchImages go straight through it.
cSwitchImageFactoryInterface* gSwitchImageFactory = nullptr;

cSwitchImages::cSwitchImages(UBYTE numberOfStates) : mNumberOfStates(numberOfStates), mImages(numberOfStates) {}

cSwitchImages::~cSwitchImages() = default;

void cSwitchImages::SetPixmap(UBYTE state, eDisplayState displayState, QImage image) {
  if (state >= mNumberOfStates || int(displayState) < 0 || int(displayState) > DISPLAY_STATE_DISABLED) {
    ERR_TRACE("cSwitchImages::SetPixmap: no slot for state %d, display state %d (%d states)", int(state),
              int(displayState), int(mNumberOfStates));
    return;
  }
  QImage& slot = mImages[state][displayState];
  if (!slot.isNull())
    ERR_TRACE("cSwitchImages::SetPixmap() where a Pixmap already exists! Are you sure you meant to do this?");
  slot = std::move(image);
}

void cSwitchImages::SetPixmap(UBYTE state, eDisplayState displayState, const char* fileName) {
  SetPixmap(state, displayState, QString::fromUtf8(fileName != nullptr ? fileName : ""));
}

void cSwitchImages::SetPixmap(UBYTE state, eDisplayState displayState, const QString& fileName) {
  SetPixmap(state, displayState, QImage(fileName));
}

QImage cSwitchImages::Get(UBYTE state, int displayState) const {
  if (state >= mNumberOfStates) return QImage();
  return mImages[state][displayState];
}

QImage cSwitchImages::GetNormalImage(UBYTE state) const { return Get(state, DISPLAY_STATE_NORMAL); }
QImage cSwitchImages::GetPressedImage(UBYTE state) const { return Get(state, DISPLAY_STATE_PRESSED); }
QImage cSwitchImages::GetDisabledImage(UBYTE state) const { return Get(state, DISPLAY_STATE_DISABLED); }

void cSwitchImages::Paint(QWidget* widget, UBYTE state, eDisplayState displayState, int top, int right, int bottom,
                          int left, bool rotated) const {
  if (int(displayState) < 0 || int(displayState) > DISPLAY_STATE_DISABLED || state >= mNumberOfStates ||
      widget == nullptr) {
    ERR_TRACE("cSwitchImages::Paint: mNumberOfStates: %d,  StateIndex: %d,  DisplayState: %d,  %s",
              int(mNumberOfStates), int(state), int(displayState),
              widget != nullptr ? widget->objectName().toLocal8Bit().constData() : "NULL");
    return;
  }
  // Qt allows a painter on a widget only during its paint event, so Paint has to be called from
  // there.
  QPainter painter(widget);
  cDrawingUtility::SetHighQualityRenderHints(painter);
  const QImage& image = mImages[state][displayState];
  if (image.isNull()) return;
  const int W = widget->width();
  const int H = widget->height();
  if (!rotated) {
    painter.drawImage(QRect(left, top, W - left - right, H - top - bottom), image);
    return;
  }
  // The origin moves to the top right corner and the axes turn clockwise, so x runs down the
  // widget and y runs left. That is why the image's width is taken from H and its height from W.
  painter.translate(W, 0);
  painter.rotate(90);
  painter.drawImage(QRect(top, left, H - top - bottom, W - left - right), image);
}

std::atomic<cSwitchImageFactory*> cSwitchImageFactory::sInstance{nullptr};
std::mutex cSwitchImageFactory::sMutex;

cSwitchImageFactory* cSwitchImageFactory::Instance() {
  cSwitchImageFactory* instance = sInstance.load(std::memory_order_acquire);
  if (instance != nullptr) return instance;
  std::lock_guard<std::mutex> lock(sMutex);
  // Looked up again under the lock, as another thread may have made the instance since the first
  // look. That first look needs no lock because its acquire pairs with the release below and so
  // sees a finished object.
  instance = sInstance.load(std::memory_order_relaxed);
  if (instance == nullptr) {
    instance = new cSwitchImageFactory();
    sInstance.store(instance, std::memory_order_release);
  }
  return instance;
}

void cSwitchImageFactory::DeleteInstance() {
  cSwitchImageFactory* instance = nullptr;
  {
    std::lock_guard<std::mutex> lock(sMutex);
    instance = sInstance.exchange(nullptr, std::memory_order_acq_rel);
  }
  delete instance;
}

// The cache owns its sets, so pointers from GetSwitchImages end with the factory.
cSwitchImageFactory::~cSwitchImageFactory() { qDeleteAll(mCache); }

UBYTE cSwitchImageFactory::GetDefaultNumberOfSwitchStates(QString style) const {
  return gSwitchImageFactory->GetDefaultNumberOfSwitchStates(style);
}

cSwitchImages* cSwitchImageFactory::GetSwitchImages(QSize size, QString style) {
  sKey key{size, style};
  const auto found = mCache.constFind(key);
  // A stored null doesn't count as a hit, so the global factory is asked again.
  if (found != mCache.constEnd() && found.value() != nullptr) return found.value();
  cSwitchImages* images = gSwitchImageFactory->GetSwitchImages(size, style);
  mCache.insert(key, images);
  return images;
}

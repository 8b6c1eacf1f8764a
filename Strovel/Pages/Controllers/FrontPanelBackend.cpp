/*
 * Mirrors a unit's front panel on the PC: drivers for the keys and LEDs are linked to the unit's
 * panel objects, and the screen is rebuilt from pixel blocks. Blocks arrive in EntrypointMessage,
 * DrawBlock puts them into mWorking, and the frame end publishes a copy as mShown, which GetScreen
 * hands out under mShownLock. Make builds and links in one step; ReleaseDrivers takes the network
 * objects down before the deferred deletion.
 */
#include "FrontPanelBackend.h"

#include "SystemBuilder.h"
#include "Trace.h"

cFrontPanelBackend* cFrontPanelBackend::Make(const sUnit& unit) {
  const QByteArray name =
      unit.mLocalName ? unit.mLocalName(QByteArrayLiteral("SV Front Panel")) : QByteArrayLiteral("SV Front Panel");
  // One lock spans construction and linking, so no other holder of it finds the object made but
  // not yet linked.
  cSyscallLocker lock;
  cFrontPanelBackend* backend = new cFrontPanelBackend(unit, name);
  backend->LinkToUnit();
  return backend;
}

cFrontPanelBackend::cFrontPanelBackend(const sUnit& unit, const QByteArray& name)
    : cQObjectCppOwned(nullptr),
      cNetObject(name.constData(), NUMBER_OF_PARAMETERS, false, false),
      mUnit(unit),
      mWorking(SCREEN_WIDTH, SCREEN_HEIGHT, QImage::Format_RGB32) {
  mWorking.fill(Qt::black);
  // copy() gives mShown pixels of its own; plain assignment would share them until the next write.
  mShown = mWorking.copy();
  auto makeSwitch = [this](const QString& what) {
    const QByteArray local = LocalName(QStringLiteral("SV Front Panel Switch %1").arg(what));
    return new cQtBooleanSwitchDriver(this, local.constData(), 50, true);
  };
  mUp = makeSwitch(QStringLiteral("Up"));
  mDown = makeSwitch(QStringLiteral("Down"));
  mSelect = makeSwitch(QStringLiteral("Select"));
  mSwitches = new QQmlObjectListModel<cQtBooleanSwitchDriver>(this);
  mLEDs = new QQmlObjectListModel<cQtIntegerSwitchDriver>(this);
  for (int i = 1; i <= mUnit.mSwitches; ++i) {
    mSwitches->append(makeSwitch(QString::number(i)));
    const QByteArray led = LocalName(QStringLiteral("SV Front Panel LED %1").arg(i));
    mLEDs->append(new cQtIntegerSwitchDriver(this, led.constData(), 50, true));
  }
}

cFrontPanelBackend::~cFrontPanelBackend() {
  cSyscallLocker lock;
  if (IsRegistered()) Unregister();
}

QByteArray cFrontPanelBackend::LocalName(const QString& text) const {
  const QByteArray plain = text.toUtf8();
  return mUnit.mLocalName ? mUnit.mLocalName(plain) : plain;
}

QByteArray cFrontPanelBackend::Path(const QString& text) const {
  const QByteArray plain = text.toUtf8();
  return mUnit.mPath ? mUnit.mPath(plain) : plain;
}

void cFrontPanelBackend::LinkToUnit() {
  const struct {
    cQtBooleanSwitchDriver* mDriver;
    const char* mObject;
  } keys[] = {{mUp, nObjectNames::UNIT_FRONT_PANEL_UP_SWITCH},
              {mDown, nObjectNames::UNIT_FRONT_PANEL_DOWN_SWITCH},
              {mSelect, nObjectNames::UNIT_FRONT_PANEL_SELECT_SWITCH}};
  const VX_NET_DATA_SCALE state = sFrontPanelRows::M_STATE;
  for (const auto& key : keys) key.mDriver->Link(Path(QString::fromLatin1(key.mObject)).constData(), state, false, true, true);
  const QByteArray panel = Path(QString::fromLatin1(sFrontPanelRows::OBJECT_NAME));
  for (int i = 0; i < mUnit.mSwitches; ++i) {
    // Soft keys are consecutive parameters of the one panel object, while each LED has its own
    // object, numbered from 1: i = 2 links M_SOFT_KEY + 2 and LED 3.
    mSwitches->at(i)->Link(panel.constData(), VX_NET_DATA_SCALE(sFrontPanelRows::M_SOFT_KEY + i), false, true, true);
    const QByteArray led = Path(QString::asprintf(nObjectNames::UNIT_FRONT_PANEL_LED, i + 1));
    mLEDs->at(i)->Link(led.constData(), state, false, true, true);
  }
  QueueParameterLink(panel.constData(), SCREEN_BLOCK, GetName(), SCREEN_BLOCK, false, false, true);
  QueueParameterLink(panel.constData(), SCREEN_FRAME_END, GetName(), SCREEN_FRAME_END, true, false, true);
}

// The payload is x, y, width and height in one byte each, then three bytes per pixel, column by
// column. A 16 x 8 block needs 4 + 16 * 8 * 3 = 388 bytes. A block of zero width or height draws
// nothing and still succeeds, so a four-byte frame end can publish a frame.
bool cFrontPanelBackend::DrawBlock(VX_NET_DATA_SCALE method, const UBYTE* b, VX_NET_DATA_SCALE length) {
  if (length < 4) {
    ERR_TRACE("Front panel block %u dropped: %u bytes", unsigned(method), unsigned(length));
    return false;
  }
  const int x = b[0], y = b[1], w = b[2], h = b[3];
  const size_t needed = 4 + size_t(w) * size_t(h) * 3;
  if (size_t(length) < needed) {
    ERR_TRACE("Front panel block %u dropped: %u bytes, %u needed", unsigned(method), unsigned(length),
              unsigned(needed));
    return false;
  }
  const UBYTE* pixel = b + 4;
  for (int column = x; column < x + w; ++column) {
    for (int row = y; row < y + h; ++row, pixel += 3) {
      // The loop still advances pixel for a point off the screen, so the rest of a clipped block
      // lands in its place.
      if (column >= SCREEN_WIDTH || row >= SCREEN_HEIGHT) continue;
      mWorking.setPixel(column, row, qRgb(pixel[0], pixel[1], pixel[2]));
    }
  }
  return true;
}

void cFrontPanelBackend::EntrypointMessage(cVIDurMessage& message) {
  const VX_NET_DATA_SCALE method = message.mMethod;
  if (method != SCREEN_BLOCK && method != SCREEN_FRAME_END) {
    cNetObject::EntrypointMessage(message);
    return;
  }
  // A short frame end publishes nothing: mShown stays at the previous frame, and the blocks
  // already drawn stay in mWorking, which is not cleared between frames.
  if (!DrawBlock(method, message.GetDataBuffer(), message.GetLength())) return;
  if (method != SCREEN_FRAME_END) return;
  {
    QMutexLocker lock(&mShownLock);
    mShown = mWorking.copy();
  }
  // Emitted after the mutex is released: QMutex is not recursive, so a directly connected slot
  // that calls GetScreen would deadlock.
  emit screenChanged();
}

QImage cFrontPanelBackend::GetScreen() const {
  QMutexLocker lock(&mShownLock);
  return mShown.copy();
}

void cFrontPanelBackend::ReleaseDrivers() {
  {
    cSyscallLocker lock;
    if (IsRegistered()) Unregister();
    mUp->DeleteNetObject();
    mDown->DeleteNetObject();
    mSelect->DeleteNetObject();
    for (int i = 0; i < mSwitches->count(); ++i) mSwitches->at(i)->DeleteNetObject();
    for (int i = 0; i < mLEDs->count(); ++i) mLEDs->at(i)->DeleteNetObject();
  }
  // Deferred because closingWindow can get here through mCloser, with a method of this object
  // still on the stack.
  deleteLater();
}

void cFrontPanelBackend::closingWindow() {
  if (mCloser) mCloser();
}

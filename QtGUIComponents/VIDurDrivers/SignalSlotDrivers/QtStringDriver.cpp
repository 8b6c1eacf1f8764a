/*
 * Keeps one text in step between a Qt property and the unit. A text set in Qt goes from SetValue
 * to the net object's SetString, which stores it and informs the linked objects. A text from the
 * unit enters at EntrypointMessage and reaches the driver through a queued signal. Each stage
 * drops a text equal to the one it holds, which ends echoes between the two sides.
 */
#include "QtStringDriver.h"

#include <QByteArray>
#include <cstring>

#include "Syscall.h"
#include "Trace.h"

namespace {

// The wire form of a text: its UTF-8 bytes and a NUL.
QByteArray WireText(const QString& text) {
  QByteArray bytes = text.toUtf8();
  // QByteArray does not count its own hidden terminator in size(), so the NUL is appended to be
  // sent: "abc" makes 4 bytes, an empty text 1.
  bytes.append('\0');
  return bytes;
}

}  // namespace

// ---------------------------------------------------------------- net object

cStringNetObject::cStringNetObject(const char* name) : QObject(nullptr), cNetObject(name, 1, false, false) {}

cStringNetObject::~cStringNetObject() = default;

QString cStringNetObject::TextOfPayload(const UBYTE* bytes, VX_NET_DATA_SCALE length) {
  if (!bytes || length == 0) return QString();
  // The search is bounded by length, so a payload without a NUL is not read past its end. The
  // bytes 'a', 'b', 0, 'c' give "ab".
  const void* nul = std::memchr(bytes, 0, length);
  const qsizetype size = nul ? qsizetype(static_cast<const UBYTE*>(nul) - bytes) : qsizetype(length);
  return QString::fromUtf8(reinterpret_cast<const char*>(bytes), size);
}

QString cStringNetObject::String() const {
  QMutexLocker lock(&mStringLock);
  return mString;
}

void cStringNetObject::SetString(const QString& text) {
  QByteArray wire;
  {
    // The bytes are built under the string lock but sent after its release. The string lock is
    // thus never held while waiting for the syscall lock, so a thread taking them in the other
    // order cannot deadlock with this one.
    QMutexLocker lock(&mStringLock);
    if (text == mString) return;
    mString = text;
    wire = WireText(text);
  }
  cSyscallLocker lock;
  InformOwnBytes(STRING_VALUE, reinterpret_cast<const UBYTE*>(wire.constData()), VX_NET_DATA_SCALE(wire.size()));
}

void cStringNetObject::EntrypointMessage(cVIDurMessage& message) {
  if (message.mMethod != STRING_VALUE) {
    cNetObject::EntrypointMessage(message);
    return;
  }
  const QString text = TextOfPayload(message.GetDataBuffer(), message.GetLength());
  {
    QMutexLocker lock(&mStringLock);
    if (text == mString) return;
    mString = text;
  }
  // Emitted after the lock is released, so a directly connected slot may call String() without
  // blocking on the same mutex.
  emit StringChanged(text);
}

// Sends the present text to one connection instead of informing all of them. sourceMethod selects
// the parameter of this object; method is passed on with the bytes.
void cStringNetObject::UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                                       VX_NET_DATA_SCALE sourceMethod) {
  if (sourceMethod != STRING_VALUE) {
    ERR_TRACE("Method undefined at this level");
    return;
  }
  QByteArray wire;
  {
    QMutexLocker lock(&mStringLock);
    wire = WireText(mString);
  }
  SendBytes(connectionId, handle, method, reinterpret_cast<const UBYTE*>(wire.constData()),
            VX_NET_DATA_SCALE(wire.size()));
}

// ---------------------------------------------------------------- driver

cQtSignalSlotStringDriver::cQtSignalSlotStringDriver(const char* netObjectName) : QObject(nullptr) {
  if (netObjectName) setNetObjectName(QString::fromUtf8(netObjectName));
}

cQtSignalSlotStringDriver::~cQtSignalSlotStringDriver() { DeleteNetObject(); }

QString cQtSignalSlotStringDriver::netObjectName() const {
  return mNetObject ? QString::fromUtf8(mNetObject->GetName()) : QString();
}

void cQtSignalSlotStringDriver::DeleteNetObject() {
  if (!mNetObject) return;
  cStringNetObject* object = mNetObject;
  // Cleared before the deletion, so nothing that runs meanwhile can reach the dying object through
  // the driver.
  mNetObject = nullptr;
  sRegistryDeleter()(object);
}

void cQtSignalSlotStringDriver::setNetObjectName(const QString& name) {
  // An empty name is ignored and leaves an existing net object in place.
  if (name.isEmpty()) return;
  if (mNetObject) {
    ERR_TRACE("Driver already has a net object");
    DeleteNetObject();
  }
  const QByteArray local = name.toUtf8();
  // Held to the end of the function, so it covers both the registration and the connect.
  cSyscallLocker lock;
  mNetObject = new cStringNetObject(local.constData());
  // Emitted on the syscall thread: delivered queued, on this object's thread.
  connect(mNetObject, &cStringNetObject::StringChanged, this, &cQtSignalSlotStringDriver::SetValueFromNetwork,
          Qt::QueuedConnection);
}

void cQtSignalSlotStringDriver::SetValue(QString Value) {
  if (Value == mValue) return;
  mValue = Value;
  emit ValueChanged();
  // Without a net object the text is only kept locally.
  if (mNetObject) mNetObject->SetString(Value);
}

// Does not call SetString: the net object stored this text before it emitted the signal, and
// sending it again would only return it to the unit.
void cQtSignalSlotStringDriver::SetValueFromNetwork(QString Value) {
  if (Value == mValue) return;
  mValue = Value;
  emit ValueChanged();
}

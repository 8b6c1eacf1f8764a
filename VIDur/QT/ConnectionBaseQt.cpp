#include "ConnectionBaseQt.h"

#include <cstring>

cConnectionBaseQt::cConnectionBaseQt(QObject* parent) : QObject(parent), mDisconnectStarted(false) {
  connect(this, &cConnectionBaseQt::Send, this, &cConnectionBaseQt::Transmit, Qt::QueuedConnection);
}

cConnectionBaseQt::~cConnectionBaseQt() {
  QMutexLocker locker(&mTransmitQueueLock);
  DiscardTransmitQueueLocked();
}

void cConnectionBaseQt::AddMessageToTransmitQueue(const cVIDurMessage& message, bool useV2) {
  const ULONG overhead = useV2 ? VIDUR_V2_FRAME_OVERHEAD : VIDUR_V1_FRAME_OVERHEAD;
  const ULONG payload = useV2 ? ULONG(message.GetLength()) : ULONG(message.GetLength() & 0xFFFFu);
  UBYTE* buffer = new UBYTE[payload + overhead];
  const ULONG size = useV2 ? cConnectionBase::PackageMessageV2(message, buffer)
                           : cConnectionBase::PackageMessage(message, buffer);
  AppendToTransmitQueue(tTransmitItem(buffer, size));
}

void cConnectionBaseQt::AddMessageToTransmitQueue(const UBYTE* data, UWORD length) {
  AppendToTransmitQueue(PackageMessage(data, length));
}

void cConnectionBaseQt::AppendToTransmitQueue(const tTransmitItem& item) {
  size_t size;
  {
    QMutexLocker locker(&mTransmitQueueLock);
    mTransmitQueue.push_back(item);
    size = mTransmitQueue.size();
  }
  if (size == 1) emit Send();
}

void cConnectionBaseQt::LockTransmitQueue() { mTransmitQueueLock.lock(); }

void cConnectionBaseQt::UnlockTransmitQueue() { mTransmitQueueLock.unlock(); }

bool cConnectionBaseQt::GetNextTransmitQueueItem(tTransmitItem& item) {
  if (mTransmitQueue.empty()) return false;
  item = mTransmitQueue.front();
  mTransmitQueue.pop_front();
  return true;
}

ULONG cConnectionBaseQt::GetTransmitQueueSize() {
  QMutexLocker locker(&mTransmitQueueLock);
  return ULONG(mTransmitQueue.size());
}

void cConnectionBaseQt::DiscardTransmitQueueLocked() {
  for (tTransmitItem& item : mTransmitQueue) delete[] item.first;
  mTransmitQueue.clear();
}

cConnectionBaseQt::tTransmitItem cConnectionBaseQt::PackageMessage(const UBYTE* data, UWORD length) {
  const ULONG size = ULONG(length) + VIDUR_UTIL_FRAME_OVERHEAD;
  UBYTE* buffer = new UBYTE[size];
  buffer[0] = VIDUR_UTIL_START_BYTE;
  buffer[1] = UBYTE(length >> 8);
  buffer[2] = UBYTE(length);
  if (length > 0 && data != nullptr) memcpy(buffer + 3, data, length);
  else if (length > 0) memset(buffer + 3, 0, length);
  buffer[size - 1] = VIDUR_UTIL_END_BYTE;
  return tTransmitItem(buffer, size);
}

QByteArray cConnectionBaseQt::GetByeMessage() {
  static const UBYTE bye[3] = {'B', 'Y', 'E'};
  tTransmitItem frame = PackageMessage(bye, sizeof(bye));
  QByteArray result(reinterpret_cast<const char*>(frame.first), int(frame.second));
  delete[] frame.first;
  return result;
}

#pragma once
// Qt half of a connection: the transmit queue shared by the TCP and datagram sides,
// and the packer of utility frames (hello, goodbye, keep-alive).
//
// Frames are packed on the sending thread; only the append takes the queue lock.
// Send() is emitted when the queue goes from empty to one item and reaches Transmit()
// queued, so the writing always happens on the thread that owns the connection.
#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <atomic>
#include <deque>

#include "ConnectionBase.h"
#include "VIDurMessage.h"
#include "VIDurTypes.h"

class cConnectionBaseQt : public QObject, public cConnectionBase {
  Q_OBJECT
public:
  typedef QPair<UBYTE*, ULONG> tTransmitItem;

  explicit cConnectionBaseQt(QObject* parent = nullptr);
  ~cConnectionBaseQt() override;

  // Any thread.
  void AddMessageToTransmitQueue(const cVIDurMessage& message, bool useV2);
  void AddMessageToTransmitQueue(const UBYTE* data, UWORD length);

  void LockTransmitQueue();
  void UnlockTransmitQueue();
  // Caller holds the lock. Hands the first item and its buffer (delete[]) to the caller.
  bool GetNextTransmitQueueItem(tTransmitItem& item);
  // Number of frames waiting.
  ULONG GetTransmitQueueSize();

  using cConnectionBase::PackageMessage;
  // New buffer (delete[]) holding the utility frame of `data`, and its size.
  static tTransmitItem PackageMessage(const UBYTE* data, UWORD length);
  // E0 00 03 'B' 'Y' 'E' E7
  static QByteArray GetByeMessage();

  bool IsDisconnectStarted() const { return mDisconnectStarted.load(); }

signals:
  void Send();

public slots:
  virtual void Transmit() = 0;

protected:
  // Appends a packed frame (taking ownership) and emits Send() on empty -> one.
  void AppendToTransmitQueue(const tTransmitItem& item);
  // Frees every queued frame. Caller holds the lock.
  void DiscardTransmitQueueLocked();

  std::atomic<bool> mDisconnectStarted;

private:
  QMutex mTransmitQueueLock;
  std::deque<tTransmitItem> mTransmitQueue;
};

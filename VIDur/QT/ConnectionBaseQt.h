#pragma once
// Qt half of a connection: the transmit queue shared by the TCP and datagram sides,
// and the packer of utility frames (hello, goodbye, keep-alive).
//
// Frames are packed straight into one byte buffer under the queue lock, one after the
// other; the buffers keep their capacity, so steady traffic packs without allocating.
// Send() is emitted when the queue goes from empty to one frame, and the thread that
// owns the connection is woken to run Transmit(), which takes the whole batch out of
// the queue and writes it outside the lock.
#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <atomic>
#include <vector>

#include "ConnectionBase.h"
#include "VIDurMessage.h"
#include "VIDurTypes.h"

class QSocketNotifier;

class cConnectionBaseQt : public QObject, public cConnectionBase {
  Q_OBJECT
public:
  typedef QPair<UBYTE*, ULONG> tTransmitItem;

  // Frames taken out of the queue for writing: the bytes, and where each frame ends.
  struct sTransmitBatch {
    std::vector<UBYTE> mBytes;
    std::vector<ULONG> mFrameEnds;
    void Clear() {
      mBytes.clear();
      mFrameEnds.clear();
    }
  };

  // Created on the thread that owns the connection.
  explicit cConnectionBaseQt(QObject* parent = nullptr);
  ~cConnectionBaseQt() override;

  // Any thread.
  void AddMessageToTransmitQueue(const cVIDurMessage& message, bool useV2);
  void AddMessageToTransmitQueue(const UBYTE* data, UWORD length);

  // Number of frames and bytes waiting.
  ULONG GetTransmitQueueSize();
  ULONG GetTransmitQueueBytes() const { return mQueuedBytes.load(); }

  using cConnectionBase::PackageMessage;
  // New buffer (delete[]) holding the utility frame of `data`, and its size.
  static tTransmitItem PackageMessage(const UBYTE* data, UWORD length);
  // Writes the utility frame of `data` into `out` (length + 4 bytes); returns its size.
  static ULONG PackageUtilMessage(const UBYTE* data, UWORD length, UBYTE* out);
  // E0 00 03 'B' 'Y' 'E' E7
  static QByteArray GetByeMessage();

  bool IsDisconnectStarted() const { return mDisconnectStarted.load(); }

signals:
  void Send();

public slots:
  virtual void Transmit() = 0;

protected:
  // Swaps the queued frames into `batch` (emptied first); false when none were queued.
  bool TakeTransmitBatch(sTransmitBatch& batch);
  // Drops every queued frame.
  void DiscardTransmitQueue();

  std::atomic<bool> mDisconnectStarted;
  // Reused by Transmit on the owning thread.
  sTransmitBatch mWriting;

private slots:
  void WakeUpReceived();

private:
  // Reserves `size` bytes at the end of the queue for one frame; the lock is held
  // until CommitFrame.
  UBYTE* BeginFrame(ULONG size);
  void CommitFrame(ULONG size);

  QMutex mTransmitQueueLock;
  sTransmitBatch mQueued;
  std::atomic<ULONG> mQueuedBytes{0};
  bool mWakeUpPending = false;  // queue lock
  int mWakeUpFd = -1;
  QSocketNotifier* mWakeUpNotifier = nullptr;
};

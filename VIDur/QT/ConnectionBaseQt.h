#pragma once
// Qt half of a connection: the transmit queue shared by the TCP and datagram sides,
// and the packer of utility frames (hello, goodbye, keep-alive).
//
// Frames are packed straight into one byte buffer under the queue lock, one after the
// other; the buffers keep their capacity, so steady traffic packs without allocating.
// Send() is emitted when the queue goes from empty to one frame, and the thread that
// owns the connection is woken to run Transmit(), which takes the whole batch out of
// the queue and writes it outside the lock.
//
// A stream side may also give a descriptor of its own for the socket: while nothing of
// the connection's output is queued or on its way (the owning thread has written all
// it took), a sender may write there itself, under the queue lock, without waking the
// owning thread: its frame at once (WRITE_NOW), or the frames it and others queue until
// it calls WriteHeldFrames (HOLD_FOR_CALLER), so that a burst leaves in one write.
// What the socket does not take at once is queued for the owning thread as usual.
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

  enum eWrite {
    QUEUE,            // the owning thread writes it
    WRITE_NOW,        // the caller writes it now when nothing is ahead of it
    HOLD_FOR_CALLER,  // the caller writes it with others at its WriteHeldFrames
  };
  // Any thread. Callers that hold a lock shared by all connections queue only. True when
  // this frame started a hold: the caller must call WriteHeldFrames.
  bool AddMessageToTransmitQueue(const cVIDurMessage& message, bool useV2, eWrite write = QUEUE);
  void AddMessageToTransmitQueue(const UBYTE* data, UWORD length);
  // Any thread: writes the held frames (what the socket does not take is left to the
  // owning thread); while a backlog waits for delivery, wakes the owning thread instead.
  void WriteHeldFrames();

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
  // Senders may write to `fd` (a descriptor the connection owns, closed by
  // StopWritesByCallers) from now on, once the owning thread calls WritesIdle.
  void AllowWritesByCallers(int fd);
  // Senders write no more (waits for one writing now); closes the descriptor.
  void StopWritesByCallers();
  // Owning thread: everything it took has been written. True when senders may write
  // again; false when frames were queued meanwhile (a wake-up is on its way).
  bool WritesIdle();
  // The descriptor senders write to, or -1; for the owning thread's own writes.
  int CallerWriteDescriptor() const { return mCallerFd; }

  std::atomic<bool> mDisconnectStarted;
  // Reused by Transmit on the owning thread.
  sTransmitBatch mWriting;

private slots:
  void WakeUpReceived();

private:
  // Reserves `size` bytes at the end of the queue for one frame; the lock is held
  // until CommitFrame.
  UBYTE* BeginFrame(ULONG size);
  bool CommitFrame(ULONG size, eWrite write);
  // Queue lock held: writes the whole queue to the caller's descriptor; true when all of
  // it went, otherwise the rest stays queued and callers write no more.
  bool WriteQueuedLocked();
  // Queue lock held: whether the owning thread is to be woken (one wake-up pending).
  bool TakeWakeUpLocked();
  void RaiseWakeUp();

  QMutex mTransmitQueueLock;
  sTransmitBatch mQueued;
  std::atomic<ULONG> mQueuedBytes{0};
  bool mWakeUpPending = false;  // queue lock
  int mCallerFd = -1;           // queue lock to change or to write through
  bool mWritesIdle = false;     // queue lock: nothing taken by the owning thread is unwritten
  bool mCallerHolds = false;    // queue lock: the queued frames wait for WriteHeldFrames
  int mWakeUpFd = -1;
  QSocketNotifier* mWakeUpNotifier = nullptr;
};

/*
 * Collects the outgoing frames of one connection in a shared byte buffer and decides who writes
 * them to the socket. A sender reserves space with BeginFrame, packs its frame, and CommitFrame
 * then leaves it queued, writes it at once or holds it for WriteHeldFrames. What a sender does not
 * write goes to the owning thread, which is woken and swaps the whole queue out through
 * TakeTransmitBatch. The queue lock and the idle flag keep the bytes in order: senders write only
 * after the owning thread has found, through WritesIdle, that nothing is left ahead of them.
 */
#include "ConnectionBaseQt.h"

#include <QSocketNotifier>
#include <cstring>

#include "RegistryRouter.h"
#include "Syscall.h"

#ifdef Q_OS_LINUX
#include <sys/eventfd.h>
#endif
#ifdef Q_OS_UNIX
#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {
// One connection's quota of queued messages.
const ULONG HOLD_MAX_BACKLOG = cRegistryRouter::ACCOUNT_QUOTA_MESSAGES;
}  // namespace

cConnectionBaseQt::cConnectionBaseQt(QObject* parent) : QObject(parent), mDisconnectStarted(false) {
#ifdef Q_OS_LINUX
  // An event counter wakes the owning thread without allocating an event per batch.
  mWakeUpFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  // If eventfd fails, the descriptor is negative and set-up falls through to the queued Send
  // signal below, so the owning thread can be woken either way.
  if (mWakeUpFd >= 0) {
    mWakeUpNotifier = new QSocketNotifier(mWakeUpFd, QSocketNotifier::Read, this);
    connect(mWakeUpNotifier, &QSocketNotifier::activated, this, &cConnectionBaseQt::WakeUpReceived);
    return;
  }
#endif
  connect(this, &cConnectionBaseQt::Send, this, &cConnectionBaseQt::Transmit, Qt::QueuedConnection);
}

cConnectionBaseQt::~cConnectionBaseQt() {
  StopWritesByCallers();
  // The notifier goes before its descriptor is closed, so it cannot watch a closed or reused
  // number.
  delete mWakeUpNotifier;
#ifdef Q_OS_LINUX
  if (mWakeUpFd >= 0) ::close(mWakeUpFd);
#endif
}

// The order matters: read the counter, clear the flag, then transmit. A frame committed just
// before the clear raises no wake-up, but the Transmit that follows can take it. Clearing first
// could let the read swallow a fresh wake-up and leave the flag set with nothing to fire.
void cConnectionBaseQt::WakeUpReceived() {
#ifdef Q_OS_LINUX
  quint64 count = 0;
  if (::read(mWakeUpFd, &count, sizeof(count)) < 0) {
    // Nothing to take: a wake-up already consumed.
  }
#endif
  {
    QMutexLocker locker(&mTransmitQueueLock);
    mWakeUpPending = false;
  }
  Transmit();
}

// Returns with the lock held, so CommitFrame must follow; it unlocks on each of its paths. The
// pointer is good only until then, since a later resize may move the buffer.
UBYTE* cConnectionBaseQt::BeginFrame(ULONG size) {
  mTransmitQueueLock.lock();
  const size_t at = mQueued.mBytes.size();
  mQueued.mBytes.resize(at + size);
  return mQueued.mBytes.data() + at;
}

bool cConnectionBaseQt::CommitFrame(ULONG size, eWrite write) {
  mQueued.mFrameEnds.push_back(ULONG(mQueued.mBytes.size()));
  mQueuedBytes.fetch_add(size);
  const bool alone = mQueued.mFrameEnds.size() == 1;
  if (mCallerFd >= 0 && write == HOLD_FOR_CALLER) {
    // Joins the frames held for a caller, or starts holding when nothing is ahead.
    if (mCallerHolds || (alone && mWritesIdle)) {
      // Only the frame that starts the hold returns true, so one caller owes the WriteHeldFrames
      // call and later frames join without that duty.
      const bool started = !mCallerHolds;
      mCallerHolds = true;
      mTransmitQueueLock.unlock();
      return started;
    }
  } else if (mCallerFd >= 0 && write == WRITE_NOW && alone && mWritesIdle) {
    // The frame is alone in the buffer and nothing is on its way before it.
    if (WriteQueuedLocked()) {
      mTransmitQueueLock.unlock();
      return false;
    }
  }
  // Frames joining others already queued (or held) wake nobody.
  const bool wake = alone && !mCallerHolds && TakeWakeUpLocked();
  mTransmitQueueLock.unlock();
  if (wake) RaiseWakeUp();
  return false;
}

bool cConnectionBaseQt::WriteQueuedLocked() {
#ifdef Q_OS_UNIX
  size_t done = 0;
  const size_t total = mQueued.mBytes.size();
  while (done < total) {
    const ssize_t n = ::send(mCallerFd, mQueued.mBytes.data() + done, total - done, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // full, or failed: the owning thread's write meets the error
    done += size_t(n);
  }
  if (done == total) {
    mQueued.Clear();
    mQueuedBytes.store(0);
    return true;
  }
  // Written frames leave the queue; the rest is the owning thread's to write.
  mWritesIdle = false;
  // With frames ending at 12, 30 and 50 and 20 bytes sent, the first end is dropped and the others
  // become 10 and 30. The rest of the split frame stays at the front and goes out next.
  if (done > 0) {
    mQueued.mBytes.erase(mQueued.mBytes.begin(), mQueued.mBytes.begin() + ptrdiff_t(done));
    size_t kept = 0;
    for (ULONG end : mQueued.mFrameEnds)
      if (end > done) mQueued.mFrameEnds[kept++] = ULONG(end - done);
    mQueued.mFrameEnds.resize(kept);
    mQueuedBytes.fetch_sub(ULONG(done));
  }
#endif
  return false;
}

// With the event counter, one pending wake-up serves all batches until WakeUpReceived clears the
// flag.
bool cConnectionBaseQt::TakeWakeUpLocked() {
  if (mWakeUpFd >= 0) {
    if (mWakeUpPending) return false;
    mWakeUpPending = true;
  }
  return true;
}

void cConnectionBaseQt::RaiseWakeUp() {
#ifdef Q_OS_LINUX
  if (mWakeUpFd >= 0) {
    const quint64 one = 1;
    if (::write(mWakeUpFd, &one, sizeof(one)) < 0) {
      // The counter cannot overflow with one pending wake-up.
    }
  }
#endif
  emit Send();
}

void cConnectionBaseQt::WriteHeldFrames() {
  mTransmitQueueLock.lock();
  if (!mCallerHolds) {
    mTransmitQueueLock.unlock();
    return;
  }
  mCallerHolds = false;
  // With a backlog waiting for delivery the owning thread writes them: the sender's time
  // goes to delivery, not to the socket.
  const bool backlog = SyscallGetNumberOfMessagesInBuffer() > HOLD_MAX_BACKLOG;
  if (!backlog && mCallerFd >= 0 && mWritesIdle && WriteQueuedLocked()) {
    mTransmitQueueLock.unlock();
    return;
  }
  // Commits made during the hold woke nobody, so the wake-up they skipped is raised here for what
  // is left.
  const bool wake = !mQueued.mFrameEnds.empty() && TakeWakeUpLocked();
  mTransmitQueueLock.unlock();
  if (wake) RaiseWakeUp();
}

bool cConnectionBaseQt::AddMessageToTransmitQueue(const cVIDurMessage& message, bool useV2, eWrite write) {
  const ULONG overhead = useV2 ? VIDUR_V2_FRAME_OVERHEAD : VIDUR_V1_FRAME_OVERHEAD;
  // V1 has a 16-bit length, so a payload of 70000 bytes counts as 4464 and its frame takes 4476,
  // matching what PackageMessage writes.
  const ULONG payload = useV2 ? ULONG(message.GetLength()) : ULONG(message.GetLength() & 0xFFFFu);
  UBYTE* out = BeginFrame(payload + overhead);
  const ULONG size =
      useV2 ? cConnectionBase::PackageMessageV2(message, out) : cConnectionBase::PackageMessage(message, out);
  return CommitFrame(size, write);
}

void cConnectionBaseQt::AddMessageToTransmitQueue(const UBYTE* data, UWORD length) {
  const ULONG size = ULONG(length) + VIDUR_UTIL_FRAME_OVERHEAD;
  PackageUtilMessage(data, length, BeginFrame(size));
  CommitFrame(size, QUEUE);
}

bool cConnectionBaseQt::TakeTransmitBatch(sTransmitBatch& batch) {
  batch.Clear();
  QMutexLocker locker(&mTransmitQueueLock);
  if (mQueued.mFrameEnds.empty()) return false;
  mWritesIdle = false;  // until the owning thread has written the batch
  mCallerHolds = false;
  // Swapping hands the queue the emptied vectors of the last batch, with their capacity. As the
  // hold is cleared too, a later WriteHeldFrames returns at once.
  std::swap(batch.mBytes, mQueued.mBytes);
  std::swap(batch.mFrameEnds, mQueued.mFrameEnds);
  mQueuedBytes.store(0);
  return true;
}

void cConnectionBaseQt::AllowWritesByCallers(int fd) {
  QMutexLocker locker(&mTransmitQueueLock);
  if (mCallerFd >= 0) {
#ifdef Q_OS_UNIX
    ::close(mCallerFd);
#endif
  }
  mCallerFd = fd;
  // Output from before may still be on its way, so direct writes wait for the next WritesIdle.
  mWritesIdle = false;
}

void cConnectionBaseQt::StopWritesByCallers() {
  QMutexLocker locker(&mTransmitQueueLock);
  mWritesIdle = false;
  // Held frames are left to the owning thread (WriteHeldFrames wakes it).
  if (mCallerFd < 0) return;
#ifdef Q_OS_UNIX
  ::close(mCallerFd);
#endif
  mCallerFd = -1;
}

// Test and flag change share one lock, so no frame can slip in between and be overtaken by a
// direct write.
bool cConnectionBaseQt::WritesIdle() {
  QMutexLocker locker(&mTransmitQueueLock);
  if (!mQueued.mFrameEnds.empty()) return false;
  mWritesIdle = mCallerFd >= 0;
  return true;
}

ULONG cConnectionBaseQt::GetTransmitQueueSize() {
  QMutexLocker locker(&mTransmitQueueLock);
  return ULONG(mQueued.mFrameEnds.size());
}

void cConnectionBaseQt::DiscardTransmitQueue() {
  QMutexLocker locker(&mTransmitQueueLock);
  mCallerHolds = false;
  mQueued.Clear();
  mQueuedBytes.store(0);
}

// A length of 300 (0x012C) is written as 01 2C and the end byte lands at index 303 of 304. Null
// data gives a payload of zeros.
ULONG cConnectionBaseQt::PackageUtilMessage(const UBYTE* data, UWORD length, UBYTE* out) {
  const ULONG size = ULONG(length) + VIDUR_UTIL_FRAME_OVERHEAD;
  out[0] = VIDUR_UTIL_START_BYTE;
  out[1] = UBYTE(length >> 8);
  out[2] = UBYTE(length);
  if (length > 0 && data != nullptr) memcpy(out + 3, data, length);
  else if (length > 0) memset(out + 3, 0, length);
  out[size - 1] = VIDUR_UTIL_END_BYTE;
  return size;
}

cConnectionBaseQt::tTransmitItem cConnectionBaseQt::PackageMessage(const UBYTE* data, UWORD length) {
  const ULONG size = ULONG(length) + VIDUR_UTIL_FRAME_OVERHEAD;
  UBYTE* buffer = new UBYTE[size];
  PackageUtilMessage(data, length, buffer);
  return tTransmitItem(buffer, size);
}

QByteArray cConnectionBaseQt::GetByeMessage() {
  static const UBYTE bye[3] = {'B', 'Y', 'E'};
  UBYTE frame[3 + VIDUR_UTIL_FRAME_OVERHEAD];
  const ULONG size = PackageUtilMessage(bye, sizeof(bye), frame);
  return QByteArray(reinterpret_cast<const char*>(frame), int(size));
}

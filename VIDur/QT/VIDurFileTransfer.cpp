/*
 * Moves files between network objects as a run of messages and rebuilds them on the other side.
 * cVIDurFileTransfer cuts an open file into messages or checks incoming ones and writes them to an
 * atomic file. The sender base keeps a queue of paths and has one data message in flight: an OK
 * answer fetches the next message, a FAIL answer or a timeout stops it. Its state is guarded by
 * mLock, and signals are gathered under the lock and emitted after it is released. The two senders
 * differ in how they learn their destination; the receiver serves one transfer at a time and
 * answers the messages it handles.
 */
#include "VIDurFileTransfer.h"

#include <QFileInfo>
#include <QMutexLocker>
#include <QStorageInfo>
#include <algorithm>
#include <cstring>

#include "PathSafety.h"
#include "Syscall.h"
#include "Trace.h"

using namespace nFileTransfer;

// Rounds up, so a partly filled last message counts as one. The header shares the first message
// with data: a header of 20 bytes with MAX_MESSAGE_LENGTH - 20 bytes of data gives 1, one byte
// more gives 2, and an empty file still gives 1.
quint64 nFileTransfer::MessageCount(quint64 headerLength, quint64 size) {
  return (headerLength + size + MAX_MESSAGE_LENGTH - 1) / MAX_MESSAGE_LENGTH;
}

QString nFileTransfer::SafeFileName(const QByteArray& utf8Name) {
  // With the size given, a NUL inside stays in the text and is refused.
  const QString name = QString::fromUtf8(utf8Name.constData(), utf8Name.size());
  // An empty result means refused; UnpackHeader tests for that, so an empty name is turned down in
  // the same way.
  return nPathSafety::IsSafeName(name, nPathSafety::SINGLE_NAME) ? name : QString();
}

// ---------------------------------------------------------------- cVIDurFileTransfer

cVIDurFileTransfer::cVIDurFileTransfer()
    : mHeaderDone(false),
      mFile(nullptr),
      mSaveFile(nullptr),
      mMessagesDone(0),
      mTotalMessages(0),
      mBytesRemaining(0),
      mFinished(false),
      mFailed(false),
      mMaximumFileSize(DEFAULT_MAX_RECEIVE_SIZE) {}

// A sending transfer holds mFile and a receiving one mSaveFile, so at most one of the two is set.
cVIDurFileTransfer::~cVIDurFileTransfer() {
  if (mFile) {
    mFile->close();
    delete mFile;
  }
  // An uncommitted file is discarded with its temporary file.
  delete mSaveFile;
}

// Opens a file for sending and returns a transfer the caller owns, or null if the file cannot be
// opened or is too large. The size taken here is the size sent: bytes appended to the file later
// are not read.
cVIDurFileTransfer* cVIDurFileTransfer::Construct(const QString& path) {
  QFile* file = new QFile(path);
  if (!file->open(QIODevice::ReadOnly)) {
    ERR_TRACE("Could not open file");
    delete file;
    return nullptr;
  }
  const quint64 headerLength = HEADER_FIXED_LENGTH + quint64(QFileInfo(path).fileName().toUtf8().size()) + 1;
  const quint64 size = quint64(file->size());
  // This must come before the narrowing below and in PackMessage, where the size becomes a ULONG
  // and the message count a UWORD.
  if (headerLength > MAX_MESSAGE_LENGTH || MessageCount(headerLength, size) > MAX_MESSAGES) {
    ERR_TRACE("File too large to send: %s, %llu bytes", qPrintable(path), static_cast<unsigned long long>(size));
    delete file;
    return nullptr;
  }
  cVIDurFileTransfer* transfer = new cVIDurFileTransfer();
  transfer->mFile = file;
  transfer->mFileName = path;
  transfer->mBytesRemaining = ULONG(size);
  return transfer;
}

cVIDurFileTransfer* cVIDurFileTransfer::Construct() { return new cVIDurFileTransfer(); }

// The total is unknown until the header has been packed or read, so progress is 0 up to then. On
// the sending side a message counts once packed, before it is answered.
float cVIDurFileTransfer::Progress() const {
  return mTotalMessages == 0 ? 0.0f : float(mMessagesDone) / float(mTotalMessages);
}

// The first call writes the header and fills the rest of the message with file data; later calls
// send plain data with no index of their own, so order matters. With a 20-byte header and a file
// of exactly MAX_MESSAGE_LENGTH bytes the total is 2: the first message carries all but 20 bytes,
// the second those 20. After a false return from a failed read the file position may have moved,
// so the transfer must be dropped, not retried.
bool cVIDurFileTransfer::PackMessage(cVIDurMessage& message) {
  if (mFinished || !mFile) return false;
  ULONG offset = 0;
  ULONG dataLength = 0;
  if (!mHeaderDone) {
    const QByteArray name = QFileInfo(mFileName).fileName().toUtf8();
    const ULONG headerLength = HEADER_FIXED_LENGTH + ULONG(name.size()) + 1;
    const ULONG total = ULONG(MessageCount(headerLength, mBytesRemaining));
    const ULONG length = ULONG(std::min<quint64>(quint64(headerLength) + mBytesRemaining, MAX_MESSAGE_LENGTH));
    message.SetLength(length);
    // Header layout: header length at 0, message count at 2, file size at 4, then the name in
    // UTF-8 with a closing zero byte. UnpackHeader reads the same offsets, so both must change
    // together.
    message.SetDataBufferUWORD(UWORD(headerLength), 0);
    message.SetDataBufferUWORD(UWORD(total), 2);
    message.SetDataBufferULONG(mBytesRemaining, 4);
    memcpy(message.GetDataBuffer() + HEADER_FIXED_LENGTH, name.constData(), size_t(name.size()));
    message.GetDataBuffer()[headerLength - 1] = 0;
    mTotalMessages = UWORD(total);
    offset = headerLength;
    dataLength = length - headerLength;
  } else {
    dataLength = std::min(mBytesRemaining, MAX_MESSAGE_LENGTH);
    message.SetLength(dataLength);
  }
  if (dataLength > 0) {
    const qint64 read = mFile->read(reinterpret_cast<char*>(message.GetDataBuffer() + offset), qint64(dataLength));
    // A short read, for instance because the file shrank after opening, cannot be sent as it is:
    // the receiver accepts exact lengths only.
    if (read != qint64(dataLength)) {
      ERR_TRACE("File read failed while packing message");
      return false;
    }
  }
  mHeaderDone = true;
  mBytesRemaining -= dataLength;
  ++mMessagesDone;
  // Finished here means that the last message is packed. HandleAnswer waits for the OK to that
  // message before it reports the file as sent.
  if (mMessagesDone >= mTotalMessages) {
    mFile->close();
    mFinished = true;
  }
  return true;
}

// Takes the next message of a file and returns whether it was accepted. A refused header leaves
// the object without a header and not finished, while a failure after the target was opened marks
// it finished and failed.
bool cVIDurFileTransfer::UnpackMessage(const cVIDurMessage& message, const QDir& directory, const QString& namePrefix,
                                       QString* receivedName) {
  if (mFinished) return false;
  // A header has at least its fixed part and a body message carries at least one byte, so length
  // zero is free to mean cancel.
  if (message.GetLength() == 0) {
    // Cancel: a started file is discarded.
    Abandon();
    return false;
  }
  if (!mHeaderDone) return UnpackHeader(message, directory, namePrefix, receivedName);
  return UnpackBody(message);
}

// Checks the whole header before the target is opened, so a refused header leaves no file and no
// changed state behind. The order matters: each length is checked before it is used to reach into
// the data.
bool cVIDurFileTransfer::UnpackHeader(const cVIDurMessage& message, const QDir& directory, const QString& namePrefix,
                                      QString* receivedName) {
  const ULONG length = message.GetLength();
  // Room for the fixed fields and the closing zero byte of the name; the reads below rely on it.
  if (length < HEADER_FIXED_LENGTH + 1) {
    ERR_TRACE("File header too short: %u bytes", unsigned(length));
    return false;
  }
  const UBYTE* data = message.GetDataBuffer();
  const ULONG headerLength = message.GetDataBufferUWORD(0);
  const ULONG total = message.GetDataBufferUWORD(2);
  const ULONG size = message.GetDataBufferULONG(4);
  // Keeps the terminator test and the name length below within the message: the smallest header
  // allowed gives a name of length 0, not a negative one.
  if (headerLength < HEADER_FIXED_LENGTH + 1 || headerLength > length) {
    ERR_TRACE("File header length %u does not fit the message length %u", unsigned(headerLength), unsigned(length));
    return false;
  }
  if (data[headerLength - 1] != 0) {
    ERR_TRACE("File name not terminated in file header");
    return false;
  }
  const QByteArray rawName(reinterpret_cast<const char*>(data + HEADER_FIXED_LENGTH),
                           int(headerLength - HEADER_FIXED_LENGTH - 1));
  const QString name = SafeFileName(rawName);
  if (name.isEmpty()) {
    // Percent encoding keeps control characters and broken UTF-8 from the sender out of the trace
    // in raw form.
    ERR_TRACE("Refused file name \"%s\"", rawName.toPercentEncoding(" ").constData());
    return false;
  }
  // The count has to be the one PackMessage computes from the same two numbers. WriteData later
  // relies on the byte count and the message count running out together.
  const quint64 expectedTotal = MessageCount(headerLength, size);
  if (expectedTotal > MAX_MESSAGES || total != expectedTotal) {
    ERR_TRACE("File header message count %u does not match %llu for %u bytes", unsigned(total),
              static_cast<unsigned long long>(expectedTotal), unsigned(size));
    return false;
  }
  const quint64 expectedLength = std::min<quint64>(quint64(headerLength) + size, MAX_MESSAGE_LENGTH);
  if (length != expectedLength) {
    ERR_TRACE("File header message of %u bytes, expected %llu", unsigned(length),
              static_cast<unsigned long long>(expectedLength));
    return false;
  }
  // The announced size is enough to test, because the length checks hold the rest of the transfer
  // to exactly that many bytes.
  if (size > mMaximumFileSize) {
    ERR_TRACE("File %s too large: %u bytes, limit %llu", qPrintable(name), unsigned(size),
              static_cast<unsigned long long>(mMaximumFileSize));
    return false;
  }

  // The target must lie directly in the directory and must not be a link.
  const QString fileName = namePrefix + name;
  QString target;
  const bool safe = nPathSafety::ResolveUnderRoot(directory.absolutePath(), fileName, nPathSafety::RELATIVE_PATH,
                                                  nPathSafety::REFUSE_LINKS, target);
  const QFileInfo targetInfo(target);
  // An existing regular file is accepted and is replaced on commit; a directory or other special
  // entry of that name is refused.
  if (!safe || (targetInfo.exists() && !targetInfo.isFile())) {
    ERR_TRACE("Could not open file %s", qPrintable(target));
    return false;
  }
  // Where the free space cannot be told, the transfer goes on. Space can also run out later, and
  // then WriteData drops the file.
  const QStorageInfo storage(directory.absolutePath());
  if (storage.isValid() && storage.bytesAvailable() >= 0 && quint64(storage.bytesAvailable()) < size) {
    ERR_TRACE("Not enough space for file %s: %u bytes", qPrintable(target), unsigned(size));
    return false;
  }
  cAtomicFile* file = new cAtomicFile(target);
  if (!file->Open()) {
    ERR_TRACE("Could not open file %s", qPrintable(target));
    delete file;
    return false;
  }
  mSaveFile = file;
  mFileName = target;
  // Set as soon as the target is open, so the caller has a name before the file is complete and
  // must still look at the results of this and later messages.
  if (receivedName) *receivedName = fileName;
  mHeaderDone = true;
  // The totals must be in place before WriteData, which uses them to see whether this is the last
  // message. For an empty file it is: nothing remains and 0 + 1 reaches the total of 1, so the
  // file is committed right here.
  mTotalMessages = UWORD(total);
  mBytesRemaining = size;
  if (!WriteData(data + headerLength, length - headerLength)) return false;
  ++mMessagesDone;
  return true;
}

// Accepts a full message, or exactly the remainder when less than that is left. Body messages
// carry no index, so after a wrong length there is no point to resume from and the whole file is
// dropped.
bool cVIDurFileTransfer::UnpackBody(const cVIDurMessage& message) {
  const ULONG expected = std::min(mBytesRemaining, MAX_MESSAGE_LENGTH);
  if (message.GetLength() != expected || mMessagesDone >= mTotalMessages) {
    ERR_TRACE("File body message of %u bytes, expected %u, file %s dropped", unsigned(message.GetLength()),
              unsigned(expected), qPrintable(mFileName));
    Abandon();
    return false;
  }
  if (!WriteData(message.GetDataBuffer(), message.GetLength())) return false;
  ++mMessagesDone;
  return true;
}

// Writes one block and commits the file with the last one. On false the transfer is already
// finished and failed, so callers just return.
bool cVIDurFileTransfer::WriteData(const UBYTE* data, ULONG length) {
  if (!mSaveFile->Write(reinterpret_cast<const char*>(data), qint64(length))) {
    ERR_TRACE("File write failed: %s", qPrintable(mFileName));
    Abandon();
    return false;
  }
  mBytesRemaining -= length;
  // The current message is not counted yet, hence the + 1: with a total of 3 and 2 done, this is
  // the last one.
  const bool lastMessage = mMessagesDone + 1 >= mTotalMessages;
  if (mBytesRemaining == 0 || lastMessage) {
    if (mBytesRemaining != 0 || !lastMessage) {
      ERR_TRACE("File %s ends before its message count, dropped", qPrintable(mFileName));
      Abandon();
      return false;
    }
    if (!mSaveFile->Commit()) {
      ERR_TRACE("Could not store file %s", qPrintable(mFileName));
      delete mSaveFile;
      mSaveFile = nullptr;
      mFinished = true;
      mFailed = true;
      return false;
    }
    delete mSaveFile;
    mSaveFile = nullptr;
    mFinished = true;
  }
  return true;
}

// Ends the transfer as failed. It also works before a header has arrived, when there is no file to
// discard; mFinished then makes UnpackMessage refuse whatever follows.
void cVIDurFileTransfer::Abandon() {
  if (mSaveFile) {
    delete mSaveFile;  // the target stays as it was
    mSaveFile = nullptr;
  }
  mFinished = true;
  mFailed = true;
}

// ---------------------------------------------------------------- cVIDurFileSenderBase

cVIDurFileSenderBase::cVIDurFileSenderBase(UWORD method, UWORD connectionId, VX_NET_DATA_SCALE handle)
    : mReady(false),
      mError(false),
      mBodyMethod(method),
      mHeaderMethod(method),
      mDestinationConnectionId(connectionId),
      mDestinationHandle(handle),
      mStartPending(false),
      mCancelled(false),
      mReplyTimeout(0),
      mTransfer(nullptr),
      mSenderHandle(INVALID_HANDLE),
      mAwaitingReply(false),
      mStaleReplies(0),
      mStaleTimeout(0) {}

cVIDurFileSenderBase::~cVIDurFileSenderBase() { delete mTransfer; }

// Only queues the paths; TickSender starts the sending. A former cancel is lifted, but mError is
// left alone, so a sender that has failed does not start again through this call.
void cVIDurFileSenderBase::SendFiles(const QStringList& paths) {
  {
    QMutexLocker locker(&mLock);
    mQueue.append(paths);
    mStartPending = true;
    mCancelled = false;
  }
  // Emitted after mLock is released, so that a directly connected slot can call the getters, which
  // take the same lock.
  emit filesRemainingChanged();
}

void cVIDurFileSenderBase::CancelSend() {
  // Taken before mLock and held across the send below. Code that needs both locks must keep this
  // order, or two threads could block each other.
  cSyscallLocker registry;
  sSignals pending;
  {
    QMutexLocker locker(&mLock);
    if (mCancelled || mError || (!mTransfer && mQueue.isEmpty())) return;
    mQueue.clear();
    pending.mRemaining = true;
    mCancelled = true;
    mStartPending = false;
    delete mTransfer;
    mTransfer = nullptr;
    pending.mProgress = true;
    if (mReady) {
      // The answers to a message in flight and to the cancel itself are dropped.
      mStaleReplies = (mAwaitingReply ? 1 : 0) + 1;
      mStaleTimeout = REPLY_TIMEOUT_TICKS;
      mAwaitingReply = false;
      mReplyTimeout = 0;
      mMessage.SetLength(0);
      mMessage.mMethod = mBodyMethod;
      mMessage.mConnectionId = mDestinationConnectionId;
      mMessage.mDestination = mDestinationHandle;
      mMessage.mSource = mSenderHandle;
      SyscallSendMessage(mMessage);
    }
  }
  EmitSignals(pending);
}

// Also true while files are only queued, for example before the destination has been found.
bool cVIDurFileSenderBase::uploadingFiles() {
  QMutexLocker locker(&mLock);
  if (mCancelled || mError) return false;
  return mTransfer != nullptr || !mQueue.isEmpty();
}

QStringList cVIDurFileSenderBase::FilePathsRemaining() {
  QMutexLocker locker(&mLock);
  return mQueue;
}

float cVIDurFileSenderBase::fileProgress() {
  QMutexLocker locker(&mLock);
  return mTransfer ? mTransfer->Progress() : 0.0f;
}

// Counts the queued files; the one being sent has already left the queue.
uchar cVIDurFileSenderBase::filesRemaining() {
  QMutexLocker locker(&mLock);
  return uchar(mQueue.size());
}

void cVIDurFileSenderBase::SetFileTransferParameter(UWORD method) {
  QMutexLocker locker(&mLock);
  mHeaderMethod = method;
  mBodyMethod = method;
}

// Sets separate methods for the first message of a file and for the rest. Cancel messages go out
// with the body method.
void cVIDurFileSenderBase::SetDualFileTransferParameter(UWORD headerMethod, UWORD bodyMethod) {
  QMutexLocker locker(&mLock);
  mHeaderMethod = headerMethod;
  mBodyMethod = bodyMethod;
}

bool cVIDurFileSenderBase::IsReady() {
  QMutexLocker locker(&mLock);
  return mReady;
}

bool cVIDurFileSenderBase::HasError() {
  QMutexLocker locker(&mLock);
  return mError;
}

// Runs the two timeouts, counted in calls of this method, and starts sending after SendFiles.
void cVIDurFileSenderBase::TickSender() {
  sSignals pending;
  {
    QMutexLocker locker(&mLock);
    // Without mReady, answers that arrive after the timeout are no longer matched to this
    // transfer.
    if (mReplyTimeout > 0 && --mReplyTimeout == 0) {
      ERR_TRACE("File transfer answer timed out");
      mReady = false;
      Fail(pending);
    }
    // Stops waiting for answers to dropped messages, so that a destination that does not answer a
    // cancel cannot hold up the queue for good.
    if (mStaleReplies > 0 && mStaleTimeout > 0 && --mStaleTimeout == 0) {
      mStaleReplies = 0;
      SendNextMessage(pending);
    }
    // The flag can be cleared even if SendNextMessage cannot send yet: DestinationFound, the next
    // answer or the end of the wait for stale answers calls it again.
    if (mStartPending) {
      mStartPending = false;
      SendNextMessage(pending);
    }
  }
  EmitSignals(pending);
}

// Returns true if the message was an answer from the destination, even when none was awaited, so
// the caller does not pass it on.
bool cVIDurFileSenderBase::HandleAnswer(const cVIDurMessage& message) {
  if (message.mMethod != M_REPLY_OK && message.mMethod != M_REPLY_FAIL) return false;
  sSignals pending;
  {
    QMutexLocker locker(&mLock);
    if (!mReady || message.mConnectionId != mDestinationConnectionId || message.mSource != mDestinationHandle)
      return false;
    // Stale answers are counted off whether they say OK or FAIL; sending resumes with the last of
    // them.
    if (mStaleReplies > 0) {
      if (--mStaleReplies == 0) SendNextMessage(pending);
    } else if (mAwaitingReply) {
      mAwaitingReply = false;
      mReplyTimeout = 0;
      if (message.mMethod == M_REPLY_OK) {
        // The transfer finished when its last message was packed, so this OK is the one for the
        // whole file. mFinished is therefore signalled once per file, not once per queue.
        if (mTransfer && mTransfer->IsFinished()) {
          delete mTransfer;
          mTransfer = nullptr;
          pending.mFinished = true;
          pending.mProgress = true;
        }
        SendNextMessage(pending);
      } else {
        ERR_TRACE("Failure during file transfer");
        Fail(pending);
      }
    }
  }
  EmitSignals(pending);
  return true;
}

// Takes the result of the seek; an invalid handle means not found and fails the sender. Files
// queued in the meantime start from here.
void cVIDurFileSenderBase::DestinationFound(const char* path, UWORD connectionId, VX_NET_DATA_SCALE handle) {
  sSignals pending;
  {
    QMutexLocker locker(&mLock);
    if (handle == INVALID_HANDLE) {
      ERR_TRACE("File transfer destination \"%s\" not found", path ? path : "");
      Fail(pending);
    } else {
      mDestinationConnectionId = connectionId;
      mDestinationHandle = handle;
      mReady = true;
      if (!mQueue.isEmpty() && !mCancelled) SendNextMessage(pending);
    }
  }
  EmitSignals(pending);
}

// Fails at once when the connection in use ends, without waiting for the answer timeout. The local
// connection id is exempt.
void cVIDurFileSenderBase::DestinationLost(UWORD connectionId) {
  sSignals pending;
  {
    QMutexLocker locker(&mLock);
    if (!mReady || connectionId == LOCAL_CONNECTION_ID || connectionId != mDestinationConnectionId) return;
    ERR_TRACE("File transfer destination connection %d ended", int(connectionId));
    mReady = false;
    Fail(pending);
  }
  EmitSignals(pending);
}

// Sends the next message of the current file, or the first of the next one, unless something
// forbids it or an answer is still due. The caller holds mLock, so signals are only noted in
// pending.
void cVIDurFileSenderBase::SendNextMessage(sSignals& pending) {
  if (mCancelled || !mReady || mError || mAwaitingReply || mStaleReplies > 0) return;
  // Paths that cannot be opened are skipped. pending.mError reports them, while the member mError
  // stays clear, as setting it would stop the whole queue.
  while (!mTransfer) {
    if (mQueue.isEmpty()) return;
    const QString path = mQueue.takeFirst();
    pending.mRemaining = true;
    mTransfer = cVIDurFileTransfer::Construct(path);
    // A file that cannot be sent is dropped; the next one goes on.
    if (!mTransfer) pending.mError = true;
  }
  // Both values must be read before PackMessage, which sets the header as done: read afterwards,
  // the first message would go out with the body method.
  const UWORD method = mTransfer->IsHeaderDone() ? mBodyMethod : mHeaderMethod;
  const bool started = mTransfer->IsHeaderDone();
  if (!mTransfer->PackMessage(mMessage)) {
    delete mTransfer;
    mTransfer = nullptr;
    pending.mError = true;
    pending.mProgress = true;
    // Part of the file is already at the destination, so an empty message cancels it there, and
    // the next file waits until that one answer has come or timed out.
    if (started) {
      // The destination drops what it has of this file; its answer is not waited for.
      mStaleReplies = 1;
      mStaleTimeout = REPLY_TIMEOUT_TICKS;
      mMessage.SetLength(0);
      mMessage.mMethod = mBodyMethod;
      mMessage.mConnectionId = mDestinationConnectionId;
      mMessage.mDestination = mDestinationHandle;
      mMessage.mSource = mSenderHandle;
      SyscallSendMessage(mMessage);
      return;
    }
    // Nothing of this file was sent, so the next can follow at once. Each round takes a path off
    // the queue, which ends the recursion.
    SendNextMessage(pending);
    return;
  }
  mMessage.mMethod = method;
  SendMessage(mMessage);
  pending.mProgress = true;
}

// For messages whose answer drives the transfer: it arms the timeout anew each time. Cancel
// messages bypass it, since their answers are counted as stale instead.
void cVIDurFileSenderBase::SendMessage(cVIDurMessage& message) {
  mReplyTimeout = REPLY_TIMEOUT_TICKS;
  mAwaitingReply = true;
  message.mConnectionId = mDestinationConnectionId;
  message.mDestination = mDestinationHandle;
  message.mSource = mSenderHandle;
  SyscallSendMessage(message);
}

// Stops the sender; the caller holds mLock. The queue is kept, so FilePathsRemaining still tells
// which files were not started.
void cVIDurFileSenderBase::Fail(sSignals& pending) {
  mError = true;
  mReplyTimeout = 0;
  mAwaitingReply = false;
  delete mTransfer;
  mTransfer = nullptr;
  pending.mError = true;
  pending.mProgress = true;
}

// Must be called without mLock, because connected slots may call back into the sender.
void cVIDurFileSenderBase::EmitSignals(const sSignals& pending) {
  if (pending.mRemaining) emit filesRemainingChanged();
  if (pending.mProgress) emit fileProgressChanged();
  if (pending.mFinished) emit Finished();
  if (pending.mError) emit errorEncountered();
}

// ---------------------------------------------------------------- cVIDurFileSender

cVIDurFileSender::cVIDurFileSender(const char* name, const char* destinationPath, UWORD method)
    : cVIDurFileSenderBase(method, INVALID_CONNECTION_ID, INVALID_HANDLE), cSeekObject(name, 0, true, 0) {
  // The base classes are constructed by now, so mHandle is available. It is set before the seek
  // starts, because messages sent once the destination is found carry it as their source, and
  // answers come back to it.
  SetSenderHandle(mHandle);
  SeekObject(destinationPath);
}

void cVIDurFileSender::UnregisterAndDeleteLater() { sRegistryDeleteLater()(this); }

void cVIDurFileSender::EntrypointMessage(cVIDurMessage& message) {
  // While the seek is pending, an OK or FAIL may belong to the seek, so it goes to cSeekObject
  // instead.
  if (!IsSeekPending() && HandleAnswer(message)) return;
  cSeekObject::EntrypointMessage(message);
}

void cVIDurFileSender::ActionTick() { TickSender(); }

void cVIDurFileSender::ConnectionTerminated(UWORD connectionId, bool lostComms) {
  cSeekObject::ConnectionTerminated(connectionId, lostComms);
  DestinationLost(connectionId);
}

void cVIDurFileSender::FoundObject(const char* path, UWORD connectionId, VX_NET_DATA_SCALE handle) {
  DestinationFound(path, connectionId, handle);
}

// ---------------------------------------------------------------- cVIDurFileSenderWithoutSeek

cVIDurFileSenderWithoutSeek::cVIDurFileSenderWithoutSeek(const char* name, UWORD connectionId, VX_NET_DATA_SCALE handle,
                                                         UWORD method)
    : cVIDurFileSenderBase(method, connectionId, handle), cNetObject(name, 0, true) {
  SetSenderHandle(mHandle);
  // The caller has given the destination, so there is no seek to wait for and the first tick after
  // SendFiles can send.
  mReady = true;
}

void cVIDurFileSenderWithoutSeek::UnregisterAndDeleteLater() { sRegistryDeleteLater()(this); }

void cVIDurFileSenderWithoutSeek::EntrypointMessage(cVIDurMessage& message) {
  if (HandleAnswer(message)) return;
  // Answers from anywhere else are not ours to act on.
  if (message.mMethod == M_REPLY_OK || message.mMethod == M_REPLY_FAIL) return;
  cNetObject::EntrypointMessage(message);
}

void cVIDurFileSenderWithoutSeek::ActionTick() { TickSender(); }

void cVIDurFileSenderWithoutSeek::ConnectionTerminated(UWORD connectionId, bool lostComms) {
  cNetObject::ConnectionTerminated(connectionId, lostComms);
  DestinationLost(connectionId);
}

// ---------------------------------------------------------------- cVIDurFileReceiver

cVIDurFileReceiver::cVIDurFileReceiver(const char* name, const QString& directoryPath, bool tickScan)
    : cNetObject(name, 0, tickScan),
      mDirectory(directoryPath),
      mTransfer(nullptr),
      mLastResult(false),
      mOwnerConnectionId(INVALID_CONNECTION_ID),
      mOwnerHandle(INVALID_HANDLE),
      mStaleTransferMs(qint64(REPLY_TIMEOUT_TICKS) * 20),
      mMaximumFileSize(DEFAULT_MAX_RECEIVE_SIZE) {}

cVIDurFileReceiver::~cVIDurFileReceiver() { delete mTransfer; }

// The first message creates the transfer and makes its sender the owner, known by connection and
// handle together. Others get FAIL while the owner is active, so two files cannot mix; once the
// owner has been silent for mStaleTransferMs, the next sender takes over.
void cVIDurFileReceiver::EntrypointMessage(cVIDurMessage& message) {
  if (message.mMethod != NON_PARAMETER_BASE) {
    cNetObject::EntrypointMessage(message);
    return;
  }
  if (mTransfer && (message.mConnectionId != mOwnerConnectionId || message.mSource != mOwnerHandle)) {
    if (mLastActivity.elapsed() < mStaleTransferMs) {
      ERR_TRACE("File transfer refused from connection %d, handle 0x%X: another transfer is in progress",
                int(message.mConnectionId), unsigned(message.mSource));
      Answer(message, false);
      return;
    }
    DIAG_TRACE("Stalled file transfer from connection %d dropped", int(mOwnerConnectionId));
    DropTransfer();
  }
  if (!mTransfer) {
    mTransfer = cVIDurFileTransfer::Construct();
    mTransfer->SetMaximumFileSize(mMaximumFileSize);
    mOwnerConnectionId = message.mConnectionId;
    mOwnerHandle = message.mSource;
  }
  // Restarted by each message of the owner, accepted or not, so a slow but living transfer is not
  // taken for a stalled one.
  mLastActivity.start();
  mLastResult = mTransfer->UnpackMessage(message, mDirectory);
  // Sent after unpacking, so the OK to the last message means that the file has been committed. A
  // cancel is answered too, with FAIL, and the sender counts on that answer.
  Answer(message, mLastResult);
  // A finished transfer, or one still without a header, leaves room for the next file.
  if (mTransfer->IsFinished() || !mTransfer->IsHeaderDone()) DropTransfer();
}

// The rest of the file can no longer arrive from this owner, so the partial file is discarded and
// the receiver is free again.
void cVIDurFileReceiver::ConnectionTerminated(UWORD connectionId, bool lostComms) {
  if (mTransfer && connectionId == mOwnerConnectionId) DropTransfer();
  cNetObject::ConnectionTerminated(connectionId, lostComms);
}

// Sends the answer back to where the message came from, with this object as the source;
// HandleAnswer compares that source with its destination handle.
void cVIDurFileReceiver::Answer(const cVIDurMessage& message, bool ok) {
  mRequestMessage.mConnectionId = message.mConnectionId;
  mRequestMessage.mDestination = message.mSource;
  mRequestMessage.mSource = mHandle;
  mRequestMessage.mMethod = ok ? M_REPLY_OK : M_REPLY_FAIL;
  mRequestMessage.SetLength(0);
  SyscallSendMessage(mRequestMessage);
}

// Deleting the transfer discards a file not yet committed; one that is committed stays.
void cVIDurFileReceiver::DropTransfer() {
  delete mTransfer;
  mTransfer = nullptr;
  mOwnerConnectionId = INVALID_CONNECTION_ID;
  mOwnerHandle = INVALID_HANDLE;
}

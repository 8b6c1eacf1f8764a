#pragma once
// Whole files carried as VIDur messages: a header message (header length, message
// count, file size, name, first bytes) and body messages of at most 40000 bytes, each
// answered with M_REPLY_OK or M_REPLY_FAIL before the next one leaves. A message of
// length 0 on the body method cancels.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

#include "AtomicFile.h"
#include "NetObject.h"
#include "SeekObject.h"
#include "VIDurMessage.h"
#include "VIDurTypes.h"

namespace nFileTransfer {
static const ULONG MAX_MESSAGE_LENGTH = 40000;
static const ULONG MAX_MESSAGES = 65535;
// Header fields before the name: header length, message count, file size.
static const ULONG HEADER_FIXED_LENGTH = 8;
// Answer time-out in action ticks (35 s).
static const SLONG REPLY_TIMEOUT_TICKS = 1750;
// Largest file a receiver takes unless told otherwise (2 GiB).
static const quint64 DEFAULT_MAX_RECEIVE_SIZE = quint64(1) << 31;

// Messages of a file with header length H and size bytes: ceil((H + size) / 40000).
quint64 MessageCount(quint64 headerLength, quint64 size);
// The last path component of a peer's name when it is safe to store under; empty
// otherwise (empty, ".", "..", '/', '\\' or NUL inside).
QString SafeFileName(const QByteArray& utf8Name);
}  // namespace nFileTransfer

// One file in transit, on either side.
class cVIDurFileTransfer {
 public:
  // Sending: opens path read-only; none (with a trace line) when it cannot be opened or
  // is too large for the message fields.
  static cVIDurFileTransfer* Construct(const QString& path);
  // Receiving.
  static cVIDurFileTransfer* Construct();
  ~cVIDurFileTransfer();
  cVIDurFileTransfer(const cVIDurFileTransfer&) = delete;
  cVIDurFileTransfer& operator=(const cVIDurFileTransfer&) = delete;

  // Packs the next message (header or body); false when finished or on a read error.
  bool PackMessage(cVIDurMessage& message);
  // Stores a received message under directory; false when it was not stored. A
  // malformed header leaves the transfer waiting for a header; a bad body or a cancel
  // ends it without a file. The file appears under its name only when complete.
  bool UnpackMessage(const cVIDurMessage& message, const QDir& directory, const QString& namePrefix = QString(),
                     QString* receivedName = nullptr);
  float Progress() const;

  // Receiving: files larger than this are refused.
  void SetMaximumFileSize(quint64 bytes) { mMaximumFileSize = bytes; }

  bool IsHeaderDone() const { return mHeaderDone; }
  bool IsFinished() const { return mFinished; }
  // Finished because of a cancel or a fault rather than with the whole file.
  bool IsFailed() const { return mFailed; }
  UWORD GetMessagesDone() const { return mMessagesDone; }
  UWORD GetTotalMessages() const { return mTotalMessages; }
  ULONG GetBytesRemaining() const { return mBytesRemaining; }

 private:
  cVIDurFileTransfer();
  bool UnpackHeader(const cVIDurMessage& message, const QDir& directory, const QString& namePrefix,
                    QString* receivedName);
  bool UnpackBody(const cVIDurMessage& message);
  bool WriteData(const UBYTE* data, ULONG length);
  // Ends a receiving transfer without a file.
  void Abandon();

  bool mHeaderDone;
  QFile* mFile;          // sending
  cAtomicFile* mSaveFile;  // receiving: a temporary file renamed when complete
  QString mFileName;
  UWORD mMessagesDone;
  UWORD mTotalMessages;
  ULONG mBytesRemaining;
  bool mFinished;
  bool mFailed;
  quint64 mMaximumFileSize;
};

// Queue of files and the exchange with the destination, driven by action ticks and
// answers. SendFiles, CancelSend and the getters may be called from any thread.
class cVIDurFileSenderBase : public QObject {
  Q_OBJECT
  Q_PROPERTY(float fileProgress READ fileProgress NOTIFY fileProgressChanged)
  Q_PROPERTY(uchar filesRemaining READ filesRemaining NOTIFY filesRemainingChanged)
 public:
  cVIDurFileSenderBase(UWORD method, UWORD connectionId, VX_NET_DATA_SCALE handle);
  ~cVIDurFileSenderBase() override;

  // Unregisters the network object and deletes the sender through the event loop.
  virtual void UnregisterAndDeleteLater() = 0;

  void SendFiles(const QStringList& paths);
  // Empties the queue, drops the current file and tells the destination to drop it.
  void CancelSend();
  bool uploadingFiles();
  QStringList FilePathsRemaining();
  float fileProgress();
  uchar filesRemaining();
  void SetFileTransferParameter(UWORD method);
  void SetDualFileTransferParameter(UWORD headerMethod, UWORD bodyMethod);

  bool IsReady();
  bool HasError();

 signals:
  void fileProgressChanged();
  void filesRemainingChanged();
  void errorEncountered();
  void Finished();

 protected:
  // Pending signals, emitted once the sender's lock is released.
  struct sSignals {
    bool mProgress = false;
    bool mRemaining = false;
    bool mError = false;
    bool mFinished = false;
  };

  // Network-object side, on the syscall thread; handle is the sender's own.
  void TickSender();
  // True when the message was an answer and was taken.
  bool HandleAnswer(const cVIDurMessage& message);
  void DestinationFound(const char* path, UWORD connectionId, VX_NET_DATA_SCALE handle);
  void DestinationLost(UWORD connectionId);

  // Under the lock.
  void SendNextMessage(sSignals& pending);
  void SendMessage(cVIDurMessage& message);
  void Fail(sSignals& pending);
  void EmitSignals(const sSignals& pending);
  void SetSenderHandle(VX_NET_DATA_SCALE handle) { mSenderHandle = handle; }

  bool mReady;
  bool mError;
  UWORD mBodyMethod;
  UWORD mHeaderMethod;
  UWORD mDestinationConnectionId;
  VX_NET_DATA_SCALE mDestinationHandle;
  QMutex mLock;
  QStringList mQueue;
  bool mStartPending;
  bool mCancelled;
  SLONG mReplyTimeout;
  cVIDurFileTransfer* mTransfer;

 private:
  VX_NET_DATA_SCALE mSenderHandle;
  // A message has been sent and its answer has not arrived.
  bool mAwaitingReply;
  // Answers still owed to messages sent before a cancel; they are dropped, and no new
  // message leaves until they are in or their time-out ran out.
  ULONG mStaleReplies;
  SLONG mStaleTimeout;
  cVIDurMessage mMessage;
};

// Finds its destination by path ("Name" or "Host/Name").
class cVIDurFileSender : public cVIDurFileSenderBase, public cSeekObject {
  Q_OBJECT
 public:
  cVIDurFileSender(const char* name, const char* destinationPath, UWORD method);

  void UnregisterAndDeleteLater() override;
  void EntrypointMessage(cVIDurMessage& message) override;
  void ActionTick() override;
  void ConnectionTerminated(UWORD connectionId, bool lostComms) override;
  void FoundObject(const char* path, UWORD connectionId, VX_NET_DATA_SCALE handle) override;
};

// Given its destination's connection id and handle.
class cVIDurFileSenderWithoutSeek : public cVIDurFileSenderBase, public cNetObject {
  Q_OBJECT
 public:
  cVIDurFileSenderWithoutSeek(const char* name, UWORD connectionId, VX_NET_DATA_SCALE handle, UWORD method);

  void UnregisterAndDeleteLater() override;
  void EntrypointMessage(cVIDurMessage& message) override;
  void ActionTick() override;
  void ConnectionTerminated(UWORD connectionId, bool lostComms) override;
};

// Stores every file it receives on method 256 in one directory. One transfer at a
// time, owned by the (connection, handle) that sent its header; others are refused
// while it runs.
class cVIDurFileReceiver : public cNetObject {
 public:
  // tickScan: the object gets action ticks (a subclass that times out).
  cVIDurFileReceiver(const char* name, const QString& directoryPath, bool tickScan = false);
  ~cVIDurFileReceiver() override;

  void EntrypointMessage(cVIDurMessage& message) override;
  void ConnectionTerminated(UWORD connectionId, bool lostComms) override;

  void SetMaximumFileSize(quint64 bytes) { mMaximumFileSize = bytes; }
  // A transfer idle for this long is dropped when another sender asks (35 s).
  void SetStaleTransferTime(qint64 milliseconds) { mStaleTransferMs = milliseconds; }
  bool GetLastResult() const { return mLastResult; }
  bool IsReceiving() const { return mTransfer != nullptr; }
  // The fraction (0 to 1) of the file being received, 0 when none.
  float Progress() const { return mTransfer ? mTransfer->Progress() : 0.0f; }

 private:
  void Answer(const cVIDurMessage& message, bool ok);
  void DropTransfer();

  QDir mDirectory;
  cVIDurFileTransfer* mTransfer;
  bool mLastResult;
  UWORD mOwnerConnectionId;
  VX_NET_DATA_SCALE mOwnerHandle;
  QElapsedTimer mLastActivity;
  qint64 mStaleTransferMs;
  quint64 mMaximumFileSize;
};

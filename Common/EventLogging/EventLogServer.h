#pragma once
// "Event Log Server" publishes the event log on VIDur: live events, the prior list in
// parts, clearing, copying, the archive in chunks and the suppression marker.
// cEventLogClient is the other end.
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <atomic>
#include <memory>
#include <vector>

#include "AtomicFile.h"
#include "EventRecord.h"
#include "NetObject.h"

extern const QString EVENT_LOG_SUPPRESSION_MARKER;

namespace nEventLog {
enum eMethod : VX_NET_DATA_SCALE {
  M_NEW_EVENT = 4096,
  M_PRIOR_EVENT_LIST = 4097,
  M_HISTORIC = 4098,
  M_LOGS_CLEARED = 4099,
  M_REQUEST_PRIOR_EVENT_LIST = 4100,
  M_CLEAR_LOGS = 4101,
  M_COPY_LOGS = 4102,
  M_LOGS_COPIED = 4103,
  M_ARCHIVE_LOGS = 4104,
  M_ARCHIVE_CHUNK = 4105,
  M_ARCHIVE_FAILED = 4106,
  M_SUPPRESSION_MARKER = 4107,
};
static const VX_NET_DATA_SCALE NUMBER_OF_PARAMETERS = 12;
// A prior-list part stays below this many bytes.
static const ULONG MAX_PRIOR_LIST_PART_SIZE = 40000;
// Archive bytes in one chunk, behind the ULONG of bytes still to come.
static const ULONG MAX_ARCHIVE_CHUNK_BYTES = 39996;
}  // namespace nEventLog

class cEventLogServer : public QObject, public cNetObject {
  Q_OBJECT
public:
  explicit cEventLogServer(const char* name);

  void EntrypointMessage(cVIDurMessage& message) override;
  void ActionTick() override;
  void UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                       VX_NET_DATA_SCALE sourceMethod) override;

  void LinkToClient(const char* clientPath);
  void SendPriorEventList(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method);
  void SetEventLogsReplyInfo(UWORD connectionId, VX_NET_DATA_SCALE handle);
  void GetEventLogsReplyInfo(UWORD* connectionId, VX_NET_DATA_SCALE* handle);

  // Where archives are made before they are sent; the program's temporary archive path
  // unless set.
  void SetArchiveTempFilePath(const QString& path);
  QString ArchiveTempFilePath();
  static void CleanUpGetEventLogsTempFile();

  // The program's temporary archive path, asked whenever it is needed; installed once
  // at start-up. Without it a server has no archive path of its own.
  typedef QString (*tPathSource)();
  static void SetProgramArchiveTempFilePath(tPathSource source);

signals:
  void Ticked();

public slots:
  void ProcessEventQueue();
  void NewEvent(sTraceEvent Event);
  void LogsCleared();
  void LogsCopied();
  void LogsArchived(bool Success);
  void SendPriorEventListSlot(QList<sTraceEvent> EventList, UWORD ConnectionId, VX_NET_DATA_SCALE DestinationHandle,
                              VX_NET_DATA_SCALE DestinationMethod);

private:
  struct sRequester {
    UWORD mConnectionId;
    VX_NET_DATA_SCALE mHandle;
  };
  static void RemoveFile(const QString& path);

  QList<sTraceEvent> mEventQueue;
  std::atomic<bool> mPending;
  QMutex mReplyMutex;
  UWORD mReplyConnectionId;
  VX_NET_DATA_SCALE mReplyHandle;
  QString mArchiveTempFilePath;
  // Prior-list requests made by this server and not yet answered.
  QMutex mRequestMutex;
  std::vector<sRequester> mPendingRequests;
};

class cEventLogClient : public QObject, public cNetObject {
  Q_OBJECT
public:
  explicit cEventLogClient(const char* name);

  void EntrypointMessage(cVIDurMessage& message) override;

  void LinkToServer(const char* serverPath, bool includeLoadedEvents, bool linkCopyControls);
  void LinkCopyControls(const char* serverPath);
  void LinkHistoric(const char* serverPath);

  void RemoveAllEvents();
  void SafeCopyEvents();
  void AddSuppressionMarker();
  void GetEventLogs(const QString& archiveFilePath);

  bool IsSynced() const { return mSynced.load(); }
  int GetHighestId() const { return mHighestId; }

signals:
  void EventOccurred(sTraceEvent Event);
  void PriorEventsOccurred(QList<sTraceEvent> Events, bool SyncComplete);
  void EventLogsCleared();
  void EventLogsCopied();
  void EventLogsReceived(bool Success);

private:
  // One part of an archive, taken on this object's thread.
  void ArchivePartReceived(const cVIDurMessage& message);
  void ProcessEvent(const cVIDurMessage& message);
  void ProcessPriorEvents(const cVIDurMessage& message);
  void QueueLink(const char* sourcePath, VX_NET_DATA_SCALE sourceParameter, const char* destinationPath,
                 VX_NET_DATA_SCALE destinationParameter, bool sync, bool bidirect);

  std::atomic<bool> mSynced;
  bool mExcludeLoaded;
  QString mArchiveFilePath;
  // The archive being received (on this object's thread).
  std::unique_ptr<cAtomicFile> mArchive;
  std::atomic<bool> mError;
  std::atomic<bool> mExpecting;
  std::atomic<bool> mFirstPart;
  QList<sTraceEvent> mBufferedEvents;
  int mHighestId;
};

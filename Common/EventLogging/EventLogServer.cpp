/*
 * Carries the event log between a server object and its clients over the network. On the server,
 * logger signals fill a queue that a tick flushes to subscribers, while prior lists and archives
 * go only to the connection that asked. The client holds live events back until the last part of
 * the prior list is in, then passes on those with an id above the highest it has seen. An archive
 * travels in chunks that each state how many bytes are still to come, and the client commits its
 * file when that count reaches 0.
 */
#include "EventLogServer.h"

#include <QFile>
#include <QMutexLocker>
#include <cstring>

#include "EventLogger.h"
#include "Syscall.h"
#include "SystemBuilder.h"
#include "Trace.h"

using namespace nEventLog;

const QString EVENT_LOG_SUPPRESSION_MARKER = QStringLiteral("EVENT_LOG_SUPPRESSION_MARKER");

namespace {
std::atomic<cEventLogServer::tPathSource> gProgramArchiveTempFilePath{nullptr};

QString ProgramArchiveTempFilePath() {
  // The pointer is loaded once, so the test and the call use the same function even if another
  // thread replaces it in between.
  const cEventLogServer::tPathSource source = gProgramArchiveTempFilePath.load();
  return source ? source() : QString();
}

// An empty inform of method to the object's subscribers, from any thread.
void InformEmpty(cNetObject& object, VX_NET_DATA_SCALE method) {
  cSyscallLocker lock;
  object.InformOwnBytes(method, nullptr, 0);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Server

cEventLogServer::cEventLogServer(const char* name)
    : QObject(nullptr),
      cNetObject(name, NUMBER_OF_PARAMETERS, true, false),
      mPending(false),
      mReplyConnectionId(INVALID_CONNECTION_ID),
      mReplyHandle(INVALID_HANDLE) {
  // Qt can queue only arguments of registered types, so this comes ahead of the queued
  // connections.
  RegisterEventLogMetaTypes();
  // Queued, like NewEvent below, so that both run on this object's thread and mEventQueue needs no
  // lock.
  connect(this, &cEventLogServer::Ticked, this, &cEventLogServer::ProcessEventQueue, Qt::QueuedConnection);
  // The signals are connected only if the logger already exists, so it has to be created before
  // the server.
  if (cBaseEventLogger* logger = cBaseEventLogger::BaseEventLoggerInstance()) {
    connect(logger, &cBaseEventLogger::EventOccurred, this, &cEventLogServer::NewEvent, Qt::QueuedConnection);
    connect(logger, &cBaseEventLogger::EventLogsCleared, this, &cEventLogServer::LogsCleared, Qt::QueuedConnection);
    connect(logger, &cBaseEventLogger::EventLogsCopied, this, &cEventLogServer::LogsCopied);
    connect(logger, &cBaseEventLogger::EventLogsArchived, this, &cEventLogServer::LogsArchived);
    // Connected once for good: every answer carries its requester, so overlapping
    // requests each get their own list.
    connect(logger, &cBaseEventLogger::SendPriorEventList, this, &cEventLogServer::SendPriorEventListSlot,
            Qt::QueuedConnection);
  }
}

void cEventLogServer::EntrypointMessage(cVIDurMessage& message) {
  cBaseEventLogger* logger = cBaseEventLogger::BaseEventLoggerInstance();
  switch (message.mMethod) {
    case M_REQUEST_PRIOR_EVENT_LIST:
      SendPriorEventList(message.mConnectionId, message.mSource, M_PRIOR_EVENT_LIST);
      break;
    case M_CLEAR_LOGS:
      if (logger) logger->PermanentlyRemoveAllLogs();
      break;
    case M_COPY_LOGS:
      if (logger) logger->CopyEventLogs();
      break;
    case M_ARCHIVE_LOGS:
      // The destination has to be stored before archiving starts, because LogsArchived reads it to
      // know whom to answer.
      SetEventLogsReplyInfo(message.mConnectionId, message.mSource);
      if (logger) {
        logger->ArchiveEventLogs(ArchiveTempFilePath().toLocal8Bit().constData());
      } else {
        // Takes the failure path, so the requester gets M_ARCHIVE_FAILED instead of waiting for
        // chunks.
        LogsArchived(false);
      }
      break;
    case M_SUPPRESSION_MARKER:
      DebugDiagnosticTrace(__FILE__, __LINE__, __PRETTY_FUNCTION__, "%s",
                           EVENT_LOG_SUPPRESSION_MARKER.toLatin1().constData());
      break;
    default:
      cNetObject::EntrypointMessage(message);
      break;
  }
}

void cEventLogServer::ActionTick() {
  // Several ticks may pass before the queued slot runs; the surplus calls find an empty queue and
  // return.
  if (mPending.load()) emit Ticked();
}

void cEventLogServer::UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE,
                                      VX_NET_DATA_SCALE sourceMethod) {
  // The prior list is sent here without a request of its own, as the same parts that answer
  // M_REQUEST_PRIOR_EVENT_LIST.
  if (sourceMethod == M_PRIOR_EVENT_LIST) SendPriorEventList(connectionId, handle, M_PRIOR_EVENT_LIST);
}

void cEventLogServer::LinkToClient(const char* clientPath) {
  const char* self = GetName();
  // The last two arguments are sync and bidirect, in the order QueueLink passes them on.
  QueueParameterLink(self, M_PRIOR_EVENT_LIST, clientPath, M_PRIOR_EVENT_LIST, false, false);
  QueueParameterLink(self, M_NEW_EVENT, clientPath, M_NEW_EVENT, false, false);
  QueueParameterLink(self, M_REQUEST_PRIOR_EVENT_LIST, clientPath, M_REQUEST_PRIOR_EVENT_LIST, false, true);
  QueueParameterLink(self, M_LOGS_CLEARED, clientPath, M_LOGS_CLEARED, false, false);
  QueueParameterLink(self, M_CLEAR_LOGS, clientPath, M_CLEAR_LOGS, false, true);
  QueueParameterLink(self, M_LOGS_COPIED, clientPath, M_LOGS_COPIED, false, false);
  QueueParameterLink(clientPath, M_COPY_LOGS, self, M_COPY_LOGS, false, false);
}

void cEventLogServer::SendPriorEventList(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method) {
  if (method != M_PRIOR_EVENT_LIST) return;
  cBaseEventLogger* logger = cBaseEventLogger::BaseEventLoggerInstance();
  {
    QMutexLocker locker(&mRequestMutex);
    // Recorded before the logger is asked, because an answer without a matching entry is dropped.
    // The lock ends with this block, since SendPriorEventListSlot, called directly below when
    // there is no logger, takes the same mutex.
    mPendingRequests.push_back({connectionId, handle});
  }
  if (logger) {
    logger->RequestPriorEventList(connectionId, handle, method);
  } else {
    SendPriorEventListSlot(QList<sTraceEvent>(), connectionId, handle, method);
  }
}

void cEventLogServer::SendPriorEventListSlot(QList<sTraceEvent> EventList, UWORD ConnectionId,
                                             VX_NET_DATA_SCALE DestinationHandle, VX_NET_DATA_SCALE DestinationMethod) {
  if (DestinationMethod != M_PRIOR_EVENT_LIST) return;
  {
    // Only answers to this server's own requests, each once.
    QMutexLocker locker(&mRequestMutex);
    // A request is known by connection and handle together. The same requester asking twice has
    // two entries, and each answer uses up one.
    auto it = mPendingRequests.begin();
    while (it != mPendingRequests.end() && (it->mConnectionId != ConnectionId || it->mHandle != DestinationHandle))
      ++it;
    if (it == mPendingRequests.end()) return;
    mPendingRequests.erase(it);
  }
  // An empty list is answered too: one last part with no events.
  int index = 0;
  do {
    // Each part opens with 3 bytes: a UBYTE that is 1 in the last part, then a UWORD with the
    // number of events. If five events fit two to a part, the counts are 2, 2, 1 and the flags 0,
    // 0, 1.
    ULONG size = 3;
    int end = index;
    while (end < EventList.size() && size + EventList.at(end).PackVIDurMessageLength() < MAX_PRIOR_LIST_PART_SIZE)
      size += EventList.at(end++).PackVIDurMessageLength();
    // An event too big for the limit travels alone in its part. Without this, index would stand
    // still and the loop would never end.
    if (end == index && end < EventList.size()) ++end;  // always progress
    cVIDurMessage part;
    part.SetMinCapacity(size);
    part.SetLength(3);
    part.SetDataBufferUBYTE(end >= EventList.size() ? 1 : 0, 0);
    part.SetDataBufferUWORD(UWORD(end - index), 1);
    VX_NET_DATA_SCALE offset = 3;
    for (int i = index; i < end; ++i) offset = EventList.at(i).PackVIDurMessage(part, offset);
    SendMessageTo(part, ConnectionId, DestinationHandle, M_PRIOR_EVENT_LIST);
    index = end;
  } while (index < EventList.size());
}

void cEventLogServer::NewEvent(sTraceEvent Event) {
  // The event is only queued here; it is sent when ActionTick next finds mPending set.
  mEventQueue.append(Event);
  mPending.store(true);
}

void cEventLogServer::ProcessEventQueue() {
  mPending.store(false);
  if (mEventQueue.isEmpty()) return;
  const QList<sTraceEvent> events = mEventQueue;
  mEventQueue.clear();
  cVIDurMessage message;
  cSyscallLocker lock;
  for (const sTraceEvent& event : events) {
    // One message object serves the whole batch, so its length is reset before each event is
    // packed from offset 0.
    message.SetLength(0);
    event.PackVIDurMessage(message, 0);
    InformOwnValue(message, M_NEW_EVENT);
  }
}

void cEventLogServer::LogsCleared() { InformEmpty(*this, M_LOGS_CLEARED); }

void cEventLogServer::LogsCopied() { InformEmpty(*this, M_LOGS_COPIED); }

void cEventLogServer::SetEventLogsReplyInfo(UWORD connectionId, VX_NET_DATA_SCALE handle) {
  // Both halves change under one lock, so a reader never pairs the connection of one request with
  // the handle of another.
  QMutexLocker locker(&mReplyMutex);
  mReplyConnectionId = connectionId;
  mReplyHandle = handle;
}

void cEventLogServer::GetEventLogsReplyInfo(UWORD* connectionId, VX_NET_DATA_SCALE* handle) {
  QMutexLocker locker(&mReplyMutex);
  // Either pointer may be null when the caller needs just the other half.
  if (connectionId) *connectionId = mReplyConnectionId;
  if (handle) *handle = mReplyHandle;
}

void cEventLogServer::SetArchiveTempFilePath(const QString& path) {
  QMutexLocker locker(&mReplyMutex);
  mArchiveTempFilePath = path;
}

QString cEventLogServer::ArchiveTempFilePath() {
  QMutexLocker locker(&mReplyMutex);
  // A path set on this object wins over the program-wide one. The source function runs with
  // mReplyMutex held, so it must not call back into methods that take this mutex.
  return mArchiveTempFilePath.isEmpty() ? ProgramArchiveTempFilePath() : mArchiveTempFilePath;
}

void cEventLogServer::RemoveFile(const QString& path) {
  // A file that does not exist counts as removed and is not traced.
  if (QFile::exists(path) && !QFile::remove(path)) ERR_TRACE("Unable to remove event logs temp file");
}

void cEventLogServer::CleanUpGetEventLogsTempFile() { RemoveFile(ProgramArchiveTempFilePath()); }

void cEventLogServer::SetProgramArchiveTempFilePath(tPathSource source) { gProgramArchiveTempFilePath.store(source); }

void cEventLogServer::LogsArchived(bool Success) {
  UWORD connectionId;
  VX_NET_DATA_SCALE handle;
  GetEventLogsReplyInfo(&connectionId, &handle);
  const QString path = ArchiveTempFilePath();
  // With no one to send to, the archive is still deleted, so that it does not stay behind in the
  // temporary path.
  if (connectionId == INVALID_CONNECTION_ID || handle == INVALID_HANDLE) {
    ERR_TRACE("Invalid reply destination for event log archive");
    RemoveFile(path);
    return;
  }

  cVIDurMessage reply;
  bool failed = false;
  QFile file(path);
  if (Success && file.open(QIODevice::ReadOnly)) {
    qint64 remaining = file.size();
    // At least one chunk, so that the requester always sees the ULONG of 0.
    for (;;) {
      // Each chunk is a ULONG with the bytes left after it, followed by the data. If the limit
      // were 1000, a file of 2500 bytes would be announced as 1500, 500 and 0 left. An empty file
      // gives one chunk with 0 and no data.
      const QByteArray bytes = file.read(qMin<qint64>(MAX_ARCHIVE_CHUNK_BYTES, remaining));
      // The file ended before the size measured at the start, or could not be read. The closing 0
      // is never sent then; M_ARCHIVE_FAILED ends the transfer instead.
      if (bytes.isEmpty() && remaining > 0) {
        ERR_TRACE("Expected more bytes");
        failed = true;
        break;
      }
      remaining -= bytes.size();
      reply.SetLength(VX_NET_DATA_SCALE(4 + bytes.size()));
      reply.SetDataBufferULONG(ULONG(remaining), 0);
      if (!bytes.isEmpty()) memcpy(reply.GetDataBuffer() + 4, bytes.constData(), size_t(bytes.size()));
      SendMessageTo(reply, connectionId, handle, M_ARCHIVE_CHUNK);
      if (remaining == 0) {
        // The file has grown since it was measured. The extra bytes are not sent, and the transfer
        // still counts as complete.
        if (!file.atEnd()) ERR_TRACE("No bytes remaining but not at end of file");
        break;
      }
    }
    file.close();
  } else {
    ERR_TRACE("Cannot open logs export file");
    failed = true;
  }
  if (failed) {
    // The requester is told, also when the file came up short.
    SendBytes(connectionId, handle, M_ARCHIVE_FAILED, nullptr, 0);
  }
  // The destination is used once: a later LogsArchived without a new request finds no one to
  // answer.
  SetEventLogsReplyInfo(INVALID_CONNECTION_ID, INVALID_HANDLE);
  RemoveFile(path);
}

// ---------------------------------------------------------------------------------------
// Client

cEventLogClient::cEventLogClient(const char* name)
    : QObject(nullptr),
      cNetObject(name, NUMBER_OF_PARAMETERS, false, false),
      mSynced(false),
      mExcludeLoaded(false),
      mError(false),
      mExpecting(false),
      mFirstPart(false),
      mHighestId(-1) {
  RegisterEventLogMetaTypes();
}

void cEventLogClient::QueueLink(const char* sourcePath, VX_NET_DATA_SCALE sourceParameter,
                                const char* destinationPath, VX_NET_DATA_SCALE destinationParameter, bool sync,
                                bool bidirect) {
  QueueParameterLink(sourcePath, sourceParameter, destinationPath, destinationParameter, sync, bidirect);
}

void cEventLogClient::LinkToServer(const char* serverPath, bool includeLoadedEvents, bool linkCopyControls) {
  // Set before the links are queued, because ProcessPriorEvents filters by it as soon as the first
  // part arrives.
  mExcludeLoaded = !includeLoadedEvents;
  const char* self = GetName();
  QueueLink(serverPath, M_PRIOR_EVENT_LIST, self, M_PRIOR_EVENT_LIST, true, true);
  QueueLink(serverPath, M_NEW_EVENT, self, M_NEW_EVENT, false, true);
  QueueLink(serverPath, M_LOGS_CLEARED, self, M_LOGS_CLEARED, false, false);
  QueueLink(self, M_CLEAR_LOGS, serverPath, M_CLEAR_LOGS, false, false);
  QueueLink(self, M_SUPPRESSION_MARKER, serverPath, M_SUPPRESSION_MARKER, false, false);
  if (linkCopyControls) LinkCopyControls(serverPath);
}

void cEventLogClient::LinkCopyControls(const char* serverPath) {
  const char* self = GetName();
  QueueLink(serverPath, M_LOGS_COPIED, self, M_LOGS_COPIED, false, false);
  QueueLink(self, M_COPY_LOGS, serverPath, M_COPY_LOGS, false, false);
}

void cEventLogClient::LinkHistoric(const char* serverPath) {
  QueueLink(serverPath, M_HISTORIC, GetName(), M_HISTORIC, true, true);
}

void cEventLogClient::RemoveAllEvents() { InformEmpty(*this, M_CLEAR_LOGS); }

void cEventLogClient::SafeCopyEvents() { InformEmpty(*this, M_COPY_LOGS); }

void cEventLogClient::AddSuppressionMarker() { InformEmpty(*this, M_SUPPRESSION_MARKER); }

void cEventLogClient::GetEventLogs(const QString& archiveFilePath) {
  // Path and flags have to be in place before the request goes out at the end, since the first
  // chunk is judged by them.
  mArchiveFilePath = archiveFilePath;
  mExpecting.store(true);
  mFirstPart.store(true);
  // Each request starts clean: an earlier failed write must not fail this one.
  mError.store(false);
  InformEmpty(*this, M_ARCHIVE_LOGS);
}

void cEventLogClient::EntrypointMessage(cVIDurMessage& message) {
  switch (message.mMethod) {
    case M_NEW_EVENT:
      ProcessEvent(message);
      break;
    case M_PRIOR_EVENT_LIST:
      // Once the last part has been taken, further lists are ignored, so listeners do not get the
      // history twice.
      if (!mSynced.load()) ProcessPriorEvents(message);
      break;
    case M_HISTORIC:
      // Accepted without action, and kept from the base class handler.
      break;
    case M_LOGS_CLEARED:
      // The server numbers from 0 again.
      mHighestId = -1;
      emit EventLogsCleared();
      break;
    case M_LOGS_COPIED:
      emit EventLogsCopied();
      break;
    case M_ARCHIVE_CHUNK:
      // Needs at least the 4 bytes of the count. The message is copied into the call because the
      // original belongs to the caller, and the queued call moves the file work to this object's
      // thread while keeping the chunks in order.
      if (HasPayload(message, 4))
        QMetaObject::invokeMethod(
            this, [this, part = message] { ArchivePartReceived(part); }, Qt::QueuedConnection);
      break;
    case M_ARCHIVE_FAILED:
      emit EventLogsReceived(false);
      break;
    default:
      cNetObject::EntrypointMessage(message);
      break;
  }
}

void cEventLogClient::ProcessEvent(const cVIDurMessage& message) {
  // The length is checked before unpacking, so that a short message is not read past its end.
  if (!sTraceEvent::PackedEventFits(message, 0)) {
    ERR_TRACE("Invalid event message length: %u", unsigned(message.GetLength()));
    return;
  }
  sTraceEvent event;
  event.UnpackVIDurMessage(message, 0);
  // Until the prior list is complete, live events wait here so that listeners receive the history
  // first.
  if (!mSynced.load()) {
    // The prior list holds the newest events, so older buffered ones add nothing.
    if (mBufferedEvents.size() >= cBaseEventLogger::MAX_EVENTS) mBufferedEvents.removeFirst();
    mBufferedEvents.append(event);
    return;
  }
  // mHighestId starts at -1, so id 0 is the first to pass. An event already delivered through the
  // prior list is not reported again.
  if (event.mId > mHighestId) {
    mHighestId = event.mId;
    emit EventOccurred(event);
  }
}

void cEventLogClient::ProcessPriorEvents(const cVIDurMessage& message) {
  if (!HasPayload(message, 3)) return;
  const UWORD count = message.GetDataBufferUWORD(1);
  VX_NET_DATA_SCALE offset = 3;
  // A first pass walks the whole part without changing anything, so a malformed one is dropped
  // with sync state, highest id and listeners untouched.
  for (UWORD i = 0; i < count; ++i) {
    if (!sTraceEvent::PackedEventFits(message, offset)) {
      ERR_TRACE("Invalid prior event list length: %u", unsigned(message.GetLength()));
      return;
    }
    // A packed event is a fixed header plus a variable part, whose length is the UWORD 21 bytes
    // into the header.
    offset += sTraceEvent::PACKED_HEADER_SIZE + message.GetDataBufferUWORD(offset + 21);
  }

  mSynced.store(message.GetDataBufferUBYTE(0) != 0);
  QList<sTraceEvent> batch;
  offset = 3;
  for (UWORD i = 0; i < count; ++i) {
    sTraceEvent event;
    offset = event.UnpackVIDurMessage(message, offset);
    if (event.mId > mHighestId) mHighestId = event.mId;
    // Loaded events are recognised by their negative ids.
    if (!(mExcludeLoaded && event.mId < 0)) batch.append(event);
  }
  const bool synced = mSynced.load();
  // Sent even when the batch is empty, because synced tells listeners that the history is
  // complete.
  emit PriorEventsOccurred(batch, synced);
  if (!synced) return;
  // Live events that the list already covered are skipped: if the list ended at id 41 and 40, 41
  // and 42 were buffered, only 42 is passed on.
  for (const sTraceEvent& event : mBufferedEvents) {
    if (event.mId > mHighestId) {
      mHighestId = event.mId;
      emit EventOccurred(event);
    }
  }
  mBufferedEvents.clear();
}

void cEventLogClient::ArchivePartReceived(const cVIDurMessage& message) {
  if (!mExpecting.load()) {
    ERR_TRACE("Received unexpected event log data");
    return;
  }
  if (!HasPayload(message, 4)) return;
  const ULONG remaining = message.GetDataBufferULONG(0);
  // The archive file appears only once every part is in.
  if (mFirstPart.exchange(false)) {
    mArchive.reset(new cAtomicFile(mArchiveFilePath));
    if (!mArchive->Open()) {
      ERR_TRACE("Unable to open event log temp file");
      mError.store(true);
    }
  }
  // After an error the remaining parts are still received but not written, so that
  // EventLogsReceived goes out once, with the last part.
  if (!mError.load() && mArchive) {
    // HasPayload has made sure of the 4 count bytes, so the length is 0 or more.
    const qint64 length = qint64(message.GetLength()) - 4;
    if (!mArchive->Write(reinterpret_cast<const char*>(message.GetDataBuffer()) + 4, length)) mError.store(true);
  } else {
    mError.store(true);
  }
  if (remaining != 0) return;
  // mArchive cannot be null here when mError is clear, since the branch above sets mError if there
  // is no file.
  if (!mError.load() && !mArchive->Commit()) {
    ERR_TRACE("Unable to store the event log archive");
    mError.store(true);
  }
  mArchive.reset();
  emit EventLogsReceived(!mError.load());
}

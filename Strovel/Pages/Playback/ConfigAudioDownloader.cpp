/*
 * Downloads a list of tracks one after another: Start asks for the first, and a transfer message
 * that leaves no file in progress leads to the next request or to the end. The state leaves
 * RUNNING through Finish, and mQuietTicks, reset by transfer messages and counted up by
 * ActionTick, ends a download whose unit has gone silent.
 */
#include "ConfigAudioDownloader.h"

#include <QQmlEngine>
#include <algorithm>

#include "Syscall.h"
#include "Trace.h"

cConfigAudioDownloader::cConfigAudioDownloader(const char* name, UWORD connectionId, UWORD handle,
                                               const QString& folder, const QList<UWORD>& tracks)
    : QObject(nullptr),
      cVIDurFileReceiver(name, folder, true),
      mTracks(tracks),
      mConnectionId(connectionId),
      mHandle(handle) {
  QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
}

void cConfigAudioDownloader::Start() {
  cSyscallLocker lock;
  RequestNext();
}

void cConfigAudioDownloader::RequestNext() {
  if (mNext >= int(mTracks.size())) {
    Finish(COMPLETED);
    return;
  }
  cVIDurMessage request(2);
  request.mConnectionId = mConnectionId;
  request.mDestination = mHandle;
  request.mSource = GetHandle();
  request.mMethod = M_DOWNLOAD_TRACK;
  request.SetDataBufferUWORD(mTracks.at(mNext), 0);
  // From here the outstanding track is mNext - 1, which the traces and the progress sum rely on.
  ++mNext;
  mQuietTicks = 0;
  SyscallSendMessage(request);
}

void cConfigAudioDownloader::Finish(eState state) {
  mQuietTicks = -1;
  mState = state;
  emit completed();
}

void cConfigAudioDownloader::EntrypointMessage(cVIDurMessage& message) {
  if (mState != RUNNING) {
    cVIDurFileReceiver::EntrypointMessage(message);
    return;
  }
  const bool transferMethod = message.mMethod == NON_PARAMETER_BASE;
  if (transferMethod && mQuietTicks >= 0) mQuietTicks = 0;
  // Has to be tested before the base class sees the message: an empty one means a missing track
  // only while no file is being received.
  if (transferMethod && !IsReceiving() && message.GetLength() == 0) {
    ERR_TRACE("%s: the unit has no track %d", GetName(), mNext > 0 ? int(mTracks.at(mNext - 1)) : -1);
    Finish(FAILED);
    return;
  }
  cVIDurFileReceiver::EntrypointMessage(message);
  if (!transferMethod) return;
  // A refused message (a bad name or body) ends the download before another track is
  // asked for: a refused header leaves no transfer in progress either.
  if (!GetLastResult()) {
    Finish(FAILED);
    return;
  }
  if (!IsReceiving()) RequestNext();
  const int count = int(mTracks.size());
  if (count > 0) {
    // With 4 tracks, mNext at 2 and the receiver at 0.5, done is 1.5 and mProgress becomes 37.
    const double done = std::max(mNext - 1, 0) + (IsReceiving() ? double(cVIDurFileReceiver::Progress()) : 0.0);
    mProgress = int(done * 100.0 / count);
  }
  emit progressChanged();
}

void cConfigAudioDownloader::ActionTick() {
  if (mState != RUNNING || mQuietTicks < 0) return;
  if (++mQuietTicks < ANSWER_TIMEOUT_TICKS) return;
  ERR_TRACE("Audio download timed out waiting for track %d", mNext > 0 ? int(mTracks.at(mNext - 1)) : -1);
  Finish(FAILED);
}

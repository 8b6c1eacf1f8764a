#pragma once
// Copies every track of a unit into a folder for a configuration archive: asks the
// unit's "Playback Manager" for one track at a time and receives each file through the
// file receiver (safe names, a file appears only when complete). Ends in state 2 when
// every track is in, 3 on a missing track, a message that could not be stored, or 35 s
// without a message while a track is asked for.
#include <QList>
#include <QObject>
#include <QString>
#include <atomic>

#include "PlaybackRows.h"
#include "VIDurFileTransfer.h"
#include "VIDurTypes.h"

class cConfigAudioDownloader : public QObject, public cVIDurFileReceiver {
  Q_OBJECT
 public:
  enum eState { RUNNING = 1, COMPLETED = 2, FAILED = 3 };
  static const VX_NET_DATA_SCALE M_DOWNLOAD_TRACK = sPlaybackRows::METHOD_DOWNLOAD;
  // Action ticks without a message before a requested track is given up (35 s).
  static const int ANSWER_TIMEOUT_TICKS = 1750;

  cConfigAudioDownloader(const char* name, UWORD connectionId, UWORD handle, const QString& folder,
                         const QList<UWORD>& tracks);

  // Under the registry lock: asks for the first track (an empty list completes at once).
  void Start();
  int State() const { return mState.load(); }
  int Progress() const { return mProgress.load(); }

  void EntrypointMessage(cVIDurMessage& message) override;
  void ActionTick() override;

 signals:
  void completed();
  void progressChanged();

 private:
  void RequestNext();
  void Finish(eState state);

  const QList<UWORD> mTracks;
  int mNext = 0;
  std::atomic<int> mState{RUNNING};
  std::atomic<int> mProgress{0};
  const UWORD mConnectionId;
  const UWORD mHandle;
  // Ticks since the last message while a track is asked for; -1 when none is.
  int mQuietTicks = -1;
};

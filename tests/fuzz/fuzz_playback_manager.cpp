// Feeds "Playback Manager" of the simulated board a track file, an info file and then
// messages: each a method selector, a tick count and a length-prefixed payload (status
// sets and gets, uploads, downloads, deletes, plays and state requests). Whatever
// arrives, every channel stays in one of its three states on a track of the list or 0,
// and nothing lands beside the audio directory in the data root.
#include <QDir>
#include <QFile>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "FileLocations.h"
#include "FuzzInput.h"
#include "NonVolatileStorage.h"
#include "RegistryRouter.h"
#include "SimulatedPlaybackManager.h"
#include "Syscall.h"

namespace {

class cSink : public cNetObject {
public:
  cSink() : cNetObject("Fuzz Sink", 0) {}
  void EntrypointMessage(cVIDurMessage&) override {}
};

const VX_NET_DATA_SCALE METHODS[] = {
    M_ALL_SET_CURRENT_STORE, M_ALL_GET_CURRENT_STORE, M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED,
    cPlaybackManager::M_NEW_TRACK_BODY, cPlaybackManager::M_DELETE_TRACK, cPlaybackManager::M_DELETE_ALL_TRACKS,
    4096, 4097, 4098, 4099, 4100, 4101, 4102, 4103, 4104, 4105, 4106};

struct sWorld {
  sWorld() {
    mRoot = FuzzFolder("playback_manager");
    if (mRoot.isEmpty()) abort();
    cFileLocations::SetDataRoot(mRoot);
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, false);
    mSink.reset(new cSink);
  }
  QString mRoot;
  tOwned<cSink> mSink;
};

void Deliver(const cVIDurMessage& message) {
  gRegistryRouter->PostLocalMessage(message);
  gRegistryRouter->SyscallPoll();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static sWorld* world = new sWorld;
  cFuzzInput input(data, size);
  const eZMXUnitType type = input.Byte() & 1 ? ZMX_32_BRINDEL : ZMX_64_VOSKER;
  const QString audio = cFileLocations::AudioFileDirectory();
  QDir(audio).removeRecursively();
  QDir().mkpath(audio);
  {
    const std::vector<UBYTE> track = input.Record();
    const std::vector<UBYTE> info = input.Record();
    QFile file(audio + "/00001 - Fuzz.wav");
    if (file.open(QIODevice::WriteOnly)) file.write(reinterpret_cast<const char*>(track.data()), qint64(track.size()));
    file.close();
    QFile infoFile(audio + "/track1.info");
    if (!info.empty() && infoFile.open(QIODevice::WriteOnly))
      infoFile.write(reinterpret_cast<const char*>(info.data()) + 1, qint64(info.size()) - 1);
  }
  // The storage opened afresh for each input, as at a start.
  cNonVolatileStorageManager storage(world->mRoot + "/nvs.bin", 0x1000, false, true);
  tOwned<cSimulatedPlaybackManager> manager(new cSimulatedPlaybackManager(storage, type));
  while (!input.Empty()) {
    const UBYTE selector = input.Byte();
    const UBYTE ticks = input.Byte();
    cVIDurMessage message;
    SetPayload(message, input.Record());
    message.mConnectionId = LOCAL_CONNECTION_ID;
    message.mDestination = manager->GetHandle();
    message.mSource = world->mSink->GetHandle();
    message.mMethod = METHODS[selector % (sizeof(METHODS) / sizeof(METHODS[0]))];
    Deliver(message);
    for (UBYTE k = 0; k < ticks % 64; ++k) {
      cVIDurMessage tick;
      tick.mConnectionId = LOCAL_CONNECTION_ID;
      tick.mDestination = 0;
      tick.mSource = 0;
      tick.mMethod = M_REG_TICK;
      Deliver(tick);
    }
    for (cPlayback::eChannel channel : {cPlayback::MonoLeft, cPlayback::MonoRight, cPlayback::Stereo}) {
      const cPlaybackManager::sChannelState& state = manager->GetChannelState(channel);
      if (state.mState != cPlayback::Playing && state.mState != cPlayback::Paused && state.mState != cPlayback::Idle)
        abort();
      if (state.mState != cPlayback::Idle && manager->GetTracks().count(state.mTrack) == 0) abort();
    }
  }
  manager.reset();
  const QStringList entries = QDir(QFileInfo(audio).absolutePath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
  for (const QString& entry : entries)
    if (entry != QFileInfo(audio).fileName()) abort();
  return 0;
}

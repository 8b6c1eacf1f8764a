// The playback key and LED fed arbitrary channel-state messages, key edges and ticks:
// each input byte picks an action, messages carry their own length. The LED always shows
// one of its three colours, every request the key sends is 2 or 4 bytes for its own
// channel, and one key edge sends at most one request.
#include <cstdlib>
#include <memory>

#include "FuzzInput.h"
#include "RegistryRouter.h"
#include "SoftControls/PlaybackSoftControls.h"
#include "Syscall.h"
#include "Trace.h"

namespace {

void Quiet(const char*, void*) {}

class cSink : public cNetObject {
public:
  cSink() : cNetObject("Fuzz Sink", 8) {}
  void EntrypointMessage(cVIDurMessage& message) override {
    if (message.mMethod != 4097 && message.mMethod != 4098) return;
    ++mRequests;
    const VX_NET_DATA_SCALE length = message.GetLength();
    if (length != (message.mMethod == 4097 ? 4u : 2u)) abort();
    if (message.GetDataBuffer()[0] != cPlayback::MonoLeft) abort();
  }
  int mRequests = 0;
};

struct sWorld {
  sWorld() {
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, false);
    cSyscallLocker lock;
    mSink.reset(new cSink);
    mKey.reset(new cPlaybackSoftControl("Fuzz Key", 3, cPlayback::MonoLeft, cPlayback::PlaybackControlCombo,
                                        cPlayback::AllTracksOnce, true));
    mLED.reset(new cPlaybackSoftLED("Fuzz LED", "Fuzz Sink", 4100, 3, cPlayback::MonoLeft,
                                    cPlayback::PlaybackControlCombo));
    for (VX_NET_DATA_SCALE method : {4097, 4098})
      mKey->AddObjectToInformList(LOCAL_CONNECTION_ID, mSink->GetHandle(), method, method, 0, 0, false);
  }
  tOwned<cSink> mSink;
  tOwned<cPlaybackSoftControl> mKey;
  tOwned<cPlaybackSoftLED> mLED;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = (SetTraceSink(&Quiet, nullptr), true);
  (void)quiet;
  static sWorld* world = new sWorld;
  if (size > 8192) return 0;
  cFuzzInput input(data, size);
  for (int i = 0; i < 64 && !input.Empty(); ++i) {
    const UBYTE action = input.Byte() % 4;
    cSyscallLocker lock;
    if (action < 2) {
      const std::vector<UBYTE> payload = input.Record();
      cVIDurMessage message(VX_NET_DATA_SCALE(payload.size()));
      SetPayload(message, payload);
      message.mConnectionId = LOCAL_CONNECTION_ID;
      message.mMethod = action == 0 ? 4096 : 4097;
      if (action == 0)
        world->mKey->EntrypointMessage(message);
      else
        world->mLED->EntrypointMessage(message);
    } else if (action == 2) {
      const int before = world->mSink->mRequests;
      world->mKey->SwitchStateChanged(input.Byte() & 1);
      gRegistryRouter->SyscallPoll();
      if (world->mSink->mRequests - before > 1) abort();
    } else {
      for (int t = input.Byte(); t > 0; --t) world->mKey->ActionTick();
      gRegistryRouter->SyscallPoll();
    }
    const eRGBLEDColours colour = world->mLED->GetLEDColour();
    if (colour != LED_OFF && colour != LED_BLUE && colour != LED_WHITE) abort();
  }
  return 0;
}

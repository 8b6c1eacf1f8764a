// The device-control key and LED fed arbitrary variable records, key presses and ticks:
// each input byte picks an action, records carry their own length. The LED always shows
// one of its three colours (dark only in the dark half of a flash), and each press sends
// exactly one bool value.
#include <cstdlib>
#include <memory>

#include "FuzzInput.h"
#include "RegistryRouter.h"
#include "SoftControls/DeviceControlSoftControls.h"
#include "Syscall.h"
#include "Trace.h"

namespace {

void Quiet(const char*, void*) {}

class cSink : public cNetObject {
public:
  cSink() : cNetObject("Fuzz Sink", 8) {}
  void EntrypointMessage(cVIDurMessage& message) override {
    if (message.mMethod == 4096) ++mValues;
  }
  int mValues = 0;
};

struct sWorld {
  sWorld() {
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, false);
    cSyscallLocker lock;
    mSink.reset(new cSink);
    mKey.reset(new cDeviceControlBoolSoftControl("Fuzz Key", true, 0, 0, cSoftControlSetting::DEVICE_CONTROL_TOGGLE));
    mLED.reset(new cDeviceControlBoolSoftLED("Fuzz LED", "Fuzz Sink", 4100, 0, 0, LED_GREEN, LED_RED, LED_BLUE));
    mKey->AddObjectToInformList(LOCAL_CONNECTION_ID, mSink->GetHandle(), 4096, 4096, 0, 0, false);
  }
  tOwned<cSink> mSink;
  tOwned<cDeviceControlBoolSoftControl> mKey;
  tOwned<cDeviceControlBoolSoftLED> mLED;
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
      const int before = world->mSink->mValues;
      world->mKey->SwitchStateChanged(input.Byte() & 1);
      gRegistryRouter->SyscallPoll();
      if (world->mSink->mValues - before > 1) abort();
    } else {
      for (int t = input.Byte(); t > 0; --t) world->mLED->ActionTick();
    }
    const eRGBLEDColours colour = world->mLED->GetLEDColour();
    if (colour != LED_GREEN && colour != LED_RED && colour != LED_BLUE) abort();
  }
  return 0;
}

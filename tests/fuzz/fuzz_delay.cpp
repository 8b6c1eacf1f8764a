// Feeds arbitrary messages to the delay "Delay, Input Channel 01", its intermediate and
// "Delay Settings": the first byte chooses the target, the safe flag and the action ticks
// that follow, the second the method (status set, get, defaults, set-if-not-safed or a
// parameter around 4096-4100); the rest is the payload. Both statuses must read back as
// written, and once no change is pending the delay unit must hold 0 when bypassed, else
// the stored amount.
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "NonVolatileStorage.h"
#include "ProcessingBlocks/Delay.h"
#include "ProcessingBlocks/DelayIntermediate.h"
#include "ProcessingBlocks/DelaySettings.h"
#include "RegistryRouter.h"
#include "StatusCodec.h"
#include "Syscall.h"
#include "Trace.h"

namespace {

class cSink : public cNetObject {
public:
  cSink() : cNetObject("Fuzz Sink", 0) {}
  void EntrypointMessage(cVIDurMessage&) override {}
};

class cDelayUnit : public cFPGADelayUnitBase {
public:
  void WriteDelayAmount(UWORD line, ULONG amount) override {
    if (line != 0) abort();
    mAmount = amount;
    mWritten = true;
  }
  ULONG mAmount = 0;
  // Until the first write an amount of 0 says nothing about the delay, so the comparison waits for
  // this flag. It stays set for all later inputs.
  bool mWritten = false;
};

void Quiet(const char*, void*) {}

struct sWorld {
  sWorld() {
    SetTraceSink(&Quiet, nullptr);
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, true);
    mStorage.reset(new cNonVolatileStorageManager(mDir.filePath("nvs.bin"), 0x10000, false, true));
    mSink.reset(new cSink);
    mDelay.reset(new cInputDelayDriver("Delay, Input Channel 01", &mUnit, 0, *mStorage));
    mIntermediate.reset(
        new cDelayIntermediate("Delay, Input Channel 01 - Intermediate", "Delay, Input Channel 01", nullptr));
    mSettings.reset(new cDelaySettings(*mStorage));
  }
  QTemporaryDir mDir;
  cDelayUnit mUnit;
  std::unique_ptr<cNonVolatileStorageManager> mStorage;
  tOwned<cSink> mSink;
  tOwned<cInputDelayDriver> mDelay;
  tOwned<cDelayIntermediate> mIntermediate;
  tOwned<cDelaySettings> mSettings;
};

// Passes a status through its layout twice, once writing and once reading, and returns what was
// read for the caller to compare. The status is taken by value because the layout needs a
// reference it may modify.
template <class tStatus>
tStatus RoundTrip(void (*layout)(cStatusCodec&, tStatus&), tStatus status, VX_NET_DATA_SCALE length) {
  cVIDurMessage message;
  cStatusCodec writer = cStatusCodec::Writer(message);
  layout(writer, status);
  writer.Finish();
  // Checked after Finish, so that the length is that of the completed message.
  if (message.GetLength() != length) abort();
  tStatus read;
  if (!cStatusCodec::Read(message, "fuzz", layout, read)) abort();
  return read;
}

void Post(VX_NET_DATA_SCALE destination, VX_NET_DATA_SCALE source, VX_NET_DATA_SCALE method, const uint8_t* data,
          size_t size) {
  cVIDurMessage message{VX_NET_DATA_SCALE(size)};
  message.mConnectionId = LOCAL_CONNECTION_ID;
  message.mDestination = destination;
  message.mSource = source;
  message.mMethod = method;
  // With a size of 0 the data pointer is not touched, which is why ticks can pass nullptr.
  for (size_t i = 0; i < size; ++i) message.SetDataBufferUBYTE(data[i], VX_NET_DATA_SCALE(i));
  gRegistryRouter->PostLocalMessage(message);
  gRegistryRouter->SyscallPoll();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static sWorld* world = new sWorld;
  if (size < 2) return 0;
  cDelay* delay = world->mDelay->GetDelay();
  // Set for every input, before the message is posted, so the flag left by an earlier input has no
  // effect.
  delay->SetRecallFilter((data[0] & 0x80) != 0);
  // Four slots let the two low bits index without a range check; the delay fills both 0 and 3.
  cNetObject* const targets[] = {delay, world->mIntermediate.get(), world->mSettings.get(), delay};
  static const VX_NET_DATA_SCALE STORE_METHODS[] = {M_ALL_SET_CURRENT_STORE, M_ALL_GET_CURRENT_STORE,
                                                    M_ALL_COPY_DEFAULT_TO_CURRENT_STORE,
                                                    M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED};
  const unsigned choice = data[1] % 11;
  // Choices 4 to 10 map to parameters 4094 to 4100: a second byte of 20 gives choice 9, which is
  // 4099.
  const VX_NET_DATA_SCALE method = choice < 4 ? STORE_METHODS[choice] : VX_NET_DATA_SCALE(4094 + choice - 4);
  Post(targets[data[0] & 3]->GetHandle(), world->mSink->GetHandle(), method, data + 2, size - 2);
  // Bits 2 to 4 hold the tick count. A first byte of 0x9D sets the recall filter, targets the
  // intermediate (1) and sends 7 ticks.
  const int ticks = (data[0] >> 2) & 7;
  for (int k = 0; k < ticks; ++k) Post(0, 0, M_REG_TICK, nullptr, 0);

  const UWORD amount = delay->GetAmount();
  cDelay::sStatus status;
  status.mAmount = amount;
  status.mBypass = delay->GetBypass() ? 1 : 0;
  const cDelay::sStatus read = RoundTrip(cDelay::StatusLayout, status, cDelay::STATUS_LENGTH);
  if (read.mAmount != status.mAmount || read.mBypass != status.mBypass) abort();
  // A change may still be pending after the ticks, and then the unit can rightly hold an older
  // amount. Once settled, a stored amount of 480 must show as 480 in the unit, or as 0 when
  // bypassed.
  if (!delay->IsChangePending() && world->mUnit.mWritten &&
      world->mUnit.mAmount != (delay->GetBypass() ? 0u : ULONG(amount)))
    abort();

  // Checked whichever object received the message, so an unwanted effect on the settings is seen
  // too.
  const cDelaySettings::sStatus settings = world->mSettings->GetState();
  const cDelaySettings::sStatus settingsRead =
      RoundTrip(cDelaySettings::StatusLayout, settings, cDelaySettings::STATUS_LENGTH);
  if (settingsRead.mInputUnits != settings.mInputUnits || settingsRead.mZoneUnits != settings.mZoneUnits ||
      settingsRead.mXOverUnits != settings.mXOverUnits || settingsRead.mTemperature != settings.mTemperature)
    abort();
  return 0;
}

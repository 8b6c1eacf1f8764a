// Feeds records of arbitrary messages to a 2-way stereo "XOver 01 - Intermediate" and to
// "XOver Levels 01": each record's first byte chooses the target, the second the method
// (status set, get, defaults, set-if-not-safed or a parameter 4096 to 4127); the rest is the
// payload. A stored all-bands message is never shorter than its layout, the level status
// reads back as written, and the level control's flags stay 0 or 1.
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "FuzzInput.h"
#include "MixerConfiguration/MixerConfiguration.h"
#include "NonVolatileStorage.h"
#include "ProcessingBlocks/XOverIntermediate.h"
#include "ProcessingBlocks/XOverLevelControl.h"
#include "RegistryRouter.h"
#include "StatusCodec.h"
#include "Syscall.h"
#include "Trace.h"

namespace {

// Two crossover objects share one long-lived world, and each record becomes a message to one of
// them, posted and polled before the next is read. The sink is the sender of these messages and is
// registered for the parameters of both objects, but ignores what it receives. After the records,
// the stored band messages are checked for length, and the level control's ways are written
// through the status codec and read back to show that nothing changes on the way.
class cSink : public cNetObject {
public:
  cSink() : cNetObject("Fuzz Sink", 32) {}
  void EntrypointMessage(cVIDurMessage&) override {}
};

void Quiet(const char*, void*) {}

// Members are destroyed in reverse order, so both crossover objects go before the sink, the
// configuration and the storage. The constructor body creates them in the order they depend on
// each other.
struct sWorld {
  sWorld() : mConfiguration(64, 64) {
    SetTraceSink(&Quiet, nullptr);
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, false);
    mStorage.reset(new cNonVolatileStorageManager(mDir.filePath("nvs.bin"), 0x10000, false, true));
    // The zones, the stereo pair and the two ways are set before the level control is built,
    // because its constructor is given this configuration.
    mConfiguration.SetZonesInUse(4);
    mConfiguration.SetZonePairStereo(0, true);
    mConfiguration.SetXOverWays(0, 2);
    mConfiguration.SetXOverWays(1, 2);
    mSink.reset(new cSink);
    mIntermediate.reset(new cXOverIntermediate("XOver 01 - Intermediate", 0, 2, true));
    mLevels.reset(new cXOverLevelControl("XOver Levels 01", *mStorage, mConfiguration, 0));
    // The sink hears every parameter of both, so informs and band messages are built.
    cSyscallLocker lock;
    for (VX_NET_DATA_SCALE m = 0; m < cXOverIntermediate::NUMBER_OF_PARAMETERS; ++m)
      mIntermediate->AddObjectToInformList(LOCAL_CONNECTION_ID, mSink->GetHandle(), PARAMETER_BASE + m,
                                           PARAMETER_BASE + m, 0, 0, false);
    for (VX_NET_DATA_SCALE m = 0; m < cXOverLevelControl::NUMBER_OF_PARAMETERS; ++m)
      mLevels->AddObjectToInformList(LOCAL_CONNECTION_ID, mSink->GetHandle(), PARAMETER_BASE + m,
                                     PARAMETER_BASE + m, 0, 0, false);
  }
  QTemporaryDir mDir;
  std::unique_ptr<cNonVolatileStorageManager> mStorage;
  cMixerConfiguration mConfiguration;
  tOwned<cSink> mSink;
  tOwned<cXOverIntermediate> mIntermediate;
  tOwned<cXOverLevelControl> mLevels;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One world serves every input, so levels and stored messages carry over from earlier inputs.
  static sWorld* world = new sWorld;
  cFuzzInput input(data, size);
  static const VX_NET_DATA_SCALE STORE_METHODS[] = {M_ALL_SET_CURRENT_STORE, M_ALL_GET_CURRENT_STORE,
                                                    M_ALL_COPY_DEFAULT_TO_CURRENT_STORE,
                                                    M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED};
  // At most eight records are used; further input is ignored.
  for (int k = 0; k < 8 && !input.Empty(); ++k) {
    const UBYTE target = input.Byte();
    const UBYTE choice = input.Byte();
    const std::vector<UBYTE> payload = input.Record();
    // Choices 0 to 3 are store methods. 4 gives PARAMETER_BASE, 35 gives PARAMETER_BASE + 31, and
    // 36 wraps back to PARAMETER_BASE.
    const VX_NET_DATA_SCALE method =
        choice < 4 ? STORE_METHODS[choice] : VX_NET_DATA_SCALE(PARAMETER_BASE + (choice - 4) % 32);
    // Bit 0 of the target byte picks the object and bit 1 sets the recall filter, so 3 sends to
    // the level control with the filter on. The filter is set on the level control even when the
    // message goes to the other object.
    cNetObject* to = (target & 1) ? static_cast<cNetObject*>(world->mLevels.get()) : world->mIntermediate.get();
    world->mLevels->SetRecallFilter((target & 2) != 0);
    cVIDurMessage message;
    SetPayload(message, payload);
    message.mConnectionId = LOCAL_CONNECTION_ID;
    message.mDestination = to->GetHandle();
    message.mSource = world->mSink->GetHandle();
    message.mMethod = method;
    gRegistryRouter->PostLocalMessage(message);
    gRegistryRouter->SyscallPoll();
  }

  for (int w = 0; w < cXOverIntermediate::WAYS; ++w) {
    const size_t stored = world->mIntermediate->GetStoredMessage(w).size();
    // A size of 0 means no message has been stored for this way, which is allowed.
    if (stored != 0 && stored < size_t(cXOverIntermediate::ALL_BANDS_LENGTH)) abort();
  }
  cXOverLevelControl::sStatus status;
  // The status is collected from the object way by way, not requested by message, so this check
  // does not depend on a reply arriving.
  for (int w = 0; w < cXOverLevelControl::WAYS; ++w) status.mWay[w] = world->mLevels->GetWay(w);
  cVIDurMessage written;
  cStatusCodec writer = cStatusCodec::Writer(written);
  cXOverLevelControl::StatusLayout(writer, status);
  // The writer is finished before the length is compared with the fixed layout size.
  writer.Finish();
  if (written.GetLength() != cXOverLevelControl::STATUS_LENGTH) abort();
  cXOverLevelControl::sStatus read;
  // Reading uses the same StatusLayout function as writing, so a field handled differently in the
  // two directions shows up in the comparison below.
  if (!cStatusCodec::Read(written, "fuzz", cXOverLevelControl::StatusLayout, read)) abort();
  for (int w = 0; w < cXOverLevelControl::WAYS; ++w) {
    if (read.mWay[w].mLevel != status.mWay[w].mLevel || read.mWay[w].mPolarity != status.mWay[w].mPolarity ||
        read.mWay[w].mLinked != status.mWay[w].mLinked)
      abort();
    // The written byte is checked directly, at offset 3 for way 0, 7 for way 1 and so on in steps
    // of four.
    if (written.GetDataBufferUBYTE(VX_NET_DATA_SCALE(3 + 4 * w)) > 1) abort();
  }
  return 0;
}

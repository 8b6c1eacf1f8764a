// Feeds runs of messages to "Multi Priority Ducker" and "Ambient Noise Compensator 01"
// over a changing mixer configuration. Each record: a byte choosing the target and the
// configuration change after it, a word choosing the method (status set, get, defaults,
// set-if-not-safed, a meter method or a parameter), then a length-prefixed payload.
// After each message: every priority names an input of the unit or none, every step is
// at least 1, both statuses read back as written, and the compensator's links exist
// exactly while it is enabled and not disabled.
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "FuzzInput.h"
#include "MixerConfiguration/MixerConfiguration.h"
#include "NonVolatileStorage.h"
#include "ProcessingBlocks/AmbientNoiseCompensator.h"
#include "ProcessingBlocks/MultiPriorityDucker.h"
#include "RegistryRouter.h"
#include "StatusCodec.h"
#include "Syscall.h"
#include "Trace.h"
#include "UnitSceneSafesOrRecallFilter.h"

namespace {

// Serves as both the input count and the zone count of the simulated unit, so a valid input index
// is 0 to 63.
const UBYTE UNIT_CHANNELS = 64;

// Lends its handle as the source of the posted messages and ignores whatever is sent back to it.
class cSink : public cNetObject {
public:
  cSink() : cNetObject("Fuzz Sink", 0) {}
  void EntrypointMessage(cVIDurMessage&) override {}
};

void Quiet(const char*, void*) {}

struct sWorld {
  sWorld() : mConfiguration(UNIT_CHANNELS, UNIT_CHANNELS) {
    // Set first, so that traces from the construction below already go to Quiet.
    SetTraceSink(&Quiet, nullptr);
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, true);
    mStorage.reset(new cNonVolatileStorageManager(mDir.filePath("nvs.bin"), 0x10000, false, true));
    mConfiguration.SetZonesInUse(8);
    mSink.reset(new cSink);
    mDucker.reset(new cMultiPriorityDucker(cMultiPriorityDucker::OBJECT_NAME, *mStorage, mConfiguration,
                                           ZMX_16_QUENDLE, UNIT_CHANNELS, UNIT_CHANNELS));
    mANC.reset(new cAmbientNoiseCompensator("Ambient Noise Compensator 02", *mStorage, 1, mConfiguration));
  }
  QTemporaryDir mDir;
  cMixerConfiguration mConfiguration;
  // Kept from message to message: each change flips one zone's flag, and the ducker is handed the
  // accumulated set.
  cUnitSceneSafesOrRecallFilter mFilters;
  std::unique_ptr<cNonVolatileStorageManager> mStorage;
  tOwned<cSink> mSink;
  tOwned<cMultiPriorityDucker> mDucker;
  tOwned<cAmbientNoiseCompensator> mANC;
};

void Post(VX_NET_DATA_SCALE destination, VX_NET_DATA_SCALE source, VX_NET_DATA_SCALE method,
          const std::vector<UBYTE>& payload) {
  cVIDurMessage message{VX_NET_DATA_SCALE(payload.size())};
  message.mConnectionId = LOCAL_CONNECTION_ID;
  message.mDestination = destination;
  message.mSource = source;
  message.mMethod = method;
  SetPayload(message, payload);
  gRegistryRouter->PostLocalMessage(message);
  // Polling right after posting lets the target handle the message before Check reads its state.
  gRegistryRouter->SyscallPoll();
}

// Writes a status, reads it back and writes that again: the same bytes.
template <class tStatus>
void RoundTrip(void (*layout)(cStatusCodec&, tStatus&), const tStatus& status) {
  cVIDurMessage first;
  // The layout takes a non-const reference because the same function serves reading and writing,
  // so it works on a copy.
  tStatus copy = status;
  cStatusCodec writer = cStatusCodec::Writer(first);
  layout(writer, copy);
  writer.Finish();
  std::unique_ptr<tStatus> read(new tStatus);
  if (!cStatusCodec::Read(first, "fuzz", layout, *read)) abort();
  cVIDurMessage second;
  cStatusCodec again = cStatusCodec::Writer(second);
  layout(again, *read);
  again.Finish();
  // Comparing encoded bytes needs no knowledge of the fields: a value altered by the read shows up
  // in the second message. Equal lengths are established first, which keeps the loop inside both
  // buffers.
  if (first.GetLength() != second.GetLength()) abort();
  for (VX_NET_DATA_SCALE k = 0; k < first.GetLength(); ++k)
    if (first.GetDataBufferUBYTE(k) != second.GetDataBufferUBYTE(k)) abort();
}

// Rebuilds the ducker's status from its getters, since the round trip needs a whole structure,
// while the compensator hands over its own.
void Check(sWorld& world) {
  const cMultiPriorityDucker& ducker = *world.mDucker;
  std::unique_ptr<cMultiPriorityDucker::sStatus> status(new cMultiPriorityDucker::sStatus);
  status->mInputs = status->mZones = UNIT_CHANNELS;
  for (UBYTE i = 0; i < UNIT_CHANNELS; ++i) {
    status->mInput[i] = ducker.GetInputSettings(i);
    if (status->mInput[i].mStep < 1) abort();
  }
  for (UBYTE z = 0; z < UNIT_CHANNELS; ++z) {
    status->mPriority1[z] = ducker.GetPriority1(z);
    status->mPriority2[z] = ducker.GetPriority2(z);
    for (UBYTE p : {status->mPriority1[z], status->mPriority2[z]})
      if (p != cMultiPriorityDucker::NO_INPUT && p >= UNIT_CHANNELS) abort();
  }
  RoundTrip(cMultiPriorityDucker::StatusLayout, *status);

  const cAmbientNoiseCompensator& anc = *world.mANC;
  const cAmbientNoiseCompensator::sStatus state = anc.GetState();
  if (state.mStep < 1 || state.mGapTime > 255) abort();
  // Tests both directions: a link left over after disabling fails just as a missing link does
  // while enabled.
  if (anc.IsLinked() != (state.mEnable && !anc.IsDisabled())) abort();
  RoundTrip(cAmbientNoiseCompensator::StatusLayout, state);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Built once and never deleted, so settings carry over between inputs and a failure can depend
  // on earlier ones.
  static sWorld* world = new sWorld;
  static const VX_NET_DATA_SCALE STORE_METHODS[] = {M_ALL_SET_CURRENT_STORE, M_ALL_GET_CURRENT_STORE,
                                                    M_ALL_COPY_DEFAULT_TO_CURRENT_STORE,
                                                    M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED};
  cFuzzInput input(data, size);
  while (!input.Empty()) {
    const UBYTE choice = input.Byte();
    const UWORD selector = input.Word();
    const std::vector<UBYTE> payload = input.Record();
    const bool compensator = (choice & 1) != 0;
    VX_NET_DATA_SCALE method;
    // Bit 0 of the selector picks the ducker's range and is then shifted out; with the even moduli
    // 70 and 460, leaving it in would reach only half of each range. Selector 5 gives 256 + 2 =
    // 258, selector 6 gives 4096 + 3 = 4099.
    if (selector < 4)
      method = STORE_METHODS[selector];
    else if (compensator)
      method = VX_NET_DATA_SCALE(4094 + selector % 17);
    else if (selector & 1)
      method = VX_NET_DATA_SCALE(256 + (selector >> 1) % 70);
    else
      method = VX_NET_DATA_SCALE(4096 + (selector >> 1) % 460);
    // The cast gives both branches a common base pointer type, which the conditional operator
    // needs.
    cNetObject* target = compensator ? static_cast<cNetObject*>(world->mANC.get()) : world->mDucker.get();
    Post(target->GetHandle(), world->mSink->GetHandle(), method, payload);

    // Configuration changes as the audio core tells them.
    if (choice & 2) {
      // The configuration is changed before the ducker is told, so the ducker finds the new
      // pairing when it looks.
      const UBYTE pair = UBYTE((choice >> 4) & 7);
      world->mConfiguration.SetInputPairStereo(pair, !world->mConfiguration.IsInputPairStereo(pair));
      world->mDucker->InputStereoChanged(pair);
    }
    if (choice & 4) {
      // The high four bits give a multiple of 4 from 0 to 60, and bit 7 also sets the stereo state
      // of pair 0. A choice of 0x94 gives 36 zones and a stereo pair. The compensator validates
      // after both changes.
      world->mConfiguration.SetZonesInUse(UBYTE(choice & 0xF0) >> 2);
      world->mConfiguration.SetZonePairStereo(0, (choice & 0x80) != 0);
      world->mANC->ValidateSettings();
    }
    if (choice & 8) {
      // The high four bits index zones 0 to 15, while bits 6 and 5 double as the other two filter
      // flags: 0x68 flips zone 6 and sets both.
      world->mFilters.mZones[choice >> 4].mDucker = !world->mFilters.mZones[choice >> 4].mDucker;
      world->mFilters.mOther.mDucker = (choice & 0x40) != 0;
      world->mDucker->SetRecallFilters(world->mFilters.mZones, world->mFilters.mOther.mDucker);
      world->mANC->SetRecallFilter((choice & 0x20) != 0);
    }
    // Runs after the configuration changes too, so the rules must survive those as well as the
    // message.
    Check(*world);
  }
  return 0;
}

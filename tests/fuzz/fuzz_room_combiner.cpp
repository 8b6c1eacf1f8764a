// Feeds arbitrary messages to "Room Combiner" and "Room Dividers": the first byte chooses
// the target, the second and third the method (a store method or a parameter), the rest is
// the payload. Every room zone must stay below the zones in use or be none, every room's
// group label must be its group's lowest room, and both statuses keep their lengths.
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "MixerConfiguration/MixerConfiguration.h"
#include "NonVolatileStorage.h"
#include "ProcessingBlocks/RoomCombiner.h"
#include "RegistryRouter.h"
#include "Syscall.h"
#include "SystemBuilder.h"
#include "Trace.h"

namespace {

// Stands as the source of posted messages so that replies come back here; only the length of an OK
// reply is kept, and it stays until the next OK reply replaces it.
class cSink : public cNetObject {
public:
  cSink() : cNetObject("Fuzz Sink", 0) {}
  void EntrypointMessage(cVIDurMessage& message) override {
    if (message.mMethod == M_REPLY_OK) mReplyLength = message.GetLength();
  }
  VX_NET_DATA_SCALE mReplyLength = 0;
};

void Quiet(const char*, void*) {}

// Members are declared in the order they depend on each other: the combiner is built with
// references to the storage and the configuration, so both come before it and would outlive it on
// destruction.
struct sWorld {
  sWorld() : mConfiguration(32, 32) {
    // Set before the objects below are built, so trace output from their construction is dropped
    // too.
    SetTraceSink(&Quiet, nullptr);
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, true);
    mConfiguration.SetZonesInUse(16);
    mConfiguration.SetZonePairStereo(1, true);
    mStorage.reset(new cNonVolatileStorageManager(mDir.filePath("nvs.bin"), 0x10000, false, true));
    mSink.reset(new cSink);
    mCombiner.reset(new cRoomCombinerController(cRoomCombinerController::OBJECT_NAME, *mStorage, mConfiguration,
                                                nullptr, nullptr, nullptr));
  }
  QTemporaryDir mDir;
  cMixerConfiguration mConfiguration;
  std::unique_ptr<cNonVolatileStorageManager> mStorage;
  tOwned<cSink> mSink;
  tOwned<cRoomCombinerController> mCombiner;
};

// Delivers one message and polls the router before returning, so callers can check the effects
// straight after. A null data pointer is fine with size 0, as the copy loop then never runs.
void Post(VX_NET_DATA_SCALE destination, VX_NET_DATA_SCALE source, VX_NET_DATA_SCALE method, const uint8_t* data,
          size_t size) {
  cVIDurMessage message{VX_NET_DATA_SCALE(size)};
  message.mConnectionId = LOCAL_CONNECTION_ID;
  message.mDestination = destination;
  message.mSource = source;
  message.mMethod = method;
  for (size_t i = 0; i < size; ++i) message.SetDataBufferUBYTE(data[i], VX_NET_DATA_SCALE(i));
  gRegistryRouter->PostLocalMessage(message);
  gRegistryRouter->SyscallPoll();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Built once and never deleted, so zones, dividers and stored state carry over from one input to
  // the next.
  static sWorld* world = new sWorld;
  // Three selector bytes are read below, and size - 3 would wrap round for anything shorter.
  if (size < 3) return 0;
  cRoomCombinerController* combiner = world->mCombiner.get();
  cNetObject* target = (data[0] & 1) ? static_cast<cNetObject*>(combiner->GetDividers()) : combiner;
  combiner->SetRecallFilter((data[0] & 2) != 0);
  // Values 0 to 3 pick a store method and 4 to 829 become methods 4096 to 4921. Bytes 0x03 0x42
  // give 834, which wraps to 4 and so to method 4096.
  const unsigned choice = (unsigned(data[1]) << 8 | data[2]) % 830;
  static const VX_NET_DATA_SCALE STORE_METHODS[] = {M_ALL_SET_CURRENT_STORE, M_ALL_GET_CURRENT_STORE,
                                                    M_ALL_COPY_DEFAULT_TO_CURRENT_STORE,
                                                    M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED};
  const VX_NET_DATA_SCALE method = choice < 4 ? STORE_METHODS[choice] : VX_NET_DATA_SCALE(4096 + choice - 4);
  Post(target->GetHandle(), world->mSink->GetHandle(), method, data + 3, size - 3);
  // Ticks let queued builder work finish before the state is checked; the cap of 2000 keeps a
  // queue that never drains from hanging the run.
  for (int k = 0; k < 2000 && (gSystemBuilder->GetQueuedCount() > 0 || gSystemBuilder->IsBusy()); ++k)
    Post(0, 0, M_REG_TICK, nullptr, 0);

  UBYTE labels[cRoomCombinerController::ROOMS];
  combiner->CalculateConnectedRooms(labels);
  for (int r = 0; r < cRoomCombinerController::ROOMS; ++r) {
    const UBYTE zone = combiner->GetRoomZone(r);
    // The 16 matches SetZonesInUse in the world's constructor, so the two must change together.
    if (zone != cRoomCombinerController::NO_ZONE && zone >= 16) abort();
    // If rooms 2 and 5 are joined, both carry label 2, so a label above its own room number is
    // wrong.
    if (combiner->GetCombinedRoom(r) != labels[r] || labels[r] > r) abort();
  }
  Post(combiner->GetHandle(), world->mSink->GetHandle(), M_ALL_GET_CURRENT_STORE, nullptr, 0);
  if (world->mSink->mReplyLength != cRoomCombinerController::STATUS_LENGTH) abort();
  Post(combiner->GetDividers()->GetHandle(), world->mSink->GetHandle(), M_ALL_GET_CURRENT_STORE, nullptr, 0);
  if (world->mSink->mReplyLength != cRoomDividers::STATUS_LENGTH) abort();
  return 0;
}

// Feeds arbitrary messages to a graphic EQ's DSP object and to its intermediate: the first
// two bytes choose the receiver, the method (status set, get, defaults, set-if-not-safed,
// 256 or a parameter around 4096-4160) and the recall-filter flag; the rest is the
// payload. After each message and a tick, every corrected gain must be a number inside
// the computation's limits and the settings must read back at their full length.
#include <QTemporaryDir>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "NonVolatileStorage.h"
#include "ProcessingBlocks/GraphicEQ.h"
#include "ProcessingBlocks/GraphicEqIntermediate.h"
#include "ProcessingBlocks/ParametricEQ.h"
#include "RegistryRouter.h"
#include "Syscall.h"
#include "Trace.h"

namespace {

class cSink : public cNetObject {
public:
  cSink() : cNetObject("Fuzz Sink", 0) {}
  void EntrypointMessage(cVIDurMessage&) override {}
};

void Quiet(const char*, void*) {}

struct sWorld {
  sWorld() {
    SetTraceSink(&Quiet, nullptr);
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, true);
    mStorage.reset(new cNonVolatileStorageManager(mDir.filePath("nvs.bin"), 0x10000, false, true));
    mSink.reset(new cSink);
    cSyscallLocker lock;
    mPEQ.reset(new cParametricEQDriver("GEQ-PEQ, Zone 01", 8, *mStorage, 1.0, 1.0 / 96000, 96000.0, 0x10000000, 0,
                                       nullptr, true, false, false, 0, 0));
    mGEQ.reset(new cGraphicEQDriver("GEQ, Zone 01", nullptr, 0, 0, 0, *mStorage, mPEQ->GetParametricEQ(), true));
    mIntermediate.reset(new cGraphicEqIntermediate("GEQ, Zone Channel 01 - Intermediate", "GEQ, Zone 01", nullptr));
  }
  QTemporaryDir mDir;
  std::unique_ptr<cNonVolatileStorageManager> mStorage;
  tOwned<cSink> mSink;
  std::unique_ptr<cParametricEQDriver> mPEQ;
  std::unique_ptr<cGraphicEQDriver> mGEQ;
  tOwned<cGraphicEqIntermediate> mIntermediate;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static sWorld* world = new sWorld;
  if (size < 2) return 0;
  const unsigned selector = unsigned(data[0]) << 8 | data[1];
  static const VX_NET_DATA_SCALE METHODS[] = {M_ALL_SET_CURRENT_STORE, M_ALL_GET_CURRENT_STORE,
                                              M_ALL_COPY_DEFAULT_TO_CURRENT_STORE,
                                              M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED, 256};
  const unsigned pick = selector & 0x3FFF;
  const VX_NET_DATA_SCALE method = pick % 6 < 5 ? METHODS[pick % 6] : VX_NET_DATA_SCALE(4094 + (pick / 6) % 66);
  cGraphicEQUnit* unit = world->mGEQ->GetGraphicEQ();
  cNetObject* receiver = (selector & 0x4000) ? static_cast<cNetObject*>(world->mIntermediate.get()) : unit;
  {
    cSyscallLocker lock;
    world->mGEQ->SetRecallFilter((selector & 0x8000) != 0);
  }

  cVIDurMessage message(VX_NET_DATA_SCALE(size - 2));
  message.mConnectionId = LOCAL_CONNECTION_ID;
  message.mDestination = receiver->GetHandle();
  message.mSource = world->mSink->GetHandle();
  message.mMethod = method;
  for (size_t i = 2; i < size; ++i) message.SetDataBufferUBYTE(data[i], VX_NET_DATA_SCALE(i - 2));
  gRegistryRouter->PostLocalMessage(message);
  gRegistryRouter->SyscallPoll();

  cSyscallLocker lock;
  unit->ActionTick();
  for (UBYTE b = 0; b < nGraphicEQ::NUMBER_OF_BANDS; ++b) {
    const float gain = unit->GetCorrectedGain(b);
    if (std::isnan(gain) || gain < nGraphicEQ::CORRECTED_MIN_DB || gain > nGraphicEQ::CORRECTED_MAX_DB) abort();
  }
  cVIDurMessage settings;
  if (!unit->ReadParameter(cGraphicEQUnit::METHOD_SETTINGS, settings) ||
      settings.GetLength() != cGraphicEQUnit::SETTINGS_LENGTH)
    abort();
  return 0;
}

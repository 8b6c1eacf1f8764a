// Feeds arbitrary messages to a gate key filter "SCF Gate, Input Channel 01" and its
// intermediate: the first two bytes choose the target, the method (status set, get,
// defaults, set-if-not-safed, a parameter around 4096-4113, or a tick) and the safe flag;
// the rest is the payload. After each message the filter's status must read back as
// written, and a band the engine computes must get words (never the unwritten 8s).
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "NonVolatileStorage.h"
#include "ProcessingBlocks/SideChainPEQ.h"
#include "ProcessingBlocks/SideChainPEQIntermediate.h"
#include "RegistryRouter.h"
#include "StatusCodec.h"
#include "Syscall.h"
#include "Trace.h"

using namespace nSideChainPEQ;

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
    mDriver.reset(new cSideChainPEQDriver("SCF Gate, Input Channel 01", 2, *mStorage, 1.0, 1.0 / 96000.0, 96000.0,
                                          0x10000000, 4, nullptr, true));
    mIntermediate.reset(new cSideChainPEQIntermediate("SCF Gate, Input Channel 01 - Intermediate", 2,
                                                      "SCF Gate, Input Channel 01", nullptr));
  }
  QTemporaryDir mDir;
  std::unique_ptr<cNonVolatileStorageManager> mStorage;
  tOwned<cSink> mSink;
  tOwned<cSideChainPEQDriver> mDriver;
  tOwned<cSideChainPEQIntermediate> mIntermediate;
};

bool Same(const sSettings& a, const sSettings& b) {
  if (a.mBypassed != b.mBypassed || a.mBandPass != b.mBandPass || a.mBandPassFrequency != b.mBandPassFrequency)
    return false;
  for (UBYTE k = 0; k < a.mBands; ++k) {
    const sBand &x = a.mBand[k], &y = b.mBand[k];
    if (x.mGain != y.mGain || x.mFrequency != y.mFrequency || x.mWidth != y.mWidth || x.mType != y.mType ||
        x.mQType != y.mQType || x.mBypass != y.mBypass)
      return false;
    for (int w = 0; w < WORDS; ++w)
      if (x.mWords[w] != y.mWords[w]) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static sWorld* world = new sWorld;
  if (size < 2) return 0;
  const unsigned selector = unsigned(data[0]) << 8 | data[1];
  cSideChainPEQNetObject* filter = world->mDriver->GetSideChainPEQ();
  cSideChainPEQUnit& unit = filter->GetUnit();
  filter->SetRecallFilter((selector & 0x8000) != 0);
  static const VX_NET_DATA_SCALE STORE_METHODS[] = {M_ALL_SET_CURRENT_STORE, M_ALL_GET_CURRENT_STORE,
                                                    M_ALL_COPY_DEFAULT_TO_CURRENT_STORE,
                                                    M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED};
  const unsigned choice = selector & 0x3FFF;
  const bool tick = choice % 6 == 5;
  const VX_NET_DATA_SCALE method =
      choice % 6 < 4 ? STORE_METHODS[choice % 6] : VX_NET_DATA_SCALE(4094 + (choice / 6) % 22);
  cNetObject* target = (selector & 0x4000) ? static_cast<cNetObject*>(world->mIntermediate.get()) : filter;

  cVIDurMessage message(VX_NET_DATA_SCALE(size - 2));
  message.mConnectionId = LOCAL_CONNECTION_ID;
  message.mDestination = tick ? 0 : target->GetHandle();
  message.mSource = world->mSink->GetHandle();
  message.mMethod = tick ? M_REG_TICK : method;
  for (size_t i = 2; i < size; ++i) message.SetDataBufferUBYTE(data[i], VX_NET_DATA_SCALE(i - 2));
  gRegistryRouter->PostLocalMessage(message);
  gRegistryRouter->SyscallPoll();

  // The status reads back as written.
  sSettings now(2), read(2);
  unit.GetSettings(now);
  cVIDurMessage status;
  cStatusCodec writer = cStatusCodec::Writer(status);
  StatusLayout(writer, now);
  writer.Finish();
  if (status.GetLength() != StatusLength(2)) abort();
  if (!cStatusCodec::Read(status, "fuzz", StatusLayout, read) || !Same(now, read)) abort();

  // Whatever the settings, a computed band gets a section.
  for (UBYTE b = 0; b < 2; ++b) {
    unit.RefreshBand(b, false);
    bool computed = false;
    for (ULONG word : unit.GetBand(b).mWords) computed |= word != 8;
    if (!computed) abort();
  }
  return 0;
}

// Feeds arbitrary messages to "Compressor Input Channel 01": the first two bytes choose
// the method (status set, get, defaults, set-if-not-safed, a parameter around 4096-4150,
// or a tick) and the safe flag; the rest is the payload. After each message the status
// must read back as written, and the compressor must hold a selectable type, a ratio of
// the table, a makeup inside its range and the models' reset values.
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "NonVolatileStorage.h"
#include "ProcessingBlocks/Compressor.h"
#include "RegistryRouter.h"
#include "StatusCodec.h"
#include "Syscall.h"
#include "Trace.h"

using namespace nCompressor;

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
    mList = sCompressorParamAddressList{{74, 75, 76, 77, 79, 81, 82, 80, 83, 84, 87, 86, 85, 89, 90, 91, 88}};
    mDriver.reset(new cCompressorDriver("Compressor Input Channel 01", *mStorage, nullptr, &mList, 64, 0, true));
  }
  QTemporaryDir mDir;
  std::unique_ptr<cNonVolatileStorageManager> mStorage;
  tOwned<cSink> mSink;
  sCompressorParamAddressList mList;
  tOwned<cCompressorDriver> mDriver;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static sWorld* world = new sWorld;
  if (size < 2) return 0;
  const unsigned selector = unsigned(data[0]) << 8 | data[1];
  cCompressor* compressor = world->mDriver->GetCompressor();
  compressor->SetRecallFilter((selector & 0x8000) != 0);
  static const VX_NET_DATA_SCALE STORE_METHODS[] = {M_ALL_SET_CURRENT_STORE, M_ALL_GET_CURRENT_STORE,
                                                    M_ALL_COPY_DEFAULT_TO_CURRENT_STORE,
                                                    M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED};
  const unsigned choice = selector & 0x7FFF;
  const bool tick = choice % 6 == 5;
  const VX_NET_DATA_SCALE method =
      choice % 6 < 4 ? STORE_METHODS[choice % 6] : VX_NET_DATA_SCALE(4094 + (choice / 6) % 57);

  cVIDurMessage message(VX_NET_DATA_SCALE(size - 2));
  message.mConnectionId = LOCAL_CONNECTION_ID;
  message.mDestination = tick ? 0 : compressor->GetHandle();
  message.mSource = world->mSink->GetHandle();
  message.mMethod = tick ? M_REG_TICK : method;
  for (size_t i = 2; i < size; ++i) message.SetDataBufferUBYTE(data[i], VX_NET_DATA_SCALE(i - 2));
  gRegistryRouter->PostLocalMessage(message);
  gRegistryRouter->SyscallPoll();

  sStatus now, read;
  compressor->GetStatus(now);
  cVIDurMessage status;
  cStatusCodec writer = cStatusCodec::Writer(status);
  StatusLayout(writer, now);
  writer.Finish();
  if (status.GetLength() != STATUS_LENGTH) abort();
  if (!cStatusCodec::Read(status, "fuzz", StatusLayout, read)) abort();
  if (read.mType != now.mType || read.mThreshold != now.mThreshold || read.mMakeup != now.mMakeup ||
      read.mRatio != now.mRatio || read.mWet != now.mWet || read.mDry != now.mDry)
    abort();
  if (!IsCompressorTypeEnabled(now.mType)) abort();
  if (now.mRatio >= RATIO_COUNT) abort();
  if (now.mMakeup != BoundsCheckMakeupGain(now.mMakeup, now.mType)) abort();
  for (int f = 0; f < MODEL_FIELDS; ++f)
    if (now.mModel[f] != MODEL_FIELD[f].mReset) abort();
  return 0;
}

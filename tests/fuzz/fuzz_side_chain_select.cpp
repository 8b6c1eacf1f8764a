// Feeds arbitrary messages to a compressor key select "Compressor side chain, Input Channel
// 02" (on a real channel mapper of a 32-channel unit), its client object and a pair's
// compressor intermediate: the first two bytes choose the target, the method (status set,
// get, defaults, set-if-not-safed or a parameter around 4096-4150) and the safe flag; the
// rest is the payload. After each message the select must hold a source of this unit and
// answer a version 1 status naming it, and the intermediate's makeup range must read back
// as minimum, maximum, 0 with the minimum not above the maximum.
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "ChannelMapper/ChannelMap.h"
#include "MixerConfiguration/MixerConfiguration.h"
#include "NonVolatileStorage.h"
#include "ProcessingBlocks/CompressorIntermediate.h"
#include "ProcessingBlocks/SideChainSelect.h"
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

void Quiet(const char*, void*) {}

struct sWorld {
  sWorld() {
    SetTraceSink(&Quiet, nullptr);
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, true);
    mStorage.reset(new cNonVolatileStorageManager(mDir.filePath("nvs.bin"), 0x10000, false, true));
    mConfiguration.reset(new cMixerConfiguration(32, 32));
    mConfiguration->SetZonesInUse(8);
    mSink.reset(new cSink);
    mMapper.reset(new cChannelMapper(*mStorage, *mConfiguration, nullptr, 32, 32, false, EXPANSION_MODULE_NONE, false,
                                     AEC16_MODE_DEFAULT));
    mSelect.reset(new cSideChainSelectDriver("Compressor side chain, Input Channel 02", mMapper.get(),
                                             AUDIO_CHANNEL_INPUT, 1, true, true, *mStorage, nullptr, 2, 3, true));
    mSelectIntermediate.reset(new cSideChainSelectIntermediate(
        "SC Select Compressor, Input Channel 01 - Intermediate", "Compressor side chain, Input Channel 02", nullptr));
    mCompressor.reset(new cCompressorIntermediate("Compressor Input Channel 01 - Intermediate",
                                                  "Compressor Input Channel 01", "Compressor Input Channel 02"));
  }
  QTemporaryDir mDir;
  std::unique_ptr<cNonVolatileStorageManager> mStorage;
  std::unique_ptr<cMixerConfiguration> mConfiguration;
  tOwned<cSink> mSink;
  tOwned<cChannelMapper> mMapper;
  tOwned<cSideChainSelectDriver> mSelect;
  tOwned<cSideChainSelectIntermediate> mSelectIntermediate;
  tOwned<cCompressorIntermediate> mCompressor;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static sWorld* world = new sWorld;
  if (size < 2) return 0;
  const unsigned selector = unsigned(data[0]) << 8 | data[1];
  cSideChainSelect* select = world->mSelect->GetSideChainSelect();
  select->SetRecallFilter((selector & 0x8000) != 0);
  static const VX_NET_DATA_SCALE STORE_METHODS[] = {M_ALL_SET_CURRENT_STORE, M_ALL_GET_CURRENT_STORE,
                                                    M_ALL_COPY_DEFAULT_TO_CURRENT_STORE,
                                                    M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED};
  const unsigned choice = selector & 0x1FFF;
  const VX_NET_DATA_SCALE method =
      choice % 5 < 4 ? STORE_METHODS[choice % 5] : VX_NET_DATA_SCALE(4094 + (choice / 5) % 57);
  const cNetObject* targets[3] = {select, world->mSelectIntermediate.get(), world->mCompressor.get()};
  const cNetObject* target = targets[((selector >> 13) & 3) % 3];

  cVIDurMessage message(VX_NET_DATA_SCALE(size - 2));
  message.mConnectionId = LOCAL_CONNECTION_ID;
  message.mDestination = target->GetHandle();
  message.mSource = world->mSink->GetHandle();
  message.mMethod = method;
  for (size_t i = 2; i < size; ++i) message.SetDataBufferUBYTE(data[i], VX_NET_DATA_SCALE(i - 2));
  gRegistryRouter->PostLocalMessage(message);
  gRegistryRouter->SyscallPoll();

  if (select->GetSourceType() > AUDIO_CHANNEL_MIX || select->GetSourceNumber() >= 32) abort();
  cVIDurMessage source;
  if (!select->ReadParameter(cSideChainSelect::METHOD_SOURCE, source) || source.GetLength() != 2) abort();
  if (source.GetDataBufferUBYTE(0) != select->GetSourceType() || source.GetDataBufferUBYTE(1) != select->GetSourceNumber())
    abort();
  cSideChainSelect::sStatus status;
  status.mType = UBYTE(select->GetSourceType());
  status.mNumber = select->GetSourceNumber();
  cVIDurMessage written;
  cStatusCodec writer = cStatusCodec::Writer(written);
  cSideChainSelect::StatusLayout(writer, status);
  writer.Finish();
  cSideChainSelect::sStatus read;
  if (written.GetLength() != 3 || !cStatusCodec::Read(written, "fuzz", cSideChainSelect::StatusLayout, read) ||
      read.mType != status.mType || read.mNumber != status.mNumber)
    abort();

  cVIDurMessage range;
  if (!world->mCompressor->ReadParameter(nCompressor::METHOD_MAKEUP_RANGE, range) || range.GetLength() != 5 ||
      range.GetDataBufferUBYTE(4) != 0)
    abort();
  if (UWORDToGain(range.GetDataBufferUWORD(0)) > UWORDToGain(range.GetDataBufferUWORD(2))) abort();
  return 0;
}

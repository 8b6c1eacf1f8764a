// Messages to the expansion-link objects: the first byte of each record chooses the
// target (status manager, port object, digital input, digital output), the second the
// method (status set, get, defaults, set-if-not-safed, update, tracking, or a parameter
// from 4096); the rest is the payload. The port object's status must read back with the
// stereo links it holds, and the mirrored records keep product types within the table.
#include <QTemporaryDir>
#include <cstdlib>
#include <memory>

#include "DirectOutputs/OutputDriverBase.h"
#include "FuzzInput.h"
#include "InputStages/InputDriverBase.h"
#include "NonVolatileStorage.h"
#include "Orvix/TerrixDriverBase.h"
#include "Orvix/TerrixStatusManager.h"
#include "RegistryRouter.h"
#include "Syscall.h"
#include "Trace.h"

namespace {

// Random messages are posted to four long-lived objects through the real registry router, and the
// state they end up with is checked. The port driver stands in for hardware: its gain, pad and
// phantom setters do nothing, while sample rate calls go on to the link driver base. Post sends
// each message as if from the sink, and the sink keeps the last good reply. The closing check
// relies on this, as it asks the port object for its status and compares the answer with the
// driver's own stereo links.
class cPortDriver : public cTerrixDriverBase, public cInputDriverBase, public cOutputDriverBase {
public:
  explicit cPortDriver(cNonVolatileStorageManager& storage)
      : cTerrixDriverBase(nullptr, SPI_CS_7, "Fuzz Terrix Port", nullptr, storage) {
    GetDeviceManager()->SetParent(this);
  }
  void UpdateDigitalGain(UWORD) override {}
  void SetGain(UWORD, GAIN) override {}
  void SetPad(UWORD, bool) override {}
  void SetPhPwr(UWORD, bool) override {}
  void SendMIDIPad(UWORD, bool) override {}
  void SendMIDIPhPwr(UWORD, bool) override {}
  cAnalogueInput* GetAnalogueInput(UWORD) const override { return nullptr; }
  // The base is named because an unqualified call would find this override again and recurse
  // without end.
  void SetSRCBypass(UWORD pair, bool on) override { cTerrixDriverBase::SetSRCBypass(UBYTE(pair), on); }
  void SetSampleRate(UWORD pair, eDigitalOutputSampleRate rate) override {
    cTerrixDriverBase::SetSampleRate(UBYTE(pair), rate);
  }
  cDigitalOutput* GetDigitalOutput(UWORD) const override { return nullptr; }
};

class cSink : public cNetObject {
public:
  cSink() : cNetObject("Fuzz Sink", 0) {}
  void EntrypointMessage(cVIDurMessage& message) override {
    // Other methods leave the previous reply in place, so mLastReply is the payload of the latest
    // M_REPLY_OK, whichever target sent it.
    if (message.mMethod == M_REPLY_OK) mLastReply.assign(message.GetDataBuffer(), message.GetDataBuffer() + message.GetLength());
  }
  std::vector<UBYTE> mLastReply;
};

void Quiet(const char*, void*) {}

struct sWorld {
  sWorld() {
    SetTraceSink(&Quiet, nullptr);
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, false);
    mStorage.reset(new cNonVolatileStorageManager(mDir.filePath("nvs.bin"), 0x10000, false, true));
    // The lock lasts to the end of the constructor, so all the network objects are built under it.
    cSyscallLocker lock;
    mSink.reset(new cSink);
    // The driver needs the storage, and both digital objects need the storage and the driver, so
    // this order of creation matters.
    mDriver.reset(new cPortDriver(*mStorage));
    mInput.reset(new cDigitalInput(*mStorage, mDriver.get(), 3, "Fuzz Digital Input"));
    mOutput.reset(new cDigitalOutput(*mStorage, mDriver.get(), 3, "Fuzz Digital Output"));
    mStatus.reset(new cTerrixStatusManager(nullptr, cTerrixStatusManager::TERRIX_LOCATION_UNIT, "Fuzz Status Manager"));
  }
  QTemporaryDir mDir;
  std::unique_ptr<cNonVolatileStorageManager> mStorage;
  tOwned<cSink> mSink;
  tOwned<cPortDriver> mDriver;
  tOwned<cDigitalInput> mInput;
  tOwned<cDigitalOutput> mOutput;
  tOwned<cTerrixStatusManager> mStatus;
};

// The entry point reads the sink straight after the last Post, so the poll here has to deliver the
// message and its reply before returning.
void Post(VX_NET_DATA_SCALE destination, VX_NET_DATA_SCALE method, const std::vector<UBYTE>& payload) {
  cVIDurMessage message{VX_NET_DATA_SCALE(payload.size())};
  message.mConnectionId = LOCAL_CONNECTION_ID;
  message.mDestination = destination;
  // The lookup is by name, so this text must match the one cSink gives its base class.
  message.mSource = gRegistryRouter->GetHandle("Fuzz Sink");
  message.mMethod = method;
  for (size_t i = 0; i < payload.size(); ++i) message.SetDataBufferUBYTE(payload[i], VX_NET_DATA_SCALE(i));
  gRegistryRouter->PostLocalMessage(message);
  gRegistryRouter->SyscallPoll();
}

const VX_NET_DATA_SCALE STORE_METHODS[] = {M_ALL_SET_CURRENT_STORE, M_ALL_GET_CURRENT_STORE,
                                           M_ALL_COPY_DEFAULT_TO_CURRENT_STORE, M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED,
                                           M_ALL_ABSOLUTE_UPDATE_CURRENT_STORE, M_CURRENT_STORE_TRACKING_CHANGES};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The world is built once and kept for the whole process, so settings left by one input are the
  // starting state of the next.
  static sWorld* world = new sWorld;
  cFuzzInput input(data, size);
  const cNetObject* targets[] = {world->mStatus.get(), world->mDriver->GetTerrixNetObject(), world->mInput.get(),
                                 world->mOutput.get()};
  while (!input.Empty()) {
    const UBYTE target = input.Byte() % 4;
    const UBYTE method = input.Byte();
    // Values under 32 share the six store methods; the rest are parameters. 32 gives 4096, 71
    // gives 4135 and 72 starts again at 4096.
    const VX_NET_DATA_SCALE m = method < 32 ? STORE_METHODS[method % 6] : VX_NET_DATA_SCALE(4096 + (method - 32) % 40);
    Post(targets[target]->GetHandle(), m, input.Record());
    {
      // The inner scope releases the lock after the tick, before the next Post.
      cSyscallLocker lock;
      world->mDriver->GetTerrixNetObject()->ActionTick();
    }
  }
  for (UBYTE p = 0; p < cTerrixStatusManager::POSITIONS; ++p)
    if (world->mStatus->GetStatus(p).mProductType > TESSOR_PRODUCT_NONE) abort();
  // Index 1 is the port object. This get comes last so that its reply is the one left in the sink.
  Post(targets[1]->GetHandle(), M_ALL_GET_CURRENT_STORE, {});
  const std::vector<UBYTE>& status = world->mSink->mLastReply;
  // One leading byte, which must be 1, and then one byte for each of the 20 pairs make 21.
  if (status.size() != 21 || status[0] != 1) abort();
  for (UBYTE pair = 0; pair < 20; ++pair)
    if ((status[1 + pair] != 0) != world->mDriver->GetStereoLink(pair)) abort();
  return 0;
}

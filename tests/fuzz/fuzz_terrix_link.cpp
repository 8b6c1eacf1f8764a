// Expansion-link replies: each record is one message waiting in the bridge, announced by
// the poll with its own length (or a byte of the input as the size, when the record is
// empty) and read out on the next call. Whatever arrives, the positions stay 0-9 with
// coherent records, the queue and the awaiting list stay within their limits and every
// message identifier is either free or waiting.
#include <cstdlib>
#include <deque>

#include "FuzzInput.h"
#include "NonVolatileStorage.h"
#include "Orvix/TerrixDriverBase.h"
#include "Syscall.h"
#include "Trace.h"

namespace {

// Fuzz input becomes a queue of replies that a scripted SPI master hands to a real port driver, so
// no hardware is needed. The entry point fills the bridge's queues first, then runs link ticks in
// which the driver polls and reads through SPITransaction, with gain changes mixed in. The queue
// limits are checked after every tick; the identifier count and the position records are checked
// once, after the last tick.
class cScriptedBridge : public cSPIMasterBase {
public:
  std::deque<std::vector<UBYTE>> mReplies;
  std::deque<UBYTE> mForcedSizes;

  void SPITransaction(sSPIConfig& config, UBYTE* data, ULONG length) override {
    // The poll answer goes into data[3], so a transfer under four bytes has no room for it.
    if (config.mWriteOnly || length < 4) return;
    if (data[0] == 0x00) {
      UBYTE size = mReplies.empty() ? 0 : static_cast<UBYTE>(mReplies.front().size());
      // A forced size is used up by the poll, not by the read. A second poll of the same empty
      // reply takes the next forced size, or 0 when none is left.
      if (!mReplies.empty() && mReplies.front().empty() && !mForcedSizes.empty()) {
        size = mForcedSizes.front();
        mForcedSizes.pop_front();
      }
      data[3] = size;
      return;
    }
    if (data[0] == 0x02) {
      if (mReplies.empty()) return;
      const std::vector<UBYTE> reply = mReplies.front();
      mReplies.pop_front();
      // Reply bytes start after four leading bytes, and the copy stops at the shorter side: a
      // 10-byte transfer takes at most 6. The rest of the buffer stays as the driver passed it.
      for (size_t i = 0; i < reply.size() && 4 + i < length; ++i) data[4 + i] = reply[i];
    }
  }
};

class cFuzzPortDriver : public cTerrixDriverBase {
public:
  cFuzzPortDriver(cSPIMasterBase* spi, cNonVolatileStorageManager& storage)
      : cTerrixDriverBase(spi, SPI_CS_7, "Fuzz Port", nullptr, storage) {
    SetWindows(0x0900, 0x0A00);
    GetDeviceManager()->SetParent(this);
  }
  void UpdateDigitalGain(UWORD) override {}
  bool RequestZozerProtocolChange(eZozerProtocol protocol) override {
    SetProtocol(protocol);
    return true;
  }
  bool IsMirroxLinkUp(UBYTE link) const override { return link == 0; }
};

void Quiet(const char*, void*) {}

struct sWorld {
  sWorld() {
    SetTraceSink(&Quiet, nullptr);
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, false);
  }
  QString mFolder = FuzzFolder("terrix_link");
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static sWorld* world = new sWorld;
  cFuzzInput input(data, size);
  cScriptedBridge bridge;
  cNonVolatileStorageManager storage(world->mFolder + QStringLiteral("/nvs.bin"), 0x1000, true, true);
  // The driver holds on to the bridge and the storage, so it is declared after them and destroyed
  // before them.
  tOwned<cFuzzPortDriver> owned(new cFuzzPortDriver(&bridge, storage));
  cFuzzPortDriver& driver = *owned;
  const UBYTE links = input.Byte();
  // Bit n of the byte is the state of link n: 0x05 brings up links 0 and 2 only.
  for (UBYTE link = 0; link < 5; ++link) driver.SetLinkUp(link, (links >> link) & 1);
  while (!input.Empty()) {
    std::vector<UBYTE> record = input.Record();
    if (record.empty()) bridge.mForcedSizes.push_back(input.Byte());
    bridge.mReplies.push_back(record);
  }
  cTerrixDeviceManager& manager = *driver.GetDeviceManager();
  // At least 60 ticks run even with no replies; up to 120 run while some are still queued.
  for (int tick = 0; tick < 120 && (!bridge.mReplies.empty() || tick < 60); ++tick) {
    driver.RunLinkTick();
    if (tick % 7 == 0) driver.SetGain(static_cast<UBYTE>(tick), static_cast<GAIN>(tick * 300));
    if (manager.QueueSize() > cTerrixDeviceManager::QUEUE_LIMIT) abort();
    if (manager.AwaitingSize() > cTerrixDeviceManager::AWAITING_LIMIT) abort();
  }
  size_t waitingWithIds = 0;
  for (const auto& waiting : manager.AwaitingCopy())
    if (waiting.MessageId() != cTerrixDeviceManager::NO_MESSAGE_ID) ++waitingWithIds;
  size_t queuedWithIds = 0;
  for (const auto& queued : manager.QueueCopy())
    if (queued.MessageId() != cTerrixDeviceManager::NO_MESSAGE_ID) ++queuedWithIds;
  // An identifier lost or released twice breaks this sum. For example, 250 free, 3 awaiting and 2
  // queued give 255.
  if (manager.FreeMessageIDs() + waitingWithIds + queuedWithIds != 255) abort();
  for (UBYTE p = 0; p < ZOZER_POSITIONS; ++p) {
    const sDiscoveredZozerDevice device = manager.GetDeviceDetails(p);
    if (device.mState > sDiscoveredZozerDevice::PRESENT) abort();
    if (device.mState != sDiscoveredZozerDevice::EMPTY && !device.mBoard) abort();
    if (device.mState != sDiscoveredZozerDevice::EMPTY && device.mDeviceId != p) abort();
    if (device.mState == sDiscoveredZozerDevice::EMPTY && device.mSlotTag != 0xFF) abort();
  }
  return 0;
}

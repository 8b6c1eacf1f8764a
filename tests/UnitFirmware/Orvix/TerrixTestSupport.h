#pragma once
// A minimal port driver of the expansion link over the simulated SPI master and the
// bridge model, with helpers to script replies and run ticks.
#include <atomic>
#include <mutex>
#include <vector>

#include "NonVolatileStorage.h"
#include "Orvix/TerrixDriverBase.h"
#include "Simulation/SimulatedBoardDrivers.h"
#include "Simulation/SimulatedTerrixBridge.h"
#include "Support/TestRouter.h"
#include "Support/UnitFiles.h"

class cTestPortDriver : public cTerrixDriverBase {
public:
  cTestPortDriver(cSPIMasterBase* spi, cNonVolatileStorageManager& storage, const char* name = "Test Terrix Port",
                  std::shared_ptr<cTerrixFirmwareTable> firmware = nullptr)
      : cTerrixDriverBase(spi, SPI_CS_7, name, nullptr, storage, std::move(firmware)) {
    SetWindows(0x0900, 0x0A00);
    for (UBYTE link = 0; link < LINKS; ++link) SetLinkUp(link, true);
    GetDeviceManager()->SetParent(this);
  }

  void UpdateDigitalGain(UWORD input) override {
    ++mDigitalGainCalls;
    mLastDigitalGainInput = input;
  }
  bool RequestZozerProtocolChange(eZozerProtocol protocol) override {
    std::lock_guard<std::mutex> lock(mMutex);
    mProtocolRequests.push_back(protocol);
    SetProtocol(protocol);
    return true;
  }
  bool IsMirroxLinkUp(UBYTE link) const override { return link < 2 && mMirrox[link]; }
  bool GetRedundantModeEnabled() const override { return mRedundant; }
  void NewDeviceStatus(sDiscoveredZozerDevice& device) override { mNewDeviceStatus.push_back(device.mDeviceId); }
  void TerrixDeviceStatusChanged(UBYTE position) override {
    std::lock_guard<std::mutex> lock(mMutex);
    mChanged.push_back(position);
    cTerrixDriverBase::TerrixDeviceStatusChanged(position);
  }

  std::vector<eZozerProtocol> ProtocolRequests() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mProtocolRequests;
  }
  std::vector<UBYTE> Changed() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mChanged;
  }
  void ClearChanged() {
    std::lock_guard<std::mutex> lock(mMutex);
    mChanged.clear();
  }

  std::atomic<int> mDigitalGainCalls{0};
  std::atomic<int> mLastDigitalGainInput{-1};
  std::atomic<bool> mMirrox[2] = {{true}, {true}};
  std::atomic<bool> mRedundant{false};
  std::vector<UBYTE> mNewDeviceStatus;  // syscall thread only

private:
  std::mutex mMutex;
  std::vector<eZozerProtocol> mProtocolRequests;
  std::vector<UBYTE> mChanged;
};

// A discovery reply as an expander sends it.
inline std::vector<UBYTE> DiscoveryReply(ULONG macLow, UBYTE board, UBYTE major, UBYTE minor, UBYTE link,
                                         std::vector<UBYTE> cards = {0, 0, 0, 0}, UWORD macHigh = 0x0002) {
  cards.resize(4, 0);
  return {17, 0xFF, 0xFF, 12,
          static_cast<UBYTE>(macLow), static_cast<UBYTE>(macLow >> 8),
          static_cast<UBYTE>(macLow >> 16), static_cast<UBYTE>(macLow >> 24),
          static_cast<UBYTE>(macHigh), static_cast<UBYTE>(macHigh >> 8),
          board, major, minor, link, cards[0], cards[1], cards[2], cards[3]};
}

// A router with a system builder, a storage file, the SPI master with the bridge model
// and a port driver on them. One rig at a time: the router is the program's.
struct sTerrixRig {
  cTestRouter mRouter{true};
  cUnitFiles mFiles;
  cSimulatedSPIMaster mSPI;
  cSimulatedTerrixBridge mBridge;
  cTestPortDriver mDriver;

  // Firmware records and images as given; by default the compiled records with images
  // from the rig's data root (none unless a test writes them).
  explicit sTerrixRig(std::shared_ptr<cTerrixFirmwareTable> firmware = nullptr)
      : mDriver(&mSPI, *mFiles.mStorage, "Test Terrix Port", std::move(firmware)) {
    mSPI.RegisterDevice(SPI_CS_7, &mBridge);
  }
  ~sTerrixRig() { mSPI.RegisterDevice(SPI_CS_7, nullptr); }

  cTerrixDeviceManager& Manager() { return *mDriver.GetDeviceManager(); }
  cNonVolatileStorageManager& Storage() { return *mFiles.mStorage; }
  void Tick(int ticks = 1) {
    for (int i = 0; i < ticks; ++i) mDriver.RunLinkTick();
  }
  // Ticks until the condition holds, at most maxTicks; true when it held.
  template <typename F>
  bool TickUntil(F condition, int maxTicks = 400) {
    for (int i = 0; i < maxTicks; ++i) {
      if (condition()) return true;
      Tick();
    }
    return condition();
  }
  // Queues a reply and ticks until the bridge has handed it over and the next poll ran.
  void Deliver(const std::vector<UBYTE>& reply) {
    mBridge.QueueReply(reply);
    TickUntil([this] { return mBridge.WaitingReplies() == 0; }, 50);
  }
  ULONG State(UBYTE position) { return Manager().GetDeviceDetails(position).mState; }
  // A device discovered through a reply and confirmed through the bridge's expander.
  size_t AddAndDiscover(const cSimulatedTerrixBridge::sExpander& expander, UBYTE position) {
    const size_t index = mBridge.AddExpander(expander);
    TickUntil([&] { return State(position) == sDiscoveredZozerDevice::PRESENT; }, 200);
    return index;
  }
};

inline cSimulatedTerrixBridge::sExpander Expander(ULONG mac, UBYTE board, UBYTE link, std::vector<UBYTE> cards = {0, 0, 0, 0},
                                                  UBYTE major = 0x31, UBYTE minor = 0x32) {
  cSimulatedTerrixBridge::sExpander e;
  e.mMacLow = mac;
  e.mMacHigh = 0x0002;
  e.mBoardId = board;
  e.mVersion[0] = major;
  e.mVersion[1] = minor;
  e.mLink = link;
  for (size_t i = 0; i < 4 && i < cards.size(); ++i) e.mCards[i] = cards[i];
  return e;
}

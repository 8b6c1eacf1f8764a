#pragma once
// The simulated board: the recording hardware drivers a unit program uses in place of a
// hardware family's board, for tests and runs off the unit. Start-up creates it, sets
// what it should report, installs its clock and opens it:
//
//   cSimulatedBoard* board = new cSimulatedBoard(unitType);
//   board->SetHardwareFailure(...);                   // optional
//   cSystemClock::SetInstance(board->GetSystemClock());
//   { cSyscallLocker lock; board->Open(); }           // folders, mix-processor map, "DSP Simulator"
//   ... every 20 ms on the tick thread: board->TickEvent();
//   ... at shut-down: { cSyscallLocker lock; board->Close(); } delete board;
// A unit program also builds the device model of its family before the unit object
// (OpenDeviceModel) and closes it after the unit object is gone.
#include <memory>

#include "Board/UnitBoard.h"
#include "HardwareFailure.h"
#include "SimulatedBoardDrivers.h"
#include "SimulatedFDSPDriver.h"
#include "SimulatedOptionCardSlot.h"
#include "SimulatedSystemReboot.h"
#include "UnitType.h"

class cDSPSimulatorReadback;
class cSimulatedSystemClock;
class cSimulatedBrindelBoard;
class cSimulatedVoskerBoard;
class cSimulatedAECCard;
struct sSimulatedBoardProfile;

class cSimulatedBoard : public cUnitBoard {
public:
  // What the NTP command of the simulated board reports.
  static const char* const NTP_UNAVAILABLE_TEXT;

  explicit cSimulatedBoard(eZMXUnitType unitType, ULONG logCapacity = cSimulatedFDSPDriver::DEFAULT_LOG_CAPACITY);
  ~cSimulatedBoard() override;
  cSimulatedBoard(const cSimulatedBoard&) = delete;
  cSimulatedBoard& operator=(const cSimulatedBoard&) = delete;

  // Creates every folder the unit expects on its file system under the data root, then
  // Install and CreateNetObjects.
  void Open() override;
  void Close() override { DestroyNetObjects(); }
  // The DSP drain and the link-status driver.
  void TickEvent() override;

  eZMXUnitType GetUnitType() const override { return mUnitType; }
  eHardwareFailure GetHardwareFailure() const override { return mHardwareFailure; }
  // Firmware version of the simulated board controller.
  const char* GetBoardControllerVersion() const override { return "SIM-1.00"; }
  // The profile's, once the device model is open.
  QString GetEthernetMACAddress() const override { return mEthernetMAC; }

  cSimulatedSPIMaster* GetSPIMaster() override { return &mSPI; }
  cSimulatedGPIODriver* GetGPIODriver() override { return &mGPIO; }
  cSimulatedFDSPDriver* GetFDSPDriver() override { return &mDSP; }
  cSimulatedFPGADelayUnit* GetDelayUnit() override { return &mDelayUnit; }
  cSimulatedLinkStatusDriver* GetLinkStatusDriver() override { return &mLinkStatus; }

  // A metering driver reading the meter store.
  tOwned<cMeteringDriverBase> NewMeteringDriver(const char* name, UBYTE inputs, UBYTE mixes) override;
  // The router driver writing into the simulated router (the 64-channel router image on
  // a 64-channel unit).
  tOwned<cChannelMapperDriver> NewChannelMapperDriver(cNonVolatileStorageManager& storage,
                                                      cMixerConfigurationBase& configuration, cAudioCoreEvents* audioCore,
                                                      UBYTE inputs, UBYTE mixes, eExpansionModuleType module,
                                                      eAEC16Mode mode) override;
  // A running clock kept in the simulation directory.
  tOwned<cDateTimeDriver> NewBoardControllerDateTimeDriver(cNonVolatileStorageManager* storage) override;
  // Reads WAV headers and ends a track after its duration.
  tOwned<cPlaybackManager> NewPlaybackManager(cNonVolatileStorageManager& storage) override;

  // An offset to the host clock, kept in the simulation directory (created on first use).
  cSystemClock* GetSystemClock() override;
  // Recorded under the data root.
  cSystemReboot* GetSystemReboot() override { return &mReboot; }
  // A command that reports the daemon missing.
  bool GetNTPCommand(QString& program, QStringList& arguments) const override;
  // The DSP record drains the family's driver, then waits (at most a second) until the
  // board-controller model has taken every byte written.
  void SetDSPDriverHooks(std::function<uint64_t()> drain, std::function<ULONG(int processor)> lost,
                         std::function<void()> clearLost) override;

  // The recording GPIO driver and delay unit also hold what the 32/16-channel board model
  // sees written to its GPIO lines and delay memory.
  // Parts of Open for callers that need only them.
  // Makes cFPGAMixProcManager create the simulated map (one processor for both roles).
  void Install();
  // Creates the read-back object; needs the router.
  void CreateNetObjects();
  void DestroyNetObjects();

  UBYTE GetNumberOfInputs() const { return mInputs; }
  UBYTE GetNumberOfMixes() const { return mMixes; }
  cSimulatedMeterStore* GetMeterStore() { return &mMeters; }
  cSimulatedRouter* GetRouter() { return &mRouter; }
  cDSPSimulatorReadback* GetReadback() { return mReadback.get(); }
  // The device model of the program's family behind the device opener, with the profile
  // read at start. On the 64-channel board the hardware failure set before is made by the
  // model: 1 leaves the link device out, 2 and 3 keep DONE of the mix or expander-port
  // FPGA low.
  bool OpenDeviceModel(const sSimulatedBoardProfile& profile, bool brindelFamily);
  void CloseDeviceModel();
  cSimulatedBrindelBoard* GetBrindelModel() { return mBrindelModel.get(); }
  cSimulatedVoskerBoard* GetVoskerModel() { return mVoskerModel.get(); }
  // The echo-canceller card on chip selects 8 and 9, when the profile fits one (never on
  // the 16-channel unit).
  cSimulatedAECCard* GetAECCard() { return mAECCard.get(); }
  // The port B option-card slot on chip selects 5, 6 and 7 (empty until a profile fits a
  // card).
  cSimulatedOptionCardSlot* GetOptionCardSlot() { return &mOptionCardSlot; }
  // Hardware failure the unit object records on this board (none by default).
  void SetHardwareFailure(eHardwareFailure failure) { mHardwareFailure = failure; }

private:
  eZMXUnitType mUnitType;
  UBYTE mInputs;
  UBYTE mMixes;
  cSimulatedFDSPDriver mDSP;
  cSimulatedSPIMaster mSPI;
  cSimulatedGPIODriver mGPIO;
  cSimulatedFPGADelayUnit mDelayUnit;
  cSimulatedLinkStatusDriver mLinkStatus;
  cSimulatedMeterStore mMeters;
  cSimulatedRouter mRouter;
  cSimulatedSystemReboot mReboot;
  std::unique_ptr<cSimulatedSystemClock> mClock;
  tOwned<cDSPSimulatorReadback> mReadback;
  std::unique_ptr<cSimulatedBrindelBoard> mBrindelModel;
  std::unique_ptr<cSimulatedVoskerBoard> mVoskerModel;
  std::unique_ptr<cSimulatedAECCard> mAECCard;
  cSimulatedOptionCardSlot mOptionCardSlot;
  // The expansion slot without a card: its pulled-up lines read 0xFF (no module).
  struct sEmptyExpansionSlot : cSimulatedSPIDevice {
    void Transfer(const sSimulatedSPIRequest&, std::vector<UBYTE>&) override {}
  } mEmptyExpansionSlot;
  eHardwareFailure mHardwareFailure = HW_FAILURE_NONE;
  QString mEthernetMAC;
};

#pragma once
// Unit object of the 64-channel unit, on the board start-up gives it. It opens the
// board-controller link first; the SPI master and port pins of the link, the mic-pre
// driver and the FPGA programming follow, then the audio core. Without a board it records
// that the board controller cannot be reached.
#include <memory>

#include "JTBox.h"

class cApplicationBase;
class cClockSourceSelectorDriverVosker;
class cMixFPGASensorsDriver;
class cTerrixStatusManager;
class cUnitBoard;
class cUSBHWGPIODriver;
class cUSBManager;
class cUSBSPIMaster;

// The link and what talks over it: a base ahead of cJTBox, so that they outlive every
// driver the unit object's base deletes.
struct sVoskerBoardAccess {
  sVoskerBoardAccess();
  ~sVoskerBoardAccess();
  std::unique_ptr<cUSBManager> mUSBManager;
  std::unique_ptr<cUSBSPIMaster> mUSBSPIMaster;
  std::unique_ptr<cUSBHWGPIODriver> mUSBGPIODriver;
};

class cJTBoxVosker : private sVoskerBoardAccess, public cJTBox {
public:
  static const char* const BOARD_CONTROLLER_DEVICE;
  static const char* const BOARD_CONTROLLER_VERSION;  // "Version 1.3"

  // unitType ZMX_REAL_HW with a board: the unit runs on its board-controller link. An
  // offline unit passes its own type and runs on the board's drivers.
  cJTBoxVosker(cApplicationBase* application, bool firmwareVersionChanged, eZMXUnitType unitType,
               cUnitBoard* board = nullptr, UBYTE boardId = 1);
  ~cJTBoxVosker() override;

  void Initialise(const char* unitName) override;
  void MixerConfigChanged(bool settingsNotKept) override;
  void StereosChanged() override;
  void TickEvent() override;
  void SetRecallFilters(cUnitSceneSafesOrRecallFilter& filter) override;
  cTerrixStatusManager* GetTerrixStatusManager() const override { return mTerrixStatusManager.get(); }
  // The link lock (the unit object's recursive mutex).
  void LockLink() { mMutex.lock(); }
  void UnlockLink() { mMutex.unlock(); }
  cUSBManager* GetUSBManager() const { return mUSBManager.get(); }

protected:
  tOwned<cAudioCoreDM> NewAudioCore(cUnitBoard* board) override;
  // Without a board, the announcement still names the 64-channel model.
  eZMXUnitType AnnouncedUnitType() const override;
  bool SetsExpansionModuleOutput() const override { return false; }

private:
  cUnitBoard* mBoard;
  char mBoardControllerVersion[13];
  // On the link: the clock source and the mix FPGA's sensors.
  tOwned<cClockSourceSelectorDriverVosker> mClockSourceSelectorDriver;
  std::unique_ptr<cMixFPGASensorsDriver> mSensorsDriver;
  tOwned<cTerrixStatusManager> mTerrixStatusManager;
};

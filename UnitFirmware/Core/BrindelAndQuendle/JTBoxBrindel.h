#pragma once
// Unit object of the 32/16-channel units, on the board start-up gives it; without one it
// records no board and builds nothing of its own.
#include <memory>

#include "JTBox.h"
#include "SoftControls/PanelSoftControls.h"

class cApplicationBase;
class cAXISPIMaster;
class cAXIToSPIVideoController;
class cClockSourceSelectorDriverBrindel;
class cFrontPanel;
class cFrontPanelBrightness;
class cLinuxMemoryMapper;
class cUnitBoard;
class cZynqClockControl;
class cZynqPSGPIODriver;
class cZynqStatusMonitor;

// The register windows and the drivers on them: a base ahead of cJTBox, so that they
// outlive everything the unit object's base deletes (the playback manager and the status
// LED included); they go in reverse order, the fan controller before the temperatures.
struct sBrindelBoardAccess {
  sBrindelBoardAccess();
  ~sBrindelBoardAccess();
  std::unique_ptr<cLinuxMemoryMapper> mMemoryMapper;
  // Board GPIO lines: the last driver to go, the unit object mutes line 0 as it goes.
  std::unique_ptr<cZynqPSGPIODriver> mPSGPIODriver;
  std::unique_ptr<cAXISPIMaster> mAXISPIMaster;
  // Temperatures, the clock-control block (with the fan controller) and the audio clock
  // source on the register windows.
  std::unique_ptr<cZynqStatusMonitor> mStatusMonitor;
  std::unique_ptr<cZynqClockControl> mClockControl;
  tOwned<cClockSourceSelectorDriverBrindel> mClockSourceSelectorDriver;
};

class cJTBoxBrindel : private sBrindelBoardAccess, public cJTBox {
public:
  // unitType ZMX_REAL_HW with a board: the unit runs on its register windows and reads
  // the board identifier over SPI. An offline unit passes its own type; its board
  // identifier then comes from boardId and every driver is the board's.
  cJTBoxBrindel(cApplicationBase* application, bool firmwareVersionChanged, eZMXUnitType unitType,
                cUnitBoard* board = nullptr, UBYTE boardId = 0);
  ~cJTBoxBrindel() override;

  void Initialise(const char* unitName) override;
  void MixerConfigChanged(bool settingsNotKept) override;
  void StereosChanged() override;
  void TickEvent() override;
  void SetRecallFilters(cUnitSceneSafesOrRecallFilter& filter) override;

  // Null without the register windows.
  cZynqClockControl* GetClockControl() const { return mClockControl.get(); }
  cZynqStatusMonitor* GetStatusMonitor() const { return mStatusMonitor.get(); }
  cFrontPanel* GetFrontPanel() const { return mFrontPanel.get(); }
  cFrontPanelBrightness* GetFrontPanelBrightness() const { return mFrontPanelBrightness.get(); }

protected:
  tOwned<cAudioCoreDM> NewAudioCore(cUnitBoard* board) override;
  // The mic-pre driver reports a board it does not know as a 64-channel unit.
  eZMXUnitType AnnouncedUnitType() const override { return mUnitType == ZMX_REAL_HW ? ZMX_64_VOSKER : mUnitType; }

private:
  // The panel's screen controls are made for every owner of soft keys while the unit lives.
  cPanelSoftControls::cRegistration mPanelSoftControls;
  cUnitBoard* mBoard;
  // Board heartbeat output (line 13): inverted every 25 ticks.
  UBYTE mHeartbeatCount;
  bool mHeartbeatState;
  // The front panel on its video block; deleted in reverse order, after the status LED
  // that draws on the panel.
  std::unique_ptr<cAXIToSPIVideoController> mVideoController;
  tOwned<cFrontPanel> mFrontPanel;
  tOwned<cFrontPanelBrightness> mFrontPanelBrightness;
};

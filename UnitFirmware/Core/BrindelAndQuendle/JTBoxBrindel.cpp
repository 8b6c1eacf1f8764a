/*
 * Builds and runs the hardware side of the unit. With a board and the real-hardware unit type it
 * creates its own drivers on mapped registers; otherwise it takes the GPIO and SPI drivers from
 * the board, if there is one. The constructor's order matters, since later objects are handed
 * earlier ones, and the destructor takes the front-panel group apart explicitly. The remaining
 * methods extend the cJTBox handlers, calling the base first and then passing the event on to
 * whichever parts exist.
 */
#include "JTBoxBrindel.h"

#include "AXISPIMaster.h"
#include "AudioCoreDMBrindel.h"
#include "Board/PSUStatusMonitor.h"
#include "Board/UnitBoard.h"
#include "BrindelFirmwarePackage.h"
#include "BrindelPlaybackManager.h"
#include "AXIToSPIVideoController.h"
#include "DateTimeDrivers.h"
#include "FrontPanel.h"
#include "FrontPanelBrightness.h"
#include "Identity/JTIdentification.h"
#include "InputStages/UnitMicPreInputDriver.h"
#include "LinuxMemoryMapper.h"
#include "MixerConfiguration/MixerConfigurationNonVolatile.h"
#include "Playback/PlaybackManager.h"
#include "RGBLEDDriverBrindel.h"
#include "SoftControls/UnitGPIODriver.h"
#include "StandIns/ServiceStandIns.h"
#include "Syscall.h"
#include "UpdateUploader/UpdateUploader.h"
#include "AudioPlayback.h"
#include "ZynqClockControl.h"
#include "ZynqPSGPIODriver.h"
#include "ZynqStatusMonitor.h"

namespace {
// The output changes every 25 ticks, so a full on and off cycle takes 50.
const UBYTE HEARTBEAT_TICKS = 25;
}

sBrindelBoardAccess::sBrindelBoardAccess() = default;
sBrindelBoardAccess::~sBrindelBoardAccess() = default;

cJTBoxBrindel::cJTBoxBrindel(cApplicationBase*, bool firmwareVersionChanged, eZMXUnitType unitType,
                             cUnitBoard* board, UBYTE boardId)
    : cJTBox(firmwareVersionChanged),
      mPanelSoftControls(cFrontPanel::SoftControls()),
      mBoard(board),
      mHeartbeatCount(0),
      mHeartbeatState(false) {
  // Decides between the two setups. The members created only under this flag stay empty otherwise,
  // which is why later code tests them before use.
  const bool registerWindows = mBoard && unitType == ZMX_REAL_HW;
  if (registerWindows) {
    // Comes first because the GPIO, status, clock, SPI and video objects below are all built on
    // this mapper.
    mMemoryMapper.reset(new cLinuxMemoryMapper());
    mPSGPIODriver.reset(new cZynqPSGPIODriver(*mMemoryMapper));
    mHWGPIODriver = mPSGPIODriver.get();
  } else if (mBoard) {
    mHWGPIODriver = mBoard->GetGPIODriver();
  }
  if (mBoard) mSPIMaster = mBoard->GetSPIMaster();
  mDateTimeDriver.reset(new cZynqDateTimeDriver(mStorage.get()));
  if (registerWindows) {
    mEthernetSwitchSetup.reset(new cEthernetSwitchSetupBrindel(mHWGPIODriver));
    mStatusMonitor.reset(new cZynqStatusMonitor(*mMemoryMapper));
    mClockControl.reset(new cZynqClockControl(mStatusMonitor.get(), mHWGPIODriver, *mMemoryMapper));
    // Tracks play on the engine's own thread, whatever keeps this one busy.
    mClockControl->GetAudioPlayback()->RunOnOwnThread();
    mClockSourceSelectorDriver.reset(new cClockSourceSelectorDriverBrindel(*mStorage, mClockControl.get()));
    mClockSourceSelectorDriver->Initialise();
    mAXISPIMaster.reset(new cAXISPIMaster(*mMemoryMapper));
    // Replaces the board's SPI master set above. It has to happen before the microphone preamp
    // driver and the audio core are given mSPIMaster.
    mSPIMaster = mAXISPIMaster.get();
    mMicPreDriver.reset(new cUnitMicPreInputDriver(mSPIMaster, mHWGPIODriver, ZMX_REAL_HW));
    // On the register windows the identity read from the hardware sets the unit type; the boardId
    // argument counts only in the other branch.
    const UBYTE identifier = mMicPreDriver->GetBoardIdentity();
    SetupUnitType(identifier);
    // The board table of the audio core gives the counts, also for a board the unit
    // type table does not know.
    const cAudioCoreDMBrindel::sBoardRow row = cAudioCoreDMBrindel::BoardRow(identifier);
    CreateAudioCore(mBoard, row.mInputs, row.mZones, row.mInputs == 16 ? 16 : 26);
    mHWGPIODriver->SetGPOState(HW_GPIO_1, true);
    mHWGPIODriver->SetGPOState(HW_GPIO_7, true);
  } else {
    SetupUnitType(boardId);
    CreateAudioCore(mBoard);
  }
  // Held until the constructor returns, so it spans the creation of everything below.
  cSyscallLocker lock;
  if (registerWindows) {
    mVideoController.reset(new cAXIToSPIVideoController(*mMemoryMapper));
    mFrontPanel.reset(new cFrontPanel(*mStorage, *mOwnMixerConfiguration, 8, *mVideoController, this, mHWGPIODriver,
                                      *mMemoryMapper));
    mFrontPanelBrightness.reset(
        new cFrontPanelBrightness(mClockControl.get(), mFrontPanel->GetFrontPanelDriver(), *mStorage));
    // Panel and brightness refer to each other: brightness needs the panel's driver to be built,
    // so the panel learns of it only afterwards.
    mFrontPanel->SetBrightness(mFrontPanelBrightness.get());
  }
  if (mBoard) mRGBLEDDriver.reset(new cRGBLEDDriverBrindel(mFrontPanel.get()));
  if (mBoard) mPSUStatusMonitorDriver.reset(new cPSUStatusMonitorDriverBrindel());
  // Being static, the package outlives the uploader that is given a reference to it.
  static const cBrindelFirmwarePackage PACKAGE;
  mUpdateUploader.reset(new cUpdateUploader(PACKAGE, "", mUserProfileManager.get()));
  if (mBoard) mHardwareFailure = mBoard->GetHardwareFailure();
  // On the register windows tracks play through the clock control's engine.
  if (mClockControl)
    mPlaybackManager.reset(new cBrindelPlaybackManager(*mStorage, mClockControl->GetAudioPlayback()));
  else if (mBoard)
    mPlaybackManager = mBoard->NewPlaybackManager(*mStorage);
}

cJTBoxBrindel::~cJTBoxBrindel() {
  // The status LED draws on the front panel: it goes first.
  mRGBLEDDriver.reset();
  // The panel must let go of the brightness object before that is deleted. Brightness then goes
  // before the panel whose driver it was given, and the video controller last, since the panel was
  // built with a reference to it.
  if (mFrontPanel) mFrontPanel->SetBrightness(nullptr);
  mFrontPanelBrightness.reset();
  mFrontPanel.reset();
  mVideoController.reset();
}

// The SPI, GPIO and preamp members are passed on as they stand, so they must be set before this
// runs. Off the register windows the preamp and mapper pointers are null.
tOwned<cAudioCoreDM> cJTBoxBrindel::NewAudioCore(cUnitBoard* board) {
  // The unit's own GPIO objects come between the mixer configuration and the audio core.
  if (mPSGPIODriver && mOwnMixerConfiguration)
    mGPIODriver.reset(new cExtGPIODriver(*mStorage, *mOwnMixerConfiguration, *mPSGPIODriver));
  return tOwned<cAudioCoreDM>(new cAudioCoreDMBrindel(mSPIMaster, mHWGPIODriver, *mStorage,
                                                      *mOwnMixerConfiguration, mMicPreDriver.get(), board,
                                                      mMemoryMapper.get()));
}

void cJTBoxBrindel::Initialise(const char* unitName) {
  cJTBox::Initialise(unitName);
  if (mStatusMonitor) mStatusMonitor->SetExpansionCard(mAEC16ModuleDriver.get());
}

void cJTBoxBrindel::MixerConfigChanged(bool settingsNotKept) {
  cJTBox::MixerConfigChanged(settingsNotKept);
  if (mFrontPanel) mFrontPanel->NewMixerConfiguration();
}

void cJTBoxBrindel::StereosChanged() {
  cJTBox::StereosChanged();
  if (mFrontPanel) mFrontPanel->NewMixerConfiguration();
}

// The filter itself goes only to the base. The panel and brightness take their entries from
// mSceneSafes, which must exist by now if either of them does.
void cJTBoxBrindel::SetRecallFilters(cUnitSceneSafesOrRecallFilter& filter) {
  cJTBox::SetRecallFilters(filter);
  if (mFrontPanel) mFrontPanel->SetSceneFilters(mSceneSafes->mOther.mFrontPanelKeys, mSceneSafes->mOther.mFrontPanelLEDs);
  if (mFrontPanelBrightness) mFrontPanelBrightness->SetSafe(mSceneSafes->mOther.mFrontPanelBrightness);
}

void cJTBoxBrindel::TickEvent() {
  cJTBox::TickEvent();
  // The audio core ticks the board's DSP and link status drivers itself; on the register
  // windows the board still counts the action ticks.
  if (mClockSourceSelectorDriver) mClockSourceSelectorDriver->TickEvent();
  if (mStatusMonitor) mStatusMonitor->TickEvent();
  if (mBoard && (!mAudioCore || mMemoryMapper)) mBoard->TickEvent();
  // Only the heartbeat needs the GPIO driver, so work that must run on every unit belongs above
  // this return.
  if (!mHWGPIODriver) return;
  if (++mHeartbeatCount >= HEARTBEAT_TICKS) {
    mHeartbeatCount = 0;
    mHeartbeatState = !mHeartbeatState;
    mHWGPIODriver->SetGPOState(HW_GPIO_13, mHeartbeatState);
  }
}

#include "JTBoxBrindel.h"

#include "AudioCoreDMBrindel.h"
#include "Board/PSUStatusMonitor.h"
#include "Board/UnitBoard.h"
#include "BrindelFirmwarePackage.h"
#include "DateTimeDrivers.h"
#include "Identity/JTIdentification.h"
#include "InputStages/UnitMicPreInputDriver.h"
#include "MixerConfiguration/MixerConfigurationNonVolatile.h"
#include "Playback/PlaybackManager.h"
#include "StandIns/ServiceStandIns.h"
#include "Syscall.h"
#include "UpdateUploader/UpdateUploader.h"

namespace {
const UWORD STATUS_TOGGLE_TICKS = 25;
}

cJTBoxBrindel::cJTBoxBrindel(cApplicationBase*, bool firmwareVersionChanged, eZMXUnitType, cUnitBoard* board,
                             UBYTE boardId)
    : cJTBox(firmwareVersionChanged), mBoard(board), mStatusToggleCount(0), mStatusOutput(false) {
  if (mBoard) {
    mHWGPIODriver = mBoard->GetGPIODriver();
    mSPIMaster = mBoard->GetSPIMaster();
  }
  mDateTimeDriver.reset(new cZynqDateTimeDriver(mStorage.get()));
  SetupUnitType(boardId);
  CreateAudioCore(mBoard);
  cSyscallLocker lock;
  if (mBoard) mRGBLEDDriver.reset(new cRGBLEDDriverStandIn());
  if (mBoard) mPSUStatusMonitorDriver.reset(new cPSUStatusMonitorDriverBrindel());
  static const cBrindelFirmwarePackage PACKAGE;
  mUpdateUploader.reset(new cUpdateUploader(PACKAGE, "", mUserProfileManager.get()));
  if (mBoard) mHardwareFailure = mBoard->GetHardwareFailure();
  if (mBoard) mPlaybackManager = mBoard->NewPlaybackManager(*mStorage);
}

cJTBoxBrindel::~cJTBoxBrindel() = default;

tOwned<cAudioCoreDM> cJTBoxBrindel::NewAudioCore(cUnitBoard* board) {
  return tOwned<cAudioCoreDM>(new cAudioCoreDMBrindel(board->GetSPIMaster(), board->GetGPIODriver(), *mStorage,
                                                      *mOwnMixerConfiguration, mMicPreDriver.get(), board));
}

void cJTBoxBrindel::Initialise(const char* unitName) { cJTBox::Initialise(unitName); }

void cJTBoxBrindel::MixerConfigChanged(bool settingsNotKept) { cJTBox::MixerConfigChanged(settingsNotKept); }

void cJTBoxBrindel::StereosChanged() { cJTBox::StereosChanged(); }

void cJTBoxBrindel::SetRecallFilters(cUnitSceneSafesOrRecallFilter& filter) { cJTBox::SetRecallFilters(filter); }

void cJTBoxBrindel::TickEvent() {
  cJTBox::TickEvent();
  // The audio core ticks the board's DSP and link status drivers itself.
  if (mBoard && !mAudioCore) mBoard->TickEvent();
  // Board status output: toggled every 25 ticks.
  if (++mStatusToggleCount >= STATUS_TOGGLE_TICKS) {
    mStatusToggleCount = 0;
    mStatusOutput = !mStatusOutput;
    if (mHWGPIODriver) mHWGPIODriver->SetGPOState(HW_GPIO_13, mStatusOutput);
  }
}

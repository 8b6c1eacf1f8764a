#include "JTBoxVosker.h"

#include <QMutexLocker>
#include <cstring>

#include "AudioCoreDMVosker.h"
#include "Board/PSUStatusMonitor.h"
#include "Board/UnitBoard.h"
#include "DateTimeDriver.h"
#include "FileLocations.h"
#include "Identity/JTIdentification.h"
#include "InputStages/UnitMicPreInputDriver.h"
#include "MixerConfiguration/MixerConfigurationNonVolatile.h"
#include "Playback/PlaybackManager.h"
#include "StandIns/ServiceStandIns.h"
#include "Syscall.h"
#include "Trace.h"
#include "UpdateUploader/UpdateUploader.h"
#include "VoskerFirmwarePackage.h"

const char* const cJTBoxVosker::BOARD_CONTROLLER_DEVICE = "/dev/vx_mix_rack";

cJTBoxVosker::cJTBoxVosker(cApplicationBase*, bool firmwareVersionChanged, eZMXUnitType, cUnitBoard* board,
                           UBYTE boardId)
    : cJTBox(firmwareVersionChanged), mBoard(board) {
  std::memset(mBoardControllerVersion, 0, sizeof(mBoardControllerVersion));
  if (mBoard && mBoard->GetHardwareFailure() == HW_FAILURE_BOARD_CONTROLLER_UNREACHABLE) mBoard = nullptr;
  if (mBoard == nullptr) {
    // No board-controller link is built yet: the board controller counts as unreachable.
    ERR_TRACE("Could not open %s", BOARD_CONTROLLER_DEVICE);
    mHardwareFailure = HW_FAILURE_BOARD_CONTROLLER_UNREACHABLE;
  } else {
    std::strncpy(mBoardControllerVersion, mBoard->GetBoardControllerVersion(), sizeof(mBoardControllerVersion) - 1);
    mHWGPIODriver = mBoard->GetGPIODriver();
    mSPIMaster = mBoard->GetSPIMaster();
    mDateTimeDriver = mBoard->NewBoardControllerDateTimeDriver(mStorage.get());
    if (mDateTimeDriver) mDateTimeDriver->SyncDateTime();
    SetupUnitType(boardId);
    CreateAudioCore(mBoard);
    mHardwareFailure = mBoard->GetHardwareFailure();
  }
  cSyscallLocker lock;
  if (mBoard) mRGBLEDDriver.reset(new cRGBLEDDriver());
  if (mBoard) mPSUStatusMonitorDriver.reset(new cPSUStatusMonitorDriverVosker(mHWGPIODriver));
  static const cVoskerFirmwarePackage PACKAGE;
  mUpdateUploader.reset(new cUpdateUploader(PACKAGE, mBoardControllerVersion, mUserProfileManager.get()));
  if (mBoard) mPlaybackManager = mBoard->NewPlaybackManager(*mStorage);
}

cJTBoxVosker::~cJTBoxVosker() = default;

tOwned<cAudioCoreDM> cJTBoxVosker::NewAudioCore(cUnitBoard* board) {
  return tOwned<cAudioCoreDM>(new cAudioCoreDMVosker(board->GetSPIMaster(), board->GetGPIODriver(), *mStorage,
                                                     *mOwnMixerConfiguration, mMicPreDriver.get(), board));
}

eZMXUnitType cJTBoxVosker::AnnouncedUnitType() const {
  if (!mBoard) return ZMX_REAL_HW;
  // The mic-pre driver reports a board it does not know as a 64-channel unit.
  return mUnitType == ZMX_REAL_HW ? ZMX_64_VOSKER : mUnitType;
}

void cJTBoxVosker::Initialise(const char* unitName) {
  cJTBox::Initialise(unitName);
  if (mIdentity) mIdentity->SetM4Version(mBoardControllerVersion);
}

void cJTBoxVosker::MixerConfigChanged(bool settingsNotKept) { cJTBox::MixerConfigChanged(settingsNotKept); }

void cJTBoxVosker::StereosChanged() { cJTBox::StereosChanged(); }

void cJTBoxVosker::SetRecallFilters(cUnitSceneSafesOrRecallFilter& filter) { cJTBox::SetRecallFilters(filter); }

void cJTBoxVosker::TickEvent() {
  QMutexLocker locker(&mMutex);
  if (mDateTimeDriver) mDateTimeDriver->TickEvent();
  if (mPSUStatusMonitorDriver) mPSUStatusMonitorDriver->TickEvent();
  cJTBox::TickEvent();
  // The audio core ticks the board's DSP and link status drivers itself.
  if (mBoard && !mAudioCore) mBoard->TickEvent();
}

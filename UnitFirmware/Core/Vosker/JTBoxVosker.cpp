/*
 * Brings the unit up on the hardware access it is given and then runs its periodic work. The
 * constructor handles three cases: no board, a board with its own drivers, and a board reached
 * over the controller link; a link that fails to open ends up like having no board. On the link
 * the manager comes first, then the SPI and port pin drivers that use it, the mic-pre driver that
 * identifies the board, the FPGA programming and finally the audio core. TickEvent runs whichever
 * drivers exist, under the unit's mutex.
 */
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
#include "MixFPGASensorsDriver.h"
#include "Orvix/TerrixStatusManager.h"
#include "MixerConfiguration/MixerConfigurationNonVolatile.h"
#include "Playback/PlaybackManager.h"
#include "StandIns/ServiceStandIns.h"
#include "Syscall.h"
#include "Trace.h"
#include "USBManager.h"
#include "USBSPIMaster.h"
#include "UpdateUploader/UpdateUploader.h"
#include "VeltroFPGAProgramming.h"
#include "VoskerFirmwarePackage.h"
#include "VoskerPeripherals.h"
#include "VoskerPlaybackManager.h"
#include "VoskerUnitMicPreInputDriver.h"

const char* const cJTBoxVosker::BOARD_CONTROLLER_DEVICE = "/dev/vx_mix_rack";
const char* const cJTBoxVosker::BOARD_CONTROLLER_VERSION = "Version 1.3";

sVoskerBoardAccess::sVoskerBoardAccess() = default;
sVoskerBoardAccess::~sVoskerBoardAccess() = default;

cJTBoxVosker::cJTBoxVosker(cApplicationBase*, bool firmwareVersionChanged, eZMXUnitType unitType, cUnitBoard* board,
                           UBYTE boardId)
    : cJTBox(firmwareVersionChanged), mBoard(board) {
  // Clearing the whole buffer gives the strncpy below its terminator, since that call copies at
  // most 12 of the 13 bytes.
  std::memset(mBoardControllerVersion, 0, sizeof(mBoardControllerVersion));
  // An offline unit passes its own type and runs on its board's drivers.
  const bool link = mBoard && unitType == ZMX_REAL_HW;
  // An offline board that reports an unreachable controller is treated as no board at all, so it
  // takes the next branch and its drivers are not used.
  if (mBoard && !link && mBoard->GetHardwareFailure() == HW_FAILURE_BOARD_CONTROLLER_UNREACHABLE) mBoard = nullptr;
  if (mBoard == nullptr) {
    // No board: there is no controller to reach.
    ERR_TRACE("Unable to open %s", BOARD_CONTROLLER_DEVICE);
    mHardwareFailure = HW_FAILURE_BOARD_CONTROLLER_UNREACHABLE;
  } else if (!link) {
    std::strncpy(mBoardControllerVersion, mBoard->GetBoardControllerVersion(), sizeof(mBoardControllerVersion) - 1);
    mHWGPIODriver = mBoard->GetGPIODriver();
    mSPIMaster = mBoard->GetSPIMaster();
    mDateTimeDriver = mBoard->NewBoardControllerDateTimeDriver(mStorage.get());
    if (mDateTimeDriver) mDateTimeDriver->SyncDateTime();
    SetupUnitType(boardId);
    CreateAudioCore(mBoard);
    // Read after the audio core has been created, so a failure the board reports by then is
    // included.
    mHardwareFailure = mBoard->GetHardwareFailure();
  } else {
    // The manager is given the unit's own mutex as the link lock. It is recursive, so code running
    // inside a tick, such as DrainDSP, can take it again.
    mUSBManager.reset(new cUSBManager(BOARD_CONTROLLER_DEVICE, BOARD_CONTROLLER_VERSION, mMutex));
    // The bounded length copes with a version text that has no terminator within reach. Up to 12
    // characters are kept, enough for the 11 of "Version 1.3".
    const size_t versionLength = strnlen(mUSBManager->mVersion, sizeof(mBoardControllerVersion) - 1);
    std::memcpy(mBoardControllerVersion, mUSBManager->mVersion, versionLength);
    mBoardControllerVersion[versionLength] = '\0';
    if (mUSBManager->mFailed) {
      mHardwareFailure = HW_FAILURE_BOARD_CONTROLLER_UNREACHABLE;
      // Clearing mBoard skips the link set-up below. mUSBManager stays in place, which is why
      // TickEvent tests its file as well as the pointer.
      mBoard = nullptr;
    }
  }
  if (mBoard && link) {
    mUSBGPIODriver.reset(new cUSBHWGPIODriver(mUSBManager.get()));
    mUSBSPIMaster.reset(new cUSBSPIMaster(mUSBManager->mFile.get()));
    mHWGPIODriver = mUSBGPIODriver.get();
    mSPIMaster = mUSBSPIMaster.get();
    auto micPre = MakeOwned<cVoskerUnitMicPreInputDriver>(mSPIMaster, mHWGPIODriver, ZMX_REAL_HW);
    // The reference keeps the concrete type in reach after ownership moves to mMicPreDriver, for
    // GetBoardIdentity and later SetBoardVariant. The move transfers the pointer and leaves the
    // object where it is.
    cVoskerUnitMicPreInputDriver& voskerMicPre = *micPre;
    mMicPreDriver = std::move(micPre);
    SetupUnitType(voskerMicPre.GetBoardIdentity());
    {
      // The syscall lock is held just while these objects are made, and released before the clock
      // is synchronised and the FPGA programmed. The mixer configuration has to exist before the
      // GPIO driver and the audio core, which both dereference it.
      cSyscallLocker lock;
      mOwnMixerConfiguration.reset(new cMixerConfigurationNonVolatile(*mStorage, this, mNumberOfInputs,
                                                                      mNumberOfZones, mDefaultZonesInUse));
      SetMixerConfiguration(mOwnMixerConfiguration.get());
      mDateTimeDriver.reset(new cDateTimeUSBDriver(mUSBManager.get(), mStorage.get()));
      mPSUStatusMonitorDriver.reset(new cPSUStatusMonitorDriverVosker(mHWGPIODriver));
    }
    mDateTimeDriver->SyncDateTime();
    mEthernetSwitchSetup.reset(new cEthernetSwitchSetupVosker(mUSBManager->mFile.get()));
    // Without an open file the programming is skipped and mHardwareFailure keeps the value it had.
    if (mUSBManager->mFile.get()) {
      const cVeltroFPGAProgramming programming(mSPIMaster);
      voskerMicPre.SetBoardVariant();
      mHWGPIODriver->SetGPOState(HW_GPIO_1, true);
      // A failure here does not stop the set-up: it is recorded and the remaining drivers are
      // still made. It also takes precedence over the port failure below, which is used when
      // nothing else has been recorded.
      mHardwareFailure = eHardwareFailure(programming.GetResult());
    }
    // The input/output port failure is the board's own report.
    if (mHardwareFailure == HW_FAILURE_NONE && mBoard->GetHardwareFailure() == HW_FAILURE_IO_PORT_FPGA_NOT_PROGRAMMED)
      mHardwareFailure = HW_FAILURE_IO_PORT_FPGA_NOT_PROGRAMMED;
    {
      cSyscallLocker lock;
      mRGBLEDDriver.reset(new cRGBLEDUSBDriver(mUSBManager->mFile.get()));
      mClockSourceSelectorDriver.reset(
          new cClockSourceSelectorDriverVosker(mUSBManager->mFile.get(), mHWGPIODriver, *mStorage));
      mClockSourceSelectorDriver->Initialise();
    }
    mSensorsDriver.reset(new cMixFPGASensorsDriver(mSPIMaster, SPI_CS_10, 224, "Kintex",
                                                   cMixFPGASensorsDriver::PRINT_KEPT, true, false, 0, false, 0));
    {
      cSyscallLocker lock;
      mGPIODriver.reset(new cVoskerGPIODriver(mHWGPIODriver, mSPIMaster, *mStorage, *mOwnMixerConfiguration));
    }
    CreateAudioCore(mBoard);
    cSyscallLocker lock;
    mTerrixStatusManager.reset(new cTerrixStatusManager(nullptr, cTerrixStatusManager::TERRIX_LOCATION_UNIT,
                                                        "Unit Terrix Status Manager", 10));
    // This is the name cAudioCoreDMVosker gives its expander port driver, so the two strings have
    // to change together.
    mTerrixStatusManager->CreateAssignments("QW Net Object");
  }
  cSyscallLocker lock;
  // Fills in what the board-driver path has not made. On the link both drivers exist already, and
  // without a board both stay null, so TickEvent has to test them.
  if (mBoard && !mRGBLEDDriver) mRGBLEDDriver.reset(new cRGBLEDDriver());
  if (mBoard && !mPSUStatusMonitorDriver) mPSUStatusMonitorDriver.reset(new cPSUStatusMonitorDriverVosker(mHWGPIODriver));
  // Static, so the package is still there after the constructor returns, while the uploader made
  // with it lives on.
  static const cVoskerFirmwarePackage PACKAGE;
  mUpdateUploader.reset(new cUpdateUploader(PACKAGE, mBoardControllerVersion, mUserProfileManager.get()));
  if (mBoard && link) mPlaybackManager = tOwned<cPlaybackManager>(new cVoskerPlaybackManager(*mStorage));
  else if (mBoard) mPlaybackManager = mBoard->NewPlaybackManager(*mStorage);
}

// The sensors driver goes first. Left to reverse member order, the status manager declared after
// it would be destroyed before it.
cJTBoxVosker::~cJTBoxVosker() { mSensorsDriver.reset(); }

// The core gets plain pointers and references, and the unit keeps ownership. On the board-driver
// path mUSBManager is null, which makes the core use the board's drivers.
tOwned<cAudioCoreDM> cJTBoxVosker::NewAudioCore(cUnitBoard* board) {
  return tOwned<cAudioCoreDM>(new cAudioCoreDMVosker(mSPIMaster, mHWGPIODriver, *mStorage, *mOwnMixerConfiguration,
                                                     mMicPreDriver.get(), board, mUSBManager.get()));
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
  // Held for the whole tick, since drivers called from here use the link. The expander port's
  // status read relies on this and takes no link lock of its own.
  QMutexLocker locker(&mMutex);
  // One short wait for a silent controller per tick.
  if (mUSBManager && mUSBManager->mFile.get()) mUSBManager->mFile->AllowProbe();
  if (mSensorsDriver) mSensorsDriver->TickEvent();
  if (mDateTimeDriver) mDateTimeDriver->TickEvent();
  if (mGPIODriver) mGPIODriver->TickEvent();
  cJTBox::TickEvent();
  if (mClockSourceSelectorDriver) mClockSourceSelectorDriver->TickEvent();
  if (mEthernetSwitchSetup) mEthernetSwitchSetup->TickEvent();
  if (mRGBLEDDriver) mRGBLEDDriver->TickEvent();
  if (mPSUStatusMonitorDriver) mPSUStatusMonitorDriver->TickEvent();
  // The audio core ticks its drivers itself; on the link the board still counts the
  // action ticks.
  if (mBoard && (!mAudioCore || mUSBManager)) mBoard->TickEvent();
}

#include "JTBoxVosker.h"

#include <QMutexLocker>

#include "AudioCoreDMVosker.h"
#include "DateTimeDrivers.h"
#include "InputStages/UnitMicPreInputDriver.h"
#include "MixerConfiguration/MixerConfigurationNonVolatile.h"
#include "FileLocations.h"
#include "Simulation/SimulatedBoard.h"
#include "Syscall.h"
#include "Trace.h"

const char* const cJTBoxVosker::BOARD_CONTROLLER_DEVICE = "/dev/vx_mix_rack";

cJTBoxVosker::cJTBoxVosker(cApplicationBase*, bool firmwareVersionChanged, eZMXUnitType, cSimulatedBoard* board,
                           UBYTE boardId)
    : cJTBox(firmwareVersionChanged), mBoard(board) {
  if (mBoard == nullptr) {
    // No board-controller link is built yet: the board controller counts as unreachable.
    ERR_TRACE("Could not open %s", BOARD_CONTROLLER_DEVICE);
    mHardwareFailure = HW_FAILURE_BOARD_CONTROLLER_UNREACHABLE;
    return;
  }
  mHWGPIODriver = mBoard->GetGPIODriver();
  auto* driver = new cSimulatedBoardControllerDateTimeDriver(mStorage, cFileLocations::SimulationDirectory());
  mDateTimeDriver = driver;
  driver->SyncDateTime();
  SetupUnitType(boardId);
  CreateAudioCore(mBoard);
}

cJTBoxVosker::~cJTBoxVosker() { DestroyAudioCore(); }

cAudioCoreDM* cJTBoxVosker::NewAudioCore(cSimulatedBoard* board) {
  return new cAudioCoreDMVosker(board->GetSPIMaster(), board->GetGPIODriver(), *mStorage, *mOwnMixerConfiguration,
                                mMicPreDriver, board);
}

eZMXUnitType cJTBoxVosker::AnnouncedUnitType() const { return mBoard ? mUnitType : ZMX_REAL_HW; }

void cJTBoxVosker::Initialise(const char* unitName) { cJTBox::Initialise(unitName); }

void cJTBoxVosker::MixerConfigChanged(bool settingsNotKept) { cJTBox::MixerConfigChanged(settingsNotKept); }

void cJTBoxVosker::StereosChanged() { cJTBox::StereosChanged(); }

void cJTBoxVosker::TickEvent() {
  QMutexLocker locker(&mMutex);
  if (mDateTimeDriver) mDateTimeDriver->TickEvent();
  cJTBox::TickEvent();
  // The audio core ticks the board's DSP and link status drivers itself.
  if (mBoard && !mAudioCore) mBoard->TickEvent();
}

#include "AudioCoreDMVosker.h"

#include "InputStages/UnitMicPreInputDriver.h"
#include "Simulation/SimulatedBoard.h"
#include "Simulation/SimulatedMeteringDriver.h"
#include "Trace.h"

cAudioCoreDMVosker::cAudioCoreDMVosker(cSPIMasterBase* spi, cHWGPIODriverBase* gpio,
                                       cNonVolatileStorageManager& storage, cMixerConfigurationBase& configuration,
                                       cUnitMicPreInputDriver* micPre, cSimulatedBoard* board)
    : cAudioCoreDM(spi, gpio, storage, configuration, micPre), mBoard(board) {}

cAudioCoreDMVosker::~cAudioCoreDMVosker() {
  // The board's drivers outlive the audio core.
  if (mBoard) {
    mFDSPDriver = nullptr;
    mFPGADelayUnit = nullptr;
    mLinkStatusDriver = nullptr;
  }
}

void cAudioCoreDMVosker::CreateAudioCoreObjects(cEthernetSwitchSetup* setup) {
  const UBYTE board = mUnitMicPreInputDriver ? mUnitMicPreInputDriver->GetBoardIdentity() : 1;
  if (board != 1 && board != 2) ERR_TRACE("Unknown Board ID");
  mNumberOfInputs = 64;
  mNumberOfMixes = 64;
  mChannelMapperDriver = new cChannelMapperStandInDriver(*mStorage, *mConfiguration, this, mNumberOfInputs,
                                                         mNumberOfMixes, eExpansionModuleType(mExpansionModuleId),
                                                         mExpansionModuleMode);
  if (mUnitMicPreInputDriver) mUnitMicPreInputDriver->CreateNetObjects(*mStorage, this, GetChannelMapper());
  if (mBoard) {
    mFDSPDriver = mBoard->GetFDSPDriver();
    mFPGADelayUnit = mBoard->GetDelayUnit();
    mMeteringDriver =
        new cSimulatedMeteringDriver("Metering Sources", mNumberOfInputs, mNumberOfMixes, mBoard->GetMeterStore());
    mLinkStatusDriver = mBoard->GetLinkStatusDriver();
  }
  cAudioCoreDM::CreateAudioCoreObjects(setup);
}

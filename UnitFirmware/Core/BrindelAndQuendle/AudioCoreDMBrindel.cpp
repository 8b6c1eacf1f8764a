#include "AudioCoreDMBrindel.h"

#include "InputStages/UnitMicPreInputDriver.h"
#include "Simulation/SimulatedBoard.h"
#include "Simulation/SimulatedMeteringDriver.h"
#include "Trace.h"

cAudioCoreDMBrindel::cAudioCoreDMBrindel(cSPIMasterBase* spi, cHWGPIODriverBase* gpio,
                                         cNonVolatileStorageManager& storage, cMixerConfigurationBase& configuration,
                                         cUnitMicPreInputDriver* micPre, cSimulatedBoard* board)
    : cAudioCoreDM(spi, gpio, storage, configuration, micPre), mBoard(board) {}

cAudioCoreDMBrindel::~cAudioCoreDMBrindel() {
  // The board's drivers outlive the audio core.
  if (mBoard) {
    mFDSPDriver = nullptr;
    mFPGADelayUnit = nullptr;
    mLinkStatusDriver = nullptr;
  }
}

void cAudioCoreDMBrindel::CreateAudioCoreObjects(cEthernetSwitchSetup* setup) {
  UBYTE board = 0;
  if (mUnitMicPreInputDriver)
    board = mUnitMicPreInputDriver->GetBoardIdentity();
  else if (mBoard)
    board = mBoard->GetUnitType() == ZMX_16_QUENDLE ? 24 : 16;
  switch (board) {
    case 16:
      mNumberOfInputs = mNumberOfMixes = 32;
      mUnitType = ZMX_32_BRINDEL;
      break;
    case 24:
      mNumberOfInputs = mNumberOfMixes = 16;
      mUnitType = ZMX_16_QUENDLE;
      break;
    default:
      if (board == 32 || board == 40)
        ERR_TRACE("Wrong BoardID!");
      else
        ERR_TRACE("Unknown Board ID");
      mNumberOfInputs = mNumberOfMixes = 32;
      mUnitType = ZMX_32_BRINDEL;
      break;
  }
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

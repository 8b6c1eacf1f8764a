#include "AudioCoreDMBrindel.h"

#include "Board/UnitBoard.h"
#include "InputStages/UnitMicPreInputDriver.h"
#include "Trace.h"

cAudioCoreDMBrindel::cAudioCoreDMBrindel(cSPIMasterBase* spi, cHWGPIODriverBase* gpio,
                                         cNonVolatileStorageManager& storage, cMixerConfigurationBase& configuration,
                                         cUnitMicPreInputDriver* micPre, cUnitBoard* board)
    : cAudioCoreDM(spi, gpio, storage, configuration, micPre), mBoard(board) {}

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
  CreateFamilyObjects(mBoard);
  cAudioCoreDM::CreateAudioCoreObjects(setup);
}

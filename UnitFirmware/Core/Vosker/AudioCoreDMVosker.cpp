#include "AudioCoreDMVosker.h"

#include "Board/UnitBoard.h"
#include "InputStages/UnitMicPreInputDriver.h"
#include "Trace.h"

cAudioCoreDMVosker::cAudioCoreDMVosker(cSPIMasterBase* spi, cHWGPIODriverBase* gpio,
                                       cNonVolatileStorageManager& storage, cMixerConfigurationBase& configuration,
                                       cUnitMicPreInputDriver* micPre, cUnitBoard* board)
    : cAudioCoreDM(spi, gpio, storage, configuration, micPre), mBoard(board) {}

void cAudioCoreDMVosker::CreateAudioCoreObjects(cEthernetSwitchSetup* setup) {
  const UBYTE board = mUnitMicPreInputDriver ? mUnitMicPreInputDriver->GetBoardIdentity() : 1;
  switch (board) {
    case 1:
    case 2:
      break;
    case 16:
    case 24:
    case 32:
    case 40:
      ERR_TRACE("Wrong BoardID!");
      break;
    default:
      ERR_TRACE("Unknown Board ID");
      break;
  }
  // This board is always 64 by 64.
  mNumberOfInputs = 64;
  mNumberOfMixes = 64;
  CreateFamilyObjects(mBoard);
  cAudioCoreDM::CreateAudioCoreObjects(setup);
}

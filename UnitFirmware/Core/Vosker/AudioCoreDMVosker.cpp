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
  if (board != 1 && board != 2) ERR_TRACE("Unknown Board ID");
  mNumberOfInputs = 64;
  mNumberOfMixes = 64;
  CreateFamilyObjects(mBoard);
  cAudioCoreDM::CreateAudioCoreObjects(setup);
}

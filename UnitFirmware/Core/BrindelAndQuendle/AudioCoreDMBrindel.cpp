/*
 * Turns the board identifier into the unit's type and channel counts, then builds the audio
 * drivers to match. With both a mapper and a board it makes its own drivers on the register
 * windows; otherwise it falls back to the family's. Either way the base class finishes the job,
 * after the sizes and driver pointers are set.
 */
#include "AudioCoreDMBrindel.h"

#include "Board/UnitBoard.h"
#include "ChannelMapper/ZynqChannelMapperDriver.h"
#include "FPGAMixProcBrindel.h"
#include "InputStages/UnitMicPreInputDriver.h"
#include "Metering/MeteringSources.h"
#include "ObjectNames.h"
#include "Trace.h"
#include "ZynqFDSPDriver.h"
#include "ZynqFPGADelayUnit.h"
#include "ZynqMeteringDriver.h"
#include "ZynqRouterRAM.h"

// Defaulted here because the unique_ptr members need complete types, and the header only declares
// them forward.
sBrindelCoreDrivers::sBrindelCoreDrivers() = default;
sBrindelCoreDrivers::~sBrindelCoreDrivers() = default;

// Identifiers 16 and 24 pass silently. The others carry a trace text but still yield a complete
// row, so start-up goes on.
cAudioCoreDMBrindel::sBoardRow cAudioCoreDMBrindel::BoardRow(UBYTE boardId) {
  switch (boardId) {
    case 1:
    case 2:
      return {ZMX_64_VOSKER, 32, 32, false, "Wrong BoardID!"};
    case 16:
      return {ZMX_32_BRINDEL, 32, 32, false, nullptr};
    case 24:
      return {ZMX_16_QUENDLE, 16, 16, true, nullptr};
    case 32:
      return {ZMX_32_BRINDEL, 32, 32, false, "Wrong BoardID!"};
    case 40:
      return {ZMX_16_QUENDLE, 32, 32, true, "Wrong BoardID!"};
    default:
      return {ZMX_32_BRINDEL, 32, 32, false, "Unknown Board ID"};
  }
}

cAudioCoreDMBrindel::cAudioCoreDMBrindel(cSPIMasterBase* spi, cHWGPIODriverBase* gpio,
                                         cNonVolatileStorageManager& storage, cMixerConfigurationBase& configuration,
                                         cUnitMicPreInputDriver* micPre, cUnitBoard* board, cLinuxMemoryMapper* mapper)
    : cAudioCoreDM(spi, gpio, storage, configuration, micPre), mBoard(board), mMemoryMapper(mapper) {}

void cAudioCoreDMBrindel::CreateAudioCoreObjects(cEthernetSwitchSetup* setup) {
  // Stays 0 with neither a mic-pre driver nor a board, which selects the default row: 32 channels
  // and an "Unknown Board ID" trace.
  UBYTE board = 0;
  if (mUnitMicPreInputDriver)
    board = mUnitMicPreInputDriver->GetBoardIdentity();
  else if (mBoard)
    board = mBoard->GetUnitType() == ZMX_16_QUENDLE ? 24 : 16;
  const sBoardRow row = BoardRow(board);
  if (row.mTrace) ERR_TRACE("%s", row.mTrace);
  mUnitType = row.mUnitType;
  mNumberOfInputs = row.mInputs;
  mNumberOfMixes = row.mZones;
  if (!mMemoryMapper || !mBoard) {
    CreateFamilyObjects(mBoard);
  } else {
    cFPGAMixProcManager::SetMixProcCreator(&CreateBrindelMixProc, true);
    // Creation order matters: the channel mapper takes the router RAM by reference, and the
    // mic-pre net objects take the mapper.
    mRouterRAM.reset(new cZynqRouterRAM(*mMemoryMapper));
    mChannelMapperDriver.reset(new cZynqChannelMapperDriver(
        *mRouterRAM, *mStorage, *mConfiguration, this, mNumberOfInputs, mNumberOfMixes,
        eExpansionModuleType(mExpansionModuleId), row.mSixteenChannelRouter, mExpansionModuleMode));
    if (mUnitMicPreInputDriver) mUnitMicPreInputDriver->CreateNetObjects(*mStorage, this, GetChannelMapper());
    mZynqFDSPDriver.reset(new cZynqFDSPDriver(*mMemoryMapper));
    // The base gets a plain pointer; ownership stays with the unique_ptr.
    mFDSPDriver = mZynqFDSPDriver.get();
    mZynqDelayUnit.reset(new cZynqFPGADelayUnit(*mMemoryMapper));
    mFPGADelayUnit = mZynqDelayUnit.get();
    mMeteringDriver.reset(
        new cZynqMeteringDriver(nObjectNames::METERING_SOURCES, mNumberOfInputs, mNumberOfMixes, mZynqFDSPDriver.get()));
    mZynqLinkStatusDriver.reset(new cBrindelMixFPGAHSLinkStatusDriver(*mMemoryMapper));
    mLinkStatusDriver = mZynqLinkStatusDriver.get();
  }
  cAudioCoreDM::CreateAudioCoreObjects(setup);
}

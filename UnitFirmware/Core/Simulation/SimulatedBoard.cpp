#include "SimulatedBoard.h"

#include "DSPSimulatorReadback.h"
#include "SimulatedFPGAMixProc.h"

namespace {
UBYTE ChannelsOf(eZMXUnitType type) {
  switch (type) {
    case ZMX_32_BRINDEL:
      return 32;
    case ZMX_16_QUENDLE:
      return 16;
    default:
      return 64;
  }
}
}  // namespace

cSimulatedBoard::cSimulatedBoard(eZMXUnitType unitType, ULONG logCapacity)
    : mUnitType(unitType),
      mInputs(ChannelsOf(unitType)),
      mMixes(ChannelsOf(unitType)),
      mDSP(unitType, logCapacity),
      mReadback(nullptr) {}

cSimulatedBoard::~cSimulatedBoard() { DestroyNetObjects(); }

void cSimulatedBoard::Install() { cFPGAMixProcManager::SetMixProcCreator(&cSimulatedFPGAMixProc::Create, false); }

void cSimulatedBoard::CreateNetObjects() {
  if (mReadback) return;
  mReadback = new cDSPSimulatorReadback(&mDSP, &mSPI, &mGPIO, &mMeters);
}

void cSimulatedBoard::DestroyNetObjects() {
  delete mReadback;  // unregisters under the registry lock
  mReadback = nullptr;
}

void cSimulatedBoard::TickEvent() {
  mDSP.TickEvent();
  mLinkStatus.TickEvent();
}

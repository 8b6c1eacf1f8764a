/*
 * Builds the audio side of the unit in one of two ways, depending on whether a link manager was
 * passed in. With a link, the core creates the router, DSP, delay, metering, status and expander
 * port drivers itself and gives the board hooks into the DSP driver; without one, the drivers come
 * from the board. Creation order matters on the link, because later objects take the DSP driver or
 * the channel mapper as arguments. The destructor removes the hooks before the objects they point
 * at go away.
 */
#include "AudioCoreDMVosker.h"

#include <QMutexLocker>

#include "Board/UnitBoard.h"
#include "DSP/FPGAMixProc.h"
#include "FPGAMixProcVosker.h"
#include "InputStages/UnitMicPreInputDriver.h"
#include "Syscall.h"
#include "Trace.h"
#include "USBDriverFDSP.h"
#include "USBManager.h"
#include "QWDriver.h"
#include "VoskerBoardDrivers.h"
#include "VoskerPeripherals.h"
#include "ObjectNames.h"

sVoskerCoreDrivers::sVoskerCoreDrivers() = default;
sVoskerCoreDrivers::~sVoskerCoreDrivers() = default;

cAudioCoreDMVosker::cAudioCoreDMVosker(cSPIMasterBase* spi, cHWGPIODriverBase* gpio,
                                       cNonVolatileStorageManager& storage, cMixerConfigurationBase& configuration,
                                       cUnitMicPreInputDriver* micPre, cUnitBoard* board, cUSBManager* link)
    : cAudioCoreDM(spi, gpio, storage, configuration, micPre), mBoard(board), mUSBManager(link), mMACWords{0, 0} {}

cAudioCoreDMVosker::~cAudioCoreDMVosker() {
  // A drain from "DSP Simulator" runs under the registry lock.
  cSyscallLocker lock;
  // The hooks hold this object and a raw driver pointer, so they are cleared while both still
  // exist. mUSBDriverFDSP itself goes later, with the sVoskerCoreDrivers base.
  if (mBoard && mUSBDriverFDSP) mBoard->SetDSPDriverHooks(nullptr, nullptr, nullptr);
  mQWDriver.reset();
}

void cAudioCoreDMVosker::TickEvent() {
  cAudioCoreDM::TickEvent();
  if (mQWDriver) mQWDriver->TickEvent();
}

void cAudioCoreDMVosker::CreateAudioCoreObjects(cEthernetSwitchSetup* setup) {
  // Without a mic-pre driver, identity 1 is assumed and passes the check. The switch does no more
  // than trace: identity 16, for example, still gets the 64 by 64 set-up.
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
  if (!mUSBManager) {
    CreateFamilyObjects(mBoard);
  } else {
    cFPGAMixProcManager::SetMixProcCreator(&cFPGAMixProcVosker::Create, false);
    mChannelMapperDriver.reset(new cVoskerChannelMapperDriver(mSPIMaster, *mStorage, *mConfiguration, this,
                                                              mNumberOfInputs, mNumberOfMixes,
                                                              eExpansionModuleType(mExpansionModuleId),
                                                              mExpansionModuleMode));
    if (mUnitMicPreInputDriver) mUnitMicPreInputDriver->CreateNetObjects(*mStorage, this, GetChannelMapper());
    mUSBDriverFDSP.reset(new cUSBDriverFDSP(mSPIMaster));
    // The base works through raw pointers such as this one. Ownership stays in sVoskerCoreDrivers,
    // which is destroyed after cAudioCoreDM.
    mFDSPDriver = mUSBDriverFDSP.get();
    mDelayUnit.reset(new cFPGADelayUnit(mFDSPDriver));
    mFPGADelayUnit = mDelayUnit.get();
    mMeteringDriver.reset(new cMeteringDriver(nObjectNames::METERING_SOURCES, mSPIMaster, mNumberOfInputs, mNumberOfMixes));
    mHSLinkStatusDriver.reset(new cMixFPGAHSLinkStatusDriver(mSPIMaster));
    mLinkStatusDriver = mHSLinkStatusDriver.get();
    const cMacAddressManager mac(mUSBManager->mFile.get());
    mMACWords[0] = mac.GetWord(0);
    mMACWords[1] = mac.GetWord(1);
    mQWDriver.reset(new cQWDriver(mSPIMaster, "QW Net Object", this, *mStorage, GetChannelMapper(), mMACWords[0],
                                  mMACWords[1], nObjectNames::ORVIX_ANALOGUE_INPUT,
                                  nObjectNames::ORVIX_DIGITAL_INPUT, "Unit Orvix Digital Output, Number %02d"));
    if (mBoard) {
      // The counter hooks capture this pointer instead of the core. They take the DSP lock, so
      // counts are not read or reset while another holder of that lock is at work on the buffers.
      cUSBDriverFDSP* driver = mUSBDriverFDSP.get();
      mBoard->SetDSPDriverHooks(
          [this] { return DrainDSP(); },
          [driver](int processor) {
            // An invalid processor number reads as zero lost commands, without a buffer being
            // looked up.
            if (!cFDSPDriver::IsValidProcessor(processor)) return ULONG(0);
            QMutexLocker lock(&driver->GetDSPLock());
            return driver->GetCommandBuffer(eFPGAProcessors(processor))->GetLostCount();
          },
          [driver] {
            QMutexLocker lock(&driver->GetDSPLock());
            for (int p = 0; p < NUMBER_OF_FPGA_PROCESSORS; ++p)
              driver->GetCommandBuffer(eFPGAProcessors(p))->ResetLostCount();
          });
    }
  }
  cAudioCoreDM::CreateAudioCoreObjects(setup);
  // The router takes every entry and coefficient set up so far, before the first tick.
  if (mChannelMapperDriver) mChannelMapperDriver->TickEvent();
}

uint64_t cAudioCoreDMVosker::DrainDSP() {
  if (!mUSBManager || !mUSBDriverFDSP) return 0;
  // The link lock covers both the tick and the counter read, so the total returned includes what
  // this call has just sent.
  QMutexLocker locker(&mUSBManager->mLock);
  mUSBDriverFDSP->TickEvent();
  return mUSBManager->mFile.get() ? mUSBManager->mFile->GetCounters().mBytesOut : 0;
}

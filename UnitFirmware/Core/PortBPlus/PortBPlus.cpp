/*
 * Brings up the option-card slot and hides the fitted card behind one driver interface. The
 * manager's constructor does the whole sequence in order: power, link, identifier, driver, card
 * set-up, outputs. Later calls are forwarded to the driver, or do nothing when there is none. The
 * identifier is published by a separate object that exists whether or not a driver was found.
 */
#include "PortBPlus.h"

#include <QThread>

#include "PortBPlus/PortBCards.h"
#include "PortBPlus/PortBDante.h"
#include "PortBPlus/PortBMADI.h"
#include "PortBPlus/PortBSockets.h"
#include "Syscall.h"
#include "Trace.h"

const char* const cOptionCardDiscoveryNetObject::OBJECT_NAME = nObjectNames::OPTION_CARD_DISCOVERY;

namespace {
const sParameterRow DISCOVERY_ROWS[] = {
    ParameterRow(PARAMETER_BASE, 1, PARAMETER_UBYTE, PARAMETER_SETTABLE),
};
const cParameterTable DISCOVERY_TABLE(DISCOVERY_ROWS);
}  // namespace

void cOptionCardDriverBase::SetupProgReg(eSPIChipSelect cardSelect, UBYTE value) {
  // Without an SPI master the write is skipped silently.
  if (!mSPIMaster) return;
  cSPIMasterBase::sSPIConfig config{false, false, 3000, false, true, false, cardSelect};
  mSPIMaster->SPITransaction(config, &value, 1);
}

// --- "Option Card Discovery"

cOptionCardDiscoveryNetObject::cOptionCardDiscoveryNetObject(const char* name, UBYTE cardId)
    : cParameterObject(name, 1, DISCOVERY_TABLE), mCardId(cardId) {}

// The row is marked settable, so writes do arrive here; each is traced and dropped, and mCardId
// stays as constructed.
cParameterObject::eSetResult cOptionCardDiscoveryNetObject::SetParameter(const sParameter&, const sParameterValue&,
                                                                         cVIDurMessage&, eParameterOrigin) {
  ERR_TRACE("Option Card ID cannot be set");
  return PARAMETER_HANDLED;
}

bool cOptionCardDiscoveryNetObject::GetParameter(const sParameter&, cVIDurMessage& value) const {
  nParameterValue::SetUBYTE(value, mCardId);
  return true;
}

// --- The manager

cPortBPlusManager::cPortBPlusManager(cHWGPIODriverBase* gpio, cSPIMasterBase* spi, eSPIChipSelect control,
                                     eSPIChipSelect card, eSPIChipSelect cardSecond, cPortBSocketType* socketType,
                                     cEthernetSwitchSetup* setup)
    : mGPIO(gpio), mSPIMaster(spi), mChipSelects{control, card, cardSecond} {
  if (mGPIO) {
    mGPIO->SetGPOState(HW_GPIO_3, false);
    // This input becomes bit 0 of the control bytes below and stays 0 without a GPIO driver.
    mBackplane = mGPIO->GetGPIState(HW_GPIO_5) ? 1 : 0;
    mGPIO->SetGPOState(HW_GPIO_4, false);
  }
  const UBYTE b = mBackplane;
  // Slot power, then the LVDS link.
  Write(control, 0x70, UBYTE(0xF0 | b));
  // Blocks the constructing thread for 100 ms between the power write and the link write, before
  // the card is first addressed.
  QThread::msleep(POWER_WAIT_MS);
  // With backplane bit 1 the first write was 70 F1 and this one is 71 61.
  Write(control, UBYTE(0x70 | b), UBYTE(0x60 | b));
  UBYTE identifier = 0;
  if (mSPIMaster) {
    cSPIMasterBase::sSPIConfig config{false, false, SPI_CLOCK_KHZ, false, false, false, card};
    mSPIMaster->SPITransaction(config, &identifier, 1);
  }
  // The identifier is the low six bits; a reply of 0xEA gives 0x2A, CARD_MADI.
  mOptionCardId = UBYTE(identifier & 0x3F);

  mDriver = CreateCardDriver(mOptionCardId, spi, card, cardSecond, socketType, setup);
  if (mDriver) {
    // Set-up runs before the card outputs are turned on.
    mDriver->SetupCard();
    // Card outputs on.
    mShadow = UBYTE(mShadow & ~0x10);
    // mShadow goes from 0x70 to 0x60, so with backplane bit 1 this sends 61 61.
    Write(control, UBYTE(b | mShadow), UBYTE(0x60 | b));
    // These two cards need GPIO 3, held low since the start, to go high before their second set-up
    // stage.
    if (mOptionCardId == CARD_ORVIX || mOptionCardId == CARD_ORVIX_B) {
      if (mGPIO) mGPIO->SetGPOState(HW_GPIO_3, true);
      mDriver->DoMoreSetup();
    }
  }
  mDiscovery.reset(new cOptionCardDiscoveryNetObject(cOptionCardDiscoveryNetObject::OBJECT_NAME, mOptionCardId));
}

cPortBPlusManager::~cPortBPlusManager() {
  // Raised before the driver goes, which also destroys the net object the driver owns.
  if (mGPIO) mGPIO->SetGPOState(HW_GPIO_4, true);
  mDriver.reset();
  mDiscovery.reset();
}

// Constructs the driver without running SetupCard, which is left to the caller. The caller owns
// the result and must accept null.
std::unique_ptr<cOptionCardDriverBase> cPortBPlusManager::CreateCardDriver(UBYTE cardId, cSPIMasterBase* spi,
                                                                           eSPIChipSelect card,
                                                                           eSPIChipSelect cardSecond,
                                                                           cPortBSocketType* socketType,
                                                                           cEthernetSwitchSetup* setup) {
  switch (cardId) {
    case CARD_DANTE_64:
    case CARD_DANTE_32:
    case CARD_DANTE_64_B:
    case CARD_DANTE_128:
    case CARD_DANTE_64_C:
    case CARD_DANTE_32_B:
      return std::unique_ptr<cOptionCardDriverBase>(
          new cPortBPlusDante(spi, card, cardSecond, setup, socketType, cardId));
    case CARD_MADI:
      return std::unique_ptr<cOptionCardDriverBase>(new cPortBPlusMADIMk2Driver(spi, card, cardSecond));
    case CARD_WAVES:
    case CARD_WAVES_B:
      return std::unique_ptr<cOptionCardDriverBase>(new cPortBPlusWaves3(spi, card, cardSecond, setup));
    case CARD_ORVIX:
    case CARD_ORVIX_B:
      return std::unique_ptr<cOptionCardDriverBase>(
          new cOrvixOptionCardDriver(spi, card, cardSecond, cardId == CARD_ORVIX_B));
    case CARD_OLD_A:
    case CARD_OLD_B:
      NOTIF_TRACE("Card type not supported");
      return nullptr;
    // An empty slot is a normal state, so it is not traced.
    case EMPTY_SLOT:
      return nullptr;
    default:
      ERR_TRACE("Invalid mOptionCardId = 0x%X", unsigned(cardId));
      return nullptr;
  }
}

// Transmits both bytes in one transaction; nothing is read back.
void cPortBPlusManager::Write(eSPIChipSelect chipSelect, UBYTE first, UBYTE second) {
  if (!mSPIMaster) return;
  UBYTE bytes[2] = {first, second};
  cSPIMasterBase::sSPIConfig config{false, false, SPI_CLOCK_KHZ, false, true, false, chipSelect};
  mSPIMaster->SPITransaction(config, bytes, 2);
}

void cPortBPlusManager::CreateNetObjects(cNonVolatileStorageManager& storage) {
  // The driver creates its net object here and not in its constructor, because the settings
  // storage is needed; until then GetNetObject can return null.
  if (mDriver) mDriver->CreateNetObjects(storage);
}

void cPortBPlusManager::SetRecallFilter(bool safe) {
  if (mDriver) mDriver->SetRecallFilter(safe);
}

void cPortBPlusManager::TickEvent() {
  if (mDriver) mDriver->TickEvent();
}

// Zero means no failure, and an absent driver reports the same.
ULONG cPortBPlusManager::GetHardwareFailure() const { return mDriver ? mDriver->GetHardwareFailure() : 0; }

cNetObject* cPortBPlusManager::GetNetObject() const { return mDriver ? mDriver->GetNetObject() : nullptr; }

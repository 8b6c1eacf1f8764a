#pragma once
// The port B option-card slot: the manager powers the slot, reads the fitted card's
// identifier, creates that card's driver and publishes the identifier on "Option Card
// Discovery" (4096, UBYTE, read only). Afterwards it passes the audio core's calls on to
// the driver. The card drivers run on the action tick thread.
#include <atomic>
#include <memory>

#include "DSP/HardwareDriverBases.h"
#include "NetObject.h"
#include "ParameterObject.h"
#include "PortBRows.h"
#include "VIDurTypes.h"

class cNonVolatileStorageManager;
class cPortBSocketType;

class cOptionCardDriverBase {
public:
  // A driver whose set-up failed reports this.
  static constexpr ULONG FPGA_FAILURE = 4;

  cOptionCardDriverBase(cSPIMasterBase* spi, eSPIChipSelect chipSelect) : mSPIMaster(spi), mChipSelect(chipSelect) {}
  virtual ~cOptionCardDriverBase() {}
  cOptionCardDriverBase(const cOptionCardDriverBase&) = delete;
  cOptionCardDriverBase& operator=(const cOptionCardDriverBase&) = delete;

  virtual void SetupCard() {}
  virtual void DoMoreSetup() {}
  virtual void CreateNetObjects(cNonVolatileStorageManager&) {}
  virtual bool IsExternalSPITransactionAllowed() const { return false; }
  // The object a scene stores for the card (none by default).
  virtual cNetObject* GetNetObject() const { return nullptr; }
  virtual void SetRecallFilter(bool) {}
  virtual void TickEvent() {}
  virtual bool USBSetup() { return false; }

  ULONG GetHardwareFailure() const { return mHardwareFailure.load(); }

protected:
  // One byte to the card's control register: transmit only, 3000 kHz.
  void SetupProgReg(eSPIChipSelect cardSelect, UBYTE value);

  cSPIMasterBase* mSPIMaster;
  eSPIChipSelect mChipSelect;  // the card's message select
  std::atomic<ULONG> mHardwareFailure{0};
};

// "Option Card Discovery".
class cOptionCardDiscoveryNetObject : public cParameterObject {
public:
  static const char* const OBJECT_NAME;
  cOptionCardDiscoveryNetObject(const char* name, UBYTE cardId);
  UBYTE GetCardId() const { return mCardId; }

protected:
  eSetResult SetParameter(const sParameter& parameter, const sParameterValue& value, cVIDurMessage& message,
                          eParameterOrigin origin) override;
  bool GetParameter(const sParameter& parameter, cVIDurMessage& value) const override;

private:
  UBYTE mCardId;
};

class cPortBPlusManager {
public:
  static constexpr UWORD SPI_CLOCK_KHZ = 2000;
  static constexpr ULONG POWER_WAIT_MS = 100;
  static constexpr UBYTE EMPTY_SLOT = sOptionCardDiscoveryRows::NO_CARD;

  // Identifiers of the cards.
  enum eOptionCardId : UBYTE {
    CARD_DANTE_64 = 0x15,
    CARD_DANTE_32 = 0x16,
    CARD_OLD_A = 0x20,
    CARD_WAVES = 0x21,
    CARD_OLD_B = 0x22,
    CARD_WAVES_B = 0x23,
    CARD_DANTE_64_B = 0x24,
    CARD_DANTE_128 = 0x25,
    CARD_DANTE_64_C = 0x26,
    CARD_DANTE_32_B = 0x27,
    CARD_ORVIX = 0x28,
    CARD_ORVIX_B = 0x29,
    CARD_MADI = 0x2A,
  };

  // The whole start-up: slot power, identifier, the card's driver and its set-up.
  cPortBPlusManager(cHWGPIODriverBase* gpio, cSPIMasterBase* spi, eSPIChipSelect control, eSPIChipSelect card,
                    eSPIChipSelect cardSecond, cPortBSocketType* socketType, cEthernetSwitchSetup* setup);
  virtual ~cPortBPlusManager();
  cPortBPlusManager(const cPortBPlusManager&) = delete;
  cPortBPlusManager& operator=(const cPortBPlusManager&) = delete;

  // The card table: the driver of an identifier, or null (traced) when it has none.
  static std::unique_ptr<cOptionCardDriverBase> CreateCardDriver(UBYTE cardId, cSPIMasterBase* spi,
                                                                 eSPIChipSelect card, eSPIChipSelect cardSecond,
                                                                 cPortBSocketType* socketType,
                                                                 cEthernetSwitchSetup* setup);

  void CreateNetObjects(cNonVolatileStorageManager& storage);
  void SetRecallFilter(bool safe);
  // Action tick thread.
  void TickEvent();
  ULONG GetHardwareFailure() const;
  cNetObject* GetNetObject() const;

  UBYTE GetOptionCardId() const { return mOptionCardId; }
  UBYTE GetBackplaneBit() const { return mBackplane; }
  cOptionCardDriverBase* GetDriver() const { return mDriver.get(); }
  cOptionCardDiscoveryNetObject* GetDiscoveryObject() const { return mDiscovery.get(); }
  eSPIChipSelect GetChipSelect(int k) const { return mChipSelects[k < 0 || k > 2 ? 0 : k]; }

private:
  void Write(eSPIChipSelect chipSelect, UBYTE first, UBYTE second);

  cHWGPIODriverBase* mGPIO;
  cSPIMasterBase* mSPIMaster;
  eSPIChipSelect mChipSelects[3];
  UBYTE mBackplane = 0;
  UBYTE mOptionCardId = EMPTY_SLOT;
  UBYTE mShadow = 0x70;
  std::unique_ptr<cOptionCardDriverBase> mDriver;
  tOwned<cOptionCardDiscoveryNetObject> mDiscovery;
};

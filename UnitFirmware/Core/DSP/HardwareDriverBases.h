#pragma once
// Abstract drivers through which the hardware-independent core reaches its board.
// Each hardware family derives its own.
#include "NetObject.h"
#include "VIDurTypes.h"

enum eSPIChipSelect : ULONG {
  SPI_CS_0 = 0,
  SPI_CS_1,
  SPI_CS_2,
  SPI_CS_3,
  SPI_CS_4,
  SPI_CS_5,
  SPI_CS_6,
  SPI_CS_7,
  SPI_CS_8,
  SPI_CS_9,
  SPI_CS_10,
  SPI_CS_11,
  SPI_CS_12,
};

enum eHWGPIOIdents : ULONG {
  HW_GPIO_0 = 0,
  HW_GPIO_1 = 1,
  HW_GPIO_2 = 2,
  HW_GPIO_3 = 3,
  HW_GPIO_4 = 4,
  HW_GPIO_5 = 5,
  HW_GPIO_6 = 6,
  HW_GPIO_7 = 7,
  HW_GPIO_12 = 12,
  HW_GPIO_13 = 13,
  HW_GPIO_16 = 16,
  HW_GPIO_17 = 17,
  HW_GPIO_18 = 18,
  HW_GPIO_19 = 19,
  HW_GPIO_20 = 20,
  HW_GPIO_21 = 21,
  HW_GPIO_22 = 22,
};

class cSPIMasterBase {
public:
  // One transfer's settings. mReadOnly is the third mode byte; mWriteOnly marks a
  // transmit-only transfer (no answer wanted; it may be longer than the receive buffer).
  struct sSPIConfig {
    bool mModeA;
    bool mModeB;
    UWORD mClockKHz;
    bool mReadOnly;
    bool mWriteOnly;
    bool mDeferredRead;
    eSPIChipSelect mChipSelect;
  };

  virtual ~cSPIMasterBase() {}
  // Full duplex in place: data is sent and receives the answer.
  // A write-only transaction (mWriteOnly) leaves data as it is.
  virtual void SPITransaction(sSPIConfig& config, UBYTE* data, ULONG length) = 0;
  virtual void SPIDeferredRead(sSPIConfig& config, UBYTE* data, ULONG length);
};

class cHWGPIODriverBase {
public:
  virtual ~cHWGPIODriverBase() {}
  virtual bool GetGPIState(eHWGPIOIdents ident) = 0;
  virtual void SetGPOState(eHWGPIOIdents ident, bool state) = 0;
  // Outputs 1 and 0 off, then 2, 4 and 3 on.
  virtual void SetupGPODefaultStates();
};

class cFPGADelayUnitBase {
public:
  virtual ~cFPGADelayUnitBase() {}
  virtual void WriteDelayAmount(UWORD delayLine, ULONG amount) = 0;
};

class cMixFPGAHSLinkStatusDriverBase {
public:
  cMixFPGAHSLinkStatusDriverBase() : mChanged(false), mPortBPresent(false), mExpanderPresent(false) {}
  virtual ~cMixFPGAHSLinkStatusDriverBase() {}
  // The family applies the presence flags to the link hardware here.
  virtual void TickEvent() {}

  void SetPortBPresence(bool present) {
    mPortBPresent = present;
    mChanged = true;
  }
  void SetExpanderPresence(bool present) {
    mExpanderPresent = present;
    mChanged = true;
  }
  bool GetPortBPresence() const { return mPortBPresent; }
  bool GetExpanderPresence() const { return mExpanderPresent; }
  bool IsChanged() const { return mChanged; }

protected:
  bool mChanged;
  bool mPortBPresent;
  bool mExpanderPresent;
};

class cEthernetSwitchSetup {
public:
  cEthernetSwitchSetup() : mPortEnabled(false), mChanged(false) {}
  virtual ~cEthernetSwitchSetup() {}
  virtual void TickEvent() {}
  // Stores the option-card port's state and marks a change.
  virtual void SetPortEnabledState(bool enabled) {
    mPortEnabled = enabled;
    mChanged = true;
  }
  bool GetPortEnabledState() const { return mPortEnabled; }
  bool IsChanged() const { return mChanged; }

protected:
  bool mPortEnabled;
  bool mChanged;
};

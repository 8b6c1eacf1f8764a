#pragma once
// Small drivers of the 64-channel board that speak the board controller's own commands or
// its port pins: clock source and PLL, real-time clock, power supplies (PSUStatusMonitor.h),
// Ethernet switch, status LED, MAC address of the expander port, and the unit's user GPIO
// behind the SPI shift register. Their ticks run inside the unit tick, which holds the link
// lock.
#include <QRecursiveMutex>

#include "Board/RGBLEDDriver.h"
#include "DSP/HardwareDriverBases.h"
#include "DateTimeDriver.h"
#include "SoftControls/UnitGPIODriver.h"
#include "ClockSource/ClockSourceSelector.h"

class cUSBLinkStream;
class cUSBManager;

// Clock source selection outputs (GPIO 18 to 20), master-clock and jitter commands (16
// and 33), the PLL status (command 14) every 25th tick and the lock indicator (GPIO 17).
class cClockSourceSelectorDriverVosker : public cClockSourceSelectorDriver {
public:
  static constexpr UBYTE PLL_POLL_TICKS = 25;

  cClockSourceSelectorDriverVosker(cUSBLinkStream* link, cHWGPIODriverBase* gpio, cNonVolatileStorageManager& storage);
  ~cClockSourceSelectorDriverVosker() override;

  void TickEvent() override;
  void SetClkConfigByte(eClockSource source) override;
  // 1 while the unit is clock master, else 0.
  UBYTE GetClkConfigByte() const { return IsInternalClock() ? 1 : 0; }
  ULONG GetPLLStatus() const { return mPLLState.load(); }

private:
  void Send(UBYTE command, UBYTE value);

  cUSBLinkStream* mLink;
  cHWGPIODriverBase* mGPIO;
  UBYTE mPollCount;
};

// The board controller's real-time clock (command 18). Readers and writers from any thread
// take the link lock before they stage an operation, so a concurrent tick never runs it
// with another caller's words.
class cDateTimeUSBDriver : public cDateTimeDriver {
  Q_OBJECT

public:
  enum eOperation : UBYTE { OPERATION_NONE = 0, OPERATION_READ = 1, OPERATION_WRITE = 2 };

  // link: the link manager (its stream and the unit object's lock).
  cDateTimeUSBDriver(cUSBManager* link, cNonVolatileStorageManager* storage, QObject* parent = nullptr);
  ~cDateTimeUSBDriver() override;

  void TickEvent() override;
  // Writes the system's UTC time (cSystemClock) to the board clock.
  void SyncTimeToLinuxTime() override;
  void GetDateTime(UWORD& year, UBYTE& month, UBYTE& day, UBYTE& hour, UBYTE& minute, UBYTE& second) override;
  void SetDateTime(UWORD year, UBYTE month, UBYTE day, UBYTE hour, UBYTE minute, UBYTE second) override;
  bool HasOwnHardwareClock() const override { return true; }

  static ULONG TimeWord(UBYTE hour, UBYTE minute, UBYTE second) {
    return ULONG(second) | ULONG(minute) << 8 | ULONG(hour) << 16;
  }
  static ULONG DateWord(UWORD year, UBYTE month, UBYTE day) {
    return ULONG(day) | ULONG(month) << 8 | ULONG(year) << 16;
  }
  static void DecodeTime(ULONG word, UBYTE& hour, UBYTE& minute, UBYTE& second);
  static void DecodeDate(ULONG word, UWORD& year, UBYTE& month, UBYTE& day);

private:
  cUSBManager* mLink;
  eOperation mOperation;
  ULONG mTimeWord;
  ULONG mDateWord;
};

// The switch behind the expander port, programmed over its SMI (command 17).
class cEthernetSwitchSetupVosker : public cEthernetSwitchSetup {
public:
  static constexpr UWORD SMI_READ = 0x0800;

  explicit cEthernetSwitchSetupVosker(cUSBLinkStream* link);
  ~cEthernetSwitchSetupVosker() override;

  void TickEvent() override;
  // The register value when the command reads (bit 11), else 0.
  UWORD ReadWriteGSwitchSMI(UWORD data, UWORD command);
  void WritePHYRegister(UWORD data, UWORD phyCommand);
  bool IsSetupDone() const { return mSetupDone; }

private:
  cUSBLinkStream* mLink;
  bool mSetupDone;
};

// The status LED colour (command 13), sent by the tick after a change.
class cRGBLEDUSBDriver : public cRGBLEDDriver {
public:
  explicit cRGBLEDUSBDriver(cUSBLinkStream* link);
  ~cRGBLEDUSBDriver() override;

  void TickEvent() override;

private:
  cUSBLinkStream* mLink;
};

// The expander port's MAC address (command 20), read once.
class cMacAddressManager {
public:
  explicit cMacAddressManager(cUSBLinkStream* link);

  // Bytes 0-3 and 4-5 as read, least significant first.
  ULONG GetWord(int index) const { return index == 0 ? mWords[0] : mWords[1]; }
  const UBYTE* GetBytes() const { return mBytes; }
  // "%02X:..." with the last byte read first.
  static QByteArray AddressText(const UBYTE* bytes);

private:
  UBYTE mBytes[6];
  ULONG mWords[2];
};

// The unit's two inputs and two outputs behind the shift register on chip select 12: one
// byte each way at construction and on every tick.
class cVoskerGPIODriver : public cGPIODriver {
public:
  static constexpr UWORD SPI_CLOCK_KHZ = 1000;

  cVoskerGPIODriver(cHWGPIODriverBase* gpio, cSPIMasterBase* spi, cNonVolatileStorageManager& storage,
                    cMixerConfigurationBase& configuration);
  ~cVoskerGPIODriver() override;

  void TickEvent() override;

private:
  void Exchange();

  cHWGPIODriverBase* mHWGPIO;
  cSPIMasterBase* mSPI;
  cSPIMasterBase::sSPIConfig mConfig;
};

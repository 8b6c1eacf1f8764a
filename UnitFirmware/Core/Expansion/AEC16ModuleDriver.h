#pragma once
// Driver of the echo-canceller card: keeps the card flash matched to the chosen mode,
// boots the card, checks the SPI link to its two FPGAs and then drives its fan from
// their core temperatures.
#include <QtGlobal>
#include <memory>
#include <vector>

#include "DSP/HardwareDriverBases.h"
#include "Expansion/ExpansionModule.h"

class cMixFPGASensorsDriver;

// The status register of one card FPGA.
class cFPGASystemControl {
public:
  cFPGASystemControl(cSPIMasterBase* spi, eSPIChipSelect chipSelect, UBYTE registerNumber,
                     std::vector<UBYTE> prefix);
  // One transaction of prefix + 14 bytes at 2000 kHz; the four bytes at prefix + 9 to
  // prefix + 12, big-endian.
  ULONG ReadGPIO();

private:
  cSPIMasterBase* mSPIMaster;
  eSPIChipSelect mChipSelect;
  UBYTE mRegisterNumber;
  std::vector<UBYTE> mPrefix;
};

class cAEC16ModuleDriver {
public:
  enum eBootState {
    BOOT_HOLD,
    BOOT_READ_MARKER,
    BOOT_WRITE_ENABLE,
    BOOT_ERASE_MARKER,
    BOOT_ERASE_BLOCKS,
    BOOT_POLL,
    BOOT_PROGRAM,
    BOOT_VERIFY,
    BOOT_WRITE_MARKER,
    BOOT_RELEASE,
    BOOT_WAIT_FOR_BOOT,
    BOOT_CHECK_LINKS,
    BOOT_RUNNING,
    BOOT_FAILED,
  };

  static constexpr int NUMBER_OF_AEC_FPGAS = 2;
  static constexpr int MAX_BOOT_ATTEMPTS = 5;
  static constexpr int BOOT_TIME_LIMIT_SECONDS = 100;
  static constexpr int TICK_INTERLEAVE = 250;
  static constexpr int INITIAL_FAN_SPEED_PERCENT = 85;
  static constexpr float TARGET_CORE_TEMPERATURE_CELCIUS = 65.0f;
  static constexpr float FAN_CONTROL_KP = 1.0f;
  static constexpr float MAXIMUM_CORE_TEMPERATURE_CELCIUS = 90.0f;
  static constexpr UBYTE SPI_TEST_EXPECTED_BYTE = 0x17;
  static constexpr int MINIMUM_FAN_SPEED_PERCENT = 30;
  static constexpr int MAXIMUM_FAN_SPEED_PERCENT = 100;
  static constexpr UWORD SPI_CLOCK_KHZ = 3000;
  static constexpr SLONG MARKER_ADDRESS = 0x3FFFFF;
  static constexpr ULONG FLASH_IMAGE_SIZE = 2674184;
  static constexpr ULONG FBA_FLASH_IMAGE_SIZE = 2444580;

  // Runs the whole boot before it returns.
  cAEC16ModuleDriver(cSPIMasterBase* spi, cExpansionModule* module);
  ~cAEC16ModuleDriver();
  cAEC16ModuleDriver(const cAEC16ModuleDriver&) = delete;
  cAEC16ModuleDriver& operator=(const cAEC16ModuleDriver&) = delete;

  // Every 20 ms on the action tick thread.
  void TickEvent();
  // Core temperature of FPGA index (0 or 1); 0 before the sensors exist or for another
  // index.
  float GetDeviceCoreTemperature(int index) const;
  float GetHighestCurrentCoreTemperatureCelcius() const { return mHighestCoreTemperature; }
  void SetFanSpeedPercent(int percent);

  eBootState GetBootState() const { return mBootState; }
  UWORD GetBootAttempts() const { return mBootAttempts; }
  int GetFanSpeedPercent() const { return mFanSpeedPercent; }
  UBYTE GetFanPWM() const { return mFanPWM; }

private:
  // One SPI transaction of the boot (or the fan pass once running).
  void DoNextTransaction();
  void FanControl();
  // Sends bytes on the card's chip select; the reply replaces them unless writeOnly.
  void Send(std::vector<UBYTE>& bytes, bool writeOnly);
  void SendCardControl(UBYTE command, bool writeOnly);
  UBYTE ReadCardStatus();
  void Poll(eBootState next);
  bool BootTimeExceeded() const;
  // Raises the attempt count; true (and failed) at the last attempt.
  bool CountFailedAttempt();

  cExpansionModule* mModule;
  eAEC16Mode mMode;
  eBootState mBootState;
  eBootState mNextState;
  SLONG mAddress;
  SLONG mLastAddress;
  bool mVerifyFailed;
  int mNumberOfFPGAs;
  bool mOnBoardReset;
  std::unique_ptr<cMixFPGASensorsDriver> mSensors[NUMBER_OF_AEC_FPGAS];
  bool mSensorsExist;
  UBYTE mFanPWM;
  int mFanSpeedPercent;
  int mPreviousFanSpeedPercent;
  float mHighestCoreTemperature;
  std::unique_ptr<cFPGASystemControl> mSystemControl[NUMBER_OF_AEC_FPGAS];
  qint64 mBootStartMSecs;
  const UBYTE* mImage;
  UWORD mBootAttempts;
  cSPIMasterBase* mSPIMaster;
  cSPIMasterBase::sSPIConfig mSPIConfig;
  UBYTE mTickCounter;
};

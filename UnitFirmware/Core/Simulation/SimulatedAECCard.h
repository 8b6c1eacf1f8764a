#pragma once
// Model of the echo-canceller card behind chip selects 8 and 9 of a simulated board.
// Chip select 8 answers the slot identity with the splitter FPGA's INIT (bit 6) and DONE
// (bit 7); chip select 9 takes the splitter image, passes 04-led commands to a 4 MB SPI
// flash kept in memory, takes the 05-led card control and answers the frames of the
// card's two FPGAs (status register and system-monitor sensors). The flash is loaded
// from its file at construction and saved there once a rewrite ends with the card
// released.
//
// Profile section "expansionModule" (all keys optional):
//   "identity"        number 0-255: the byte the slot reads (1 the card, 33, 63, any)
//   "doneLow"         bool: the splitter FPGA never reports DONE
//   "linkValue"       array of two numbers 0-31: bits 3-7 of each FPGA's status register
//   "verifyCorruptAddress"  number: flash reads return this byte inverted
//   "resetAsserted"   bool: card status bit 6 stays set
//   "sensorRaw"       array of two numbers 0-4095: raw core temperature per FPGA
//
// Requests ("DSP Simulator" 269 on chip select 8 or 9), first byte:
//   1 -> counters: ULONG sector erases, ULONG block erases, ULONG page programs,
//        ULONG last page address, UWORD last page length, UBYTE flash marker,
//        UBYTE last control PWM, UBYTE last control command (big-endian)
//   5 [UBYTE fpga, UWORD raw] -> empty: sets that FPGA's raw core temperature
//   2 [UBYTE fpga] -> the host messages that FPGA took since the last request 2: UWORD
//        count, then each message as sent (6 bytes in a 50-byte transfer, 11 in a 126-byte
//        one)
//   3 [UBYTE fpga, UBYTE first meter, UWORD words...] -> empty: sets meter words (0-23)
//   4 [UBYTE fpga, channel, band, flag, flag, three UWORD] -> empty: queues a band record
//        for that FPGA's next feedback transfers
//
// Host exchange: a frame [fpga, 1, messages..., zeros] of 50 bytes (echo cancelling:
// answered with the FPGA's 24 meter words from byte 2) or 126 bytes (feedback
// suppression: answered with up to 11 queued band records, each led by 0x2D).
#include <QJsonObject>
#include <QMutex>
#include <QString>
#include <deque>
#include <vector>

#include "SimulatedBoardDrivers.h"

struct sSimulatedAECCardSettings {
  UBYTE mIdentity = 1;
  bool mDoneLow = false;
  UBYTE mLinkValue[2] = {0x17, 0x17};
  SLONG mVerifyCorruptAddress = -1;
  bool mResetAsserted = false;
  UWORD mSensorRaw[2] = {2750, 2750};  // about 65 degrees

  static sSimulatedAECCardSettings FromJson(const QJsonObject& section);
};

class cSimulatedAECCard : public cSimulatedSPIDevice {
public:
  static constexpr ULONG FLASH_SIZE = 0x400000;
  static constexpr int BUSY_POLLS = 2;
  static constexpr int BOOT_READS = 3;  // status reads after release until booted

  struct sCounters {
    ULONG mSectorErases = 0;
    ULONG mBlockErases = 0;
    ULONG mPagePrograms = 0;
    ULONG mLastPageAddress = 0;
    UWORD mLastPageLength = 0;
    UBYTE mLastControlPWM = 0;
    UBYTE mLastControlCommand = 0;
  };

  // flashPath empty: the flash lives only in memory.
  cSimulatedAECCard(const sSimulatedAECCardSettings& settings, const QString& flashPath);

  void Transfer(const sSimulatedSPIRequest& request, std::vector<UBYTE>& in) override;
  bool Request(const std::vector<UBYTE>& request, std::vector<UBYTE>& reply) override;

  sCounters GetCounters();
  UBYTE GetMarker();
  std::vector<UBYTE> ReadFlash(ULONG address, ULONG length);
  void SetSensorRaw(int fpga, UWORD raw);
  void SetLinkValue(int fpga, UBYTE value);
  void SetResetAsserted(bool asserted);

private:
  void FlashCommand(const sSimulatedSPIRequest& request, std::vector<UBYTE>& in);
  void CardControl(const sSimulatedSPIRequest& request, std::vector<UBYTE>& in);
  void FPGAFrame(const sSimulatedSPIRequest& request, std::vector<UBYTE>& in);
  void HostExchange(const sSimulatedSPIRequest& request, std::vector<UBYTE>& in);
  void Erase(ULONG address, ULONG size);
  void SaveFlash();

  QMutex mMutex;
  sSimulatedAECCardSettings mSettings;
  QString mFlashPath;
  std::vector<UBYTE> mFlash;
  bool mFlashDirty = false;
  bool mWriteEnabled = false;
  int mBusyPolls = 0;
  bool mInit = false;
  bool mDone = false;
  bool mHeld = false;
  bool mReleased = false;
  int mStatusReads = 0;
  UBYTE mSensorRegister[2] = {0, 0};
  sCounters mCounters;
  static constexpr size_t MAX_KEPT_MESSAGES = 4096;
  std::vector<std::vector<UBYTE>> mHostMessages[2];
  UWORD mMeterWords[2][24] = {};
  std::deque<std::vector<UBYTE>> mBandRecords[2];
};

#pragma once
// Recording stand-ins for the board drivers of the simulated board. Each keeps what the
// core asked of it, under a lock of its own, for tests and the "DSP Simulator" object.
#include <QMutex>
#include <QString>
#include <deque>
#include <functional>
#include <map>
#include <vector>

#include "Board/RouterDevice.h"
#include "DSP/HardwareDriverBases.h"

class cSimulatedFDSPDriver;

struct sSimulatedSPITransfer {
  cSPIMasterBase::sSPIConfig mConfig;
  std::vector<UBYTE> mSent;  // the bytes as handed over
};

// One SPI transaction as a device model sees it: the chip select, the clock in kHz, the
// flags (bit 0 mode A, 1 mode B, 2 read-only, 3 write-only, 4 deferred read) and the
// bytes out.
struct sSimulatedSPIRequest {
  ULONG mChipSelect;
  UWORD mClockKHz;
  UBYTE mFlags;
  std::vector<UBYTE> mOut;
};

// A device behind one chip select of a simulated board. Transfer fills the bytes in
// (preset to 0xFF, as long as the bytes out). Request answers "DSP Simulator" 269 with
// the requests the model documents; false when it has none.
class cSimulatedSPIDevice {
public:
  virtual ~cSimulatedSPIDevice() {}
  virtual void Transfer(const sSimulatedSPIRequest& request, std::vector<UBYTE>& in) = 0;
  virtual bool Request(const std::vector<UBYTE>& request, std::vector<UBYTE>& reply) {
    (void)request;
    (void)reply;
    return false;
  }
};

// One logged transaction of any master (recording or a board model's engine). The log
// keeps the length and the first LOGGED_BYTES bytes each way: image transfers are megabytes.
struct sSimulatedSPILogEntry {
  static constexpr size_t LOGGED_BYTES = 300;
  ULONG mSequence;
  sSimulatedSPIRequest mRequest;  // mOut cut to LOGGED_BYTES
  std::vector<UBYTE> mIn;         // cut to LOGGED_BYTES
  size_t mLength;                 // bytes of the whole transaction
};

class cSimulatedSPIMaster : public cSPIMasterBase {
public:
  static const size_t TRANSFER_LOG_LIMIT = 4096;

  // Fills the answer of a transfer in place (the buffer already holds the sent bytes).
  typedef std::function<void(const sSPIConfig& config, UBYTE* data, ULONG length)> tResponder;

  void SPITransaction(sSPIConfig& config, UBYTE* data, ULONG length) override;

  // Without a responder an answered transfer reads back zeros.
  void SetResponder(tResponder responder);
  std::vector<sSimulatedSPITransfer> GetTransfers();
  // Last transfer per chip select, and the number of transfers on each.
  std::map<ULONG, sSimulatedSPITransfer> GetLastFrames();
  std::map<ULONG, ULONG> GetTransferCounts();
  void Clear();

  // The device models, one per chip select (not owned; null removes one). A transfer
  // on a chip select with a model goes to the model, others to the responder.
  void RegisterDevice(ULONG chipSelect, cSimulatedSPIDevice* device);
  cSimulatedSPIDevice* FindDevice(ULONG chipSelect);
  // A transaction from a board model's SPI engine: the model on its chip select answers
  // (bytes in 0xFF without one); logged either way. False when no model is registered.
  bool Transact(const sSimulatedSPIRequest& request, std::vector<UBYTE>& in);
  // Logged transactions with sequence >= from, oldest first, on one chip select (or on
  // every chip select with ALL_CHIP_SELECTS).
  static const ULONG ALL_CHIP_SELECTS = 0xFFFFFFFF;
  std::vector<sSimulatedSPILogEntry> GetLog(ULONG chipSelect, ULONG fromSequence, size_t maxEntries);
  static UBYTE FlagsOf(const sSPIConfig& config);

private:
  void Log(const sSimulatedSPIRequest& request, const std::vector<UBYTE>& in);

  // A log entry stored in place: logging allocates nothing once the ring has grown.
  struct sLogRecord {
    ULONG mSequence;
    ULONG mChipSelect;
    UWORD mClockKHz;
    UBYTE mFlags;
    UWORD mOutCount;
    UWORD mInCount;
    size_t mLength;
    UBYTE mOut[sSimulatedSPILogEntry::LOGGED_BYTES];
    UBYTE mIn[sSimulatedSPILogEntry::LOGGED_BYTES];
  };

  QMutex mMutex;
  tResponder mResponder;
  std::map<ULONG, cSimulatedSPIDevice*> mDevices;
  std::vector<sLogRecord> mLog;  // ring of the most recent TRANSFER_LOG_LIMIT, oldest at mLogStart
  size_t mLogStart = 0;
  ULONG mLogSequence = 0;
  std::deque<sSimulatedSPITransfer> mTransfers;  // most recent TRANSFER_LOG_LIMIT
  std::map<ULONG, sSimulatedSPITransfer> mLastFrames;
  std::map<ULONG, ULONG> mCounts;
};

class cSimulatedGPIODriver : public cHWGPIODriverBase {
public:
  static const size_t HISTORY_LIMIT = 4096;

  bool GetGPIState(eHWGPIOIdents ident) override;
  void SetGPOState(eHWGPIOIdents ident, bool state) override;

  void SetGPIState(eHWGPIOIdents ident, bool state);
  std::map<ULONG, bool> GetGPOStates();
  // The most recent HISTORY_LIMIT SetGPOState calls, oldest first.
  std::vector<std::pair<ULONG, bool>> GetGPOHistory();
  // From now on every output change rewrites path with one "n=v" line per output.
  void SetOutputFile(const QString& path);

private:
  void WriteOutputFile();

  QMutex mMutex;
  std::map<ULONG, bool> mInputs;
  std::map<ULONG, bool> mOutputs;
  std::vector<std::pair<ULONG, bool>> mHistory;
  QString mOutputFile;
};

// Every amount written is kept per line and, with a DSP driver, also recorded there as
// processor FDSP_DELAY_UNIT: address = line, one word = the amount as given.
class cSimulatedFPGADelayUnit : public cFPGADelayUnitBase {
public:
  explicit cSimulatedFPGADelayUnit(cSimulatedFDSPDriver* dsp = nullptr) : mDSP(dsp) {}
  void WriteDelayAmount(UWORD delayLine, ULONG amount) override;
  std::map<UWORD, ULONG> GetDelayAmounts();
  ULONG GetWriteCount();

private:
  cSimulatedFDSPDriver* mDSP;
  QMutex mMutex;
  std::map<UWORD, ULONG> mAmounts;
  ULONG mWrites = 0;
};

// The router's RAM windows as the channel-mapper driver writes them: the last word at
// each address, whether it was written, and how many writes each window took.
class cSimulatedRouter : public cRouterDevice {
public:
  enum eWindow : UBYTE { WINDOW_SEQUENCE = 0, WINDOW_MAP = 1, WINDOW_COEFFICIENTS = 2, NUMBER_OF_WINDOWS = 3 };
  static const UWORD MAP_WORDS = 3730;
  static const UWORD COEFFICIENT_WORDS = 538;

  void WriteSequenceWord(UWORD position, UWORD word) override { Write(WINDOW_SEQUENCE, position, word); }
  void WriteMapWord(UWORD position, ULONG word) override { Write(WINDOW_MAP, position, word); }
  void WriteCoefficient(UWORD index, ULONG coefficient) override { Write(WINDOW_COEFFICIENTS, index, coefficient); }

  static UWORD WindowSize(eWindow window) { return window == WINDOW_COEFFICIENTS ? COEFFICIENT_WORDS : MAP_WORDS; }
  // False when the address is beyond the window.
  bool Read(eWindow window, UWORD address, bool& written, ULONG& word);
  ULONG GetWriteCount(eWindow window);

private:
  void Write(eWindow window, UWORD address, ULONG word);

  QMutex mMutex;
  std::vector<ULONG> mWords[NUMBER_OF_WINDOWS];
  std::vector<bool> mWritten[NUMBER_OF_WINDOWS];
  ULONG mWrites[NUMBER_OF_WINDOWS] = {};
};

class cSimulatedLinkStatusDriver : public cMixFPGAHSLinkStatusDriverBase {
public:
  // Applies a change: the applied flags follow the presence flags.
  void TickEvent() override;
  bool GetAppliedPortBPresence();
  bool GetAppliedExpanderPresence();
  ULONG GetApplyCount();

private:
  QMutex mMutex;
  bool mAppliedPortB = false;
  bool mAppliedExpander = false;
  ULONG mApplies = 0;
};

// Raw meter values a test or client sets; the simulated metering driver reads them.
// Layout: input arrays I0..I11 (64 each), mix arrays M0..M9 (64 each), 8 utility words,
// 31 + 31 analyser words.
class cSimulatedMeterStore {
public:
  static const UWORD RAW_METER_WORDS = 12 * 64 + 10 * 64 + 8 + 31 + 31;

  // False (nothing changed) when the values do not fit from first.
  bool SetValues(UWORD first, const UWORD* values, ULONG count);
  UWORD GetValue(UWORD index);
  std::vector<UWORD> GetValues();

private:
  QMutex mMutex;
  UWORD mValues[RAW_METER_WORDS] = {};
};

#pragma once
// "AEC Controller": the echo-canceller card's host side. It owns the card's host message
// queues and, every 20 ms tick, exchanges one SPI transfer with one of the card's two
// FPGAs (alternating): queued parameter messages go down, meters (echo-canceller mode) or
// band status records (feedback-suppression mode) come back. It owns the twelve
// "AEC Channel %d" objects, the eight "FBA Channel %d" objects and "AEC Ganging".
//
// Methods:
//   4096 the mode for the next start (UBYTE bool: 0 echo cancelling 25, 1 feedback
//        suppression 128): stored, written to the mode file when it changed, echoed
//   10, 14 the same one-byte status, informed to every subscriber
//   11 the mode as that byte to the requester (nothing for a mode other than 25 or 128)
//
// Transfer (chip select 9, 2000 kHz, full duplex): [FPGA, 1, messages..., zeros].
//   Mode 25, 50 bytes: up to 8 x [command, channel mod 6, value BE32]; the reply's bytes
//   2-49 are the FPGA's 24 meters, 16 bits big-endian each.
//   Mode 128, 126 bytes: up to 11 x [command, channel mod 4, band, four words BE]; the
//   reply holds band records, each led by 0x2D (ParseBandRecords).
//
// Threads: the network methods and the channel objects run on the syscall thread and only
// append to the queues; TickEvent runs on the action tick thread and only takes from them.
// One recursive lock guards the four queues. Meter words are relaxed atomics.
#include <array>
#include <atomic>
#include <deque>
#include <functional>
#include <mutex>

#include "DSP/HardwareDriverBases.h"
#include "Expansion/ExpansionModuleTypes.h"
#include "NetObject.h"
#include "ParameterObject.h"
#include "ProcessingBlocks/ProcessingBlock.h"

class cAECNetObject;
class cAECGangingNetObject;
class cFBANetObject;
class cStatusCodec;
class cNonVolatileStorageManager;

// Commands of the card's host messages. 1-26 echo-canceller channel parameters, 27-43
// feedback-suppressor commands.
enum eHostCommand : ULONG {
  HOST_NONE = 0,
  HOST_FAR_END_TRIM = 1,
  HOST_AGC = 2,
  HOST_TUNING_2 = 3,
  HOST_TUNING_3 = 4,
  HOST_COMFORT_NOISE_LEVEL = 5,
  HOST_ADAPTIVE_FILTER_LEVEL = 6,
  HOST_TUNING_5 = 7,
  HOST_TUNING_6 = 8,
  HOST_ADAPTIVE_FILTER_ON = 9,
  HOST_GATE_ON = 10,
  HOST_SWITCH_10 = 11,
  HOST_GAIN_11 = 12,
  HOST_SWITCH_12 = 13,
  HOST_GAIN_13 = 14,
  HOST_GAIN_14 = 15,
  HOST_GAIN_15 = 16,
  HOST_SWITCH_16 = 17,
  HOST_NLP_ON = 18,
  HOST_NLP_LEVEL = 19,
  HOST_NOISE_REDUCTION_ON = 20,
  HOST_NOISE_REDUCTION_LEVEL = 21,
  HOST_TUNING_21 = 22,
  HOST_TUNING_22 = 23,
  HOST_TUNING_25 = 26,
  HOST_FBA_CHANNEL_RESET = 36,
};

// The four meters of an echo-canceller channel; what each measures is the card's.
enum eHostMeterType : UBYTE { HOST_METER_0, HOST_METER_1, HOST_METER_2, HOST_METER_3 };

struct sHostMessage {
  ULONG mCommand;
  UBYTE mChannel;  // 0-11
  ULONG mValue;
};

struct sFBAHostMessage {
  ULONG mCommand;
  UBYTE mChannel;  // 0-7
  UBYTE mBand;     // 0-24
  UWORD mWords[4];
};

// A band status record from the card: [0x2D, channel on the FPGA, band, flag, flag, three
// words BE].
struct sFBABand {
  UBYTE mBand;
  bool mFlags[2];
  UWORD mWords[3];
};

class cAECController;

// A channel of the card ("AEC Channel %d", "FBA Channel %d"): a processing block whose
// settings go to the card through the controller's queues, stored between the card's
// sentinels. It takes no defaults method (12): only its stored values, a status or the
// controller's reset change it.
class cAECCardChannel : public cProcessingBlock {
public:
  static constexpr UWORD START_SENTINEL = 5432;
  static constexpr UWORD END_SENTINEL = 9801;

  UBYTE GetChannel() const { return mChannel; }

protected:
  cAECCardChannel(const char* name, VX_NET_DATA_SCALE parameters, const cParameterTable& table,
                  cNonVolatileStorageManager& storage, cAECController& controller, UBYTE channel)
      : cProcessingBlock(name, parameters, table, storage, START_SENTINEL, END_SENTINEL, true),
        mController(controller),
        mChannel(channel) {}

  UBYTE StatusMethods() const override { return STATUS_SET_GET_RECALL; }
  // A status of the card's channels has one length; another is traced and refused.
  static bool HasStatusLength(const cVIDurMessage& status, VX_NET_DATA_SCALE length);

  cAECController& mController;
  const UBYTE mChannel;
};

class cAECController : public cParameterObject {
public:
  static constexpr int AEC_CHANNELS = 12;
  static constexpr int FBA_CHANNELS = 8;
  static constexpr int FPGAS = 2;
  static constexpr int AEC_CHANNELS_PER_FPGA = 6;
  static constexpr int FBA_CHANNELS_PER_FPGA = 4;
  static constexpr int FBA_BANDS = 25;
  static constexpr int METER_WORDS = 48;
  static constexpr int METERS_PER_FPGA = 24;
  static constexpr size_t MAX_QUEUED = 512;
  static constexpr UBYTE AEC_TRANSFER_LENGTH = 50;
  static constexpr UBYTE FBA_TRANSFER_LENGTH = 126;
  static constexpr UBYTE OTHER_TRANSFER_LENGTH = 128;
  static constexpr int AEC_MESSAGE_BYTES = 6;
  static constexpr int FBA_MESSAGE_BYTES = 11;
  static constexpr UBYTE BAND_RECORD_LEAD = 0x2D;
  static constexpr int BAND_RECORD_BYTES = 11;
  static constexpr UWORD FAR_END_SOURCE_BASE = 64;
  static constexpr UWORD SPI_CLOCK_KHZ = 2000;
  static constexpr VX_NET_DATA_SCALE METHOD_MODE = 4096;

  cAECController(cSPIMasterBase* spi, cNonVolatileStorageManager& storage, const char* name, eAEC16Mode mode);
  ~cAECController() override;

  // Every 20 ms on the action tick thread.
  void TickEvent();

  // Channel objects (syscall thread).
  void AddAECCommandToQueue(UBYTE channel, eHostCommand command, ULONG value, bool ganged);
  void AddFBACommandToQueue(const sFBAHostMessage& message);

  void SetAECRecallFilter(UBYTE channel, bool safe);
  void SetFBARecallFilter(UBYTE channel, bool safe);
  bool GetAECRecallFilter(UBYTE channel) const;
  bool GetFBARecallFilter(UBYTE channel) const;
  void ResetFBAChannel(UBYTE channel);
  // From "AEC Ganging": a source below 64 re-queues the channel's AGC and trim, ganged.
  void SetFarEndSourceChannel(UBYTE channel, UWORD source);
  UWORD GetFarEndSourceChannel(UBYTE channel) const { return channel < AEC_CHANNELS ? mFarEndSource[channel] : 0; }
  // Queues every parameter of the twelve echo-canceller channels again.
  void PushBatteryBackedSettings();

  // Meter word w (0-47): channel c's type t is word c x 4 + t.
  ULONG GetMeterWord(int word) const;
  ULONG GetMeter(UBYTE channel, eHostMeterType type) const { return GetMeterWord(channel * 4 + type); }

  eAEC16Mode GetRunningMode() const { return mRunningMode; }
  eAEC16Mode GetModeParameter() const { return mModeParameter; }
  UBYTE GetTransferLength() const { return mTransferLength; }
  cAECNetObject* GetAECChannel(UBYTE channel) const;
  cFBANetObject* GetFBAChannel(UBYTE channel) const;
  cAECGangingNetObject* GetGanging() const { return mGanging.get(); }
  size_t GetAECQueueSize(int fpga) const;
  size_t GetFBAQueueSize(int fpga) const;
  // A copy of a queue, oldest first (tests and benchmarks).
  std::deque<sHostMessage> GetAECQueue(int fpga) const;
  std::deque<sFBAHostMessage> GetFBAQueue(int fpga) const;

  // Band records of a feedback reply: each 0x2D from byte 2 starts an 11-byte record; one
  // that does not fit in length or names a channel above 3 is skipped. deliver gets the
  // feedback channel (fpga x 4 + channel) and the record.
  static void ParseBandRecords(const UBYTE* reply, int length, UBYTE fpga,
                               const std::function<void(UBYTE, const sFBABand&)>& deliver);

protected:
  eSetResult SetParameter(const sParameter& parameter, const sParameterValue& value, cVIDurMessage& message,
                          eParameterOrigin origin) override;
  bool GetParameter(const sParameter& parameter, cVIDurMessage& value) const override;
  UBYTE StatusMethods() const override { return STATUS_SET_GET_RECALL; }
  void SetStoredStatus(const cVIDurMessage& message, bool recall) override;
  void GetStoredStatus(const cVIDurMessage& request) override;

private:
  struct sStatus;
  static void Layout(cStatusCodec& codec, sStatus& status);
  void AECTickEvent();
  void FBATickEvent();
  // One transfer of the current FPGA with its frame already in mTransfer.
  void Exchange();
  // Stores a new mode parameter and writes the mode file when it changed.
  void SetModeParameter(bool feedbackSuppression);
  bool IsModeValid() const;
  void DeliverBandRecord(UBYTE channel, const sFBABand& band);

  cSPIMasterBase* mSPIMaster;
  const eAEC16Mode mRunningMode;
  eAEC16Mode mModeParameter;
  UBYTE mTransferLength;
  UBYTE mCurrentFPGA;
  bool mInvalidModeReported;
  std::array<std::atomic<ULONG>, METER_WORDS> mMeters;
  std::array<UBYTE, OTHER_TRANSFER_LENGTH> mTransfer;

  mutable std::recursive_mutex mQueueLock;
  std::deque<sHostMessage> mAECQueues[FPGAS];
  std::deque<sFBAHostMessage> mFBAQueues[FPGAS];

  UWORD mFarEndSource[AEC_CHANNELS];
  tOwned<cAECGangingNetObject> mGanging;
  tOwned<cAECNetObject> mChannels[AEC_CHANNELS];
  tOwned<cFBANetObject> mFBAChannels[FBA_CHANNELS];
};

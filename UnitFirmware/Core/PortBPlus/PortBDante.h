#pragma once
// The Dante option card (identifiers 21, 22, 36-39). The driver programs the card's FPGA,
// exchanges framed messages with the card's processor on the message select and queues
// what the card sends; "Port B Dante" holds gain, pad and phantom power of every remote
// preamp (linked both ways to "Port B Analogue Input, Number %02d", the preamps being the
// sync source), the card's version text and the network-bridge switch.
//
// Frames both ways: "DNTE", length high, length low, 00 01, then the payload: byte 1 the
// command, data from byte 4.
// "Port B Dante": 4096 version text (read only), 4097 + c gain (UWORD), 4225 + c pad,
// 4353 + c phantom power, 4481 network bridge (c 0-127).
#include <atomic>
#include <deque>
#include <mutex>
#include <vector>

#include "ParameterObject.h"
#include "PortBPlus/PortBPlus.h"

class cPortBSocketType;
class cPortBPlusDante;

// One message received from the card.
struct sDanteSPIMessage {
  static constexpr int DATA_SIZE = 125;
  UWORD mLength = 0;  // payload length as the frame gave it
  UBYTE mCommand = 0;
  UBYTE mDataCount = 0;  // data bytes kept (at most DATA_SIZE)
  UBYTE mData[DATA_SIZE] = {};
};

// The receive state machine: one 4-byte read at a time.
class cDanteFrameReceiver {
public:
  static constexpr UWORD FAILURE_LIMIT = 100;

  // Completed messages are appended to done. Reads without a header count as failures;
  // at FAILURE_LIMIT the card is given up (traced once).
  void Receive(const UBYTE bytes[4], std::vector<sDanteSPIMessage>& done);
  bool HasFailed() const { return mFailed; }
  UWORD GetFailureCount() const { return mFailureCount; }

private:
  enum eState { WAITING_FOR_HEADER, EXPECTING_LENGTH, COLLECTING };
  eState mState = WAITING_FOR_HEADER;
  sDanteSPIMessage mMessage;
  UWORD mIndex = 0;
  UWORD mFailureCount = 0;
  bool mFailed = false;
};

// "Port B Dante".
class cPortBPlusDanteNetObject : public cParameterObject {
public:
  static const char* const OBJECT_NAME;
  static const char* const PREAMP_NAME_FORMAT;  // "Port B Analogue Input, Number %02d"
  static constexpr int CHANNELS = 128;
  static constexpr VX_NET_DATA_SCALE VERSION = 4096;
  static constexpr VX_NET_DATA_SCALE GAIN = 4097;
  static constexpr VX_NET_DATA_SCALE PAD = 4225;
  static constexpr VX_NET_DATA_SCALE PHANTOM = 4353;
  static constexpr VX_NET_DATA_SCALE BRIDGE = 4481;
  static constexpr UWORD START_GAIN = 0x8500;
  static constexpr UBYTE PAD_MASK = 1;
  static constexpr UBYTE PHANTOM_POWER_MASK = 2;

  struct sPreamp {
    UWORD mGain = START_GAIN;
    bool mPad = false;
    bool mPhantom = false;
  };

  // Reads the bridge flag from its file and applies it; queues the links of channels
  // 1 ... channels with the preamps named by preampNameFormat.
  cPortBPlusDanteNetObject(const char* name, cPortBPlusDante* driver, cPortBSocketType* socketType,
                           const char* preampNameFormat, cEthernetSwitchSetup* setup, UBYTE channels);

  // Tick thread: the lowest changed channel, its mark cleared; false when none (the
  // pending flag is then cleared).
  bool TakeChangedChannel(UBYTE& channel, sPreamp& preamp);
  // Dispatches one received message (syscall thread); false when it was dropped.
  bool HandleCardMessage(const sDanteSPIMessage& message);

  sPreamp GetPreamp(UBYTE channel) const;
  bool IsChanged(UBYTE channel) const;
  bool GetChannelStatus(UBYTE channel) const { return channel < CHANNELS && mChannelStatus[channel]; }
  const char* GetVersionText() const { return mVersion; }
  bool GetBridged() const { return mBridged; }
  UBYTE GetChannels() const { return mChannels; }

  void ActionTick() override;

protected:
  // No part in scenes: a status set is taken and ignored.
  UBYTE StatusMethods() const override { return STATUS_SET | STATUS_RECALL; }
  eSetResult SetParameter(const sParameter& parameter, const sParameterValue& value, cVIDurMessage& message,
                          eParameterOrigin origin) override;
  bool GetParameter(const sParameter& parameter, cVIDurMessage& value) const override;

private:
  void PreampStatus(const sDanteSPIMessage& message);
  void ChannelStatus(const sDanteSPIMessage& message);

  cPortBPlusDante* mDriver;
  cPortBSocketType* mSocketType;
  cEthernetSwitchSetup* mSetup;
  UBYTE mChannels;
  mutable std::recursive_mutex mMutex;
  sPreamp mPreamps[CHANNELS];
  bool mChanged[CHANNELS] = {};
  bool mPending = false;
  bool mChannelStatus[CHANNELS] = {};
  char mVersion[17] = {};
  bool mBridged;
};

class cPortBPlusDante : public cOptionCardDriverBase {
public:
  static constexpr UBYTE CONTROL_IDLE = 0x99;
  static constexpr UBYTE CONTROL_TRANSFER = 0x19;
  static constexpr UWORD CLOCK_KHZ = 3000;
  static constexpr UBYTE STATUS_DATA_BIT = 0x20;
  static constexpr ULONG IMAGE_SIZE = 464196;
  static constexpr ULONG LATTICE_IMAGE_SIZE = 1034646;
  static constexpr int FRAME_SIZE = 16;
  // Reads of 4 bytes at most per tick; the rest waits for the next tick.
  static constexpr int READS_PER_TICK = 64;
  // Received messages waiting for the syscall thread.
  static constexpr size_t QUEUE_LIMIT = 1024;
  // The send count on which a tick stays in transfer mode.
  static constexpr UBYTE STAY_IN_TRANSFER_COUNT = 8;

  // Writes the idle value to the control register.
  cPortBPlusDante(cSPIMasterBase* spi, eSPIChipSelect card, eSPIChipSelect message, cEthernetSwitchSetup* setup,
                  cPortBSocketType* socketType, UBYTE identifier);
  ~cPortBPlusDante() override;

  void SetupCard() override;
  void CreateNetObjects(cNonVolatileStorageManager& storage) override;
  void TickEvent() override;

  // Channels of an identifier, 0 when it is not a Dante card.
  static UBYTE ChannelsOf(UBYTE identifier);
  // The frame of one preamp setting.
  static void BuildMicPreFrame(UBYTE channel, const cPortBPlusDanteNetObject::sPreamp& preamp,
                               UBYTE frame[FRAME_SIZE]);
  // Syscall thread: the received messages, oldest first.
  std::vector<sDanteSPIMessage> TakeMessages();

  cPortBPlusDanteNetObject* GetDanteObject() const { return mNetObject.get(); }
  UBYTE GetIdentifier() const { return mIdentifier; }
  bool HasFailed() const { return mReceiver.HasFailed(); }
  UBYTE GetSendCount() const { return mSendCount; }

private:
  void WriteControl(UBYTE value);
  bool CardHasData();
  void ReadMessageBytes();
  void SendMicPre(UBYTE channel, const cPortBPlusDanteNetObject::sPreamp& preamp);
  void EnterTransferMode();

  eSPIChipSelect mCardSelect;
  cEthernetSwitchSetup* mSetup;
  cPortBSocketType* mSocketType;
  UBYTE mIdentifier;
  tOwned<cPortBPlusDanteNetObject> mNetObject;
  std::atomic<cPortBPlusDanteNetObject*> mTickObject{nullptr};  // what the tick reads
  UBYTE mShadow = CONTROL_IDLE;
  cDanteFrameReceiver mReceiver;
  std::mutex mQueueMutex;
  std::deque<sDanteSPIMessage> mQueue;
  ULONG mDropped = 0;
  bool mTransferMode = false;
  UBYTE mSendCount = 0;
};

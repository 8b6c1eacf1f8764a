#pragma once
// The MADI option card (identifier 42). The driver programs the card's FPGA and exchanges
// one 7-byte control message with it (at once after a change, else once a second):
// 01 00 00 L0 L1 RX CLK out, the status word of link 0 in reply bytes 2-3 and of link 1
// in bytes 5-6 (big-endian). "Port B MADI Mk2" keeps the settings in storage and scenes
// and publishes each link's channel count and status bits.
//
// Link control byte: bits 4-5 the receive mode (0x00, 0x10, 0x20), bits 0-3 the link's
// error-ignore bits (no flag: 0; one flag: every bit but its own; more: 0xF), bits 6-7 0.
// Clock byte: bits 0-1 sync source, bit 2 redundant, bit 5 word clock out.
//
// "Port B MADI Mk2" (L = link 0 or 1): 4096 + L channel count, 4098-4119 status flags
// (read only); 4120 rx mode, 4121 sync source, 4122 word clock out, 4123 redundant,
// 4124 + L ignore symbol errors, 4126 + L ignore parity, 4128 + L ignore valid,
// 4130 + L ignore active. Status [01, rx, sync, wclk, red, L0 sym par val act, L1 ...].
#include <atomic>
#include <mutex>

#include "ParameterObject.h"
#include "PortBRows.h"
#include "PortBPlus/PortBPlus.h"

class cPortBPlusMADIMk2Driver;
class cStatusCodec;

enum eMADIRxMode : UBYTE { MADI_RX_MODE_0 = 0, MADI_RX_MODE_1 = 1, MADI_RX_MODE_2 = 2 };

class cPortBPlusMADINetObject : public cParameterObject {
public:
  static const char* const OBJECT_NAME;
  static constexpr VX_NET_DATA_SCALE NUMBER_OF_PARAMETERS = sPortBMADIRows::NUMBER_OF_PARAMETERS;
  static constexpr VX_NET_DATA_SCALE CHANNEL_COUNT = sPortBMADIRows::CHANNEL_COUNT;
  static constexpr VX_NET_DATA_SCALE RX_MODE = sPortBMADIRows::RX_MODE;
  static constexpr VX_NET_DATA_SCALE SYNC_SOURCE = sPortBMADIRows::SYNC_SOURCE;
  static constexpr VX_NET_DATA_SCALE WORD_CLOCK_OUT = sPortBMADIRows::WORD_CLOCK_OUT;
  static constexpr VX_NET_DATA_SCALE REDUNDANT = sPortBMADIRows::REDUNDANT;
  static constexpr VX_NET_DATA_SCALE IGNORE_SYMBOL_ERRORS = sPortBMADIRows::IGNORE_SYMBOL_ERRORS;
  static constexpr VX_NET_DATA_SCALE IGNORE_PARITY = sPortBMADIRows::IGNORE_PARITY;
  static constexpr VX_NET_DATA_SCALE IGNORE_VALID = sPortBMADIRows::IGNORE_VALID;
  static constexpr VX_NET_DATA_SCALE IGNORE_ACTIVE = sPortBMADIRows::IGNORE_ACTIVE;
  static constexpr UWORD START_SENTINEL = 4399;
  static constexpr UWORD END_SENTINEL = 499;
  static constexpr UBYTE STATUS_VERSION = 1;
  static constexpr VX_NET_DATA_SCALE STATUS_LENGTH = 13;
  static constexpr int STATUS_PARAMETERS = 24;

  // Loads or resets the stored settings, gives them to the driver and publishes the
  // current status words.
  cPortBPlusMADINetObject(const char* name, cPortBPlusMADIMk2Driver* driver, cNonVolatileStorageManager& storage);

  // The value of a status parameter (index 0-23) for a link's status word.
  static UBYTE StatusValue(int index, UWORD status);

  void RxMode(UBYTE mode);
  void SyncSourceLinkNumber(UBYTE source);
  void WordClockDirection(bool out);
  void Redundant(bool redundant);
  void IgnoreSymbolErrors(UBYTE link, bool ignore);
  void IgnoreParity(UBYTE link, bool ignore);
  void IgnoreValid(UBYTE link, bool ignore);
  void IgnoreActive(UBYTE link, bool ignore);

  void SetRecallFilter(bool safe) { mSafe = safe; }
  bool GetRecallFilter() const { return mSafe; }
  UBYTE GetPublished(int index) const { return mPublished[index]; }

  void ActionTick() override;

protected:
  UBYTE StatusMethods() const override { return STATUS_SET_GET_RECALL; }
  void SetStoredStatus(const cVIDurMessage& message, bool recall) override;
  void GetStoredStatus(const cVIDurMessage& request) override;
  bool IsRecallSafe() const override { return mSafe; }
  eSetResult SetParameter(const sParameter& parameter, const sParameterValue& value, cVIDurMessage& message,
                          eParameterOrigin origin) override;
  bool GetParameter(const sParameter& parameter, cVIDurMessage& value) const override;

private:
  struct sStatus;
  static void Layout(cStatusCodec& codec, sStatus& status);
  struct sStored;
  void ApplyLink(UBYTE link);
  // A changed link status word: publishes the status parameters that changed.
  void Publish(UBYTE link, UWORD status, bool inform);
  // Stores a setting after its check; false (the stored value informed) when refused.
  bool ApplySetting(VX_NET_DATA_SCALE method, UBYTE value);

  cPortBPlusMADIMk2Driver* mDriver;
  UBYTE* mStartSentinel;
  sStored* mStored;
  UBYTE* mEndSentinel;
  UWORD mLastStatus[2] = {};
  UBYTE mPublished[STATUS_PARAMETERS] = {};
  bool mSafe = false;
};

class cPortBPlusMADIMk2Driver : public cOptionCardDriverBase {
public:
  static constexpr UBYTE CONTROL_START = 0x7F;
  static constexpr UBYTE CONTROL_RUNNING = 0x81;
  static constexpr UWORD CLOCK_KHZ = 3000;
  static constexpr ULONG IMAGE_SIZE = 2192012;
  static constexpr UBYTE SEND_TICKS = 50;
  static constexpr int MESSAGE_SIZE = 7;

  // Writes the start value to the control register.
  cPortBPlusMADIMk2Driver(cSPIMasterBase* spi, eSPIChipSelect card, eSPIChipSelect message);
  ~cPortBPlusMADIMk2Driver() override;

  void SetupCard() override;
  void CreateNetObjects(cNonVolatileStorageManager& storage) override;
  cNetObject* GetNetObject() const override { return mNetObject.get(); }
  void SetRecallFilter(bool safe) override;
  void TickEvent() override;

  void SetRxMode(eMADIRxMode mode);
  void SetSyncSource(UBYTE source);
  void SetWordClockDirection(bool out);
  void SetRedundant(bool redundant);
  void SetIgnores(UBYTE link, bool symbolErrors, bool parity, bool valid, bool active);

  UWORD GetStatusWord(UBYTE link) const;
  // The control message as it would go out now.
  void BuildControlMessage(UBYTE message[MESSAGE_SIZE]) const;
  cPortBPlusMADINetObject* GetMADIObject() const { return mNetObject.get(); }

private:
  void Exchange();

  eSPIChipSelect mCardSelect;
  mutable std::recursive_mutex mMutex;
  bool mSendRequest = false;
  UBYTE mLinkControl[2] = {};
  UBYTE mIgnoreBits[2] = {};
  UBYTE mRxModeBits = 0;
  UBYTE mRxModeByte = 0;
  UBYTE mClock = 0;
  UBYTE mTickCounter = 0;
  UWORD mStatus[2] = {};
  tOwned<cPortBPlusMADINetObject> mNetObject;
};

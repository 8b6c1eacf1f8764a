#pragma once
// The gate (or ducker) of an input channel: the DSP object "Gate Input Channel %02d" and
// its driver, which writes eight words of the channel's block in the input processor.
//
// Methods:
//   4096 type (UBYTE: 0 gate, 1 ducker)   4097 threshold (gain word)   4098 attack (time word)
//   4099 hold (time word)   4100 depth (gain word, attenuation while shut)
//   4101 release (time word)   4102 enable (UBYTE)
//   10, 14 status (version 1, 25 bytes); 11 status to the requester; 12 the defaults of the
//   stored type
// Status: version, type, SWORD threshold, SWORD depth, hold word, ULONG hold count,
// release word, ULONG release coefficient, attack word, ULONG attack coefficient, enable.
// The counts and coefficients of a received status are not taken: they are computed from
// the time words.
#include "Conversions.h"
#include "DSP/HardwareDriverBases.h"
#include "DynamicsRows.h"
#include "ProcessingBlock.h"

class cFPGAAudioProc;
class cGateDriver;
class cStatusCodec;

class cGate : public cProcessingBlock, public sGateRows {
public:
  enum eGateType : ULONG { GATE_TYPE_GATE = 0, GATE_TYPE_DUCKER = 1 };
  static constexpr UWORD SENTINEL_BEGINNING = 0x4324;
  static constexpr UWORD SENTINEL_END = 0x4176;
  static constexpr UBYTE CURRENT_GATE_VERSION = 1;
  static constexpr VX_NET_DATA_SCALE STATUS_LENGTH = 25;
  // The side-chain sample period, at single precision.
  static const double SAMPLE_INTERVAL;
  // Hold counts end here, so that the count shifted by 4 still fits a word.
  static constexpr ULONG MAX_HOLD_COUNT = 0x0FFFFFFF;

  struct sStatus {
    UBYTE mVersion = CURRENT_GATE_VERSION;
    UBYTE mType = 0;
    SWORD mThreshold = 0;
    SWORD mDepth = 0;
    UWORD mHold = 0;
    ULONG mHoldCount = 0;
    UWORD mRelease = 0;
    ULONG mReleaseCoefficient = 0;
    UWORD mAttack = 0;
    ULONG mAttackCoefficient = 0;
    bool mEnable = false;
  };
  static void StatusLayout(cStatusCodec& codec, sStatus& status);

  cGate(const char* name, cGateDriver* driver, cNonVolatileStorageManager& storage);

  // 1 - e^(-T/t) as a word (1.0 = 0x10000000, also for t = 0).
  static ULONG ConvertTimeToCoeff(UWORD word);
  // t / T samples, saturated at MAX_HOLD_COUNT.
  static ULONG ConvertHoldTimeToCoeff(UWORD word);

  // Writes the whole state: enable, threshold, type and depth, release, attack, hold.
  void UpdateGate();
  // 12: the defaults of the stored type (the gate's for an unknown one).
  void LoadDefaultsByCurrentType();

  ULONG GetType() const;
  GAIN GetThreshold() const;
  GAIN GetDepth() const;
  bool GetEnable() const;
  // The stored state as a status.
  sStatus GetState() const;

protected:
  void SetStatus(const cVIDurMessage& status) override;
  void WriteStatus(cVIDurMessage& status) override;
  // The gate's defaults, whatever the type.
  void LoadDefaults() override;
  void ApplyStoredState() override { UpdateGate(); }
  // 12 loads the defaults of the gate's current type, not those of a reset.
  void LoadStatusDefaults() override { LoadDefaultsByCurrentType(); }
  eSetResult SetParameter(const sParameter& parameter, const sParameterValue& value, cVIDurMessage& message,
                          eParameterOrigin origin) override;
  bool GetParameter(const sParameter& parameter, cVIDurMessage& value) const override;

private:
  void LoadDefaultsOf(ULONG type);
  void InformObjectsOfNewSettings();
  void StoreType(ULONG type);
  void StoreEnable(bool enable);
  void StoreHold(UWORD word);
  void StoreRelease(UWORD word);
  void StoreAttack(UWORD word);

  cGateDriver* mDriver;
  // Stored state, in this order between the sentinels.
  UBYTE* mType;                // ULONG
  UBYTE* mThreshold;           // GAIN
  UBYTE* mDepth;               // GAIN
  UBYTE* mHold;                // time word
  UBYTE* mHoldCount;           // ULONG
  UBYTE* mRelease;             // time word
  UBYTE* mReleaseCoefficient;  // ULONG
  UBYTE* mAttack;              // time word
  UBYTE* mAttackCoefficient;   // ULONG
  UBYTE* mEnable;              // 2 bytes, the flag in the first
};

class cGateDriver : public tProcessingBlockDriver<cGate> {
public:
  // Word offsets from the channel's base.
  enum eOffset : UWORD {
    OFFSET_THRESHOLD = 14,
    OFFSET_HOLD = 15,
    OFFSET_SECOND_THRESHOLD = 16,
    OFFSET_ATTACK = 17,
    OFFSET_RELEASE = 18,
    OFFSET_GAIN_ABOVE = 19,
    OFFSET_GAIN_BELOW = 20,
    OFFSET_ENABLE = 21,
  };
  static constexpr ULONG UNITY = 0x10000000;

  // processor: null writes nothing.
  cGateDriver(const char* name, cNonVolatileStorageManager& storage, cFPGAAudioProc* processor,
              UWORD channelBaseAddress);

  void ChangeThreshold(GAIN threshold);
  // Neither word for an unknown type.
  void ChangeDepth(ULONG type, GAIN depth);
  void ChangeAttack(ULONG coefficient);
  void ChangeHold(ULONG count);
  void ChangeRelease(ULONG coefficient);
  void ChangeBypass(bool enable);

  cGate* GetGate() const { return GetObject(); }
  cFPGAAudioProc* GetProcessor() const { return mProcessor; }
  UWORD GetBaseAddress() const { return mBase; }

private:
  void Write(UWORD offset, ULONG word);

  cFPGAAudioProc* mProcessor;
  UWORD mBase;
};

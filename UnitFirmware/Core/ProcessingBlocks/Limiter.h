#pragma once
// The output limiter of a zone or crossover way: the DSP object "Limiter, %s" and its
// driver, which writes four words of the mix processor (threshold, bypass, attack and
// release coefficients).
//
// Methods:
//   4096 threshold (gain word)   4097 attack (time word)   4098 release (time word)
//   4099 bypass (UBYTE)
//   10, 14 status (version 1, 8 bytes: version, SWORD threshold in 1/256 dB, attack word,
//   release word, bypass); 11 status to the requester; 12 the defaults
// The recall-filter flag is set once the object is built.
#include "Conversions.h"
#include "DSP/HardwareDriverBases.h"
#include "ProcessingBlock.h"
#include "ZoneChainRows.h"

class cFPGAAudioProc;
class cLimiterDriver;
class cStatusCodec;

class cLimiter : public cProcessingBlock {
public:
  enum eMethod : VX_NET_DATA_SCALE {
    METHOD_THRESHOLD = sLimiterRows::METHOD_THRESHOLD,
    METHOD_ATTACK = sLimiterRows::METHOD_ATTACK,
    METHOD_RELEASE = sLimiterRows::METHOD_RELEASE,
    METHOD_BYPASS = sLimiterRows::METHOD_BYPASS,
  };
  static constexpr VX_NET_DATA_SCALE NUMBER_OF_PARAMETERS = sLimiterRows::NUMBER_OF_PARAMETERS;
  static constexpr UWORD START_SENTINEL = 0xAB4C;
  static constexpr UWORD END_SENTINEL = 0x163F;
  static constexpr UBYTE STATUS_VERSION = 1;
  static constexpr VX_NET_DATA_SCALE STATUS_LENGTH = 8;
  static constexpr GAIN DEFAULT_THRESHOLD = 0;
  static constexpr UWORD DEFAULT_ATTACK = 9545;
  static constexpr UWORD DEFAULT_RELEASE = 27996;

  struct sStatus {
    UBYTE mVersion = STATUS_VERSION;
    SWORD mThreshold = 0;
    UWORD mAttack = 0;
    UWORD mRelease = 0;
    bool mBypass = false;
  };
  static void StatusLayout(cStatusCodec& codec, sStatus& status);

  // defaults: the defaults whatever is stored.
  cLimiter(const char* name, cLimiterDriver* driver, cNonVolatileStorageManager& storage, bool defaults);

  sStatus GetState() const;

protected:
  void SetStatus(const cVIDurMessage& status) override;
  void WriteStatus(cVIDurMessage& status) override;
  void LoadDefaults() override;
  void ApplyStoredState() override { WriteAll(); }
  eSetResult SetParameter(const sParameter& parameter, const sParameterValue& value, cVIDurMessage& message,
                          eParameterOrigin origin) override;
  bool GetParameter(const sParameter& parameter, cVIDurMessage& value) const override;

private:
  // Threshold, attack, release, bypass.
  void WriteAll();
  void WriteThreshold();
  void WriteAttack();
  void WriteRelease();
  void WriteBypass();

  cLimiterDriver* mDriver;
  // Stored state, in this order between the sentinels.
  UBYTE* mThreshold;  // GAIN
  UBYTE* mAttack;     // time word
  UBYTE* mRelease;    // time word
  UBYTE* mBypass;     // 1 byte
};

class cLimiterDriver : public tProcessingBlockDriver<cLimiter> {
public:
  static constexpr ULONG UNITY = 0x10000000;
  // Time divisors of the attack and release smoothing, at single precision.
  static const double ATTACK_DIVISOR;
  static const double RELEASE_DIVISOR;

  // processor: null writes nothing.
  cLimiterDriver(const char* name, cNonVolatileStorageManager& storage, cFPGAAudioProc* processor,
                 UWORD thresholdAddress, UWORD bypassAddress, UWORD attackAddress, UWORD releaseAddress,
                 bool defaults);

  // 30.04 dB below the threshold; the bottom of the table from -128 dB on.
  static ULONG ThresholdWord(GAIN threshold);
  // (1 - e^(-T divisor / t)) as a word, at most 1.0 (also for t = 0).
  static ULONG TimeWord(double seconds, double divisor);

  void ChangeThreshold(GAIN threshold);
  void ChangeBypass(bool bypass);
  void ChangeAttack(double seconds);
  void ChangeRelease(double seconds);

  cLimiter* GetLimiter() const { return GetObject(); }
  cFPGAAudioProc* GetProcessor() const { return mProcessor; }
  UWORD GetThresholdAddress() const { return mThresholdAddress; }
  UWORD GetBypassAddress() const { return mBypassAddress; }
  UWORD GetAttackAddress() const { return mAttackAddress; }
  UWORD GetReleaseAddress() const { return mReleaseAddress; }

private:
  void Write(UWORD address, ULONG word);

  cFPGAAudioProc* mProcessor;
  UWORD mThresholdAddress;
  UWORD mBypassAddress;
  UWORD mAttackAddress;
  UWORD mReleaseAddress;
};

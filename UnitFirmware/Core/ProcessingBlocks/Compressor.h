#pragma once
// The compressor of an input or mix channel: the DSP object "Compressor Input Channel %02d"
// or "Compressor, %s" keeps the gain computer's settings, the wet/dry (parallel) mix and a
// two-band key filter (cSideChainPEQUnit); its driver writes the channel's 17 compressor
// words through the processor's address list and the key filter's two biquads at the
// side-chain base.
//
// Methods (53 parameters; gains as gain words, times as time words):
//   4096 threshold  4097 knee  4098 ratio index  4099 attack  4100 release
//   4101 makeup range (read only: min, max, 0)  4102 makeup  4103 enable  4104 type
//   4105-4127 model parameters  4128 wet  4129 dry  4130 parallel
//   4131 key filter bypassed  4132 band pass  4133 band-pass frequency  4134 key settings (62)
//   4135 + b band message (29)  4137/4139/4141/4143/4145/4147 + b band gain, frequency,
//   width, type, Q type, bypass
//   10, 14 status (version 1, 116 bytes); 11 status to the requester; 12 the current
//   type's defaults
// A parameter message 4096-4130 is passed on as received; when the compressor then holds
// another value (clamped, refused), the held value follows to every subscriber.
#include <memory>

#include "Conversions.h"
#include "DynamicsRows.h"
#include "DSP/FPGAAudioProc.h"
#include "ProcessingBlock.h"
#include "SideChainPEQUnit.h"

class cCompressorDriver;

namespace nCompressor {

enum eCompressType : ULONG {
  COMPRESS_MANUAL_PEAK = 0,
  COMPRESS_MANUAL_RMS = 1,
  COMPRESS_TYPE_2,
  COMPRESS_TYPE_3,
  COMPRESS_TYPE_4,
  COMPRESS_TYPE_5,
  COMPRESS_AMP76,
  COMPRESS_MIGHTY,
  COMPRESS_LEVELAMP,
  COMPRESS_SSLBUS,
  COMPRESS_TYPE_COUNT
};

struct sRatio {
  const char* mLabel;
  double mValue;
};
static constexpr int RATIO_COUNT = 41;
static constexpr UWORD DEFAULT_RATIO = 20;
extern const sRatio COMPRESSOR_STANDARD_RATIOS[RATIO_COUNT];

// Methods and parameter count as clients address them.
using namespace nCompressorMethods;
static constexpr UBYTE STATUS_VERSION = 1;
static constexpr VX_NET_DATA_SCALE STATUS_LENGTH = 116;
static constexpr int MODEL_FIELDS = 23;

// How a model parameter is kept and sent.
enum eModelForm : UBYTE { FORM_BYTE, FORM_BOOL, FORM_GAIN, FORM_WORD };
struct sModelField {
  VX_NET_DATA_SCALE mMethod;
  UBYTE mSize;  // stored and in the status
  eModelForm mForm;
  eCompressType mModel;
  UWORD mReset;
};
extern const sModelField MODEL_FIELD[MODEL_FIELDS];

// The status (and the stored state) of one compressor.
struct sStatus {
  UBYTE mVersion = STATUS_VERSION;
  UBYTE mType = COMPRESS_MANUAL_RMS;
  bool mEnable = false;
  SWORD mWet = 0;
  SWORD mDry = GAIN_OFF;
  bool mParallel = false;
  SWORD mThreshold = 0;
  UWORD mAttack = 0;
  UWORD mRelease = 0;
  UWORD mRatio = DEFAULT_RATIO;
  SWORD mMakeup = 0;
  bool mKnee = false;
  UWORD mModel[MODEL_FIELDS] = {};
  nSideChainPEQ::sSettings mSideChain{SIDE_CHAIN_BANDS};
};
void StatusLayout(cStatusCodec& codec, sStatus& status);

// The 53 parameters (shared with the intermediate).
const cParameterTable& ParameterTable();

bool IsCompressorTypeEnabled(ULONG type);
GAIN GetMinMakeupGain(ULONG type);
GAIN GetMaxMakeupGain(ULONG type);
GAIN BoundsCheckMakeupGain(SWORD gain, ULONG type);

}  // namespace nCompressor

// The key filter is built (and takes its storage) before the compressor's own items.
struct sCompressorSideChain {
  sCompressorSideChain(cSideChainDriverInterface* driver, cNonVolatileStorageManager& storage, bool reset);
  std::unique_ptr<cSideChainPEQUnit> mSideChain;
};

class cCompressor : private sCompressorSideChain, public cProcessingBlock {
public:
  static constexpr UWORD START_SENTINEL = 0x2338;
  static constexpr UWORD END_SENTINEL = 0x3486;

  cCompressor(const char* name, cCompressorDriver* driver, cNonVolatileStorageManager& storage, bool reset);

  cSideChainPEQUnit& GetSideChain() { return *mSideChain; }
  void GetStatus(nCompressor::sStatus& status) const;
  nCompressor::eCompressType GetCompressType() const;

  // Type 1, then the type's defaults.
  void LoadDefaults() override;
  // Method 12: the current type's reset values, the key filter's defaults, all written and
  // informed.
  void LoadDefaultsByCurrentType();
  // The wet/dry words, then the type's send-all sequence.
  void UpdateCompressorDriver();
  void ActionTick() override;

protected:
  void SetStatus(const cVIDurMessage& status) override;
  void WriteStatus(cVIDurMessage& status) override;
  void ApplyStoredState() override;
  // 12 loads the defaults of the compressor's current type, not those of a reset.
  void LoadStatusDefaults() override { LoadDefaultsByCurrentType(); }
  eSetResult SetParameter(const sParameter& parameter, const sParameterValue& value, cVIDurMessage& message,
                          eParameterOrigin origin) override;
  bool GetParameter(const sParameter& parameter, cVIDurMessage& value) const override;

private:
  // A parameter of 4096-4130 from its message.
  void SetCompressorParameter(VX_NET_DATA_SCALE method, const sParameterValue& value);
  bool SetSideChainParameter(const sParameter& parameter, const sParameterValue& value, cVIDurMessage& message);
  void SetCompressType(UBYTE type);
  void SetWetDry();
  void SetResetValues(nCompressor::eCompressType type);
  void UpdateFrontEnd();
  void BandFullDataInformObjects(UBYTE band);

  // The type's send operations.
  void SendThreshold();
  void SendRatio();
  void SendMakeupGain();
  void SendKnee();
  void SendAttack();
  void SendRelease();
  void SendAll();

  // Stored values.
  bool Enable() const;
  GAIN Threshold() const;
  UWORD Release() const;
  UWORD Attack() const;
  UWORD Ratio() const;
  GAIN Makeup() const;
  bool Knee() const;
  ULONG Type() const;
  GAIN Wet() const;
  GAIN Dry() const;
  bool Parallel() const;
  UWORD Model(int field) const;
  void StoreModel(int field, UWORD value);

  cCompressorDriver* mDriver;
  UBYTE* mEnable;
  UBYTE* mThreshold;
  UBYTE* mRelease;
  UBYTE* mAttack;
  UBYTE* mRatio;
  UBYTE* mMakeup;
  UBYTE* mKnee;
  UBYTE* mType;
  UBYTE* mWet;
  UBYTE* mDry;
  UBYTE* mParallel;
  UBYTE* mModel[nCompressor::MODEL_FIELDS];
};

class cCompressorDriver : public tProcessingBlockDriver<cCompressor>, public cSideChainDriverInterface {
public:
  // addresses: the channel's 17 compressor words (null writes nothing); sideChainBase: the
  // key filter's band 0; processor: null writes nothing; reset: the defaults whatever is stored.
  cCompressorDriver(const char* name, cNonVolatileStorageManager& storage, cFPGAAudioProc* processor,
                    sCompressorParamAddressList* addresses, ULONG sideChainBase, UWORD channel, bool reset);

  cCompressor* GetCompressor() const { return GetObject(); }
  const sCompressorParamAddressList* GetParameterAddresses() const { return mAddresses; }
  cFPGAAudioProc* GetProcessor() const { return mProcessor; }
  ULONG GetSideChainBase() const { return mSideChainBase; }
  UWORD GetChannel() const { return mChannel; }

  // One key-filter biquad at the side-chain base + 5 * band, words c2, c1, c0, c4, c3.
  void UpdateCoefficients(UBYTE band, ULONG c0, ULONG c1, ULONG c2, ULONG c3, ULONG c4) override;

  void ChangeHold(ULONG word);
  void ChangePKHoldDecay(ULONG word);
  void ChangeRMSPk(ULONG a, ULONG b);
  void ChangeThreshold(SWORD gain);
  void ChangeKnee(bool soft);
  void ChangeRatioAndGRLimit(double r, ULONG limit);
  void ChangeExponentialAttack(double t, double k);
  void SetReleaseCoeffs(ULONG linear, ULONG exponential);
  void UseExponentialRelease(double t, double k);
  void UseLinearRelease(double t);
  void ChangeMakeupGain(SWORD gain);
  void ChangeInGain(SWORD gain);
  void ChangeWetDry(SWORD first, SWORD second);

  // Word conversions (before the writer clears the low four bits).
  static ULONG ThresholdWord(SWORD gain);
  static ULONG RatioWord(double r);
  // t in seconds; 0 gives 2^28.
  static ULONG OnePoleCoefficient(double t, double k);
  // t in seconds; 0 gives 0xFFFFFFFF.
  static ULONG LinearReleaseStep(double t);
  static ULONG GainCoefficient(SWORD gain);

  static constexpr ULONG GAIN_REDUCTION_LIMIT = 0xF5A36C05;

private:
  void Write(int index, ULONG word);

  cFPGAAudioProc* mProcessor;
  sCompressorParamAddressList* mAddresses;
  ULONG mSideChainBase;
  UWORD mChannel;
};

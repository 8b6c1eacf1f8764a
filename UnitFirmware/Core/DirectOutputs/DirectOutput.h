#pragma once
// Direct outputs: a copy of each input channel's signal, taken at one tap point of the
// input chain (one setting for all channels, held by "Global Direct Outputs"), with a
// trim of its own that may follow the channel's fader, mute or total gain in "Mixer".
// Their parameters and status blocks: DirectOutputRows.h.
#include "Conversions.h"
#include "DSP/FPGAInputProc.h"
#include "DirectOutputRows.h"
#include "MixerRows.h"
#include "ParameterObject.h"
#include "ProcessingBlocks/ProcessingBlock.h"

class cDirectOutputDriver;
class cNonVolatileStorageManager;
class cStatusCodec;

class cDirectOutput : public cParameterObject, public sDirectOutputRows {
public:
  // Parameters of "Mixer" each channel follows (plus the channel).
  enum eMixerParameter : VX_NET_DATA_SCALE {
    MIXER_INPUT_GAIN = sMixerRows::INPUT_GAIN,
    MIXER_INPUT_MUTE = sMixerRows::INPUT_MUTE,
    MIXER_TOTAL_INPUT_GAIN = sMixerRows::TOTAL_INPUT_GAIN,
  };
  static constexpr UWORD START_SENTINEL = 0xD99D;
  static constexpr UWORD END_SENTINEL = 0xBA45;
  static constexpr UBYTE STATUS_VERSION = 1;
  static constexpr VX_NET_DATA_SCALE STATUS_LENGTH = 3;

  cDirectOutput(const char* name, cDirectOutputDriver* driver, UBYTE channel, bool stereo,
                cNonVolatileStorageManager& storage);

  void SetStereo(bool stereo);
  void LoadDefaults();
  // The channel strip's reset: the defaults.
  void Reset() { LoadDefaults(); }
  void SetRecallFilter(bool safe) { mSceneSafe = safe; }

  // trim combined with another gain: off when either is off, else the sum within the
  // gain range.
  static GAIN Combine(GAIN a, GAIN b);
  // The gain written for the current state (off while not ready).
  GAIN GetOutputGain() const;

  GAIN GetTrim() const;
  ULONG GetSourcePoint() const { return mSourcePoint; }
  bool IsReady() const { return mReady; }
  bool IsStereo() const { return mStereo; }
  bool GetRecallFilter() const { return mSceneSafe; }
  // The "Mixer" channel followed: the pair's left channel when stereo.
  UBYTE GetMixerChannel() const { return mStereo ? UBYTE(mChannel & ~1) : mChannel; }

protected:
  UBYTE StatusMethods() const override { return STATUS_ALL; }
  void SetStoredStatus(const cVIDurMessage& message, bool recall) override;
  void GetStoredStatus(const cVIDurMessage& request) override;
  void LoadStatusDefaults() override { LoadDefaults(); }
  bool IsRecallSafe() const override { return mSceneSafe; }
  eSetResult SetParameter(const sParameter& parameter, const sParameterValue& value, cVIDurMessage& message,
                          eParameterOrigin origin) override;
  bool GetParameter(const sParameter& parameter, cVIDurMessage& value) const override;

private:
  struct sStatus;
  static void Layout(cStatusCodec& codec, sStatus& status);

  void CreateAssignments(bool remove);
  void UpdateDriverTrim();
  // A new trim to storage, the driver and the subscribers.
  void StoreTrim(GAIN trim);

  cDirectOutputDriver* mDriver;
  UBYTE* mStartSentinel;
  UBYTE* mTrim;
  UBYTE* mEndSentinel;
  ULONG mSourcePoint;
  UBYTE mChannel;
  bool mStereo;
  bool mFollowFader;
  bool mFollowMute;
  bool mMuted;
  GAIN mFaderGain;
  bool mFollowTotal;
  GAIN mTotalGain;
  bool mReady;
  bool mSceneSafe;
};

class cDirectOutputDriver : public tProcessingBlockDriver<cDirectOutput> {
public:
  cDirectOutputDriver(const char* name, UBYTE channel, bool stereo, cNonVolatileStorageManager& storage,
                      cFPGAInputProc* processor, UWORD trimAddress);

  void SetTrim(GAIN gain);
  void SetSource(eInputChannelSourcePoint source);
  void SetStereo(bool stereo);

  // The coefficient SetTrim writes.
  static ULONG TrimCoefficient(GAIN gain);
  cDirectOutput* GetDirectOutput() const { return GetObject(); }
  UWORD GetTrimAddress() const { return mTrimAddress; }

private:
  cFPGAInputProc* mProcessor;
  UWORD mTrimAddress;
};

class cDirectOutputGlobal : public cParameterObject, public sGlobalDirectOutputRows {
public:
  static constexpr UWORD START_SENTINEL = 0x982C;
  static constexpr UWORD END_SENTINEL = 0xBA27;
  static constexpr UBYTE STATUS_VERSION = 1;
  static constexpr VX_NET_DATA_SCALE STATUS_LENGTH = 6;

  cDirectOutputGlobal(cNonVolatileStorageManager& storage, UBYTE inputs);

  ULONG GetSourcePoint() const;
  bool GetFollowFader() const;
  bool GetFollowMute() const;
  bool GetFollowTotal() const;

protected:
  UBYTE StatusMethods() const override { return STATUS_SET_GET_RECALL; }
  void SetStoredStatus(const cVIDurMessage& message, bool recall) override;
  void GetStoredStatus(const cVIDurMessage& request) override;
  bool IsRecallSafe() const override { return mSceneSafe; }
  eSetResult SetParameter(const sParameter& parameter, const sParameterValue& value, cVIDurMessage& message,
                          eParameterOrigin origin) override;
  bool GetParameter(const sParameter& parameter, cVIDurMessage& value) const override;

private:
  struct sStatus;
  static void Layout(cStatusCodec& codec, sStatus& status);

  void CreateAssignments();
  UBYTE* FlagFor(VX_NET_DATA_SCALE method) const;
  // Store a value; false when it is already the stored one.
  bool StoreSourcePoint(ULONG point);
  bool StoreFlag(VX_NET_DATA_SCALE method, bool value);

  UBYTE mInputs;
  UBYTE* mStartSentinel;
  UBYTE* mSourcePoint;
  UBYTE* mFollowMute;
  UBYTE* mFollowFader;
  UBYTE* mFollowTotal;
  UBYTE* mEndSentinel;
  bool mSceneSafe;
};

#pragma once
// Direct outputs: a copy of each input channel's signal, taken at one tap point of the
// input chain (one setting for all channels, held by "Global Direct Outputs"), with a
// trim of its own that may follow the channel's fader, mute or total gain in "Mixer".
//
// "Direct Output, Input Channel %02d":
//   4096 source point (UBYTE)  4097 trim (gain code)  4098 follow fader  4099 follow mute
//   4100 follow total          4101 total input gain (gain code, from "Mixer" 0x70C0 + ch)
//   256  fader gain (gain code, from "Mixer" 0x7000 + ch)  257 mute (from "Mixer" 0x7080 + ch)
//   status block: [UBYTE version 1, SWORD trim]
// "Global Direct Outputs":
//   4096 source point  4097 follow fader  4098 follow mute  4099 follow total
//   status block: [UBYTE version 1, source point, follow fader, follow mute, follow total, 0]
#include "Conversions.h"
#include "DSP/FPGAInputProc.h"
#include "ParameterObject.h"

class cDirectOutputDriver;
class cNonVolatileStorageManager;
class cStatusCodec;

class cDirectOutput : public cParameterObject {
public:
  static constexpr VX_NET_DATA_SCALE NUMBER_OF_PARAMETERS = 6;
  enum eMethod : VX_NET_DATA_SCALE {
    METHOD_FADER_GAIN = 256,
    METHOD_MUTE = 257,
    METHOD_SOURCE_POINT = 4096,
    METHOD_TRIM = 4097,
    METHOD_FOLLOW_FADER = 4098,
    METHOD_FOLLOW_MUTE = 4099,
    METHOD_FOLLOW_TOTAL = 4100,
    METHOD_TOTAL_GAIN = 4101,
  };
  // Parameters of "Mixer" each channel follows (plus the channel).
  enum eMixerParameter : VX_NET_DATA_SCALE {
    MIXER_INPUT_GAIN = 0x7000,
    MIXER_INPUT_MUTE = 0x7080,
    MIXER_TOTAL_INPUT_GAIN = 0x70C0,
  };
  static constexpr UWORD START_SENTINEL = 0xD99D;
  static constexpr UWORD END_SENTINEL = 0xBA45;
  static constexpr UBYTE STATUS_VERSION = 1;
  static constexpr VX_NET_DATA_SCALE STATUS_LENGTH = 3;

  cDirectOutput(const char* name, cDirectOutputDriver* driver, UBYTE channel, bool stereo,
                cNonVolatileStorageManager& storage);

  void SetStereo(bool stereo);
  void LoadDefaults();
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
  bool HandleMethod(cVIDurMessage& message) override;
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
  void SetStatus(const cVIDurMessage& message);
  void GetStatus(const cVIDurMessage& request);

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

class cDirectOutputDriver : public cAudioDriver {
public:
  cDirectOutputDriver(const char* name, UBYTE channel, bool stereo, cNonVolatileStorageManager& storage,
                      cFPGAInputProc* processor, UWORD trimAddress);
  ~cDirectOutputDriver() override;

  void SetTrim(GAIN gain);
  void SetSource(eInputChannelSourcePoint source);
  void SetStereo(bool stereo);
  void Reset();
  void SetRecallFilter(bool safe);

  // The coefficient SetTrim writes.
  static ULONG TrimCoefficient(GAIN gain);
  cDirectOutput* GetDirectOutput() const { return static_cast<cDirectOutput*>(mAudioObject); }
  UWORD GetTrimAddress() const { return mTrimAddress; }

private:
  cFPGAInputProc* mProcessor;
  UWORD mTrimAddress;
};

class cDirectOutputGlobal : public cParameterObject {
public:
  static const char* const OBJECT_NAME;  // "Global Direct Outputs"
  static constexpr VX_NET_DATA_SCALE NUMBER_OF_PARAMETERS = 4;
  enum eMethod : VX_NET_DATA_SCALE {
    METHOD_SOURCE_POINT = 4096,
    METHOD_FOLLOW_FADER = 4097,
    METHOD_FOLLOW_MUTE = 4098,
    METHOD_FOLLOW_TOTAL = 4099,
  };
  static constexpr UWORD START_SENTINEL = 0x982C;
  static constexpr UWORD END_SENTINEL = 0xBA27;
  static constexpr ULONG DEFAULT_SOURCE_POINT = 2;
  static constexpr UBYTE STATUS_VERSION = 1;
  static constexpr VX_NET_DATA_SCALE STATUS_LENGTH = 6;

  cDirectOutputGlobal(cNonVolatileStorageManager& storage, UBYTE inputs);

  ULONG GetSourcePoint() const;
  bool GetFollowFader() const;
  bool GetFollowMute() const;
  bool GetFollowTotal() const;

protected:
  bool HandleMethod(cVIDurMessage& message) override;
  eSetResult SetParameter(const sParameter& parameter, const sParameterValue& value, cVIDurMessage& message,
                          eParameterOrigin origin) override;
  bool GetParameter(const sParameter& parameter, cVIDurMessage& value) const override;

private:
  struct sStatus;
  static void Layout(cStatusCodec& codec, sStatus& status);

  void CreateAssignments();
  void SetStatus(const cVIDurMessage& message);
  void GetStatus(const cVIDurMessage& request);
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

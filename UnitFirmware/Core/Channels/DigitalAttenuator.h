#pragma once
// Digital attenuator: an input channel's trim with phase invert, mute and a switch that
// lets the mic-pre gain compensation move the trim within +-24 dB.
//
//   4096 attenuation (gain code)   4097 phase invert (UBYTE)   4098 mute (UBYTE)
//   4099 compensation enabled (UBYTE)
//   256  compensation delta (SWORD, 1/256 dB), from the analogue input's 4101
//   status block: [UBYTE version 1, SWORD attenuation, UBYTE phase, UBYTE mute, 0, 0]
#include "Conversions.h"
#include "DigitalAttenuatorRows.h"
#include "ObjectMessages.h"
#include "ParameterObject.h"
#include "ProcessingBlocks/ProcessingBlock.h"

class cDigitalAttenuatorDriver;
class cStatusCodec;
class cFPGAAudioProc;
class cInputChannel;
class cNonVolatileStorageManager;

class cDigitalAttenuator : public cParameterObject {
public:
  typedef sDigitalAttenuatorRows R;
  static constexpr VX_NET_DATA_SCALE NUMBER_OF_PARAMETERS = R::NUMBER_OF_PARAMETERS;
  enum eMethod : VX_NET_DATA_SCALE {
    METHOD_COMPENSATION_DELTA = R::METHOD_COMPENSATION_DELTA,
    METHOD_ATTENUATION = R::METHOD_ATTENUATION,
    METHOD_PHASE = R::METHOD_PHASE,
    METHOD_MUTE = R::METHOD_MUTE,
    METHOD_COMPENSATION_ENABLED = R::METHOD_COMPENSATION_ENABLED,
  };
  static constexpr UWORD START_SENTINEL = 0x5433;
  static constexpr UWORD END_SENTINEL = 0x1122;
  static constexpr UBYTE STATUS_VERSION = 1;
  static constexpr VX_NET_DATA_SCALE STATUS_LENGTH = 7;
  static constexpr int COMPENSATION_LIMIT = 6144;  // +-24 dB

  cDigitalAttenuator(const char* name, cDigitalAttenuatorDriver* driver, cNonVolatileStorageManager& storage,
                     bool defaults);

  // Compensation off, then the defaults.
  void Reset();
  void LoadDefaults();
  // A trim from MIDI: informed, but not sent back to MIDI.
  void MIDITrim(UWORD code);
  void SetRecallFilter(bool safe) { mSceneSafe = safe; }

  GAIN GetAttenuation() const;
  bool GetPhase() const;
  bool GetMute() const;
  bool GetCompensationEnabled() const;
  SLONG GetBaseAttenuation() const { return mBaseAttenuation; }
  bool GetRecallFilter() const { return mSceneSafe; }

protected:
  bool HandleMethod(cVIDurMessage& message) override;
  eSetResult SetParameter(const sParameter& parameter, const sParameterValue& value, cVIDurMessage& message,
                          eParameterOrigin origin) override;
  bool GetParameter(const sParameter& parameter, cVIDurMessage& value) const override;
  UBYTE StatusMethods() const override { return STATUS_ALL; }
  void SetStoredStatus(const cVIDurMessage& message, bool recall) override;
  void GetStoredStatus(const cVIDurMessage& request) override;
  void LoadStatusDefaults() override { LoadDefaults(); }
  bool IsRecallSafe() const override { return mSceneSafe; }

private:
  struct sStatus;
  static void Layout(cStatusCodec& codec, sStatus& status);

  void Refresh();
  // A new attenuation, which is also the base of the compensation deltas.
  void StoreAttenuation(GAIN attenuation);
  void NewPreAmpCompensationDelta(const cVIDurMessage& message);
  void UpdateCurrentStore(const cVIDurMessage& request);
  void InformObjectsOfNewSettings();

  cDigitalAttenuatorDriver* mDriver;
  UBYTE* mStartSentinel;
  UBYTE* mAttenuation;
  UBYTE* mPhase;
  UBYTE* mMute;
  UBYTE* mCompensation;
  UBYTE* mEndSentinel;
  // The attenuation before the +-24 dB clamp of the compensation deltas.
  SLONG mBaseAttenuation;
  bool mSceneSafe;
  nChannelObjects::cSceneChangeTracking mTracking;
};

class cDigitalAttenuatorDriver : public tProcessingBlockDriver<cDigitalAttenuator> {
public:
  // Gains within this distance of 0 dB write the exact unity coefficient.
  static constexpr int UNITY_WINDOW = 51;
  // The trim stage's unity sits 12.04 dB below the top of the S3.24 range.
  static constexpr int UNITY_OFFSET = 3082;

  cDigitalAttenuatorDriver(const char* name, cNonVolatileStorageManager& storage, cFPGAAudioProc* processor,
                           UWORD coefficientAddress, bool defaults);

  virtual void NewAttenuation() {}
  virtual void MIDITrim(UWORD code);

  void ChangeDatt(GAIN gain, bool invert);
  UWORD GetTrim() const;

  // The coefficient ChangeDatt writes (before the writer clears the low 4 bits).
  static ULONG AttenuatorCoefficient(GAIN gain, bool invert);
  cDigitalAttenuator* GetDigitalAttenuator() const { return GetObject(); }
  UWORD GetCoefficientAddress() const { return mCoefficientAddress; }

protected:
  // For derived drivers that set their own fields before the DSP object exists.
  cDigitalAttenuatorDriver(cFPGAAudioProc* processor, UWORD coefficientAddress);
  void CreateObject(const char* name, cNonVolatileStorageManager& storage, bool defaults);

  cFPGAAudioProc* mProcessor;
  UWORD mCoefficientAddress;
};

// The input channel's attenuator: a trim change is sent to MIDI through the channel.
class cInputDigitalAttenuatorDriver : public cDigitalAttenuatorDriver {
public:
  cInputDigitalAttenuatorDriver(const char* name, cNonVolatileStorageManager& storage, cFPGAAudioProc* processor,
                                UWORD coefficientAddress, cInputChannel* channel, bool defaults);
  void NewAttenuation() override;

private:
  cInputChannel* mChannel;
};

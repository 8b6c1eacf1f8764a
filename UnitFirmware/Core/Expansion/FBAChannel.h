#pragma once
// "FBA Channel %d" (1-8): one feedback suppressor of the echo-canceller card, a detector
// and 25 notch bands. Bands below the fixed band count are fixed notches kept in storage;
// the others are live bands the card sets on its own, cleared at every start.
//
// Methods (b a band 0-24):
//   4096 detect on (27)            4097 clear all bands (28, not echoed)
//   4099 auto mode (status only)   4100 response time (31)   4101 recovery time (32)
//   4102 bias Q (33)               4103 bias gain (34)       4104 fixed band count (35)
//   4130+b gain (39), 4155+b frequency (40), 4180+b Q (41): not echoed
//   4205+b live (read only)        4230+b active (43; off resets the band)
//   4255+b, 4280+b, 4305+b, 4355+b the card's reports of gain, frequency, Q and active:
//   stored and informed under the band's own methods, never sent back.
//   10 status; 14 status unless the recall filter is set (it starts set); 11 status.
// Status: 212 bytes, no version: detect, auto, response, recovery, bias gain code, bias
// Q, fixed count, then per band gain code, frequency, Q, live, active.
// Stored: 5432, detect, auto, response, recovery, bias Q, bias gain, fixed count, 25 x
// [active, live, gain, frequency, Q], 9801.
//
// Threads: everything on the syscall thread but ProcessStatusMessage, which the
// controller calls on the tick thread and which only posts messages to the object itself.
#include "Conversions.h"
#include "Expansion/AECController.h"
#include "SoftSwitchControl.h"

class cStatusCodec;

class cFBANetObject : public cAECCardChannel {
public:
  static constexpr int BANDS = 25;
  static constexpr VX_NET_DATA_SCALE PARAMETERS = 284;
  static constexpr VX_NET_DATA_SCALE STATUS_LENGTH = 212;
  static constexpr UWORD DEFAULT_FIXED_BANDS = 18;
  static constexpr UWORD DEFAULT_BIAS_Q = 256;
  static constexpr UWORD DEFAULT_BAND_FREQUENCY = 36707;

  enum eMethod : VX_NET_DATA_SCALE {
    METHOD_DETECT = 4096,
    METHOD_CLEAR_ALL = 4097,
    METHOD_AUTO = 4099,
    METHOD_RESPONSE = 4100,
    METHOD_RECOVERY = 4101,
    METHOD_BIAS_Q = 4102,
    METHOD_BIAS_GAIN = 4103,
    METHOD_FIXED_BANDS = 4104,
    METHOD_BAND_GAIN = 4130,
    METHOD_BAND_FREQUENCY = 4155,
    METHOD_BAND_Q = 4180,
    METHOD_BAND_LIVE = 4205,
    METHOD_BAND_ACTIVE = 4230,
    METHOD_REPORTED_GAIN = 4255,
    METHOD_REPORTED_FREQUENCY = 4280,
    METHOD_REPORTED_Q = 4305,
    METHOD_REPORTED_ACTIVE = 4355,
  };

  enum eCommand : ULONG {
    COMMAND_DETECT = 27,
    COMMAND_CLEAR_ALL = 28,
    COMMAND_BAND = 29,
    COMMAND_RESPONSE = 31,
    COMMAND_RECOVERY = 32,
    COMMAND_BIAS_Q = 33,
    COMMAND_BIAS_GAIN = 34,
    COMMAND_FIXED_BANDS = 35,
    COMMAND_RESET = 36,
    COMMAND_BAND_GAIN = 39,
    COMMAND_BAND_FREQUENCY = 40,
    COMMAND_BAND_Q = 41,
    COMMAND_BAND_ACTIVE = 43,
  };

  struct sBand {
    bool mActive;
    bool mLive;
    GAIN mGain;
    UWORD mFrequency;
    UWORD mQ;
  };

  // channel: 0-7.
  cFBANetObject(cNonVolatileStorageManager& storage, cAECController& controller, UBYTE channel, const char* name);

  // A band report of the card (tick thread): posted to the object itself as 4355 + band,
  // 4255 + band, 4280 + band and 4305 + band.
  void ProcessStatusMessage(UBYTE band, const sFBABand& report);
  // The defaults, queued and informed.
  void ResetAllParameters() { LoadDefaults(); }
  void AddAllParametersToControllerQueue();
  void AddDetectorParametersToControllerQueue();
  void AddBandParametersToControllerQueue(int band);
  void InformObjectsOfNewSettings();
  void InformObjectsOfNewDetectorSettings();
  void InformObjectsOfNewBandSettings(int band);
  // Recomputes every band's live flag and informs them.
  void UpdateBandLive();

  sBand GetBand(int band) const;
  UWORD GetFixedBandCount() const;

  void LoadDefaults() override;

protected:
  void SetStatus(const cVIDurMessage& status) override;
  void WriteStatus(cVIDurMessage& status) override;
  void ApplyStoredState() override;
  eSetResult SetParameter(const sParameter& parameter, const sParameterValue& value, cVIDurMessage& message,
                          eParameterOrigin origin) override;
  bool GetParameter(const sParameter& parameter, cVIDurMessage& value) const override;
  void UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                       VX_NET_DATA_SCALE sourceMethod) override;

private:
  struct sStatus;
  static void Layout(cStatusCodec& codec, sStatus& status);

  void SetBand(int band, const sBand& value);
  // Off, 0 dB, 1 kHz, the Q code of 116.
  void SwitchBandOff(int band);
  // Active on or off; off resets the band; all five band parameters informed.
  void SetBandActive(int band, bool active);
  void Queue(ULONG command, int band, UWORD w1, UWORD w2 = 0, UWORD w3 = 0, UWORD w4 = 0);

  UBYTE* mDetect;
  UBYTE* mAuto;
  UBYTE* mResponse;
  UBYTE* mRecovery;
  UBYTE* mBiasQ;
  UBYTE* mBiasGain;
  UBYTE* mFixedBands;
  UBYTE* mBands[BANDS];
};

// Soft switch (function 40) that clears every band of one feedback suppressor: on its
// acting state it informs an empty message, which its link takes to "FBA Channel %d" 4097.
class cResetFBASoftControl : public cSoftSwitchControl {
public:
  // channel: 0-7.
  cResetFBASoftControl(const char* name, bool isPress, int channel);
  void SwitchStateChanged(bool state) override;
  int GetChannel() const { return mChannel; }

private:
  int mChannel;
};

#pragma once
// Network object of one analogue input socket: gain, pad and phantom power kept in
// non-volatile storage, the mute / switch / unmute sequence of a pad or phantom power
// change, scene status with change tracking, and the whole-dB gain change (4101) that
// the input channel's trim follows for gain compensation.
//
//   4097 gain with compensation (gain code)    4098 gain without compensation (gain code)
//   4099 phantom power (UBYTE)                 4100 pad (UBYTE)
//   4101 compensation delta (SWORD, 1/256 dB, outgoing only)
//   status block: [UBYTE version 1, SWORD gain, UBYTE pad, UBYTE phantom power]
#include "AnalogueInputRows.h"
#include "Channels/ObjectMessages.h"
#include "Conversions.h"
#include "ParameterObject.h"

class cInputDriverBase;
class cNonVolatileStorageManager;
class cStatusCodec;

class cAnalogueInput : public cParameterObject {
public:
  typedef sAnalogueInputRows R;
  static constexpr VX_NET_DATA_SCALE NUMBER_OF_PARAMETERS = R::NUMBER_OF_PARAMETERS;
  enum eMethod : VX_NET_DATA_SCALE {
    METHOD_GAIN = R::METHOD_GAIN,
    METHOD_GAIN_NO_COMPENSATION = R::METHOD_GAIN_NO_COMPENSATION,
    METHOD_PHANTOM_POWER = R::METHOD_PHANTOM_POWER,
    METHOD_PAD = R::METHOD_PAD,
    METHOD_COMPENSATION_DELTA = R::METHOD_COMPENSATION_DELTA,
    METHOD_SET_STATUS_WITH_DELTA = R::METHOD_SET_STATUS_WITH_DELTA,
  };
  enum eSequenceState : ULONG { SEQUENCE_IDLE = 0, SEQUENCE_MUTING = 1, SEQUENCE_SWITCHING = 2, SEQUENCE_SETTLING = 3 };

  static constexpr UWORD START_SENTINEL = 0x1324;
  static constexpr UWORD END_SENTINEL = 0x2828;
  static constexpr GAIN DEFAULT_GAIN = 6912;  // 27 dB
  static constexpr GAIN MINIMUM_GAIN = 0;
  static constexpr GAIN MAXIMUM_GAIN = 15360;  // 60 dB
  static constexpr GAIN RELATIVE_MINIMUM_GAIN = 1280;  // 5 dB
  static constexpr UBYTE STATUS_VERSION = 1;
  static constexpr VX_NET_DATA_SCALE STATUS_LENGTH = 5;
  static constexpr UBYTE MUTE_TICKS = 5;
  static constexpr UBYTE SETTLE_TICKS = 20;

  cAnalogueInput(cNonVolatileStorageManager& storage, cInputDriverBase* driver, UWORD socket, const char* name);

  void ActionTick() override;

  // MIDI requests: no compensation delta, the changed flag untouched.
  void MIDISetGain(GAIN gain);
  void MIDISetPad(bool on);
  void MIDISetPhPwr(bool on);
  void SetRecallFilter(bool safe) { mRecallFilter = safe; }

  GAIN GetGain() const;
  bool GetPad() const;
  bool GetPhantomPower() const;
  bool GetRecallFilter() const { return mRecallFilter; }
  ULONG GetSequenceState() const { return mSequenceState; }
  GAIN GetTrackingReference() const { return mTrackingReference; }
  UWORD GetSocket() const { return mSocket; }

  // The gain the preamplifiers can take (0 to 60 dB), from any gain.
  static GAIN LimitGain(int gain);

protected:
  bool HandleMethod(cVIDurMessage& message) override;
  UBYTE StatusMethods() const override { return STATUS_ALL; }
  void SetStoredStatus(const cVIDurMessage& message, bool recall) override;
  void GetStoredStatus(const cVIDurMessage& request) override { ReplyStatus(request, GetGain()); }
  void LoadStatusDefaults() override { ResetStatus(); }
  bool IsRecallSafe() const override { return mRecallFilter; }
  eSetResult SetParameter(const sParameter& parameter, const sParameterValue& value, cVIDurMessage& message,
                          eParameterOrigin origin) override;
  bool GetParameter(const sParameter& parameter, cVIDurMessage& value) const override;

private:
  struct sStatus;
  static void Layout(cStatusCodec& codec, sStatus& status);

  void SetGainValue(GAIN gain);
  void SetPadValue(bool on);
  void SetPhantomPowerValue(bool on);
  void StartSwitchingSequence();
  // Gain (limited), pad or phantom power to the driver and the subscribers when it differs.
  void ChangeGain(int gain);
  void ChangeSwitch(bool pad, bool on);
  void DoGainTrackingDelta();
  void InformGain();
  bool SetStatus(const cVIDurMessage& message);
  void ReplyStatus(const cVIDurMessage& request, GAIN gain);
  void ResetStatus();
  void UpdateRelativeStatus(const cVIDurMessage& request);
  // A gain or a switch from a client: applied and informed even when unchanged.
  void SetGain(cVIDurMessage& message, bool compensate);
  void SetSwitch(bool pad, bool on);

  ULONG mSequenceState;
  UBYTE mSequenceCounter;
  UWORD mSocket;
  cInputDriverBase* mDriver;
  UBYTE* mStartSentinel;
  UBYTE* mGain;
  UBYTE* mPad;
  UBYTE* mPhantomPower;
  UBYTE* mEndSentinel;
  GAIN mTrackingReference;
  bool mRecallFilter;
  nChannelObjects::cSceneChangeTracking mTracking;
};

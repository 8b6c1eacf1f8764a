#pragma once
// The delay of an input or zone channel: the DSP object ("Delay, Input Channel %02d",
// "Mix Delay, %s") and its drivers, which write the amount through the board's delay unit.
// A change reaches the unit on the second action tick after the last change, or on the
// fourth while mute-while-changing is set.
//
// Methods:
//   4096 amount (UWORD, samples at 96 kHz)   4097 bypass (UBYTE)
//   4098 mute while changing (UBYTE, not stored)
//   10, 14 status (versions 0 and 1, 4 bytes: version, amount, bypass); 11 status to the
//   requester; 12 the defaults
// The recall-filter flag is set at construction; Reset() leaves it.
#include "DSP/HardwareDriverBases.h"
#include "ProcessingBlock.h"

class cDelayDriver;
class cStatusCodec;

class cDelay : public cProcessingBlock {
public:
  enum eMethod : VX_NET_DATA_SCALE {
    METHOD_AMOUNT = 4096,
    METHOD_BYPASS = 4097,
    METHOD_MUTE_WHILE_CHANGING = 4098,
  };
  static constexpr VX_NET_DATA_SCALE NUMBER_OF_PARAMETERS = 3;
  static constexpr UWORD START_SENTINEL = 0xA6B5;
  static constexpr UWORD END_SENTINEL = 0x46A7;
  static constexpr UBYTE STATUS_VERSION = 1;
  static constexpr VX_NET_DATA_SCALE STATUS_LENGTH = 4;
  static constexpr SWORD MUTE_GAIN = -16384;
  // Ticks of the muted wait.
  static constexpr UBYTE MUTE_TICKS = 3;

  enum eState : UBYTE { STATE_IDLE = 0, STATE_WAIT = 1, STATE_APPLY = 2 };

  struct sStatus {
    UBYTE mVersion = STATUS_VERSION;
    UWORD mAmount = 0;
    UBYTE mBypass = 0;
  };
  static void StatusLayout(cStatusCodec& codec, sStatus& status);

  cDelay(const char* name, cDelayDriver* driver, cNonVolatileStorageManager& storage, bool defaults);

  UWORD GetAmount() const;
  bool GetBypass() const;
  bool GetMuteWhileChanging() const { return mMuteWhileChanging; }
  bool IsChangePending() const { return mDelayChanged || mBypassChanged; }

  void ActionTick() override;

protected:
  void SetStatus(const cVIDurMessage& status) override;
  void WriteStatus(cVIDurMessage& status) override;
  void LoadDefaults() override;
  void ApplyStoredState() override {}
  eSetResult SetParameter(const sParameter& parameter, const sParameterValue& value, cVIDurMessage& message,
                          eParameterOrigin origin) override;
  bool GetParameter(const sParameter& parameter, cVIDurMessage& value) const override;

private:
  // Stores a differing value and restarts the countdown.
  void ChangeAmount(UWORD amount);
  void ChangeBypass(bool bypass);
  void Restart();

  cDelayDriver* mDriver;
  // Stored state, in this order between the sentinels.
  UBYTE* mAmount;  // UWORD
  UBYTE* mBypass;  // 1 byte
  // Plain memory: a new object writes its stored amount on its second tick.
  bool mDelayChanged = true;
  bool mBypassChanged = false;
  bool mMuteWhileChanging = false;
  UBYTE mState = STATE_WAIT;
  UBYTE mCountdown = MUTE_TICKS;
};

class cDelayDriver : public tProcessingBlockDriver<cDelay> {
public:
  virtual void MuteDelay(SWORD gain) = 0;
  virtual void UnMuteDelay() = 0;
  virtual void SetDelay(UWORD amount) = 0;

  cDelay* GetDelay() const { return GetObject(); }
  UBYTE GetChannel() const { return mChannel; }

protected:
  cDelayDriver(const char* name, UBYTE channel, cNonVolatileStorageManager& storage, bool defaults);

private:
  UBYTE mChannel;
};

// An input channel's delay: delay-unit line = channel.
class cInputDelayDriver : public cDelayDriver {
public:
  // delayUnit: null writes nothing.
  cInputDelayDriver(const char* name, cFPGADelayUnitBase* delayUnit, UBYTE channel,
                    cNonVolatileStorageManager& storage);
  void MuteDelay(SWORD) override {}
  void UnMuteDelay() override {}
  void SetDelay(UWORD amount) override;
  cFPGADelayUnitBase* GetDelayUnit() const { return mDelayUnit; }

private:
  cFPGADelayUnitBase* mDelayUnit;
};

// A zone channel's delay: delay-unit line = mix + 64.
class cMixDelayDriver : public cDelayDriver {
public:
  static constexpr UWORD FIRST_MIX_LINE = 64;

  cMixDelayDriver(const char* name, cFPGADelayUnitBase* delayUnit, UBYTE mix, cNonVolatileStorageManager& storage,
                  bool defaults);
  void MuteDelay(SWORD) override {}
  void UnMuteDelay() override {}
  void SetDelay(UWORD amount) override;
  cFPGADelayUnitBase* GetDelayUnit() const { return mDelayUnit; }

private:
  cFPGADelayUnitBase* mDelayUnit;
};

#pragma once
// Network objects of an expansion-link port.
//
// cTerrixNetObject (31 parameters, ticked):
//   4096-4115 stereo link of channel pair n (UBYTE bool, stored)
//   4116      local status: the port driver's five link-up flags (5 UBYTE bools, read only)
//   4117-4126 device status of position n - 4117 (32 bytes, read only)
//   status block: [UBYTE version 1, 20 UBYTE stereo links]
// cDigitalInput (1 parameter): 4096 SRC bypass of a remote digital input pair;
//   status block [UBYTE version 1, UBYTE bypass].
// cDigitalOutput (2 parameters): 4096 sample rate of a remote digital output pair (0-3);
//   status block [UBYTE version 1, UBYTE rate].
#include <atomic>

#include "Channels/ObjectMessages.h"
#include "Orvix/TerrixDeviceManager.h"
#include "ParameterObject.h"

class cTerrixDriverBase;
class cInputDriverBase;
class cOutputDriverBase;
class cNonVolatileStorageManager;
class cStatusCodec;
enum eDigitalOutputSampleRate : ULONG;

class cTerrixNetObject : public cParameterObject {
public:
  static constexpr VX_NET_DATA_SCALE NUMBER_OF_PARAMETERS = 31;
  static constexpr VX_NET_DATA_SCALE METHOD_STEREO_LINK = 4096;
  static constexpr VX_NET_DATA_SCALE METHOD_LOCAL_STATUS = 4116;
  static constexpr VX_NET_DATA_SCALE METHOD_DEVICE_STATUS = 4117;
  static constexpr int CHANNEL_PAIRS = 20;
  static constexpr UWORD START_SENTINEL = 0xAB56;
  static constexpr UWORD END_SENTINEL = 0x17E1;
  static constexpr UBYTE TERRIX_NET_OBJECT_VERSION1 = 1;
  static constexpr VX_NET_DATA_SCALE STATUS_LENGTH = 21;
  static constexpr VX_NET_DATA_SCALE DEVICE_STATUS_LENGTH = 32;
  static constexpr VX_NET_DATA_SCALE LOCAL_STATUS_LENGTH = 5;

  cTerrixNetObject(cNonVolatileStorageManager& storage, cTerrixDriverBase* driver, const char* name);

  // Any thread: the position's record changed; published on the next tick.
  void TerrixDeviceStatusChanged(UBYTE position);
  void TerrixLocalStatusChanged();
  bool GetStereoLink(UBYTE pair) const;
  void SetStereoLink(UBYTE pair, bool linked);

  void BuildDeviceStatusMessage(UBYTE position, cVIDurMessage& message, const sDiscoveredZozerDevice& device);
  void BuildLocalStatusMessage(cVIDurMessage& message) const;

  void ActionTick() override;

protected:
  bool HandleMethod(cVIDurMessage& message) override;
  UBYTE StatusMethods() const override { return STATUS_ALL; }
  void SetStoredStatus(const cVIDurMessage& message, bool recall) override;
  void GetStoredStatus(const cVIDurMessage& request) override;
  void LoadStatusDefaults() override { ResetStatus(); }
  bool IsRecallSafe() const override { return mSafed; }
  eSetResult SetParameter(const sParameter& parameter, const sParameterValue& value, cVIDurMessage& message,
                          eParameterOrigin origin) override;
  bool GetParameter(const sParameter& parameter, cVIDurMessage& value) const override;

private:
  struct sStatus;
  static void Layout(cStatusCodec& codec, sStatus& status);
  void ResetStatus();

  cTerrixDriverBase* mDriver;
  UBYTE* mStartSentinel;
  UBYTE* mStereoLinks;
  UBYTE* mEndSentinel;
  std::atomic<bool> mPositionChanged[ZOZER_POSITIONS];
  std::atomic<bool> mLocalStatusChanged{false};
  bool mSafed = false;  // never set: method 14 always applies
  nChannelObjects::cSceneChangeTracking mTracking;
};

// The scene-safe flag (method 14 ignored while set) and the scene methods shared by the
// two digital objects.
class cDigitalPairObject : public cParameterObject {
public:
  void SetRecallFilter(bool safe) { mSafe = safe; }
  bool GetRecallFilter() const { return mSafe; }
  UWORD GetPair() const { return mPair; }

protected:
  cDigitalPairObject(const char* name, VX_NET_DATA_SCALE parameters, const cParameterTable& table, UWORD pair);

  bool HandleMethod(cVIDurMessage& message) override;
  bool GetParameter(const sParameter& parameter, cVIDurMessage& value) const override;
  UBYTE StatusMethods() const override { return STATUS_ALL; }
  void SetStoredStatus(const cVIDurMessage& message, bool recall) override;
  void GetStoredStatus(const cVIDurMessage& request) override;
  void LoadStatusDefaults() override;
  bool IsRecallSafe() const override { return mSafe; }

  // The stored value as a byte, and storing and applying one.
  virtual UBYTE Value() const = 0;
  virtual void Apply(UBYTE value) = 0;
  virtual UBYTE DefaultValue() const = 0;
  // A status equal to the stored value still counts as a change for tracking.
  virtual bool EqualStatusIsAChange() const = 0;

  void Reserve(cNonVolatileStorageManager& storage, size_t size, UWORD start, UWORD end, UBYTE defaultValue);
  UBYTE* mValue = nullptr;
  nChannelObjects::cSceneChangeTracking mTracking;

private:
  struct sStatus;
  static void Layout(cStatusCodec& codec, sStatus& status);

  UWORD mPair;
  bool mSafe = false;
};

class cDigitalInput : public cDigitalPairObject {
public:
  static constexpr UWORD START_SENTINEL = 0x1240;
  static constexpr UWORD END_SENTINEL = 0xAD09;
  static constexpr UBYTE DIGITAL_INPUT_VERSION1 = 1;

  cDigitalInput(cNonVolatileStorageManager& storage, cInputDriverBase* driver, UWORD pair, const char* name);
  bool GetBypass() const { return Value() != 0; }

protected:
  eSetResult SetParameter(const sParameter& parameter, const sParameterValue& value, cVIDurMessage& message,
                          eParameterOrigin origin) override;
  UBYTE Value() const override;
  void Apply(UBYTE value) override;
  UBYTE DefaultValue() const override { return 0; }
  bool EqualStatusIsAChange() const override { return false; }

private:
  cInputDriverBase* mDriver;
};

class cDigitalOutput : public cDigitalPairObject {
public:
  static constexpr UWORD START_SENTINEL = 0xABF0;
  static constexpr UWORD END_SENTINEL = 0xBA12;
  static constexpr UBYTE DIGITAL_OUTPUT_VERSION1 = 1;
  static constexpr UBYTE DEFAULT_RATE = 3;

  cDigitalOutput(cNonVolatileStorageManager& storage, cOutputDriverBase* driver, UWORD pair, const char* name);
  UBYTE GetSampleRate() const { return Value(); }

protected:
  eSetResult SetParameter(const sParameter& parameter, const sParameterValue& value, cVIDurMessage& message,
                          eParameterOrigin origin) override;
  UBYTE Value() const override;
  void Apply(UBYTE value) override;
  UBYTE DefaultValue() const override { return DEFAULT_RATE; }
  bool EqualStatusIsAChange() const override { return true; }

private:
  cOutputDriverBase* mDriver;
};

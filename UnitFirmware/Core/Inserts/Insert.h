#pragma once
// Inserts: a break in a channel's signal path with a send and a return. The driver
// writes the send, return and bypass levels; the DSP object keeps bypass and level mode
// in non-volatile storage, the assignment (made by the channel mapper) in RAM, and
// switches the hardware through a muted transition over four action ticks; the
// intermediate is the user-facing object linked to the DSP object (and, for a stereo
// pair, one way to the partner's).
//
//   4096 assigned (UBYTE, set by the channel mapper only)   4097 bypass (UBYTE)
//   4098 level mode (UBYTE: 0 "Digital", 1 "Analogue", 2 "-10 dBV")
//   status block: [UBYTE version 2, UBYTE bypass, UBYTE level mode]
#include "Channels/ObjectMessages.h"
#include "Conversions.h"
#include "ParameterObject.h"

class cFPGAAudioProc;
class cInsertDriver;
class cNonVolatileStorageManager;
class cStatusCodec;

enum eInsertLevelMode : ULONG {
  INSERT_LEVEL_DIGITAL = 0,
  INSERT_LEVEL_ANALOGUE = 1,
  INSERT_LEVEL_MINUS_10_DBV = 2,
};

class cInsertNetObject : public cParameterObject {
public:
  static constexpr VX_NET_DATA_SCALE NUMBER_OF_PARAMETERS = 3;
  enum eMethod : VX_NET_DATA_SCALE { METHOD_ASSIGNED = 4096, METHOD_BYPASS = 4097, METHOD_LEVEL_MODE = 4098 };
  enum eTransition : ULONG { TRANSITION_IDLE = 0, TRANSITION_MUTING = 1, TRANSITION_APPLY = 2 };
  static constexpr UWORD START_SENTINEL = 0x4491;
  static constexpr UWORD END_SENTINEL = 0x2325;
  static constexpr UBYTE STATUS_VERSION = 2;
  static constexpr VX_NET_DATA_SCALE STATUS_LENGTH = 3;
  static constexpr UBYTE TRANSITION_TICKS = 3;
  static constexpr GAIN MUTE_GAIN = -16384;  // -64 dB

  cInsertNetObject(const char* name, cInsertDriver* driver, cNonVolatileStorageManager& storage, bool defaults);

  void ActionTick() override;

  void SetAssigned(bool assigned, bool digitalForced);
  void Reset();
  void SetRecallFilter(bool safe) { mSceneSafe = safe; }

  bool IsAssigned() const { return mAssigned; }
  bool GetBypass() const;
  eInsertLevelMode GetLevelMode() const;
  bool GetRecallFilter() const { return mSceneSafe; }
  ULONG GetTransitionState() const { return mTransitionState; }

protected:
  bool HandleMethod(cVIDurMessage& message) override;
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

  void StartTransition();
  // Both settings stored, switched in and informed.
  void StoreSettings(bool bypass, ULONG mode);

  cInsertDriver* mDriver;
  bool mAssigned;
  bool mDigitalForced;
  UBYTE* mStartSentinel;
  UBYTE* mBypass;
  UBYTE* mLevelMode;
  UBYTE* mEndSentinel;
  ULONG mTransitionState;
  UBYTE mTransitionCounter;
  bool mSceneSafe;
  nChannelObjects::cSceneChangeTracking mTracking;
};

class cInsertDriver : public cAudioDriver {
public:
  static constexpr ULONG SEND_DIGITAL = 0x40000000;   // +12.04 dB
  static constexpr ULONG SEND_MINUS_10 = 0x107A213C;  // +0.26 dB
  static constexpr ULONG BYPASS_ON = 0x10000000;      // 0 dB
  static constexpr ULONG RETURN_DIGITAL = 0x04000000;    // -12.04 dB
  static constexpr ULONG RETURN_ANALOGUE = 0x02763B35;   // -16.26 dB
  static constexpr ULONG RETURN_MINUS_10 = 0x09D8ECD5;   // -4.22 dB

  cInsertDriver(const char* name, cNonVolatileStorageManager& storage, cFPGAAudioProc* processor, ULONG sendAddress,
                ULONG returnAddress, ULONG bypassAddress, bool defaults);
  ~cInsertDriver() override;

  void AssignInsert(bool assigned, bool digitalForced);
  void MuteReturn(GAIN gain);
  void SetBypassAndLevel(bool assigned, bool bypass, eInsertLevelMode mode);
  void Reset();
  void SetRecallFilter(bool safe);

  cInsertNetObject* GetInsert() const { return static_cast<cInsertNetObject*>(mAudioObject.get()); }
  UWORD GetSendAddress() const { return UWORD(mSendAddress); }
  UWORD GetReturnAddress() const { return UWORD(mReturnAddress); }
  UWORD GetBypassAddress() const { return UWORD(mBypassAddress); }

private:
  void Write(ULONG address, ULONG value);

  ULONG mSendAddress;
  ULONG mReturnAddress;
  ULONG mBypassAddress;
  cFPGAAudioProc* mProcessor;
};

class cInsertIntermediate : public cParameterObject {
public:
  static constexpr VX_NET_DATA_SCALE NUMBER_OF_PARAMETERS = 3;

  // target: the insert's DSP object; partner: the stereo partner's DSP object, or null.
  cInsertIntermediate(const char* name, const char* target, const char* partner);

  bool IsAssigned() const { return mAssigned; }
  bool GetBypass() const { return mBypass; }
  ULONG GetLevelMode() const { return mLevelMode; }

protected:
  eSetResult SetParameter(const sParameter& parameter, const sParameterValue& value, cVIDurMessage& message,
                          eParameterOrigin origin) override;
  bool GetParameter(const sParameter& parameter, cVIDurMessage& value) const override;

private:
  void CreateAssignments(const char* target, const char* partner);

  bool mAssigned;
  bool mBypass;
  ULONG mLevelMode;
};

#pragma once
// "Output Socket Polarity": one invert flag per output socket, kept in battery-backed
// storage; a change re-patches that output through the channel mapper.
//
//   4096 + i  local output i (0-11)     4108 + i  Orvix output i (0-127)
//   4236 + i  port B output i (0-127)   one byte each, 0 or 1
//   status block: [UBYTE version 1, 12 local, 128 Orvix, 128 port B flags] (269 bytes)
#include "ParameterObject.h"
#include "SocketRows.h"

class cChannelMapper;
class cNonVolatileStorageManager;
class cStatusCodec;

class cOutputPolarity : public cParameterObject {
public:
  static const char* const OBJECT_NAME;  // "Output Socket Polarity"
  static constexpr VX_NET_DATA_SCALE NUMBER_OF_PARAMETERS = sOutputPolarityRows::NUMBER_OF_PARAMETERS;
  static constexpr VX_NET_DATA_SCALE METHOD_LOCAL_OUTPUT = sOutputPolarityRows::METHOD_LOCAL_OUTPUT;
  static constexpr VX_NET_DATA_SCALE METHOD_ORVIX_OUTPUT = sOutputPolarityRows::METHOD_ORVIX_OUTPUT;
  static constexpr VX_NET_DATA_SCALE METHOD_PORT_B_OUTPUT = sOutputPolarityRows::METHOD_PORT_B_OUTPUT;
  static constexpr UBYTE LOCAL_OUTPUTS = sOutputPolarityRows::LOCAL_OUTPUTS;
  static constexpr UWORD ORVIX_OUTPUTS = sOutputPolarityRows::ORVIX_OUTPUTS;
  static constexpr UWORD PORT_B_OUTPUTS = sOutputPolarityRows::PORT_B_OUTPUTS;
  static constexpr UWORD START_SENTINEL = 14117;
  static constexpr UWORD END_SENTINEL = 28604;
  static constexpr UBYTE STATUS_VERSION = 1;
  static constexpr VX_NET_DATA_SCALE STATUS_LENGTH = 1 + LOCAL_OUTPUTS + ORVIX_OUTPUTS + PORT_B_OUTPUTS;

  cOutputPolarity(const char* name, cNonVolatileStorageManager& storage, cChannelMapper* mapper);

  // Store one flag and re-patch the output.
  void NewLocalOutputPolarity(UBYTE output, bool invert);
  void NewOrvixPolarity(UBYTE output, bool invert);
  void NewPortBPolarity(UBYTE output, bool invert);
  // Clears the flags: local and Orvix outputs that were set, every port B output.
  void Reset();

  // The stored flags (1 = inverted).
  const UBYTE* GetLocalOutputFlags() const { return mLocalOutputs; }
  const UBYTE* GetOrvixFlags() const { return mOrvixOutputs; }
  const UBYTE* GetPortBFlags() const { return mPortBOutputs; }
  // The scene-safe flag: a recall with method 14 leaves the flags alone while it is set.
  void SetRecallFilter(bool safe) { mSafe = safe; }
  bool GetRecallFilter() const { return mSafe; }

protected:
  UBYTE StatusMethods() const override { return STATUS_ALL; }
  void SetStoredStatus(const cVIDurMessage& message, bool recall) override;
  void GetStoredStatus(const cVIDurMessage& request) override;
  void LoadStatusDefaults() override { Reset(); }
  bool IsRecallSafe() const override { return mSafe; }
  eSetResult SetParameter(const sParameter& parameter, const sParameterValue& value, cVIDurMessage& message,
                          eParameterOrigin origin) override;
  bool GetParameter(const sParameter& parameter, cVIDurMessage& value) const override;

private:
  struct sStatus;
  static void Layout(cStatusCodec& codec, sStatus& status);
  enum eGroup { GROUP_LOCAL, GROUP_ORVIX, GROUP_PORT_B };
  UBYTE* Flags(eGroup group) const;
  void Store(eGroup group, UWORD output, bool invert);

  cChannelMapper* mMapper;
  UBYTE* mStartSentinel;
  UBYTE* mLocalOutputs;
  UBYTE* mOrvixOutputs;
  UBYTE* mPortBOutputs;
  UBYTE* mEndSentinel;
  bool mSafe;
};

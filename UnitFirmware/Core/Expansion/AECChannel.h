#pragma once
// "AEC Channel %d" (1-12): one echo-canceller channel of the card, and "AEC Ganging",
// which follows the channel mapper's echo-canceller sources to learn each channel's far-end
// source.
//
// cAECNetObject methods:
//   4096-4121 one parameter each (bools 1 byte, the others 2): stored, queued as its host
//             command with ganging, echoed; every parameter can be synced
//   10 status; 14 status unless the recall filter is set (it starts set); 11 status to the
//   requester. Status: version 1, 45 bytes, the 26 values in order, bools 1 byte, gains as
//   gain codes, others raw, big-endian.
// Stored: 5432, the 26 values in order (bools 1 byte, others 2), 9801.
//
// cAECGangingNetObject method 4096: the mapper's 256 x [type, UWORD number]; entry 4k of
// type 13 makes that number the far-end source of channel k.
#include "Expansion/AECController.h"

class cStatusCodec;

class cAECNetObject : public cAECCardChannel {
public:
  static constexpr int PARAMETERS = 26;
  static constexpr VX_NET_DATA_SCALE METHOD_FIRST = 4096;
  static constexpr UBYTE STATUS_VERSION = 1;
  static constexpr VX_NET_DATA_SCALE STATUS_LENGTH = 45;

  enum eParameter {
    AGC_ON,
    FAR_END_TRIM,
    TUNING_2,
    TUNING_3,
    ADAPTIVE_FILTER_LEVEL,
    TUNING_5,
    TUNING_6,
    COMFORT_NOISE_LEVEL,
    ADAPTIVE_FILTER_ON,
    GATE_ON,
    SWITCH_10,
    GAIN_11,
    SWITCH_12,
    GAIN_13,
    GAIN_14,
    GAIN_15,
    SWITCH_16,
    NLP_ON,
    NLP_LEVEL,
    NOISE_REDUCTION_ON,
    NOISE_REDUCTION_LEVEL,
    TUNING_21,
    TUNING_22,
    TUNING_23,
    TUNING_24,
    TUNING_25,
  };

  struct sStatus {
    UBYTE mVersion = STATUS_VERSION;
    UWORD mValues[PARAMETERS] = {};  // wire form: 0/1, gain codes, raw words
  };

  // channel: 0-11.
  cAECNetObject(const char* name, UBYTE channel, cAECController& controller, cNonVolatileStorageManager& storage);

  // The value its host command carries: 0 or 1, the signed gain in 1/256 dB, the word.
  ULONG HostValue(int parameter) const;
  // The value in wire form (0/1, gain code, word).
  UWORD WireValue(int parameter) const;
  static bool IsBool(int parameter);
  static bool IsGain(int parameter);
  static eHostCommand HostCommand(int parameter);

  // Queues every parameter's host command (not ganged).
  void AddAllParametersToControllerQueue();
  // Queues AGC and far-end trim, ganged.
  void SendGangedParameters();

  void LoadDefaults() override;

protected:
  void SetStatus(const cVIDurMessage& status) override;
  void WriteStatus(cVIDurMessage& status) override;
  void ApplyStoredState() override;
  eSetResult SetParameter(const sParameter& parameter, const sParameterValue& value, cVIDurMessage& message,
                          eParameterOrigin origin) override;
  bool GetParameter(const sParameter& parameter, cVIDurMessage& value) const override;

private:
  static void StatusLayout(cStatusCodec& codec, sStatus& status);
  // Stores a value given in wire form.
  void StoreWire(int parameter, UWORD wire);
  void InformObjectsOfNewSettings();

  UBYTE* mValues[PARAMETERS];
};

class cAECGangingNetObject : public cNetObject {
public:
  static constexpr VX_NET_DATA_SCALE METHOD_SOURCES = 4096;
  static constexpr VX_NET_DATA_SCALE ENTRIES = 256;
  static constexpr VX_NET_DATA_SCALE ENTRY_BYTES = 3;
  static constexpr ULONG FAR_END_SOURCE_TYPE = 13;  // an input channel's insert send 2

  // Queues a link, with sync, from "Channel Mapper" 4104 to its 4096.
  cAECGangingNetObject(const char* name, cAECController& controller);

  void EntrypointMessage(cVIDurMessage& message) override;

private:
  cAECController& mController;
};

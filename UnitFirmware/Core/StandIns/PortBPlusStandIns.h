#pragma once
// The Port B option-card slot as far as the audio core builds it: the socket type
// object, the slot manager (which finds no card here), the zozer port driver of a card
// (no sockets without a card) and the socket names. What the audio core asks is counted.
#include <string>

#include "DSP/HardwareDriverBases.h"
#include "InputStages/InputDriverBase.h"
#include "NetObject.h"
#include "StandIns/NoStatusStandIn.h"
#include "VIDurTypes.h"

class cAudioCoreDM;
class cChannelMapper;
class cNonVolatileStorageManager;
struct sChannelMapperSceneSafeRecallFilter;

// "Port B Socket Type".
class cPortBSocketTypeStandIn : public cNetObject {
public:
  static const char* const OBJECT_NAME;
  explicit cPortBSocketTypeStandIn(const char* name);
  // The kind of input behind a port B socket: none without a card.
  ULONG GetInputSocketType(UBYTE) const { return 0; }
};

class cPortBPlusManagerStandIn {
public:
  cPortBPlusManagerStandIn(cHWGPIODriverBase* gpio, cSPIMasterBase* spi, eSPIChipSelect first, eSPIChipSelect second,
                           eSPIChipSelect third, cPortBSocketTypeStandIn* socketType, cEthernetSwitchSetup* setup);
  virtual ~cPortBPlusManagerStandIn();

  // Non-zero: the slot's hardware failed with this code.
  UBYTE GetHardwareFailure() const { return mHardwareFailure; }
  bool IsCardFound() const { return mCardFound; }
  void TickEvent() {}
  void CreateNetObjects(cNonVolatileStorageManager&) {}
  void SetRecallFilter(bool safe) { mRecallFilter = safe; }

  bool GetRecallFilter() const { return mRecallFilter; }
  eSPIChipSelect GetChipSelect(int k) const { return mChipSelects[k < 0 || k > 2 ? 0 : k]; }

  // What the next manager reports, for exercising a failed slot.
  static void SetNextHardwareFailure(UBYTE failure) { sNextFailure = failure; }

private:
  static UBYTE sNextFailure;
  UBYTE mHardwareFailure;
  bool mCardFound;
  eSPIChipSelect mChipSelects[3];
  bool mRecallFilter = false;
};

// Zozer port driver of a Port B card: no sockets without a card.
class cPortBPlusTerrixDriverStandIn : public cInputDriverBase {
public:
  cPortBPlusTerrixDriverStandIn(cSPIMasterBase* spi, eSPIChipSelect chipSelect, cNonVolatileStorageManager& storage,
                                cChannelMapper* mapper, cAudioCoreDM* audioCore, UBYTE index, const char* name,
                                const char* analogueInputFormat, const char* digitalInputFormat,
                                const char* digitalOutputFormat, cPortBPlusManagerStandIn* manager,
                                cPortBSocketTypeStandIn* socketType);
  ~cPortBPlusTerrixDriverStandIn() override;

  void SetGain(UWORD, GAIN) override {}
  void SetPad(UWORD, bool) override {}
  void SetPhPwr(UWORD, bool) override {}
  void SendMIDIPad(UWORD, bool) override {}
  void SendMIDIPhPwr(UWORD, bool) override {}
  cAnalogueInput* GetAnalogueInput(UWORD) const override { return nullptr; }

  void TickEvent() {}

  const std::string& GetName() const { return mName; }
  const std::string& GetAnalogueInputFormat() const { return mAnalogueInputFormat; }
  const std::string& GetDigitalInputFormat() const { return mDigitalInputFormat; }
  const std::string& GetDigitalOutputFormat() const { return mDigitalOutputFormat; }
  eSPIChipSelect GetChipSelect() const { return mChipSelect; }

private:
  eSPIChipSelect mChipSelect;
  std::string mName;
  std::string mAnalogueInputFormat;
  std::string mDigitalInputFormat;
  std::string mDigitalOutputFormat;
};

// "Socket Name Manager".
class cSocketNameStandIn : public cNoStatusStandIn {
public:
  static const char* const OBJECT_NAME;
  cSocketNameStandIn(const char* name, cNonVolatileStorageManager& storage);
  void SetRecallFilter(const sChannelMapperSceneSafeRecallFilter&) {}
};

#pragma once
// The zozer port driver of a Port B card (no sockets without a card). What the audio
// core asks is counted.
#include <string>

#include "DSP/HardwareDriverBases.h"
#include "InputStages/InputDriverBase.h"
#include "NetObject.h"
#include "PortBPlus/PortBSockets.h"
#include "VIDurTypes.h"

class cAudioCoreDM;
class cChannelMapper;
class cNonVolatileStorageManager;
class cPortBPlusManager;

// Zozer port driver of a Port B card: no sockets without a card.
class cPortBPlusTerrixDriverStandIn : public cInputDriverBase {
public:
  cPortBPlusTerrixDriverStandIn(cSPIMasterBase* spi, eSPIChipSelect chipSelect, cNonVolatileStorageManager& storage,
                                cChannelMapper* mapper, cAudioCoreDM* audioCore, UBYTE index, const char* name,
                                const char* analogueInputFormat, const char* digitalInputFormat,
                                const char* digitalOutputFormat, cPortBPlusManager* manager,
                                cPortBSocketType* socketType);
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

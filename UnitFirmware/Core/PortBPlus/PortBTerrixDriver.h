#pragma once
// The expansion link on an Orvix card in port B: the port's link driver, the input driver
// of its 128 remote inputs and the output driver of its 64 remote digital output pairs.
// Digital parts of remote preamp gains become router trims; the socket types of the
// expanders' cards go to "Port B Socket Type". Idle without an Orvix card.
#include <atomic>

#include "DirectOutputs/OutputDriverBase.h"
#include "InputStages/InputDriverBase.h"
#include "Orvix/TerrixDriverBase.h"
#include "PortBPlus/PortBCards.h"
#include "PortBPlus/PortBSockets.h"

class cAnalogueInput;
class cChannelMapper;
class cPortBPlusManager;

class cPortBPlusTerrixDriverBase : public cTerrixDriverBase, public cOrvixLinkClient {
public:
  static constexpr UWORD GIGABIT_TRANSMIT = 0x0900;
  static constexpr UWORD GIGABIT_RECEIVE = 0x0A00;
  static constexpr UWORD MESSAGE_TRANSMIT = 0x1700;
  static constexpr UWORD MESSAGE_RECEIVE = 0x1800;

  // Registers with the manager's card when it is an Orvix card.
  cPortBPlusTerrixDriverBase(cSPIMasterBase* spi, eSPIChipSelect chipSelect, const char* name,
                             cAudioCoreEvents* audioCore, cNonVolatileStorageManager& storage, UBYTE portIndex,
                             cPortBPlusManager* manager);
  ~cPortBPlusTerrixDriverBase() override;

  bool IsLinkUp(UBYTE link) const override;
  bool IsMirroxLinkUp(UBYTE link) const override;
  bool RequestZozerProtocolChange(eZozerProtocol protocol) override;
  // From the Orvix card (tick thread).
  void SetProtocol(eZozerProtocol protocol) override;
  void LinkDown() override;

  // Action tick thread: the card's link state into link flag 0, then the link's work.
  void TickEvent();

  UBYTE GetPortIndex() const { return mPortIndex; }
  cOrvixOptionCardDriver* GetOrvixCard() const { return mOrvixCard; }

private:
  UBYTE mPortIndex;
  cOrvixOptionCardDriver* mOrvixCard = nullptr;
};

class cPortBPlusTerrixDriver : public cInputDriverBase, public cOutputDriverBase, public cPortBPlusTerrixDriverBase {
public:
  static constexpr UWORD ANALOGUE_INPUTS = 128;
  static constexpr UWORD DIGITAL_PORTS = 64;
  static constexpr GAIN MUTED_GAIN = -32767;

  cPortBPlusTerrixDriver(cSPIMasterBase* spi, eSPIChipSelect chipSelect, cNonVolatileStorageManager& storage,
                         cChannelMapper* mapper, cAudioCoreEvents* audioCore, UBYTE portIndex, const char* name,
                         const char* analogueInputFormat, const char* digitalInputFormat,
                         const char* digitalOutputFormat, cPortBPlusManager* manager, cPortBSocketType* socketType);
  ~cPortBPlusTerrixDriver() override;

  void SetGain(UWORD input, GAIN gain) override;
  void SetPad(UWORD input, bool on) override;
  void SetPhPwr(UWORD input, bool on) override;
  void MuteInput(UWORD input) override;
  void UnMuteInput(UWORD input) override;
  void SendMIDIPad(UWORD input, bool on) override;
  void SendMIDIPhPwr(UWORD input, bool on) override;
  void SetSRCBypass(UWORD pair, bool on) override;
  cAnalogueInput* GetAnalogueInput(UWORD input) const override;
  cDigitalInput* GetDigitalInput(UWORD pair) const override;
  void SetSampleRate(UWORD pair, eDigitalOutputSampleRate rate) override;
  cDigitalOutput* GetDigitalOutput(UWORD pair) const override;

  // Syscall thread (the port object's tick, before it publishes the position).
  void NewDeviceStatus(sDiscoveredZozerDevice& device) override;
  void UpdateDigitalGain(UWORD input) override;
  // Re-applies every socket's digital gain.
  void DeviceStatusChanged();

  GAIN GetDigitalGain(UWORD input) const { return input < ANALOGUE_INPUTS ? mDigitalGains[input].load() : 0; }

private:
  void UpdatePortBSocketTypes(const sDiscoveredZozerDevice& device);
  UBYTE RouterInput(UWORD input) const { return UBYTE(input + ANALOGUE_INPUTS * GetPortIndex()); }

  cAudioCoreEvents* mAudioCore;
  cChannelMapper* mChannelMapper;
  cPortBSocketType* mSocketType;
  std::atomic<GAIN> mDigitalGains[ANALOGUE_INPUTS];
  tOwned<cAnalogueInput> mAnalogueInputs[ANALOGUE_INPUTS];
  tOwned<cDigitalInput> mDigitalInputs[DIGITAL_PORTS];
  tOwned<cDigitalOutput> mDigitalOutputs[DIGITAL_PORTS];
};

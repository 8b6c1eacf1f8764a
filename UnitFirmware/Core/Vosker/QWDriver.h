#pragma once
// The 64-channel unit's built-in expander port (the expander-port FPGA on chip select
// 11): brings the port's link up, watches the Ethernet PHY behind it and switches the
// expander protocol by link speed, and exposes the port's 128 analogue inputs, 64 digital
// inputs and 64 digital outputs to the audio core. Ticks run inside the unit tick.
#include <memory>

#include "DirectOutputs/OutputDriverBase.h"
#include "InputStages/InputDriverBase.h"
#include "Orvix/TerrixDriverBase.h"

class cAudioCoreDM;
class cAnalogueInput;
class cChannelMapper;

class cQWDriverBase : public cTerrixDriverBase {
public:
  static constexpr UWORD MESSAGE_TRANSMIT = 0x1700;
  static constexpr UWORD MESSAGE_RECEIVE = 0x1800;
  static constexpr UWORD MIRROX_TRANSMIT = 0x0900;
  static constexpr UWORD MIRROX_RECEIVE = 0x0A00;
  static constexpr UWORD PROTOCOL_STROBE = 0x0202;
  static constexpr UWORD ADDRESS_BLOCK_2 = 0x0308;
  static constexpr UWORD PHY_REQUEST = 0x0400;
  static constexpr UWORD PHY_VALUE = 0x0404;
  static constexpr UWORD PHY_RELEASE = 0x0406;
  static constexpr UWORD MANAGEMENT_STATUS = 0x0800;
  static constexpr UWORD ADDRESS_BLOCK_1 = 0x1300;
  static constexpr UWORD PROTOCOL_SELECT = 0x1900;
  // Reads of the management status before the port is given up on for this tick.
  static constexpr int MANAGEMENT_READS = 50;

  enum eSetupMode : UBYTE { SETUP_IDLE = 0, SETUP_READ_LOCAL_STATUS = 1 };

  cQWDriverBase(cSPIMasterBase* spi, const char* name, cAudioCoreDM* audioCore, cNonVolatileStorageManager& storage,
                ULONG macWord0, ULONG macWord1);
  ~cQWDriverBase() override;

  bool IsMirroxLinkUp(UBYTE link) const override;
  bool IsRellixLinkUp(UBYTE link) const override;
  bool ShouldDiscoverUnits() const override { return GetLinkUp(0); }
  bool RequestZozerProtocolChange(eZozerProtocol protocol) override;

  void TickEvent();
  void GetLocalStatus();
  void ChangeZozerProtocol();
  void WriteAddressBlock1();
  void WriteAddressBlock2();

  eSetupMode GetSetupMode() const { return mSetupMode; }
  bool IsProtocolChangePending() const { return mProtocolChangePending.load(); }

protected:
  void WriteRegister(UWORD address, UBYTE value);
  void WriteBlock(UWORD address, const UBYTE* data, UBYTE length);
  // Until bit 3 of the management status is set, at most MANAGEMENT_READS reads.
  bool WaitForManagement();

private:
  UBYTE mMAC[6];
  eSetupMode mSetupMode;
  std::atomic<bool> mProtocolChangePending;
  cSPIMasterBase* mSPI;
  cSPIMasterBase::sSPIConfig mWriteConfig;
};

class cQWDriver : public cInputDriverBase, public cOutputDriverBase, public cQWDriverBase {
public:
  static constexpr UWORD ANALOGUE_INPUTS = 128;
  static constexpr UWORD DIGITAL_PORTS = 64;
  static constexpr SWORD MUTED_GAIN = -32767;

  cQWDriver(cSPIMasterBase* spi, const char* name, cAudioCoreDM* audioCore, cNonVolatileStorageManager& storage,
            cChannelMapper* channelMapper, ULONG macWord0, ULONG macWord1, const char* analogueFormat,
            const char* digitalInputFormat, const char* digitalOutputFormat);
  ~cQWDriver() override;

  void SetGain(UWORD input, GAIN gain) override;
  void SetPad(UWORD input, bool on) override;
  void SetPhPwr(UWORD input, bool on) override;
  void MuteInput(UWORD input) override;
  void UnMuteInput(UWORD input) override;
  void SendMIDIPad(UWORD input, bool on) override;
  void SendMIDIPhPwr(UWORD input, bool on) override;
  void SetSRCBypass(UWORD channel, bool on) override;
  cAnalogueInput* GetAnalogueInput(UWORD input) const override;
  cDigitalInput* GetDigitalInput(UWORD input) const override;
  void SetSampleRate(UWORD channel, eDigitalOutputSampleRate rate) override;
  cDigitalOutput* GetDigitalOutput(UWORD output) const override;
  void UpdateDigitalGain(UWORD input) override;

  SWORD GetDigitalGain(UWORD input) const { return input < ANALOGUE_INPUTS ? mDigitalGains[input] : 0; }

private:
  cAudioCoreDM* mAudioCore;
  cChannelMapper* mChannelMapper;
  SWORD mDigitalGains[ANALOGUE_INPUTS];
  tOwned<cAnalogueInput> mAnalogueInputs[ANALOGUE_INPUTS];
  tOwned<cDigitalInput> mDigitalInputs[DIGITAL_PORTS];
  tOwned<cDigitalOutput> mDigitalOutputs[DIGITAL_PORTS];
};

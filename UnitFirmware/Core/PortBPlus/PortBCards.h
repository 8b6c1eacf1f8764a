#pragma once
// Option cards with small drivers of their own. The Waves card needs its FPGA and offers
// the network-bridge switch on "Port B Waves3" (4096, UBYTE 0 or 1; kept in the bridge
// file, no scenes). The Orvix card carries the expansion link of port B: its driver gives
// the card its Ethernet headers, watches the link's PHY once a second and switches the
// link protocol with the link speed.
#include <atomic>

#include "NetObject.h"
#include "Orvix/TerrixLink.h"
#include "ParameterObject.h"
#include "PortBPlus/PortBPlus.h"

// "Port B Waves3".
class cPortBPlusWaves3NetObject : public cParameterObject {
public:
  static const char* const OBJECT_NAME;
  // Reads the bridge flag from its file and applies it.
  cPortBPlusWaves3NetObject(const char* name, cEthernetSwitchSetup* setup);
  bool GetBridged() const { return mBridged; }

protected:
  // No part in scenes: a status set is taken and ignored.
  UBYTE StatusMethods() const override { return STATUS_SET | STATUS_RECALL; }
  eSetResult SetParameter(const sParameter& parameter, const sParameterValue& value, cVIDurMessage& message,
                          eParameterOrigin origin) override;
  bool GetParameter(const sParameter& parameter, cVIDurMessage& value) const override;

private:
  cEthernetSwitchSetup* mSetup;
  bool mBridged;
};

class cPortBPlusWaves3 : public cOptionCardDriverBase {
public:
  static constexpr UBYTE CONTROL_VALUE = 0x5F;
  static constexpr ULONG IMAGE_SIZE = 464196;

  // Writes the control register.
  cPortBPlusWaves3(cSPIMasterBase* spi, eSPIChipSelect card, eSPIChipSelect message, cEthernetSwitchSetup* setup);
  ~cPortBPlusWaves3() override;

  void SetupCard() override;
  void CreateNetObjects(cNonVolatileStorageManager& storage) override;
  cPortBPlusWaves3NetObject* GetWavesObject() const { return mNetObject.get(); }

private:
  eSPIChipSelect mCardSelect;
  cEthernetSwitchSetup* mSetup;
  tOwned<cPortBPlusWaves3NetObject> mNetObject;
};

// The port driver an Orvix card serves (tick thread).
class cOrvixLinkClient {
public:
  virtual ~cOrvixLinkClient() {}
  virtual void SetProtocol(eZozerProtocol protocol) = 0;
  virtual void LinkDown() = 0;
};

class cOrvixOptionCardDriver : public cOptionCardDriverBase {
public:
  static constexpr UBYTE CONTROL_VALUE = 0x3F;
  static constexpr ULONG IMAGE_SIZE = 464752;
  static constexpr ULONG LATTICE_IMAGE_SIZE = 584690;
  static constexpr UWORD REGISTER_CLOCK_KHZ = 1000;
  static constexpr UBYTE POLL_TICKS = 50;
  // Reads of a status wait before the poll gives up until the next second.
  static constexpr int STATUS_WAIT_LIMIT = 100;
  static constexpr UWORD STATUS_REGISTER = 0x0800;
  static constexpr UWORD PHY_VALUE_REGISTER = 0x0404;
  static constexpr UWORD PHY_DONE_REGISTER = 0x0406;
  static constexpr UWORD PROTOCOL_REGISTER = 0x1900;
  static constexpr UWORD GIGABIT_REGISTER = 0x0202;
  static constexpr UBYTE PHY_STATUS = 17;

  // Writes the control register; variant: the second card (identifier 41).
  cOrvixOptionCardDriver(cSPIMasterBase* spi, eSPIChipSelect card, eSPIChipSelect message, bool variant);

  void SetupCard() override;
  void DoMoreSetup() override;
  void TickEvent() override;

  bool IsLinkUp() const { return mLinkUp.load(); }
  // Returns the pending request when protocol is the one asked for already.
  bool RequestZozerProtocolChange(eZozerProtocol protocol);
  void SetPortDriver(cOrvixLinkClient* driver) { mPortDriver.store(driver); }
  bool GetVariant() const { return mVariant; }
  const UBYTE* GetMAC() const { return mMAC; }
  eZozerProtocol GetNewZozerProtocol() const { return mNewZozerProtocol.load(); }
  bool IsProtocolChangeRequested() const { return mProtocolChangeRequested.load(); }

  // The card's register access on the message select.
  void WriteRegisterValue(UWORD address, UBYTE value);
  void ReadLocalStatus(UWORD address, UBYTE count, UBYTE* out);
  void PHYMDIRequestRead(UBYTE phyRegister);
  void ReadMAC();
  void SetEthernetHeaders();
  void SetPellornEthernetHeaders();
  // One PHY poll; false when a status wait gave up.
  bool GetLocalStatus();
  void ChangeZozerProtocol();

private:
  void Transfer(UBYTE* bytes, ULONG length, bool writeOnly);
  // Reads the status register until its ready bit; false after STATUS_WAIT_LIMIT reads.
  bool WaitForStatus();

  eSPIChipSelect mCardSelect;
  bool mVariant;
  UBYTE mMAC[6] = {};
  std::atomic<cOrvixLinkClient*> mPortDriver{nullptr};
  UBYTE mTickCounter = 0;
  std::atomic<bool> mLinkUp{false};
  std::atomic<eZozerProtocol> mNewZozerProtocol{ZOZER_PROTOCOL_GIGABIT};
  std::atomic<bool> mProtocolChangeRequested{false};
};

// Programs an option card's FPGA: the image on the message select, the handshake on the
// card select; true when it loaded.
bool LoadOptionCardFPGA(cSPIMasterBase* spi, eSPIChipSelect message, eSPIChipSelect card, const UBYTE* image,
                        ULONG size, UBYTE controlValue);

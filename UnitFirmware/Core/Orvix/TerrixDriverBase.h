#pragma once
// Base of every port driver of the expansion link: owns the port's device manager,
// keeps the mic-preamp state of the 128 remote inputs and the settings of the remote
// digital pairs, and performs the link's four SPI transactions.
#include <atomic>
#include <memory>
#include <string>

#include "DSP/HardwareDriverBases.h"
#include "NetObject.h"
#include "Orvix/TerrixDeviceManager.h"
#include "Orvix/TerrixNetObject.h"

enum eDigitalOutputSampleRate : ULONG;

class cTerrixDriverBase {
public:
  static const sMicPreLookup MIC_PRE_LOOKUP[MIC_PRE_LOOKUP_SIZE];
  static const sMicPreLookup RELLIX_MIC_PRE_LOOKUP[MIC_PRE_LOOKUP_SIZE];

  static constexpr int REMOTE_INPUTS = 128;
  static constexpr int DIGITAL_PAIRS = 64;
  static constexpr int LINKS = 5;
  static constexpr UWORD SPI_CLOCK_KHZ = 1000;
  // Largest read: 4 header bytes, up to 254 message bytes and one filler.
  static constexpr size_t READ_BUFFER_SIZE = 255 + 5;

  cTerrixDriverBase(cSPIMasterBase* spiMaster, eSPIChipSelect chipSelect, const char* objectName,
                    cAudioCoreEvents* audioCore, cNonVolatileStorageManager& storage,
                    std::shared_ptr<cTerrixFirmwareTable> firmware = nullptr);
  virtual ~cTerrixDriverBase();
  cTerrixDriverBase(const cTerrixDriverBase&) = delete;
  cTerrixDriverBase& operator=(const cTerrixDriverBase&) = delete;

  virtual bool IsMirroxLinkUp(UBYTE link) const;
  virtual bool GetRedundantModeEnabled() const { return false; }
  virtual bool GetSendPQNames() const { return true; }
  virtual bool GetIsPellornPort() const { return false; }
  virtual bool IsRellixLinkUp(UBYTE) const { return false; }
  virtual bool ShouldDiscoverUnits() const { return true; }
  virtual bool RequestZozerProtocolChange(eZozerProtocol) { return false; }
  virtual UBYTE GetAviomStereoByte() const { return 0; }
  virtual UBYTE GetMonitorsPortMode() const { return 0; }
  virtual void NewDeviceStatus(sDiscoveredZozerDevice&) {}
  virtual bool IsLinkUp(UBYTE link) const;
  virtual void UpdateDigitalGain(UWORD input) = 0;

  // One 20 ms tick of the link: the scheduler once with true, then while it has work,
  // all under the driver's lock (the outermost lock of the link).
  void RunLinkTick();

  void SetGain(UBYTE input, GAIN gain);
  void SetPad(UBYTE input, bool on);
  void SetPhPwr(UBYTE input, bool on);
  void SetSRCBypass(UBYTE pair, bool on);
  void SetSampleRate(UBYTE pair, eDigitalOutputSampleRate rate);
  sMicPreLookup GetMicPreLookup(UBYTE input, GAIN gain) const;
  void UpdateMicPreData(eZozerProtocol protocol);
  void SendMicPreMessage(UBYTE input);
  UBYTE GetTerrixPPAndPad(UBYTE a, UBYTE b, UBYTE c, UBYTE d) const;
  bool GetStereoLink(UBYTE pair) const;

  void SendTerrixMessage(const cTerrixDeviceManager::sTerrixMessage& message);
  void CheckForNewMessage();
  void ReadTerrixMessage(UBYTE count);
  void ReadLocalStatus(UWORD address, UBYTE length, UBYTE* out);

  sDiscoveredZozerDevice GetDeviceDetails(UBYTE position) const;
  void TriggerGetLocalStatus() { mLocalStatusRequest = true; }
  bool TakeLocalStatusRequest() { return mLocalStatusRequest.exchange(false); }
  void UpdateCompleteStateSent(UBYTE position);
  // A position's record changed (the device manager calls this).
  virtual void TerrixDeviceStatusChanged(UBYTE position);

  cTerrixDeviceManager* GetDeviceManager() const { return mDeviceManager.get(); }
  cTerrixNetObject* GetTerrixNetObject() const { return mTerrixNetObject.get(); }
  eZozerProtocol GetProtocol() const { return mProtocol.load(); }
  void SetProtocol(eZozerProtocol protocol) { mProtocol = protocol; }
  void SetLinkUp(UBYTE link, bool up);
  bool GetLinkUp(UBYTE link) const;
  void SetWindows(UWORD writeAddress, UWORD readAddress);
  UBYTE GetLastTransferLength() const { return mLastTransferLength; }
  cRankedMutex& Lock() const { return mLock; }
  const char* GetObjectName() const { return mObjectName.c_str(); }

  // Stored settings (read under the lock).
  GAIN GetStoredGain(UBYTE input) const;
  UWORD GetMicPreWord(UBYTE input) const;
  bool GetPad(UBYTE input) const;
  bool GetPhPwr(UBYTE input) const;
  bool GetSRCBypass(UBYTE pair) const;
  eDigitalOutputSampleRate GetSampleRate(UBYTE pair) const;

private:
  cSPIMasterBase::sSPIConfig Config(bool writeOnly) const;

  UWORD mMicPreWords[REMOTE_INPUTS] = {};
  GAIN mGains[REMOTE_INPUTS] = {};
  bool mPhantom[REMOTE_INPUTS] = {};
  bool mPads[REMOTE_INPUTS];
  bool mSRCBypass[DIGITAL_PAIRS] = {};
  eDigitalOutputSampleRate mSampleRates[DIGITAL_PAIRS];
  UWORD mWriteAddress = 0;
  UWORD mReadAddress = 0;
  std::unique_ptr<cTerrixDeviceManager> mDeviceManager;
  tOwned<cTerrixNetObject> mTerrixNetObject;
  UBYTE mLastTransferLength = 0;
  std::atomic<bool> mLocalStatusRequest{false};
  std::atomic<bool> mLinkUp[LINKS] = {};
  std::atomic<eZozerProtocol> mProtocol{ZOZER_PROTOCOL_NONE};
  mutable cRankedMutex mLock{LINK_RANK_DRIVER};
  cSPIMasterBase* mSPIMaster;
  std::string mObjectName;
  eSPIChipSelect mChipSelect;
};

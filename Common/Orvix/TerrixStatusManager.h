#pragma once
// Mirrors the ten position records of one expansion-link port for objects that are not
// the port: parameter 4096 + n takes the 32-byte device status of position n (linked from
// the port object's 4117 + n), and the owner is told what changed, field by field.
#include "NetObject.h"
#include "Orvix/TessorDevices.h"

class cTerrixStatusManager : public cNetObject {
public:
  enum eTerrixLocation : ULONG { TERRIX_LOCATION_UNIT = 0, TERRIX_LOCATION_PORT_B = 1 };
  enum eTerrixDevice : ULONG {
    TERRIX_DEVICE_0 = 0,
    TERRIX_DEVICE_1,
    TERRIX_DEVICE_2,
    TERRIX_DEVICE_3,
    TERRIX_DEVICE_4,
    TERRIX_DEVICE_5,
    TERRIX_DEVICE_6,
    TERRIX_DEVICE_7,
    TERRIX_DEVICE_8,
    TERRIX_DEVICE_9,
  };
  static constexpr UBYTE POSITIONS = 10;
  static constexpr VX_NET_DATA_SCALE METHOD_DEVICE_STATUS = 4096;
  static constexpr VX_NET_DATA_SCALE PORT_DEVICE_STATUS = 4117;
  static constexpr VX_NET_DATA_SCALE DEVICE_STATUS_LENGTH = 32;
  static constexpr int REMOTE_INPUTS = 128;
  // Audio source types of remote inputs: port B and the unit's own expansion port.
  static constexpr UBYTE SOURCE_TYPE_PORT_B = 7;
  static constexpr UBYTE SOURCE_TYPE_ORVIX_PORT = 8;

  struct sTerrixDeviceStatus {
    bool mPresent = false;
    UBYTE mBoardId = 255;
    ULONG mUpdateState = 0;
    bool mLocked = false;
    bool mPSU1Good = false;
    bool mPSU2Good = false;
    bool mLinkA = false;
    bool mLinkB = false;
    UBYTE mIOCardTypes[4] = {};
    bool mThruMode = false;
    UBYTE mFirstInputPort = 0;
    UBYTE mFirstOutputPort = 0;
    eTessorProductType mProductType = TESSOR_PRODUCT_NONE;
    bool mPQActive = false;
    UBYTE mAdditionalStatus = 0;
  };

  cTerrixStatusManager(class cTerrixStatusManagerParent* owner, eTerrixLocation location, const char* name,
                       UWORD parameters = POSITIONS);

  // Queues the ten one-way links with sync from the port object at portObjectPath.
  void CreateAssignments(const char* portObjectPath);
  void EntrypointMessage(cVIDurMessage& message) override;

  static UBYTE GetTerrixDeviceIDFromDevice(eTerrixDevice device);
  static eTerrixDevice GetTerrixDeviceFromDeviceID(UBYTE id);

  static const sTessorDevice* GetTessorDevice(eTessorProductType type);
  static UBYTE GetNumberOfCards(eTessorProductType type);
  static UBYTE GetNumberOfInputsPerCard(eTessorProductType type);
  static UBYTE GetNumberOfOutputsPerCard(eTessorProductType type);
  static bool IsTerrixDevice(eTessorProductType type);
  static bool IsRellixDevice(eTessorProductType type);
  static bool HasLocalIO(eTessorProductType type);
  static bool IsAnalogueInputCard(UBYTE card);
  static bool IsDigitalInputCard(UBYTE card);
  static bool IsDigitalOutputCard(UBYTE card);
  static bool CardHasDigitalAssistance(UBYTE card);

  const sTerrixDeviceStatus& GetStatus(UBYTE position) const { return mStatus[position < POSITIONS ? position : 0]; }
  eTessorProductType GetTessorProductType(UBYTE position) const;
  eTessorProductType GetTessorProductType(eTerrixDevice device) const;
  bool GetIsQWPresent() const;
  bool IsDualMasterDevicePresent() const;
  bool AreAnyTerrixDevicesPresent() const;
  bool AreAnyRellixDevicesPresent() const;

  const sTerrixDeviceStatus* GetDeviceStatusForInputPortNumber(UBYTE port) const;
  const sTerrixDeviceStatus* GetDeviceStatusForOutputPortNumber(UBYTE port) const;
  // A source of a remote input: its number's low byte is the port.
  bool IsDeviceConnected(UWORD sourceNumber) const;
  bool IsAnalogueInputCardForChannel(UBYTE port) const;
  bool IsDigitalInputCardForChannel(UBYTE port) const;
  bool IsInputConnected(UBYTE port) const;
  bool IsOutputConnected(UBYTE port) const;
  bool IsDigitalOutput(int port) const;
  static bool IsAudioSourcedFromTerrixLocation(eTerrixLocation location, UBYTE sourceType);
  // One value per remote input: 2 analogue input card, 1 digital input card, else 0.
  void GetSocketTypes(ULONG types[REMOTE_INPUTS]) const;

protected:
  virtual void InformPresentChanged(UBYTE) {}
  virtual void InformBoardIdChanged(UBYTE) {}
  virtual void InformUpdateStateChanged(UBYTE) {}
  virtual void InformLockedChanged(UBYTE) {}
  virtual void InformPSU1GoodChanged(UBYTE) {}
  virtual void InformPSU2GoodChanged(UBYTE) {}
  virtual void InformLinkAChanged(UBYTE) {}
  virtual void InformLinkBChanged(UBYTE) {}
  virtual void InformIOCardsChanged(UBYTE) {}
  virtual void InformThruModeChanged(UBYTE) {}
  virtual void InformPqActiveChanged(UBYTE) {}
  virtual void InformAdditionalStatusChanged(UBYTE) {}
  virtual void InformStatusChanging(UBYTE) {}
  virtual void InformStatusChanged(UBYTE) {}

private:
  void DeviceStatusMessageRecieved(UBYTE position, const cVIDurMessage& message);
  // The card type holding a port of a record, or -1 without one.
  static int CardOfPort(const sTerrixDeviceStatus& status, UBYTE port, bool input);

  class cTerrixStatusManagerParent* mOwner;
  eTerrixLocation mLocation;
  sTerrixDeviceStatus mStatus[POSITIONS];
};

class cTerrixStatusManagerParent {
public:
  virtual ~cTerrixStatusManagerParent() {}
  virtual void TerrixDeviceStatusChanging(cTerrixStatusManager::eTerrixLocation,
                                          cTerrixStatusManager::sTerrixDeviceStatus&) {}
  virtual void TerrixDeviceStatusChanged(cTerrixStatusManager::eTerrixLocation,
                                         cTerrixStatusManager::sTerrixDeviceStatus&) {}
};

#pragma once
// One controller slot: finds the controller named by its target (a unit name or a dotted
// address), checks its model, version and faders over its "IP Controller Identity",
// uploads new firmware when the unit holds another image, reads its name and network
// settings and then lets the derived manager link its controls. Clients rename or
// re-address the controller through parameters 4096 and 4097.
//
// Threads: the syscall thread; the reachability test runs on a thread of its own and is
// only polled.
#include <QFile>
#include <memory>
#include <string>

#include "ControllerRows.h"
#include "ParameterObject.h"
#include "SystemBuilder.h"

class cIPCtlrHolderEvents;
class cMixerConfigurationBase;
class cNonVolatileStorageManager;
class cTestDottedIPAddress;

// The model a slot drives. The unit's own numbering.
enum eIPControllerManagerType {
  IPCTLR_KP6 = 0,
  IPCTLR_KP8 = 1,
  IPCTLR_KP1 = 2,
  IPCTLR_KPGPIO = 3,
  IPCTLR_KP4 = 4,
  NUMBER_OF_IPCTLR_MANAGER_TYPES = 5,
};

enum eIPConnectionState {
  IP_NOT_CONNECTED = 0,
  IP_CONNECTING = 1,
  IP_UPDATING_FIRMWARE = 2,
  IP_CONNECTED = 3,
};

// The controller's network settings (parameter 4097), 14 bytes big-endian on the wire.
struct sIPCtlrNetworkSettings {
  bool mDHCPEnabled = false;
  ULONG mIPAddress = 0;
  ULONG mSubnet = 0;
  ULONG mGateway = 0;
  bool mHTTPEnabled = true;

  enum { WIRE_SIZE = 14 };
  void Write(UBYTE* bytes) const;
  static sIPCtlrNetworkSettings Read(const UBYTE* bytes);
  bool operator==(const sIPCtlrNetworkSettings& o) const {
    return mDHCPEnabled == o.mDHCPEnabled && mIPAddress == o.mIPAddress && mSubnet == o.mSubnet &&
           mGateway == o.mGateway && mHTTPEnabled == o.mHTTPEnabled;
  }
};

namespace nIPCtlr {
enum : UWORD { CONTROLLER_PORT = 51321 };
enum { NAME_LENGTH = 16, VERSION_LENGTH = 6, FIRMWARE_BLOCK = 512, RETRY_TICKS = 500 };
extern const char* const IDENTITY_OBJECT;  // "IP Controller Identity"

// Requests to the identity object.
enum eIdentityMethod : VX_NET_DATA_SCALE {
  FIND_UNIT_TYPE = 4096,
  FIND_VERSION = 4097,
  SEND_FIRMWARE_HEADER = 4098,
  SEND_FIRMWARE_DATA = 4099,
  FIND_UNIT_NAME = 4100,
  SET_UNIT_NAME = 4101,
  FIND_NETWORK_SETTINGS = 4102,
  SET_NETWORK_SETTINGS = 4103,
  RESTART_UNIT = 4104,
  FIND_FADER_TYPE = 4105,
};

// A version text ("V1.43") in hundredths of the number after its first character (143);
// 0 when no digit follows.
int VersionHundredths(const char* text);
const char* FindString(int managerType);
// Whether the controller unit type belongs to the model of the slot.
bool IsUnitTypeAccepted(int managerType, int unitType);

enum eUpdateDecision {
  UPDATE_NOT_CHECKED,  // a unit type with no image of its own
  UPDATE_NOT_NEEDED,
  UPDATE_NEEDED,
};
// The version file's text and the controller's decide: the first 6 characters of the
// simplified file text against the controller's version text.
eUpdateDecision DecideUpdate(int unitType, int faderType, const char* controllerVersion, const QString& fileText);
// The version file and image of a controller unit type; empty for a type without them.
QString VersionFilePath(int unitType);
QString FirmwareFilePath(int unitType);
// The event text for a connected controller; empty (traced) for an unknown unit type.
std::string ConnectedEventText(int unitType, int faderType, const char* unitName);
}  // namespace nIPCtlr

class cIPCtlrManagerBase : public cParameterObject {
public:
  enum eParameter : VX_NET_DATA_SCALE {
    PARAMETER_UNIT_NAME = sControllerManagerRows::PARAMETER_UNIT_NAME,
    PARAMETER_NETWORK_SETTINGS = sControllerManagerRows::PARAMETER_NETWORK_SETTINGS
  };

  // The handshake: a position awaits one reply; an OK (event 0) or a failure (event 1)
  // moves it and runs an action.
  enum eActionType {
    ACTION_NONE = 0,
    ACTION_ERROR = 1,
    ACTION_NONE_2 = 2,
    ACTION_STORE_ID = 3,
    ACTION_NOT_FOUND = 4,
    ACTION_NONE_5 = 5,
    ACTION_STORE_UNIT_TYPE = 6,
    ACTION_NONE_7 = 7,
    ACTION_STORE_VERSION = 8,
    ACTION_NONE_9 = 9,
    ACTION_STORE_FADER_TYPE = 10,
    ACTION_NONE_11 = 11,
    ACTION_STORE_UNIT_NAME = 12,
    ACTION_NONE_13 = 13,
    ACTION_STORE_NETWORK_SETTINGS = 14,
    ACTION_SEND_FIRMWARE_DATA = 15,
  };
  struct sTransition {
    ULONG mNext;
    ULONG mAction;
  };
  enum { FSM_STATES = 8, FSM_EVENTS = 2, POSITION_IDLE = 6, POSITION_UPLOAD = 7 };
  static const sTransition FSM[FSM_STATES][FSM_EVENTS];

  cIPCtlrManagerBase(cIPCtlrHolderEvents* holder, const char* name, eIPControllerManagerType type, UBYTE index,
                     cNonVolatileStorageManager& storage, VX_NET_DATA_SCALE numberOfParameters,
                     cMixerConfigurationBase& configuration, UWORD countdown,
                     const cParameterTable& table = BaseTable());
  ~cIPCtlrManagerBase() override;

  // The rows of 4096 and 4097, for a derived table to start with.
  static const cParameterTable& BaseTable();

  void ActionTick() override;
  void ConnectionTerminated(UWORD connectionId, bool lostComms) override;

  void SetTargetHostName(const char* name);
  void SetInhibitConnection(bool inhibit);
  void Disconnect();
  void InitialiseValues();
  // A client's rename and re-address; false (traced) when the controller is not connected.
  bool SetUnitName(const char* name);
  bool SetNetworkSettings(const sIPCtlrNetworkSettings& settings);

  // Given to the derived managers' links: a link that failed resets the slot.
  static void LinkFailedCallback(const sParameterLinkingCommand& command);
  void FailedLinkingCommand();
  // The same for links queued with a callback: it finds the slot by its handle, so a link
  // that fails after the slot has gone reaches nothing.
  sParameterLinkingCommand::tNotFoundCallback LinkFailedHandler() const;

  std::string GetUnitConnectedEventLogString() const;

  virtual void NewMixerConfiguration() {}
  virtual void NewSceneHeader(UWORD) {}

  const char* GetTargetHostName() const { return mTargetHostName ? mTargetHostName : ""; }
  eIPControllerManagerType GetManagerType() const { return mManagerType; }
  UBYTE GetManagerIndex() const { return mManagerIndex; }
  eIPConnectionState GetIPConnectionState() const { return mIPConnectionState; }
  bool GetErrorState() const { return mErrorState; }
  bool IsInhibited() const { return mInhibit; }
  int GetPosition() const { return mPosition; }
  UWORD GetCountdown() const { return mCountdown; }
  const char* GetUnitName() const { return mUnitName; }
  const char* GetVersion() const { return mVersion; }
  const sIPCtlrNetworkSettings& GetNetworkSettings() const { return mNetworkSettings; }
  UWORD GetRemoteConnectionId() const { return mRemoteConnectionId; }
  VX_NET_DATA_SCALE GetRemoteHandle() const { return mRemoteHandle; }
  int GetUnitType() const { return mUnitType; }
  int GetFaderType() const { return mFaderType; }
  bool IsUploading() const { return mFirmwareFile != nullptr; }

protected:
  // The derived managers link their objects to the controller here.
  virtual void CreateAssignments() {}

  bool HandleMethod(cVIDurMessage& message) override;
  // A slot without a status of its own refuses a get at once, so a scene capture does not
  // wait for it, and takes no set.
  UBYTE StatusMethods() const override { return STATUS_SET_GET_RECALL; }
  void GetStoredStatus(const cVIDurMessage& request) override { Reply(request, M_REPLY_FAIL); }
  eSetResult SetParameter(const sParameter& parameter, const sParameterValue& value, cVIDurMessage& message,
                          eParameterOrigin origin) override;
  bool GetParameter(const sParameter& parameter, cVIDurMessage& value) const override;

  cIPCtlrHolderEvents* mHolder;
  eIPControllerManagerType mManagerType;
  UBYTE mManagerIndex;
  cMixerConfigurationBase* mConfiguration;

private:
  bool LoadFromNonVolatileStorage(cNonVolatileStorageManager& storage);
  void AttemptToConnectToUnit();
  // 0 while the test runs or after a failed one, 1 after a successful one.
  int TestIPAddressIsAvailable(const std::string& address, UWORD port);
  void ConnectToUnit();
  void ProcessEvent(int event, cVIDurMessage& message);
  // Whether a reply may feed the handshake.
  bool IsAwaitedReply(const cVIDurMessage& message) const;

  void SendRequest(VX_NET_DATA_SCALE method, const UBYTE* bytes = nullptr, VX_NET_DATA_SCALE length = 0);
  void StoreId(const cVIDurMessage& message);
  void StoreUnitType(const cVIDurMessage& message);
  void StoreVersion(const cVIDurMessage& message);
  void StoreFaderType(const cVIDurMessage& message);
  void StoreNetworkSettings(const cVIDurMessage& message);
  void UpdateIPController();
  bool OpenFirmwareBinaryFile();
  void SendFirmwareHeader();
  void SendFirmwareData();
  void CloseFirmwareFile();
  void FirmwareUpdateFailed();
  void RestartUnit();
  void ConnectedWithoutUpdate();

  void SetAndInformUnitName(const char* name);
  void SetAndInformNetworkSettings(const sIPCtlrNetworkSettings& settings);
  void SetAndInformIPConnectionState(eIPConnectionState state);
  void SetAndInformErrorState(bool error);

  char* mTargetHostName;  // 17 bytes of storage
  eIPConnectionState mIPConnectionState;
  UWORD mCountdown;
  UWORD mRemoteConnectionId;
  VX_NET_DATA_SCALE mRemoteHandle;
  char mVersion[nIPCtlr::VERSION_LENGTH + 1];
  int mVersionHundredths;
  char mUnitName[nIPCtlr::NAME_LENGTH + 1];
  std::unique_ptr<cTestDottedIPAddress> mTest;
  bool mErrorState;
  sIPCtlrNetworkSettings mNetworkSettings;
  int mUnitType;
  int mFaderType;
  bool mFaderTypeQuerySupported;
  std::unique_ptr<QFile> mFirmwareFile;
  ULONG mFirmwareSize;
  int mPosition;
  bool mAwaitingReply;
  bool mInhibit;
};

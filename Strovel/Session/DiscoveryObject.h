#pragma once
// Identification of a unit before login: finds the unit's "Box Identification" object,
// asks its questions one at a time and keeps the answers in an identification record.
// Replies are taken only from the found object; a short or failed answer is asked again.
#include <QObject>
#include <QString>

#include "BoxIdentificationRows.h"
#include "NetObject.h"
#include "QObjectCppOwned.h"
#include "VIDurTypes.h"

class cDiscoveryObjectBase : public cNetObject {
 public:
  enum eEvent { EVENT_REPLY_OK = 0, EVENT_REPLY_FAILED = 1, EVENT_RETRY_TIMEOUT = 2 };
  enum eState {
    STATE_FINDING = 0,
    STATE_RETRY_WAIT,
    STATE_TYPE,
    STATE_NAME,
    STATE_NETWORK,
    STATE_BOARD_VERSION,
    STATE_DIP,
    STATE_EXPANSION_TYPE,
    STATE_EXPANSION_MODE,
    STATE_ADDRESSES,
    STATE_BOOT_STATUS,
    STATE_FINISHED,
    NUMBER_OF_STATES
  };
  enum eAction {
    ACTION_NOTHING,
    ACTION_ERROR,
    ACTION_FIND,
    ACTION_STORE_HANDLE_ASK_TYPE,
    ACTION_ASK_TYPE,
    ACTION_READ_TYPE_ASK_NAME,
    ACTION_ASK_NAME,
    ACTION_READ_NAME_ASK_NETWORK,
    ACTION_ASK_NETWORK,
    ACTION_READ_NETWORK_ASK_BOARD_VERSION,
    ACTION_ASK_BOARD_VERSION,
    ACTION_READ_BOARD_VERSION_ASK_DIP,
    ACTION_ASK_DIP,
    ACTION_READ_DIP_GATE_TYPE,
    ACTION_GATE_TYPE,
    ACTION_READ_TYPE_BYTE_GATE_MODE,
    ACTION_GATE_MODE,
    ACTION_READ_MODE_BYTE_GATE_ADDRESSES,
    ACTION_GATE_ADDRESSES,
    ACTION_READ_ADDRESSES_ASK_BOOT_STATUS,
    ACTION_ASK_BOOT_STATUS,
    ACTION_READ_BOOT_STATUS_COMPLETE,
  };
  struct sTransition {
    UBYTE nextState;
    UBYTE action;
  };
  // Indexed by state * 3 + event.
  static const sTransition FSM[NUMBER_OF_STATES * 3];

  // Methods of the unit's "Box Identification" object.
  typedef sBoxIdentificationRows B;
  enum eMethod {
    GET_BOX_TYPE = B::M_GET_BOX_TYPE,
    GET_BOOT_STATUS = B::M_GET_BOOT_STATUS,
    GET_UNIT_NAME = B::M_GET_UNIT_NAME,
    SET_UNIT_NAME = B::M_SET_UNIT_NAME,
    GET_NETWORK_SETTINGS = B::M_GET_NETWORK_SETTINGS,
    SET_NETWORK_SETTINGS = B::M_SET_NETWORK_SETTINGS,
    GET_LPC_VERSION = B::M_GET_LPC_VERSION,
    SYNC_UNIT_FILE_SYSTEMS = B::M_SYNC,
    GET_DIP_SWITCH_SETTINGS = B::M_GET_DIP_SWITCH_SETTINGS,
    REBOOT_UNIT = B::M_REBOOT,
    GET_EXPANSION_MODULE_TYPE = B::M_GET_EXPANSION_MODULE_TYPE,
    GET_IP_AND_MAC_ADDRESSES = B::M_GET_IP_AND_MAC_ADDRESSES,
    GET_EXPANSION_MODULE_MODE = B::M_GET_EXPANSION_MODULE_MODE,
  };
  static const UWORD RETRY_TICKS = 125;
  static const int UNIDENTIFIED_UNIT_TYPE = 4;
  static const int NAME_ANSWER_LENGTH = 17;
  static const int NETWORK_ANSWER_LENGTH = 81;
  static const int ADDRESSES_ANSWER_LENGTH = 34;

  cDiscoveryObjectBase(const char* localName, const char* unitName, const char* remoteObjectName,
                       VX_NET_DATA_SCALE numberOfParameters, int maximumAttempts);
  ~cDiscoveryObjectBase() override;

  void EntrypointMessage(cVIDurMessage& message) override;
  void ActionTick() override;
  void ProcessEvent(eEvent event, cVIDurMessage& message);
  // Called once: after the last answer, or when the attempts are used up.
  virtual void InitialEnquiryComplete() {}

  void SetUnitName(const char* name);
  void SetNetworkSettings(bool dhcp, const char* ipAddress, const char* subnetMask, const char* gateway,
                          const char* dns1, const char* dns2);
  void RebootUnit();
  void SyncUnitFileSystems();

  // The identification record; read by the owner after completion.
  UBYTE mMaximumAttempts;
  UWORD mRetryCountdown;
  UBYTE mAttemptsMade;
  UWORD mConnectionId;
  // With the id, names the connection the unit answered on (0: not known).
  ULONG mConnectionGeneration;
  VX_NET_DATA_SCALE mRemoteHandle;
  UBYTE mVersionMajor;
  UBYTE mVersionMinor;
  UBYTE mVersionSubDigit;
  char mVersionLetter;
  bool mVersionHasLetter;
  char mBoxTypeText[67];
  int mUnitType;
  char mVersionText[64];
  bool mFound;
  char mUnitName[17];
  char mHostPrefix[18];
  char mRemoteObjectName[64];
  int mBootStatus;
  bool mDHCPEnabled;
  char mIPAddress[16];
  char mSubnetMask[16];
  char mGateway[16];
  char mDNS1[16];
  char mDNS2[16];
  char mLPCVersion[13];
  bool mDIPSwitches[6];
  int mExpansionModuleType;
  int mExpansionModuleMode;
  UBYTE mNumberOfInputs;
  UBYTE mNumberOfMixes;
  UBYTE mNumberOfLocalOutputs;
  UBYTE mNumberOfMicPres;
  char mActualIPAddress[16];
  char mMACAddress[18];
  int mState;

 private:
  void SendFind();
  void SendRequest(VX_NET_DATA_SCALE method);
  void SendOwn(cVIDurMessage& message, VX_NET_DATA_SCALE method);
  // A made-up answer in the own message, run as a reply at once.
  void AnswerSelf(const UBYTE* bytes, VX_NET_DATA_SCALE length);
  void GateType();
  void GateMode();
  void GateAddresses();
  void PerformAction(UBYTE action, cVIDurMessage& message);
  // True when the answer for the current state is long enough to read.
  bool AnswerIsComplete(const cVIDurMessage& message) const;
  void ReadFindResult(const cVIDurMessage& message);
  void ReadBoxType(const cVIDurMessage& message);
  void ReadNetworkSettings(const cVIDurMessage& message);
  void ReadDIPSwitches(const cVIDurMessage& message);
  void ReadAddresses(const cVIDurMessage& message);
};

class cDiscoveryObject : public cQObjectCppOwned, public cDiscoveryObjectBase {
  Q_OBJECT
 public:
  static const int DEFAULT_MAXIMUM_ATTEMPTS = 12;
  static constexpr const char* BOX_IDENTIFICATION_NAME = sBoxIdentificationRows::OBJECT_NAME;
  // maximumAttempts below 1: the default.
  cDiscoveryObject(const char* localName, const QString& unitName, int maximumAttempts)
      : cQObjectCppOwned(nullptr),
        cDiscoveryObjectBase(localName, unitName.toLatin1().constData(), BOX_IDENTIFICATION_NAME, 0,
                             maximumAttempts < 1 ? DEFAULT_MAXIMUM_ATTEMPTS : maximumAttempts) {}
  void InitialEnquiryComplete() override { emit InitialEnquiryCompleteSignal(); }

 signals:
  void InitialEnquiryCompleteSignal();
};

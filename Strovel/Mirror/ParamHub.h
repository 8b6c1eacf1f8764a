#pragma once
// The PC's mirror of the parameters of one unit object: a network object linked
// parameter by parameter to the unit object, with a typed handle (driver) per parameter
// that QML binds to. Sets are taken from the GUI thread and sent, in the order they were
// first changed, by the hub's own action tick on the syscall thread; after each batch one
// find request per connection comes back in order behind the unit's answers, and tells
// each handle that the unit has taken its set. Values from the unit reach the handles on
// the GUI thread.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <atomic>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "HandleRow.h"
#include "ParamHandle.h"

#include "NetObject.h"
#include "SystemBuilder.h"
#include "VIDurMessage.h"

// Told of every parameter message any hub receives (connection progress).
class cParamHubUpdateCallback {
 public:
  virtual ~cParamHubUpdateCallback() = default;
  virtual void ParameterUpdated() = 0;
};
// Set and cleared under the registry lock.
extern cParamHubUpdateCallback* gParamHubUpdateCallback;

// A driver of no hub: inert (its default, sets ignored), owned by owner. For pages whose
// unit object is missing, so that QML always has a driver to bind to.
template <class T, class... Arguments>
T* InertDriver(QObject* owner, Arguments... arguments) {
  T* driver = new T(nullptr, -1, arguments...);
  driver->setParent(owner);
  return driver;
}

enum eParamHubDriverType {
  PARAM_HUB_DRIVER_NONE = 0,
  PARAM_HUB_DRIVER_BOOL = 1,
  PARAM_HUB_DRIVER_CC = 2,
  PARAM_HUB_DRIVER_UBYTE = 3,
  PARAM_HUB_DRIVER_SWORD = 4,
  PARAM_HUB_DRIVER_MULTIVAL = 5,
  PARAM_HUB_DRIVER_STRING = 6,
  PARAM_HUB_DRIVER_RANGE = 7,
};

#include "ParamHubBoolDriver.h"
#include "ParamHubCCDriver.h"
#include "ParamHubMultiValDriver.h"
#include "ParamHubRangeDriver.h"
#include "ParamHubSWORDDriver.h"
#include "ParamHubStringDriver.h"
#include "ParamHubUBYTEDriver.h"

class cParamHub : public QObject, public cNetObject, public cHandleCarrier {
  Q_OBJECT
 public:
  // Under or outside the registry lock; remotePath null or empty leaves it unlinked.
  cParamHub(const char* localName, const char* remotePath, int numberOfParameters);
  ~cParamHub() override;

  static const char* DriverTypeName(int type);

  // Owners hold hubs in a tOwnedLater: letting go takes the hub off the network at once
  // (no unlinks are sent, nothing pending leaves) and its drivers go with it later.

  // The handle of a row's parameter, typed by the row's domain (a meter row has none:
  // null). Null on a bad method or a parameter that has another type.
  cParamHandle* HandleForRow(const sHandleRow& row);

  // Factories: id is the parameter's method number. Null on a bad id or another type.
  cParamHubBoolDriver* BoolDriverForParam(int id, bool inverted = false);
  cParamHubCCDriver* CCDriverForParam(int id, UWORD min, UWORD max, bool zeroAtMin, bool zeroInfAtMax);
  cParamHubCCDriver* CCDriverForParam(int id, UWORD min, UWORD max, bool zeroAtMin) {
    return CCDriverForParam(id, min, max, zeroAtMin, false);
  }
  cParamHubCCDriver* BalanceDriverForParam(int id) { return CCDriverForParam(id, 0, 74, false, false); }
  // A set outside min..max is clamped into it before it goes.
  cParamHubUBYTEDriver* UBYTEDriverForParam(int id, UBYTE min = 0, UBYTE max = 255);
  cParamHubSWORDDriver* SWORDDriverForParam(int id, SWORD min, SWORD max);
  cParamHubMultiValDriver* MultiValDriverForParam(int id, bool isSigned, int elementBytes, int count, bool fixedSize);
  cParamHubMultiValDriver* UBYTEListDriverForParam(int id, int count) {
    return MultiValDriverForParam(id, false, 1, count, false);
  }
  cParamHubMultiValDriver* SWORDListDriverForParam(int id, int count) {
    return MultiValDriverForParam(id, true, 2, count, false);
  }
  cParamHubMultiValDriver* FixedUBYTEListDriverForParam(int id, int count) {
    return MultiValDriverForParam(id, false, 1, count, true);
  }
  cParamHubStringDriver* StringDriverForParam(int id);
  cParamHubRangeDriver* RangeDriverForParam(int id);

  void LinkToObject(const char* remotePath, bool keep = false);
  void LinkParam(int id);
  // One way: the hub's parameter id also goes to the same parameter of the object at
  // path (remove undoes it), which is synced with the hub's value when the link is made
  // and gets the values the hub receives too. Under the registry lock.
  void LinkParamTo(int id, const char* path, bool remove);
  void RemoveDriverForParam(int id);
  void SetParamLinkFlags(int id, UBYTE sync);
  bool IsLinked() const { return mLinked; }
  int ParameterCount() const { return mParameterCount; }
  QObject* Driver(int index) const;
  int DriverType(int index) const;

  // Marks index for sending at the next action tick (GUI thread): the handle's shown
  // value is taken now.
  void QueueParamForSend(int index);
  void HandleSet(int index) override { QueueParamForSend(index); }
  // Sends a text at once (GUI thread).
  void SendStringParam(int index, const QString& text);
  // id 0: any parameter message.
  void RequestFirstMessageNotification(UWORD id);

  void EntrypointMessage(cVIDurMessage& message) override;
  void ActionTick() override;
  void UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                       VX_NET_DATA_SCALE sourceMethod) override;

 signals:
  void setValueForBoolFromNWSignal(int HubIndex, bool Value);
  void setValueForCCFromNWSignal(int CCHubIndex, UWORD Value);
  void setValueForUBYTEFromNWSignal(int HubIndex, UBYTE Value);
  void setValueForSWORDFromNWSignal(int HubIndex, SWORD Value);
  void setValueForMultiValFromNWSignal(int HubIndex, QList<int> Value);
  void setValueForStringFromNWSignal(int HubIndex, QString Value);
  void setValueForRangeFromNWSignal(int HubIndex, UWORD Min, UWORD Max, bool IsLevelType);
  void actionTickSignal();
  void firstMessageReceivedSignal();
  void firstMessageReceivedInternalSignal();
  // The unit has answered the batch that carried set `Serial` of a parameter; Corrected:
  // a value of it came back in between.
  void sendConfirmedSignal(int HubIndex, uint Serial, bool Corrected);

 public slots:
  void setValueForBoolFromNWSlot(int HubIndex, bool Value);
  void setValueForCCFromNWSlot(int CCHubIndex, UWORD Value);
  void setValueForUBYTEFromNWSlot(int HubIndex, UBYTE Value);
  void setValueForSWORDFromNWSlot(int HubIndex, SWORD Value);
  void setValueForMultiValFromNWSlot(int HubIndex, QList<int> Value);
  void setValueForStringFromNWSlot(int HubIndex, QString Value);
  void setValueForRangeFromNWSlot(int HubIndex, UWORD Min, UWORD Max, bool ZeroAtMin);
  void actionTickSlot();
  void firstMessageReceivedInternalSlot();
  void sendConfirmedSlot(int HubIndex, uint Serial, bool Corrected);

 private:
  // Index of a factory's id with the common checks; -1 after a trace when refused.
  int FactoryIndex(int id, int type, bool multiVal = false);
  void Store(int index, cParamHandle* driver, int type);
  void IssueLinkCommand(int index, bool remove);
  template <class T>
  T* DriverAt(int index, int type) const;
  // Syscall thread, under the registry lock.
  void SendPending();
  void SendPayload(int index, const QByteArray& payload);
  void BarrierAnswered(UWORD connectionId);
  void ConfirmBatch(uint generation, const std::vector<int>& indexes);

  struct sOutgoing {
    QByteArray mPayload;
    uint mSerial = 0;
  };
  // A set on its way: the batch that carried it, its serial, and whether a value of the
  // parameter came back since.
  struct sAwaiting {
    uint mGeneration = 0;
    uint mSerial = 0;
    bool mCorrected = false;
  };
  // A batch whose find requests are not all answered.
  struct sBarrier {
    uint mGeneration = 0;
    std::vector<int> mIndexes;
    std::vector<UWORD> mWaiting;
  };

  std::vector<cParamHandle*> mDrivers;
  std::vector<int> mDriverTypes;
  int mParameterCount;
  bool mLinked;
  sParameterLinkingCommand mLinkCommand;
  // Sets waiting for the tick, shared by the GUI and syscall threads.
  std::mutex mOutgoingLock;
  std::atomic<bool> mPending;
  std::vector<bool> mPendingBits;
  std::vector<int> mPendingQueue;
  std::unordered_map<int, sOutgoing> mOutgoing;
  // Syscall thread only.
  uint mGeneration = 0;
  std::unordered_map<int, sAwaiting> mAwaiting;
  std::deque<sBarrier> mBarriers;
  std::vector<UBYTE> mSyncBytes;
  // Parameters with one-way links: how many, and the last value sent or received in its
  // wire form (registry lock).
  struct sOneWay {
    int mLinks = 0;
    QByteArray mLast;
  };
  std::unordered_map<int, sOneWay> mOneWay;
  bool mFirstMessageArmed;
  UWORD mFirstMessageMethod;
  bool mFirstMessageConnected;
  cVIDurMessage mSendMessage;
};

/*
 * Presents a unit's controller slots to QML as a hub with one list per remote type, each holding
 * one manager per slot. The managers and lists are plain state with change signals; only the hub
 * is a network object, and its Internal signals carry values from messages to the slots that
 * update the managers. The picked type and index are shared by the device lists, setDevice and the
 * in-use check. Choosing from the grid has an order: createIpcAvailableDevicesGrid, then
 * gridItemChosen, then reassignIPControllerAccepted if ipcAlreadyConnected was raised.
 */
#pragma once
// The remote controllers of one unit: the slots of its "IP Controller Holder" per type
// with the assigned controller's name, connection state and error, the assignment of a
// discovered controller (or a typed address) to the picked slot, the unit's flag that
// inhibits every controller connection, and the front panel's brightness settings.
#include <QtQml/qqmlregistration.h>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

#include "ControllerHolderRows.h"
#include "ControllerTypes.h"
#include "FrontPanelRows.h"
#include "NetObject.h"
#include "QObjectCppOwned.h"
#include "QQmlObjectListModel.h"
#include "UnitFinder.h"

// Forward declarations are enough because these types appear here only as pointers. The
// Q_MOC_INCLUDE lines below give the generated meta-object code the full definitions that the
// properties need.
class cGridSelectionTabsBackend;
class cIPCUnitManager;
class cParamHub;
class cParamHubBoolDriver;
class cParamHubCCDriver;

// Holds what is known of one slot. QML can only read it; SetName and SetStatus change it and
// signal only what differs.
class cIPCStatusManager : public cQObjectCppOwned {
  Q_OBJECT
  QML_NAMED_ELEMENT(IPCStatusManager)
  QML_UNCREATABLE("Made by the program")
  Q_PROPERTY(QString unitName READ unitName NOTIFY unitNameChanged)
  Q_PROPERTY(bool unitAssigned READ unitAssigned NOTIFY unitAssignedChanged)
  Q_PROPERTY(int unitState READ unitState NOTIFY unitStateChanged)
  Q_PROPERTY(bool unitConnected READ unitConnected NOTIFY unitStateChanged)
  Q_PROPERTY(bool unitError READ unitError NOTIFY unitErrorChanged)

 public:
  explicit cIPCStatusManager(QObject* parent) : cQObjectCppOwned(parent) {}
  QString unitName() const { return mName; }
  bool unitAssigned() const { return mAssigned; }
  int unitState() const { return mState; }
  // State 3 alone counts as connected, and every other value reads as false. The property shares
  // unitStateChanged because it has no field of its own.
  bool unitConnected() const { return mState == 3; }
  bool unitError() const { return mError; }
  // GUI thread.
  void SetName(const QString& name);
  void SetStatus(int state, bool error);

 signals:
  void unitNameChanged();
  void unitAssignedChanged();
  void unitStateChanged();
  void unitErrorChanged();

 private:
  QString mName;
  bool mAssigned = false;
  int mState = 0;
  bool mError = false;
};

// The slots of one remote type. Their number is fixed at construction and a manager's position is
// its slot number, which is why the property can be constant.
class cIPCStatusManagerList : public cQObjectCppOwned {
  Q_OBJECT
  QML_NAMED_ELEMENT(IPCStatusManagerList)
  QML_UNCREATABLE("Made by the program")
  Q_PROPERTY(QQmlObjectListModel<cIPCStatusManager>* managers READ managers CONSTANT)
 public:
  cIPCStatusManagerList(int count, QObject* parent);
  QQmlObjectListModel<cIPCStatusManager>* managers() const { return mManagers; }

 private:
  QQmlObjectListModel<cIPCStatusManager>* mManagers;
};

class cIPCStatusHub : public cQObjectCppOwned, public cNetObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(IPCStatusHub)
  QML_UNCREATABLE("Made by the program")
  Q_MOC_INCLUDE("IPCUnitManager.h")
  Q_MOC_INCLUDE("ParamHubBoolDriver.h")
  Q_MOC_INCLUDE("ParamHubCCDriver.h")
  Q_MOC_INCLUDE("GridSelectionBackend.h")
  Q_PROPERTY(QQmlObjectListModel<cIPCStatusManagerList>* ipcStatusManagerLists READ ipcStatusManagerLists CONSTANT)
  Q_PROPERTY(int ipcSelectedType READ ipcSelectedType NOTIFY ipcSelectedTypeChanged)
  Q_PROPERTY(int ipcSelectedIndex READ ipcSelectedIndex NOTIFY ipcSelectedIndexChanged)
  Q_PROPERTY(cIPCUnitManager* selectedUnitManager READ selectedUnitManager NOTIFY selectedUnitManagerChanged)
  Q_PROPERTY(bool connectionsInhibited READ connectionsInhibited WRITE setConnectionsInhibited NOTIFY
                 connectionsInhibitedChanged)
  Q_PROPERTY(QStringList ipcAvailableDevices READ ipcAvailableDevices NOTIFY ipcAvailableDevicesChanged)
  Q_PROPERTY(cParamHubCCDriver* frontPanelScreenBrightness READ frontPanelScreenBrightness CONSTANT)
  Q_PROPERTY(cParamHubCCDriver* frontPanelLEDBrightness READ frontPanelLEDBrightness CONSTANT)
  Q_PROPERTY(cParamHubCCDriver* frontPanelKeyBrightness READ frontPanelKeyBrightness CONSTANT)
  Q_PROPERTY(cParamHubBoolDriver* frontPanelAutoDim READ frontPanelAutoDim CONSTANT)
  Q_PROPERTY(cParamHubCCDriver* frontPanelDimmedScreenBrightness READ frontPanelDimmedScreenBrightness CONSTANT)
  Q_PROPERTY(cParamHubCCDriver* frontPanelDimmedLEDBrightness READ frontPanelDimmedLEDBrightness CONSTANT)
  Q_PROPERTY(cParamHubCCDriver* frontPanelDimmedKeyBrightness READ frontPanelDimmedKeyBrightness CONSTANT)

 public:
  // The inhibit switch, then each holder slot's state and target.
  static const VX_NET_DATA_SCALE NUMBER_OF_PARAMETERS = 1 + 2 * sControllerHolderRows::SLOTS;
  // The hub's first own id; the status ids start one above it.
  static const VX_NET_DATA_SCALE INHIBIT_ID = PARAMETER_BASE;
  static const VX_NET_DATA_SCALE HOLDER_INHIBIT_ID = sControllerHolderRows::PARAMETER_INHIBIT;
  // Indexed by remote type; adding a slot number gives the id of that slot. These two tables hold
  // the hub's own ids, and the HOLDER tables the ids of the same values in the unit's holder, so
  // each pair forms the two ends of a link.
  static const VX_NET_DATA_SCALE STATUS_BASES[nStrovelControllers::REMOTE_TYPES];
  static const VX_NET_DATA_SCALE NAME_BASES[nStrovelControllers::REMOTE_TYPES];
  static const VX_NET_DATA_SCALE HOLDER_STATUS_BASES[nStrovelControllers::REMOTE_TYPES];
  static const VX_NET_DATA_SCALE HOLDER_NAME_BASES[nStrovelControllers::REMOTE_TYPES];
  static const int MAX_SLOTS[nStrovelControllers::REMOTE_TYPES];
  static const char* const FIND_STRINGS[nStrovelControllers::REMOTE_TYPES];
  static const int BRIGHTNESS_PARAMETERS = sFrontPanelBrightnessRows::NUMBER_OF_PARAMETERS;
  // Devices on one tab of the grid; it splits the list into tabs and also finds the tab to open
  // first.
  static const int GRID_TAB_ENTRIES = 64;

  // Slots of a type on a unit of this type.
  static int SlotCount(int unitType, int type);

  struct sNaming {
    // Handed to cNetObject as the hub's name.
    QByteArray mLocalName;
    // The path of a unit object by its name; the holder and "Unit Front Panel Brightness".
    std::function<QByteArray(const QByteArray&)> mUnitPath;
  };
  // manager and brightness are made by the owner, which also releases them after the hub;
  // the brightness hub is linked here unless the unit is a 64-channel one.
  cIPCStatusHub(QObject* parent, const sNaming& naming, int unitType, cIPCUnitManager* manager,
                cParamHub* brightness);
  ~cIPCStatusHub() override;

  QQmlObjectListModel<cIPCStatusManagerList>* ipcStatusManagerLists() const { return mLists; }
  // Null if the type is unknown or the unit has no such slot.
  cIPCStatusManager* StatusManager(int type, int slot) const;
  int ipcSelectedType() const { return mSelectedType; }
  int ipcSelectedIndex() const { return mSelectedIndex; }
  cIPCUnitManager* selectedUnitManager() const { return mManager; }
  bool connectionsInhibited() const { return mInhibited; }
  void setConnectionsInhibited(bool inhibited);
  QStringList ipcAvailableDevices() const;
  cParamHubCCDriver* frontPanelScreenBrightness() const;
  cParamHubCCDriver* frontPanelLEDBrightness() const;
  cParamHubCCDriver* frontPanelKeyBrightness() const;
  cParamHubBoolDriver* frontPanelAutoDim() const;
  cParamHubCCDriver* frontPanelDimmedScreenBrightness() const;
  cParamHubCCDriver* frontPanelDimmedLEDBrightness() const;
  cParamHubCCDriver* frontPanelDimmedKeyBrightness() const;
  // The names of the last grid's devices.
  QStringList DeviceList() const;

  Q_INVOKABLE void ipcManagerSelectionChanged(int Type, int WhichSelected);
  Q_INVOKABLE void setDevice(QString Device);
  Q_INVOKABLE bool isIPControllerNameCurrentlyInUse(QString Name) const;
  Q_INVOKABLE cGridSelectionTabsBackend* createIpcAvailableDevicesGrid();
  // Row is an index into the devices of the last grid, or -1 to unassign; other values out of
  // range are ignored.
  Q_INVOKABLE void gridItemChosen(int, int Row, int);
  Q_INVOKABLE void reassignIPControllerAccepted(bool Accepted);
  // Works on the slot it is given rather than the picked one, which lets a reassignment free the
  // slot that held the device before.
  void SendTargetUnitName(int type, int slot, const QString& name);
  int FindSlotWithName(int type, const QString& name) const;

  void EntrypointMessage(cVIDurMessage& message) override;

 signals:
  void ipcSelectedTypeChanged();
  void ipcSelectedIndexChanged();
  void selectedUnitManagerChanged();
  void connectionsInhibitedChanged();
  void ipcAvailableDevicesChanged();
  void ipcAlreadyConnected();
  void updateIPCUnitListSignal();
  // Emitted by EntrypointMessage and connected as queued to the slots of matching name, so the
  // arguments are copied and handled later on the hub's thread. Emitting is all the message side
  // does to the managers.
  void InternalSignalSetTargetUnit(int WhichType, int ManagerIndex, QString UnitName);
  void InternalSignalConnectionsInhibited(bool Inhibited);
  void InternalSignalSetStatus(int WhichType, int ManagerIndex, int State, bool Error);

 public slots:
  void InternalSlotSetTargetUnit(int WhichType, int ManagerIndex, QString UnitName);
  void InternalSlotConnectionsInhibited(bool Inhibited);
  void InternalSlotSetStatus(int WhichType, int ManagerIndex, int State, bool Error);
  void UnitFoundOrLost(const sUnit& Unit);

 private:
  void CreateLinks(const QByteArray& holderPath);
  QString CurrentName() const;

  int mUnitType;
  QQmlObjectListModel<cIPCStatusManagerList>* mLists;
  // Both start at 0, the slot that the constructor points the unit manager at.
  int mSelectedType = 0;
  int mSelectedIndex = 0;
  cIPCUnitManager* mManager;
  bool mInhibited = false;
  struct sDevice {
    QString mName;
    bool mSelectable;
  };
  // Rebuilt by each createIpcAvailableDevicesGrid call and left alone in between, so that row
  // numbers from the popup keep their meaning.
  QList<sDevice> mDevices;
  // The device waiting for the user's answer on a conflict; either answer clears it.
  QString mPendingName;
  cParamHub* mBrightness;
  // Placed by parameter id less PARAMETER_BASE. Entries stay null without a brightness hub, and so
  // does the one at the bool row's offset.
  cParamHubCCDriver* mBrightnessDrivers[BRIGHTNESS_PARAMETERS] = {};
  cParamHubBoolDriver* mAutoDimDriver = nullptr;
};

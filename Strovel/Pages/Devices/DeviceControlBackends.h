/*
 * Lays out a three-level tree for QML: a manager holding the devices, each device holding its
 * variables, and both levels shown through list models. Devices live as long as the manager, while
 * variable objects are replaced at each full state, so a pointer to one must not be kept. Reports
 * flow down through EntrypointMessage, a queued signal, its slot and finally Apply. Requests flow
 * up from a variable through its device to the network. Editing runs through the manager's one
 * editor, with each device keeping its own baseline for comparison.
 */
#pragma once
// The unit's 64 controlled devices as the PC mirrors them: one network object per
// "Device Control %02d" of the unit, linked to its parameters, with the device's name,
// switches, configuration and variables; the manager that makes them, the names lookup
// and the shared device editor.
//
// Threads: EntrypointMessage runs on the syscall thread and only decodes and emits the
// ...Signal of each pair, queued to the GUI thread where the state changes. Sends from the
// GUI thread hold the registry lock.
#include <QtQml/qqmlregistration.h>
#include <QByteArray>
#include <QJsonDocument>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <vector>

#include "DeviceControlFormat.h"
#include "DeviceControlRows.h"
#include "NetObject.h"
#include "ObjectNames.h"
#include "OwnedLater.h"
#include "QObjectCppOwned.h"
#include "QQmlObjectListModel.h"

class cDeviceControlBackend;
class cDeviceControlEditorBackend;
class cDeviceControlManagerBackend;
class cUnitMirror;

// One variable of a device, with its current value, the target value and a status. Apply is the
// only place where these change. The CONSTANT properties send no notification; QML reads them
// afresh from the new objects that a full state brings.
class cDeviceControlVarBackend : public cQObjectCppOwned {
  Q_OBJECT
  QML_NAMED_ELEMENT(DeviceControlVarBackend)
  QML_UNCREATABLE("Made by the program")
  Q_PROPERTY(QString varName READ varName CONSTANT)
  Q_PROPERTY(QString numberedVarName READ numberedVarName CONSTANT)
  Q_PROPERTY(int varType READ varType CONSTANT)
  Q_PROPERTY(int varStatus READ varStatus NOTIFY varStatusChanged)
  Q_PROPERTY(bool isConfigured READ isConfigured CONSTANT)
  Q_PROPERTY(bool isChanging READ isChanging NOTIFY isChangingChanged)
  Q_PROPERTY(QString varTypeString READ varTypeString CONSTANT)
  Q_PROPERTY(QString varStatusString READ varStatusString NOTIFY varStatusChanged)
  Q_PROPERTY(QString varValueString READ varValueString NOTIFY varValueChanged)
  Q_PROPERTY(QString varTargetValueString READ varTargetValueString NOTIFY varTargetValueChanged)
  Q_PROPERTY(bool isBool READ isBool CONSTANT)
  Q_PROPERTY(bool isNumber READ isNumber CONSTANT)
  Q_PROPERTY(bool isString READ isString CONSTANT)
  Q_PROPERTY(bool boolCurrent READ boolCurrent NOTIFY boolCurrentChanged)
  Q_PROPERTY(bool boolTarget READ boolTarget NOTIFY boolTargetChanged)

 public:
  // How long current and target must stay apart before isChanging is announced; a value that
  // settles sooner causes no announcement of its start.
  static const int CHANGING_DELAY_MS = 500;

  cDeviceControlVarBackend(cDeviceControlBackend* device, int index);

  QString varName() const { return mCurrent.mName; }
  // Labels count from 1, so index 0 shows as "1: " and the name.
  QString numberedVarName() const { return QStringLiteral("%1: %2").arg(mIndex + 1).arg(mCurrent.mName); }
  int varType() const { return int(mCurrent.mType); }
  int varStatus() const { return int(mStatus); }
  // Follows from the type alone; an entry for which the unit reported nothing usable remains in
  // the list.
  bool isConfigured() const { return mCurrent.mType != DEVICE_CONTROL_VAR_UNDEFINED; }
  bool isChanging() const { return mIsChanging; }
  QString varTypeString() const;
  QString varStatusString() const;
  QString varValueString() const { return ValueString(mCurrent); }
  QString varTargetValueString() const { return ValueString(mTarget); }
  bool isBool() const { return mCurrent.mType == DEVICE_CONTROL_VAR_BOOL; }
  bool isNumber() const { return mCurrent.mType == DEVICE_CONTROL_VAR_NUM; }
  bool isString() const { return mCurrent.mType == DEVICE_CONTROL_VAR_STRING; }
  // Decoded records hold false here unless the type is Boolean, so check isBool before giving it a
  // meaning.
  bool boolCurrent() const { return mCurrent.mBoolValue; }
  bool boolTarget() const { return mTarget.mBoolValue; }
  int index() const { return mIndex; }

  // False only when the device refuses the index. True also covers the case where the value was
  // already current and nothing was sent.
  Q_INVOKABLE bool setBoolValue(bool Value);

  // A report from the unit: change mark, current, target, status.
  void Apply(const sDeviceControlVar& current, const sDeviceControlVar& target, eDeviceControlStatus status);
  static QString ValueString(const sDeviceControlVar& value);

 public slots:
  // Target of the delay timer; announces the change only if it is still going on.
  void CheckForChangingNotification();

 signals:
  void varStatusChanged();
  void isChangingChanged();
  // Sent together with boolCurrentChanged, as varTargetValueChanged is with boolTargetChanged.
  void varValueChanged();
  void varTargetValueChanged();
  void boolCurrentChanged();
  void boolTargetChanged();

 private:
  // True when type or value differ; the name is not compared.
  static bool Replaces(const sDeviceControlVar& stored, const sDeviceControlVar& incoming);
  void StartChangingTimer();

  // Not owned, and setBoolValue calls through it without a test, so it must not be null.
  cDeviceControlBackend* const mDevice;
  const int mIndex;
  sDeviceControlVar mCurrent;
  sDeviceControlVar mTarget;
  // The starting status holds until a report brings another one.
  eDeviceControlStatus mStatus = DEVICE_CONTROL_NEVER_HEALTHY;
  // Set as soon as the values differ, ahead of the delayed signal, so a direct read can be true
  // before QML is notified.
  bool mIsChanging = false;
};

// One device, both a QObject for QML and a network object that receives the unit's parameters. The
// switches are stored at once when set from the GUI and then sent. Variables and the configuration
// are only sent, and the stored copy waits for the unit's report.
class cDeviceControlBackend : public cQObjectCppOwned, public cNetObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(DeviceControlBackend)
  QML_UNCREATABLE("Made by the program")
  Q_PROPERTY(QString deviceName READ deviceName WRITE setDeviceName NOTIFY deviceNameChanged)
  Q_PROPERTY(QString numberedDeviceName READ numberedDeviceName NOTIFY deviceNameChanged)
  Q_PROPERTY(int deviceIndex READ deviceIndex CONSTANT)
  Q_PROPERTY(bool isConfigured READ isConfigured NOTIFY isConfiguredChanged)
  Q_PROPERTY(bool loggingActive READ loggingActive WRITE setLoggingActive NOTIFY loggingActiveChanged)
  Q_PROPERTY(QQmlObjectListModel<cDeviceControlVarBackend>* deviceControlVarBackends READ deviceControlVarBackends CONSTANT)
  Q_PROPERTY(bool isActive READ isActive WRITE setIsActive NOTIFY isActiveChanged)
  Q_PROPERTY(bool isActiveOffline READ isActiveOffline WRITE setIsActiveOffline NOTIFY isActiveOfflineChanged)

 public:
  // Name pattern of the unit's object; together with the device index it gives mUnitPath.
  static constexpr const char* UNIT_OBJECT = sDeviceControlRows::OBJECT_NAME;
  // Upper limit for the count in a full state, and the fixed length of the variable list after
  // one.
  static const int VARIABLES = sDeviceControlRows::VARIABLES;
  // The unit's numbers, linked one to one.
  enum eParameter : VX_NET_DATA_SCALE {
    P_ALL_VARS = sDeviceControlRows::PARAMETER_ALL_VARS,
    P_CONFIG = sDeviceControlRows::PARAMETER_CONFIG,
    P_CONFIG_ERROR = sDeviceControlRows::PARAMETER_CONFIG_ERROR,
    P_LOGGING_ACTIVE = sDeviceControlRows::PARAMETER_LOGGING_ACTIVE,
    P_LOGGING_OUTPUT = sDeviceControlRows::PARAMETER_LOGGING_OUTPUT,
    P_ACTIVE = sDeviceControlRows::PARAMETER_ACTIVE,
    P_ACTIVE_OFFLINE = sDeviceControlRows::PARAMETER_ACTIVE_OFFLINE,
    // First variable parameter; index k uses P_VAR_BASE + k, up to P_VAR_BASE + VARIABLES - 1.
    P_VAR_BASE = sDeviceControlRows::PARAMETER_VAR_BASE,
    // Not a parameter itself but their number, which the constructor passes to cNetObject.
    PARAMETERS = sDeviceControlRows::NUMBER_OF_PARAMETERS
  };

  // mirror may be null (tests): the unit path is then the plain object name.
  cDeviceControlBackend(cDeviceControlManagerBackend* manager, cUnitMirror* mirror, const QByteArray& localName,
                        int deviceIndex);
  ~cDeviceControlBackend() override;

  QString deviceName() const { return mDeviceName; }
  void setDeviceName(const QString& Name);
  QString numberedDeviceName() const { return QStringLiteral("%1: %2").arg(mDeviceIndex + 1).arg(mDeviceName); }
  int deviceIndex() const { return mDeviceIndex; }
  // A device counts as configured when it has a name; whether its configuration has arrived is a
  // separate question, answered by CurrentConfig.
  bool isConfigured() const { return !mDeviceName.isEmpty(); }
  bool loggingActive() const { return mLoggingActive; }
  void setLoggingActive(bool Value);
  // The pointer never changes, only the contents of the list, which is why the property can be
  // CONSTANT.
  QQmlObjectListModel<cDeviceControlVarBackend>* deviceControlVarBackends() const { return mVars; }
  bool isActive() const { return mIsActive; }
  void setIsActive(bool Value);
  bool isActiveOffline() const { return mIsActiveOffline; }
  void setIsActiveOffline(bool Value);
  // Null until a configuration that parses has been received.
  const QJsonDocument& CurrentConfig() const { return mConfig; }
  // Variable parameters linked so far (they only grow).
  int LinkedVariables() const { return mLinkedVariables; }

  Q_INVOKABLE QString exportConfig(const QUrl& Location);
  // Both file calls return the empty text on success and a message to show otherwise.
  Q_INVOKABLE QString importConfig(const QUrl& Location);
  Q_INVOKABLE void deleteConfig();
  // Call this before hasEdits and applyEdits: it loads the shared editor with this device and
  // takes the baseline they work with.
  Q_INVOKABLE void prepForEdit();
  Q_INVOKABLE bool hasEdits();
  Q_INVOKABLE void applyEdits();

  // Exports to path; the empty text or the error.
  QString ExportToFile(const QString& path);
  // A missing file clears the unit's configuration; one that cannot be read or parsed leaves it
  // alone.
  void RestoreConfig(const QString& path);
  // Sends a Boolean value only; false for an index out of range.
  bool SetVar(int index, bool value);
  // An empty json removes the configuration. The flag travels in front of it.
  void SetConfig(const QByteArray& json, bool flag);

  void EntrypointMessage(cVIDurMessage& message) override;

 signals:
  // These tell QML about changed properties; the signals after them carry decoded messages between
  // the threads.
  void deviceNameChanged();
  void isConfiguredChanged();
  void loggingActiveChanged();
  void isActiveChanged();
  void isActiveOfflineChanged();

  // The three lists run in parallel: entry k of each belongs to variable k. Arguments go by value,
  // since the event outlives the message they were read from.
  void ReadAllVarsSignal(QString DeviceName, QList<sDeviceControlVar> CurrentVars, QList<sDeviceControlVar> TargetVars,
                         QList<eDeviceControlStatus> Statuses);
  void SetVarFromMessageSignal(int Which, sDeviceControlVar CurrentVar, sDeviceControlVar TargetVar,
                               eDeviceControlStatus Status);
  void ConfigReceivedSignal(QByteArray Result);
  void ConfigErrorReceivedSignal(QString Error);
  void LoggingStatusReceivedSignal(bool Value);
  void ActiveReceivedSignal(bool Value);
  void ActiveOfflineReceivedSignal(bool Value);

 private slots:
  // Each slot is reached through the queued connection made in the constructor, so it may change
  // GUI state without a lock.
  void ReadAllVarsSlot(QString DeviceName, QList<sDeviceControlVar> CurrentVars, QList<sDeviceControlVar> TargetVars,
                       QList<eDeviceControlStatus> Statuses);
  void SetVarFromMessageSlot(int Which, sDeviceControlVar CurrentVar, sDeviceControlVar TargetVar,
                             eDeviceControlStatus Status);
  void ConfigReceivedSlot(QByteArray Result);
  void ConfigErrorReceivedSlot(QString Error);
  void LoggingStatusReceivedSlot(bool Value);
  void ActiveReceivedSlot(bool Value);
  void ActiveOfflineReceivedSlot(bool Value);

 private:
  void InformParameter(VX_NET_DATA_SCALE parameter, bool value);
  // Called with the count of a full state, already limited to VARIABLES.
  void LinkVariables(int count);
  cDeviceControlEditorBackend* Editor() const;

  // May be null; Editor then gives null, and the editing calls do nothing.
  cDeviceControlManagerBackend* const mManager;
  // Becomes null by itself when the mirror is destroyed, so test it before each use.
  QPointer<cUnitMirror> mMirror;
  const int mDeviceIndex;
  // Kept for the life of the device because variables are linked long after construction, whenever
  // a full state announces more of them.
  const QByteArray mUnitPath;
  QString mDeviceName;
  bool mLoggingActive = false;
  bool mIsActive = false;
  bool mIsActiveOffline = false;
  QQmlObjectListModel<cDeviceControlVarBackend>* mVars;
  // Written only when the unit reports a configuration, never by sending one.
  QJsonDocument mConfig;
  // The editor's output right after loading or applying; hasEdits compares against it.
  QJsonDocument mEditBaseline;
  int mLinkedVariables = 0;  // syscall thread
};

// Looks up display texts by index for QML. An index out of range or an entry that is not
// configured gives "Not Available", so callers need no test of their own.
class cDeviceControlNames : public cQObjectCppOwned {
  Q_OBJECT
 public:
  explicit cDeviceControlNames(cDeviceControlManagerBackend* manager);
  Q_INVOKABLE QString getDeviceName(int WhichDevice) const;
  Q_INVOKABLE QString getVarName(int WhichDevice, int WhichVar) const;
  Q_INVOKABLE QString getNumberedDeviceName(int WhichDevice) const;
  Q_INVOKABLE QString getNumberedVarName(int WhichDevice, int WhichVar) const;

 private:
  // Also the QObject parent, so the manager outlives this object, and the pointer is used without
  // a test.
  cDeviceControlManagerBackend* const mManager;
};

// Creates all devices at construction, whether the unit uses them or not; one without a name
// simply counts as not configured.
class cDeviceControlManagerBackend : public cQObjectCppOwned {
  Q_OBJECT
  QML_NAMED_ELEMENT(DeviceControlManagerBackend)
  QML_UNCREATABLE("Made by the program")
  Q_MOC_INCLUDE("DeviceControlEditorBackend.h")
  Q_PROPERTY(QQmlObjectListModel<cDeviceControlBackend>* deviceControlBackends READ deviceControlBackends CONSTANT)
  Q_PROPERTY(cDeviceControlNames* deviceAndVarNames READ deviceAndVarNames NOTIFY deviceAndVarNamesChanged)
  Q_PROPERTY(cDeviceControlEditorBackend* editor READ editor CONSTANT)

 public:
  static const int DEVICES = 64;
  // Pattern for the local network name, filled in with the device index.
  static constexpr const char* OBJECT_NAME = "SV DeviceControl Backend %d";

  // mirror may be null (tests): names and paths are then the plain texts.
  explicit cDeviceControlManagerBackend(cUnitMirror* mirror);
  // Each device leaves the network and goes with the event loop.
  ~cDeviceControlManagerBackend() override;

  QQmlObjectListModel<cDeviceControlBackend>* deviceControlBackends() const { return mDevices; }
  cDeviceControlNames* deviceAndVarNames() const { return mNames; }
  cDeviceControlEditorBackend* editor() const { return mEditor; }
  // Null for an index outside the list, so callers have to test the result.
  cDeviceControlBackend* Device(int index) const;

  // Every configured device to "Devices/<n>.cfg" in folder; false when a file could not
  // be written.
  bool WriteConfig(const QString& folder);
  // Every device from "Devices/<n>.cfg" in folder; a missing file clears that device.
  void RestoreConfig(const QString& folder);

 signals:
  void deviceAndVarNamesChanged();

 private:
  QPointer<cUnitMirror> mMirror;
  // Shows the devices to QML; their ownership lies with mOwnedDevices.
  QQmlObjectListModel<cDeviceControlBackend>* mDevices;
  // The destructor clears this after the list, so that the list never holds a device already
  // released.
  std::vector<tOwnedLater<cDeviceControlBackend>> mOwnedDevices;
  cDeviceControlNames* mNames;
  // One editor for all devices: it holds a single configuration at a time, and loading another
  // device replaces it.
  cDeviceControlEditorBackend* mEditor;
};

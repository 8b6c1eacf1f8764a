/*
 * Carries the state of the unit's controlled devices into objects that QML can read, and sends
 * changes back. An incoming message is decoded in EntrypointMessage, crosses to the GUI thread as
 * a queued signal, and its slot stores the result and notifies. Changes from the GUI go out as
 * messages through InformParameter, SetVar and SetConfig. The first full state fills a device's
 * variable list and links its variable parameters; until then single variable reports have nowhere
 * to go. The manager builds all devices and saves or restores their configurations as numbered
 * files, with one editor shared between them.
 */
#include "DeviceControlBackends.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonParseError>
#include <mutex>

#include "AtomicFile.h"
#include "DeviceControlEditorBackend.h"
#include "MessageReaderWriter.h"
#include "Strovel.h"
#include "Syscall.h"
#include "SystemBuilder.h"
#include "Trace.h"
#include "UnitManager.h"
#include "UnitMirror.h"
#include "UnitNaming.h"

namespace {
// The queued connections below carry these types, and Qt has to know a type to copy it into an
// event. Every device constructor calls this; the once flag lets the registration run a single
// time.
void RegisterDeviceControlMetaTypes() {
  static std::once_flag once;
  std::call_once(once, [] {
    qRegisterMetaType<sDeviceControlVar>("sDeviceControlVar");
    qRegisterMetaType<eDeviceControlStatus>("eDeviceControlStatus");
    qRegisterMetaType<QList<sDeviceControlVar>>("QList<sDeviceControlVar>");
    qRegisterMetaType<QList<eDeviceControlStatus>>("QList<eDeviceControlStatus>");
  });
}

// One variable record; false when the payload does not hold it.
bool ReadVarRecord(sMessageReader& reader, sDeviceControlVar& current, sDeviceControlVar& target,
                   eDeviceControlStatus& status) {
  // Only current is reset here; target is cleaned further down, once the type is known.
  current = sDeviceControlVar();
  // The record holds the name, a type byte, the current value, the target value and a status byte.
  // An undefined variable has no values between type and status.
  current.mName = reader.ReadQString();
  const UBYTE type = reader.ReadUBYTE();
  switch (type) {
    case DEVICE_CONTROL_VAR_NUM:
      current.mNumValue = reader.ReadFloat();
      target.mNumValue = reader.ReadFloat();
      break;
    case DEVICE_CONTROL_VAR_STRING:
      current.mStringValue = reader.ReadQString();
      target.mStringValue = reader.ReadQString();
      break;
    case DEVICE_CONTROL_VAR_BOOL:
      current.mBoolValue = reader.ReadBool();
      target.mBoolValue = reader.ReadBool();
      break;
    case DEVICE_CONTROL_VAR_UNDEFINED:
      break;
    default:
      // The length of an unknown type's values cannot be told, so neither the status nor the next
      // record could be found. The caller gives up the whole message.
      return false;
  }
  // The cast comes after the switch, so only the four accepted types reach it. The record carries
  // name and type once, and the target takes both from current.
  current.mType = eDeviceControlVarType(type);
  target.mType = current.mType;
  target.mName = current.mName;
  // The target keeps just the value of its own type, so boolTarget, for one, reads false for a
  // number or a string.
  if (type != DEVICE_CONTROL_VAR_NUM) target.mNumValue = 0.0f;
  if (type != DEVICE_CONTROL_VAR_STRING) target.mStringValue.clear();
  if (type != DEVICE_CONTROL_VAR_BOOL) target.mBoolValue = false;
  status = eDeviceControlStatus(reader.ReadUBYTE());
  // One check covers all the reads above. When it fails, current, target and status may hold
  // leftovers and must not be used.
  return !reader.Overran() && !reader.Mismatched();
}
}  // namespace

// ---------------------------------------------------------------- variables

cDeviceControlVarBackend::cDeviceControlVarBackend(cDeviceControlBackend* device, int index)
    : cQObjectCppOwned(nullptr), mDevice(device), mIndex(index) {}

// Bound to this variable: a variable replaced by a full state is never called back.
void cDeviceControlVarBackend::StartChangingTimer() {
  QTimer::singleShot(CHANGING_DELAY_MS, this, &cDeviceControlVarBackend::CheckForChangingNotification);
}

QString cDeviceControlVarBackend::varTypeString() const {
  switch (mCurrent.mType) {
    case DEVICE_CONTROL_VAR_BOOL: return QStringLiteral("Boolean");
    case DEVICE_CONTROL_VAR_NUM: return QStringLiteral("Number");
    case DEVICE_CONTROL_VAR_STRING: return QStringLiteral("String");
    default: return QString();
  }
}

// A status not listed here gives an empty text, as an undefined type does in varTypeString.
QString cDeviceControlVarBackend::varStatusString() const {
  switch (mStatus) {
    case DEVICE_CONTROL_NOT_HEALTHY: return QStringLiteral("Not Healthy");
    case DEVICE_CONTROL_HEALTHY: return QStringLiteral("Healthy");
    case DEVICE_CONTROL_NEVER_HEALTHY: return QStringLiteral("Never Healthy");
    default: return QString();
  }
}

// Serves both the current and the target value. Numbers show six significant digits: 0.1 stays
// "0.1", while 1234567 becomes "1.23457e+06".
QString cDeviceControlVarBackend::ValueString(const sDeviceControlVar& value) {
  switch (value.mType) {
    case DEVICE_CONTROL_VAR_BOOL: return value.mBoolValue ? QStringLiteral("true") : QStringLiteral("false");
    case DEVICE_CONTROL_VAR_NUM: return QString::number(double(value.mNumValue), 'g', 6);
    case DEVICE_CONTROL_VAR_STRING: return value.mStringValue;
    default: return QString();
  }
}

// Asking for the value the variable already has counts as success and sends nothing. Otherwise
// only a message goes out: mCurrent stays as it is until a report reaches Apply.
bool cDeviceControlVarBackend::setBoolValue(bool Value) {
  if (Value == mCurrent.mBoolValue) return true;
  return mDevice->SetVar(mIndex, Value);
}

// Runs when the delay is over. If current and target have met in the meantime, mIsChanging is
// false again and nothing is announced here.
void cDeviceControlVarBackend::CheckForChangingNotification() {
  if (mIsChanging) emit isChangingChanged();
}

// Tells whether incoming has to take the place of stored. Only the type and the value belonging to
// it are compared, so a different name alone does not count. Apply also uses it to compare a
// current value with its target.
bool cDeviceControlVarBackend::Replaces(const sDeviceControlVar& stored, const sDeviceControlVar& incoming) {
  if (stored.mType != incoming.mType) return true;
  switch (incoming.mType) {
    case DEVICE_CONTROL_VAR_NUM: return stored.mNumValue != incoming.mNumValue;
    case DEVICE_CONTROL_VAR_STRING: return stored.mStringValue != incoming.mStringValue;
    case DEVICE_CONTROL_VAR_BOOL: return stored.mBoolValue != incoming.mBoolValue;
    default: return false;
  }
}

void cDeviceControlVarBackend::Apply(const sDeviceControlVar& current, const sDeviceControlVar& target,
                                     eDeviceControlStatus status) {
  // The change mark is settled before the new values are stored, so a handler run directly by
  // isChangingChanged still reads the old ones. Example: current false and target true set the
  // mark silently and start the delay; a later report with both true clears it and notifies at
  // once.
  if (current.mType == target.mType) {
    const bool differ = Replaces(current, target);
    if (differ != mIsChanging) {
      mIsChanging = differ;
      if (differ)
        StartChangingTimer();
      else
        emit isChangingChanged();
    }
  } else if (!mIsChanging) {
    // Differing types count as a change in progress. ReadVarRecord gives both sides the same type,
    // so its records take the branch above.
    mIsChanging = true;
    StartChangingTimer();
  }
  // The whole record is copied, name included. Both signals go out whatever the type is, because
  // varValueString and boolCurrent read the same record.
  if (Replaces(mCurrent, current)) {
    mCurrent = current;
    emit varValueChanged();
    emit boolCurrentChanged();
  }
  if (Replaces(mTarget, target)) {
    mTarget = target;
    emit varTargetValueChanged();
    emit boolTargetChanged();
  }
  if (status != mStatus) {
    mStatus = status;
    emit varStatusChanged();
  }
}

// ---------------------------------------------------------------- one device

cDeviceControlBackend::cDeviceControlBackend(cDeviceControlManagerBackend* manager, cUnitMirror* mirror,
                                             const QByteArray& localName, int deviceIndex)
    : cQObjectCppOwned(nullptr),
      cNetObject(localName.constData(), PARAMETERS),
      mManager(manager),
      mMirror(mirror),
      mDeviceIndex(deviceIndex),
      mUnitPath(cUnitNaming::PathOf(mirror, UNIT_OBJECT, deviceIndex)) {
  // Has to come before the queued connections that use these types.
  RegisterDeviceControlMetaTypes();
  // The list stays empty until the first full state arrives; its pointer remains the same for the
  // life of the device.
  mVars = new QQmlObjectListModel<cDeviceControlVarBackend>(this);
  // These signals are emitted on the syscall thread. The queued connection runs the slot on this
  // object's own thread, and events for one receiver arrive in the order they were posted, so a
  // variable report cannot overtake the full state before it.
  connect(this, &cDeviceControlBackend::ReadAllVarsSignal, this, &cDeviceControlBackend::ReadAllVarsSlot,
          Qt::QueuedConnection);
  connect(this, &cDeviceControlBackend::SetVarFromMessageSignal, this, &cDeviceControlBackend::SetVarFromMessageSlot,
          Qt::QueuedConnection);
  connect(this, &cDeviceControlBackend::ConfigReceivedSignal, this, &cDeviceControlBackend::ConfigReceivedSlot,
          Qt::QueuedConnection);
  connect(this, &cDeviceControlBackend::ConfigErrorReceivedSignal, this,
          &cDeviceControlBackend::ConfigErrorReceivedSlot, Qt::QueuedConnection);
  connect(this, &cDeviceControlBackend::LoggingStatusReceivedSignal, this,
          &cDeviceControlBackend::LoggingStatusReceivedSlot, Qt::QueuedConnection);
  connect(this, &cDeviceControlBackend::ActiveReceivedSignal, this, &cDeviceControlBackend::ActiveReceivedSlot,
          Qt::QueuedConnection);
  connect(this, &cDeviceControlBackend::ActiveOfflineReceivedSignal, this,
          &cDeviceControlBackend::ActiveOfflineReceivedSlot, Qt::QueuedConnection);
  // The registry lock is held while the links are queued, as it is for the sends below.
  cSyscallLocker lock;
  // Covers the parameters that every device has. Those of the variables wait for LinkVariables,
  // since their count is known only from a full state. The loop relies on the numbers from
  // P_ALL_VARS to P_ACTIVE_OFFLINE being consecutive.
  for (VX_NET_DATA_SCALE p = P_ALL_VARS; p <= P_ACTIVE_OFFLINE; ++p) {
    const bool linked = p != P_CONFIG_ERROR && p != P_LOGGING_OUTPUT;
    QueueParameterLink(mUnitPath.constData(), p, GetName(), p, linked, linked);
  }
}

cDeviceControlBackend::~cDeviceControlBackend() = default;

cDeviceControlEditorBackend* cDeviceControlBackend::Editor() const { return mManager ? mManager->editor() : nullptr; }

// Syscall thread, registry lock held.
void cDeviceControlBackend::LinkVariables(int count) {
  // Picks up where the last call stopped: after a full state of 5 variables, one of 8 links
  // indices 5, 6 and 7, and one of 3 links nothing. The caller has already limited count to
  // VARIABLES.
  while (mLinkedVariables < count) {
    const VX_NET_DATA_SCALE p = VX_NET_DATA_SCALE(P_VAR_BASE + mLinkedVariables);
    QueueParameterLink(mUnitPath.constData(), p, GetName(), p, true, true);
    ++mLinkedVariables;
  }
}

void cDeviceControlBackend::EntrypointMessage(cVIDurMessage& message) {
  // The method number selects the decoder. Each payload is read and checked completely before its
  // signal is emitted, so a message that does not fit changes nothing.
  const VX_NET_DATA_SCALE method = message.mMethod;
  if (method == P_ALL_VARS) {
    sMessageReader reader(message);
    const QString name = reader.ReadQString();
    const UWORD count = reader.ReadUWORD();
    // Name and count have to be sound before count is used to drive the loop.
    if (reader.Overran() || reader.Mismatched()) {
      ERR_TRACE("%s: full state of %u bytes without name and count dropped", GetName(), unsigned(message.GetLength()));
      return;
    }
    // Keeps the loop, the lists and the linked parameters within VARIABLES; a count equal to
    // VARIABLES still passes.
    if (count > VARIABLES) {
      ERR_TRACE("%s: full state announcing %u variables dropped (at most %d)", GetName(), unsigned(count), VARIABLES);
      return;
    }
    QList<sDeviceControlVar> currents;
    QList<sDeviceControlVar> targets;
    QList<eDeviceControlStatus> statuses;
    // The records follow one another without separators, so a bad one makes all later ones
    // unreadable. The full state is then dropped as a whole and never half applied.
    for (int k = 0; k < count; ++k) {
      sDeviceControlVar current;
      sDeviceControlVar target;
      eDeviceControlStatus status = DEVICE_CONTROL_NEVER_HEALTHY;
      if (!ReadVarRecord(reader, current, target, status)) {
        ERR_TRACE("%s: full state of %u bytes dropped: variable %d does not fit", GetName(),
                  unsigned(message.GetLength()), k);
        return;
      }
      currents.append(current);
      targets.append(target);
      statuses.append(status);
    }
    // Posted before the linking, so a single report that follows a new link finds the list already
    // filled.
    emit ReadAllVarsSignal(name, currents, targets, statuses);
    LinkVariables(count);
    return;
  }
  // Each variable has its own parameter: method P_VAR_BASE + 3 carries the record of index 3, laid
  // out as in the full state.
  if (method >= P_VAR_BASE && method < P_VAR_BASE + VARIABLES) {
    sMessageReader reader(message);
    sDeviceControlVar current;
    sDeviceControlVar target;
    eDeviceControlStatus status = DEVICE_CONTROL_NEVER_HEALTHY;
    if (!ReadVarRecord(reader, current, target, status)) {
      ERR_TRACE("%s: variable %u record of %u bytes dropped", GetName(), unsigned(method - P_VAR_BASE),
                unsigned(message.GetLength()));
      return;
    }
    emit SetVarFromMessageSignal(int(method - P_VAR_BASE), current, target, status);
    return;
  }
  switch (method) {
    case P_CONFIG: {
      sMessageReader reader(message);
      QByteArray bytes;
      // The payload is the byte array alone; the outgoing message in SetConfig puts a flag in
      // front of it.
      reader.ReadUBYTEQByteArray(bytes);
      if (reader.Overran() || reader.Mismatched()) {
        ERR_TRACE("%s: configuration of %u bytes dropped", GetName(), unsigned(message.GetLength()));
        return;
      }
      emit ConfigReceivedSignal(bytes);
      return;
    }
    case P_CONFIG_ERROR: {
      sMessageReader reader(message);
      const QString text = reader.ReadQString();
      if (reader.Overran() || reader.Mismatched()) {
        ERR_TRACE("%s: configuration error of %u bytes dropped", GetName(), unsigned(message.GetLength()));
        return;
      }
      emit ConfigErrorReceivedSignal(text);
      return;
    }
    // The three switches share one payload, a single bool, and differ only in the signal they end
    // in.
    case P_LOGGING_ACTIVE:
    case P_ACTIVE:
    case P_ACTIVE_OFFLINE: {
      sMessageReader reader(message);
      const bool value = reader.ReadBool();
      if (reader.Overran() || reader.Mismatched()) {
        ERR_TRACE("%s: switch %u of %u bytes dropped", GetName(), unsigned(method), unsigned(message.GetLength()));
        return;
      }
      if (method == P_LOGGING_ACTIVE) emit LoggingStatusReceivedSignal(value);
      else if (method == P_ACTIVE) emit ActiveReceivedSignal(value);
      else emit ActiveOfflineReceivedSignal(value);
      return;
    }
    // Accepted and dropped here, so it does not reach the base class.
    case P_LOGGING_OUTPUT:
      return;
    default:
      cNetObject::EntrypointMessage(message);
      return;
  }
}

void cDeviceControlBackend::ReadAllVarsSlot(QString DeviceName, QList<sDeviceControlVar> CurrentVars,
                                            QList<sDeviceControlVar> TargetVars,
                                            QList<eDeviceControlStatus> Statuses) {
  // isConfigured is derived from the name, so both notifications belong to every change of it.
  mDeviceName = DeviceName;
  emit deviceNameChanged();
  emit isConfiguredChanged();
  // The old variables leave the list now and go with the event loop, their timers with them.
  mVars->clear();
  QList<cDeviceControlVarBackend*> vars;
  // The list gets VARIABLES entries whatever the count was: with 5 reported, indices 5 and up
  // exist but receive no values. SetVarFromMessageSlot thus finds an entry for every valid index.
  // Apply runs before the variable is in the list, so its signals have no listeners yet.
  for (int k = 0; k < VARIABLES; ++k) {
    auto* var = new cDeviceControlVarBackend(this, k);
    if (k < CurrentVars.size() && k < TargetVars.size() && k < Statuses.size())
      var->Apply(CurrentVars.at(k), TargetVars.at(k), Statuses.at(k));
    vars.append(var);
  }
  mVars->append(vars);
}

void cDeviceControlBackend::SetVarFromMessageSlot(int Which, sDeviceControlVar CurrentVar, sDeviceControlVar TargetVar,
                                                  eDeviceControlStatus Status) {
  // Before the first full state the list is empty, and every single report ends here.
  if (Which < 0 || Which >= mVars->count()) return;
  mVars->at(Which)->Apply(CurrentVar, TargetVar, Status);
}

// Bytes that are empty or do not parse leave a null document, which WriteConfig takes as not yet
// received.
void cDeviceControlBackend::ConfigReceivedSlot(QByteArray Result) { mConfig = QJsonDocument::fromJson(Result); }

void cDeviceControlBackend::ConfigErrorReceivedSlot(QString Error) {
  // An empty text means there is no error to show. The mirror may be null or already gone, and
  // then the error is not displayed.
  if (Error.isEmpty()) return;
  cUnitManager* session = mMirror ? mMirror->Session() : nullptr;
  if (session && session->Owner()) emit session->Owner()->showMainDialogSignal(Error, false);
}

void cDeviceControlBackend::LoggingStatusReceivedSlot(bool Value) {
  // Stores and notifies without sending. Going through setLoggingActive would return the received
  // value to the unit. The two slots below work the same way.
  mLoggingActive = Value;
  emit loggingActiveChanged();
}

void cDeviceControlBackend::ActiveReceivedSlot(bool Value) {
  mIsActive = Value;
  emit isActiveChanged();
}

void cDeviceControlBackend::ActiveOfflineReceivedSlot(bool Value) {
  mIsActiveOffline = Value;
  emit isActiveOfflineChanged();
}

// ---------------------------------------------------------------- sending

void cDeviceControlBackend::InformParameter(VX_NET_DATA_SCALE parameter, bool value) {
  // The message is put together before the lock is taken, so the registry is held only for reading
  // the handle and handing the message over.
  cVIDurMessage message(0);
  sMessageWriter writer(message, 2);
  writer.WriteBool(value);
  message.mMethod = parameter;
  message.mConnectionId = 0xFFFF;
  message.mDestination = 0xFFFFFFFF;
  cSyscallLocker lock;
  message.mSource = GetHandle();
  InformOtherObjects(message);
}

void cDeviceControlBackend::setDeviceName(const QString& Name) {
  // Changes the name on the PC only; nothing is sent, and the next full state overwrites it.
  mDeviceName = Name;
  emit deviceNameChanged();
  emit isConfiguredChanged();
}

void cDeviceControlBackend::setLoggingActive(bool Value) {
  // A value that is already held ends here, so a control writing back what was just received sends
  // no message. The two setters below rely on the same test.
  if (Value == mLoggingActive) return;
  mLoggingActive = Value;
  InformParameter(P_LOGGING_ACTIVE, Value);
  emit loggingActiveChanged();
}

void cDeviceControlBackend::setIsActive(bool Value) {
  if (Value == mIsActive) return;
  mIsActive = Value;
  InformParameter(P_ACTIVE, Value);
  emit isActiveChanged();
}

void cDeviceControlBackend::setIsActiveOffline(bool Value) {
  if (Value == mIsActiveOffline) return;
  mIsActiveOffline = Value;
  InformParameter(P_ACTIVE_OFFLINE, Value);
  emit isActiveOfflineChanged();
}

bool cDeviceControlBackend::SetVar(int index, bool value) {
  // Guards the parameter number: with an index outside 0 to VARIABLES - 1, the message would
  // address something other than a variable.
  if (index < 0 || index >= VARIABLES) return false;
  cVIDurMessage message(0);
  sMessageWriter writer(message, 4);
  // The outgoing form is shorter than an incoming record: type byte and value, without name,
  // target or status.
  writer.WriteUBYTE(DEVICE_CONTROL_VAR_BOOL);
  writer.WriteBool(value);
  message.mMethod = VX_NET_DATA_SCALE(P_VAR_BASE + index);
  message.mConnectionId = 0xFFFF;
  message.mDestination = 0xFFFFFFFF;
  cSyscallLocker lock;
  message.mSource = GetHandle();
  InformOtherObjects(message);
  // True means that the message was handed over, not that the unit has taken the value.
  return true;
}

void cDeviceControlBackend::SetConfig(const QByteArray& json, bool flag) {
  cVIDurMessage message(0);
  // The buffer grows with the JSON and leaves 16 bytes for what is written around it; an empty
  // configuration asks for just those 16.
  sMessageWriter writer(message, ULONG(json.size()) + 16);
  // Imported and restored configurations are sent with true, applied edits and deleteConfig with
  // false. mConfig is not touched here; it changes when the unit reports a configuration.
  writer.WriteBool(flag);
  writer.WriteUBYTEQByteArray(json);
  message.mMethod = P_CONFIG;
  message.mConnectionId = 0xFFFF;
  message.mDestination = 0xFFFFFFFF;
  cSyscallLocker lock;
  message.mSource = GetHandle();
  InformOtherObjects(message);
}

// ---------------------------------------------------------------- editing and files

void cDeviceControlBackend::prepForEdit() {
  cDeviceControlEditorBackend* editor = Editor();
  if (!editor) return;
  editor->LoadFromJson(mDeviceIndex, mConfig);
  // The baseline is what the editor writes after loading, not mConfig itself. Differences that
  // come only from loading and writing back therefore do not count as edits.
  mEditBaseline = editor->ToJsonDocument();
}

bool cDeviceControlBackend::hasEdits() {
  cDeviceControlEditorBackend* editor = Editor();
  // The editor is shared by all devices, so the answer has a meaning only while it holds the
  // device that prepForEdit loaded. Without an editor there are no edits.
  return editor && editor->ToJsonDocument() != mEditBaseline;
}

void cDeviceControlBackend::applyEdits() {
  cDeviceControlEditorBackend* editor = Editor();
  if (!editor) return;
  SetConfig(editor->ToJsonDocument().toJson(QJsonDocument::Compact), false);
  // What was just sent becomes the new baseline, so hasEdits reports false until the next change.
  mEditBaseline = editor->ToJsonDocument();
}

// Returns the empty text on success, otherwise the message to show. Nothing is sent to the unit
// unless every step before the last has passed.
QString cDeviceControlBackend::importConfig(const QUrl& Location) {
  const QString path = Location.toLocalFile();
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("Unable to open file '%1' for read").arg(path);
  const QByteArray bytes = file.readAll();
  const QJsonDocument document = QJsonDocument::fromJson(bytes);
  if (document.isNull()) return QStringLiteral("Unable to parse Json file '%1'").arg(path);
  cDeviceControlEditorBackend* editor = Editor();
  if (editor) {
    // The editor loads the document first, and its error text stops the import. Without an editor,
    // parsing is the only test.
    const QString error = editor->LoadFromJson(mDeviceIndex, document);
    if (!error.isEmpty()) return error;
  }
  // Sends the bytes of the file as they were read, not what the editor would write.
  SetConfig(bytes, true);
  return QString();
}

QString cDeviceControlBackend::ExportToFile(const QString& path) {
  // Writes the configuration last received, not unsent edits. A null document would give an empty
  // file, so WriteConfig tests for it first.
  if (!cAtomicFile::Write(path, mConfig.toJson(QJsonDocument::Indented)))
    return QStringLiteral("Unable to open file '%1' for write").arg(path);
  return QString();
}

QString cDeviceControlBackend::exportConfig(const QUrl& Location) { return ExportToFile(Location.toLocalFile()); }

// Deletion is expressed as an empty configuration. mConfig keeps its old content until the unit
// reports a new one.
void cDeviceControlBackend::deleteConfig() { SetConfig(QByteArray(), false); }

void cDeviceControlBackend::RestoreConfig(const QString& path) {
  // A missing file means the device had no configuration, so the unit's is cleared. A file that
  // exists but cannot be opened or parsed sends nothing and leaves the unit as it is.
  if (!QFileInfo::exists(path)) {
    SetConfig(QByteArray(), true);
    return;
  }
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
    ERR_TRACE("Unable to open device control config file %s", qPrintable(path));
    return;
  }
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
  if (error.error != QJsonParseError::NoError) {
    ERR_TRACE("Error during restore: unable to parse JSON device control config file %s (%s, offset %d)",
              qPrintable(path), qPrintable(error.errorString()), error.offset);
    return;
  }
  // Sent in compact form, without the indentation that ExportToFile puts in.
  SetConfig(document.toJson(QJsonDocument::Compact), true);
}

// ---------------------------------------------------------------- names

cDeviceControlNames::cDeviceControlNames(cDeviceControlManagerBackend* manager)
    : cQObjectCppOwned(manager), mManager(manager) {}

QString cDeviceControlNames::getDeviceName(int WhichDevice) const {
  const cDeviceControlBackend* device = mManager->Device(WhichDevice);
  // A number out of range and a device without a name give the same text.
  return (device && device->isConfigured()) ? device->deviceName() : QStringLiteral("Not Available");
}

QString cDeviceControlNames::getVarName(int WhichDevice, int WhichVar) const {
  const cDeviceControlBackend* device = mManager->Device(WhichDevice);
  if (!device || !device->isConfigured()) return QStringLiteral("Not Available");
  const QQmlObjectListModel<cDeviceControlVarBackend>* vars = device->deviceControlVarBackends();
  // The range test has to come first, as the list is empty before the first full state.
  if (WhichVar < 0 || WhichVar >= vars->count() || !vars->at(WhichVar)->isConfigured())
    return QStringLiteral("Not Available");
  return vars->at(WhichVar)->varName();
}

QString cDeviceControlNames::getNumberedDeviceName(int WhichDevice) const {
  // Indices count from 0 and labels from 1: index 0 gives "1: " and the name. The name is filled
  // in last, so a "%1" inside it is left alone.
  return QStringLiteral("%1: %2").arg(WhichDevice + 1).arg(getDeviceName(WhichDevice));
}

QString cDeviceControlNames::getNumberedVarName(int WhichDevice, int WhichVar) const {
  return QStringLiteral("%1: %2").arg(WhichVar + 1).arg(getVarName(WhichDevice, WhichVar));
}

// ---------------------------------------------------------------- manager

cDeviceControlManagerBackend::cDeviceControlManagerBackend(cUnitMirror* mirror)
    : cQObjectCppOwned(nullptr), mMirror(mirror) {
  mDevices = new QQmlObjectListModel<cDeviceControlBackend>(this);
  for (int index = 0; index < DEVICES; ++index) {
    auto* device = new cDeviceControlBackend(this, mirror, cUnitNaming::LocalNameOf(mirror, OBJECT_NAME, index), index);
    // mOwnedDevices owns the device although it also gets a QObject parent; the destructor has to
    // undo the parent before it lets go.
    mOwnedDevices.emplace_back(device);
    device->setParent(this);
    mDevices->append(device);
  }
  mNames = new cDeviceControlNames(this);
  // Made last, when the devices and the names lookup already exist.
  mEditor = new cDeviceControlEditorBackend(this, mirror);
}

cDeviceControlManagerBackend::~cDeviceControlManagerBackend() {
  // The order matters. Without a parent the devices are no longer deleted as children of the
  // manager, the list then forgets its pointers, and only after that are the owners released.
  for (auto& device : mOwnedDevices) device->setParent(nullptr);
  mDevices->clear();
  mOwnedDevices.clear();
}

cDeviceControlBackend* cDeviceControlManagerBackend::Device(int index) const {
  return (index >= 0 && index < mDevices->count()) ? mDevices->at(index) : nullptr;
}

bool cDeviceControlManagerBackend::WriteConfig(const QString& folder) {
  const QString devices = folder + QStringLiteral("/Devices");
  if (!QDir().mkpath(devices)) {
    ERR_TRACE("Device configurations: unable to create folder %s", qPrintable(devices));
    return false;
  }
  bool written = true;
  // Files are numbered from 1: the device at index 0 goes to "Devices/1.cfg", the last to
  // "Devices/64.cfg". Devices without a name are skipped and do not count as failures.
  for (int n = 1; n <= mDevices->count(); ++n) {
    cDeviceControlBackend* device = mDevices->at(n - 1);
    if (!device->isConfigured()) continue;
    const QString path = devices + QStringLiteral("/%1.cfg").arg(n);
    // Named but its configuration not yet received: an empty file would not restore.
    if (device->CurrentConfig().isNull()) {
      ERR_TRACE("Device configurations: configuration of device %d not yet received", n);
      written = false;
      continue;
    }
    if (!device->ExportToFile(path).isEmpty()) {
      // One failed file makes the result false, but the remaining devices are still written.
      ERR_TRACE("Device configurations: unable to write %s", qPrintable(path));
      written = false;
    }
  }
  return written;
}

void cDeviceControlManagerBackend::RestoreConfig(const QString& folder) {
  // Goes through all devices, configured or not, with the numbering of WriteConfig. A device
  // skipped there for lack of a name has no file and is cleared here. Failures are only traced, by
  // the device itself.
  for (int n = 1; n <= mDevices->count(); ++n)
    mDevices->at(n - 1)->RestoreConfig(folder + QStringLiteral("/Devices/%1.cfg").arg(n));
}

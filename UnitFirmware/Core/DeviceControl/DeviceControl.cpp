/*
 * Connects network clients with device drivers that offer named, typed variables, one
 * cDeviceControl for each slot. Client requests are decoded on the syscall thread and queued as
 * signals to slots on the main thread, which call the driver on whichever thread it lives. Driver
 * reports travel back to the main thread with a generation number, so those of a replaced driver
 * are dropped. mVarMutex guards the variable lists and, where both are held, is taken after the
 * registry lock. A new configuration installs its driver first, then resets the lists and informs
 * clients.
 */
#include "DeviceControl/DeviceControl.h"

#include <QDir>
#include <QFile>
#include <QJsonParseError>
#include <QThread>
#include <cstdio>
#include <mutex>

#include "AtomicFile.h"
#include "Conversions.h"
#include "DeviceControl/DeviceControlImpl.h"
#include "FileLocations.h"
#include "MessageReaderWriter.h"
#include "NonVolatileStorage.h"
#include "StatusCodec.h"
#include "Syscall.h"
#include "ThreadController.h"
#include "Trace.h"

namespace {

using tVarLock = std::lock_guard<QRecursiveMutex>;

// Names the dimension of the variable row below, whose size DimensionSize() gives.
enum eDimension : UBYTE { DIMENSION_VARS = 1 };

// Every payload is typed (sMessageReader) and read by the object itself.
const UBYTE SETTABLE = PARAMETER_SETTABLE;
// The last row spans MAX_VARIABLES consecutive methods from M_DEVICE_CONTROL_VAR_BASE, so the
// method number itself carries the variable's index.
const sParameterRow DEVICE_CONTROL_PARAMETERS[] = {
    ParameterRow(cDeviceControl::M_DEVICE_CONTROL_STATUS, 0, PARAMETER_BYTES, 0),
    ParameterRow(cDeviceControl::M_DEVICE_CONTROL_ALL_VARS, 0, PARAMETER_BYTES, 0),
    ParameterRow(cDeviceControl::M_DEVICE_CONTROL_CONFIG, 0, PARAMETER_BYTES, SETTABLE),
    ParameterRow(cDeviceControl::M_DEVICE_CONTROL_LOGGING_ACTIVE, 0, PARAMETER_BYTES, SETTABLE),
    ParameterRow(cDeviceControl::M_DEVICE_CONTROL_LOGGING_OUTPUT, 0, PARAMETER_BYTES, PARAMETER_NO_SYNC),
    ParameterRow(cDeviceControl::M_DEVICE_CONTROL_ACTIVE, 0, PARAMETER_BYTES, SETTABLE),
    ParameterRow(cDeviceControl::M_DEVICE_CONTROL_ACTIVE_OFFLINE, 0, PARAMETER_BYTES, SETTABLE),
    sParameterRow{cDeviceControl::M_DEVICE_CONTROL_VAR_BASE, cDeviceControlImpl::MAX_VARIABLES,
                  cDeviceControl::M_DEVICE_CONTROL_VAR_BASE, 0, DIMENSION_VARS, 0, 0, PARAMETER_BYTES, SETTABLE},
};
const cParameterTable DEVICE_CONTROL_TABLE(DEVICE_CONTROL_PARAMETERS);

// True when every value read so far was there and of its type; otherwise one trace line.
bool ReadCleanly(const sMessageReader& reader, const cDeviceControl& control, const cVIDurMessage& message) {
  if (!reader.Overran() && !reader.Mismatched()) return true;
  ERR_TRACE("%s: method %u dropped, its payload of %u bytes is short or of the wrong types", control.GetName(),
            unsigned(message.mMethod), unsigned(message.GetLength()));
  return false;
}

}  // namespace

cDeviceControl::cDeviceControl(const char* name, int slot, cNonVolatileStorageManager& storage,
                               QThread* driverThread)
    : QObject(),
      cParameterObject(name, NUMBER_OF_PARAMETERS, DEVICE_CONTROL_TABLE),
      mSlot(slot),
      mStartSentinel(storage.AllocateBBSRAM(2)),
      mLoggingActive(storage.AllocateBBSRAM(1)),
      mActive(storage.AllocateBBSRAM(1)),
      mActiveOffline(storage.AllocateBBSRAM(1)),
      mEndSentinel(storage.AllocateBBSRAM(2)),
      mDriverThread(driverThread),
      mDeviceStatus(DEVICE_STATUS) {
  // The callback supplies the defaults, with all three switches off. The flags must be loaded
  // before LoadStoredConfig() runs, as it hands IsActive() to the new driver.
  storage.LoadSentinelBlock(mStartSentinel, SENTINEL_START, mEndSentinel, SENTINEL_END, name, [&] {
    *mLoggingActive = 0;
    *mActive = 0;
    *mActiveOffline = 0;
  });

  // Queued explicitly, so the syscall thread returns at once and the slots run later from the
  // event loop of this object's thread. Qt copies the arguments, so each type must be known to its
  // meta-type system.
  connect(this, &cDeviceControl::SetVarSignal, this, &cDeviceControl::SetVarSlot, Qt::QueuedConnection);
  connect(this, &cDeviceControl::SetConfigSignal, this, &cDeviceControl::SetConfigSlot, Qt::QueuedConnection);
  connect(this, &cDeviceControl::ActiveReceivedSignal, this, &cDeviceControl::ActiveReceivedSlot,
          Qt::QueuedConnection);
  connect(this, &cDeviceControl::ActiveOfflineReceivedSignal, this, &cDeviceControl::ActiveOfflineReceivedSlot,
          Qt::QueuedConnection);

  LoadStoredConfig();
}

cDeviceControl::~cDeviceControl() {
  // Before the members: a driver's destructor may still log.
  mImpl.reset();
}

void sDeviceControlDriverDeleter::operator()(cDeviceControlImpl* impl) const {
  // A QObject must be destroyed on its own thread, where its timers and pending events live; from
  // elsewhere the deletion is posted to that thread.
  if (impl->thread() == QThread::currentThread())
    delete impl;
  else
    impl->deleteLater();
}

QString cDeviceControl::ConfigPath(int slot) {
  // File names count from 1: slot 0 uses "1.cfg".
  return cFileLocations::DeviceControlDirectory() + QDir::separator() + QString("%1.cfg").arg(slot + 1);
}

void cDeviceControl::LoadStoredConfig() {
  const QString path = ConfigPath(mSlot);
  QFile file(path);
  // Without a file the object has no driver at all; CallDriver and the record writers cope with a
  // null mImpl.
  if (!file.exists()) return;
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
    ERR_TRACE("Unable to open device control config file %s", path.toLocal8Bit().constData());
    return;
  }
  const QByteArray text = file.readAll();
  file.close();
  QJsonParseError parseError;
  const QJsonDocument document = QJsonDocument::fromJson(text, &parseError);
  if (parseError.error != QJsonParseError::NoError) {
    ERR_TRACE("Unable to parse JSON device control config file %s (%s, offset %d)", path.toLocal8Bit().constData(),
              parseError.errorString().toLocal8Bit().constData(), int(parseError.offset));
    return;
  }
  QString error;
  tDeviceControlDriver impl = cDeviceControlImpl::CreateDeviceControlImpl(this, document, error, IsActive());
  if (impl == nullptr) {
    // A plain cDeviceControlImpl stands for an unconfigured device. The document is still kept in
    // mConfig below, so clients can read the configuration that was refused.
    impl.reset(new cDeviceControlImpl(this, false));
    ERR_TRACE("Device %d - error in stored config file, reverting to unconfigured:\n%s", mSlot + 1,
              error.toLocal8Bit().constData());
  }
  // Must come before ConfigChanged(), which fills the lists from the mDriverVars that
  // InstallImpl() collects.
  InstallImpl(std::move(impl));
  mConfig = document;
  ConfigChanged();
}

int cDeviceControl::GetNumberOfVars() const {
  // The main thread may replace the lists while the syscall thread asks for their size.
  tVarLock lock(mVarMutex);
  return int(mCurrentVars.size());
}

// --- Records

void cDeviceControl::WriteVar(sMessageWriter& writer, int index) const {
  tVarLock lock(mVarMutex);
  // Clients can ask for any index up to MAX_VARIABLES. One with no variable behind it gets a
  // complete record: empty name, undefined type, never healthy.
  if (mImpl == nullptr || index < 0 || size_t(index) >= mCurrentVars.size()) {
    writer.WriteQString(QString());
    writer.WriteUBYTE(DEVICE_CONTROL_VAR_UNDEFINED);
    writer.WriteUBYTE(DEVICE_CONTROL_NEVER_HEALTHY);
    return;
  }
  const sDeviceControlVar& current = mCurrentVars[size_t(index)];
  // Only the current list was checked against the index; ConfigChanged() gives the current, target
  // and status lists the same size, and that must stay so.
  const sDeviceControlVar& target = mTargetVars[size_t(index)];
  writer.WriteQString(current.mName);
  writer.WriteUBYTE(UBYTE(current.mType));
  // The current value's type selects the field for both values, so a reader needs just one type
  // byte. An undefined variable carries no values.
  switch (current.mType) {
    case DEVICE_CONTROL_VAR_NUM:
      writer.WriteFloat(current.mNumValue);
      writer.WriteFloat(target.mNumValue);
      break;
    case DEVICE_CONTROL_VAR_STRING:
      writer.WriteQString(current.mStringValue);
      writer.WriteQString(target.mStringValue);
      break;
    case DEVICE_CONTROL_VAR_BOOL:
      writer.WriteBool(current.mBoolValue);
      writer.WriteBool(target.mBoolValue);
      break;
    default:
      break;
  }
  writer.WriteUBYTE(UBYTE(mStatuses[size_t(index)]));
}

void cDeviceControl::WriteAllVars(sMessageWriter& writer) const {
  // Held over the whole loop so the count written matches the records that follow. WriteVar()
  // locks again, which the recursive mutex allows.
  tVarLock lock(mVarMutex);
  writer.WriteQString(mDeviceName);
  const int count = mImpl == nullptr ? 0 : int(mCurrentVars.size());
  writer.WriteUWORD(UWORD(count));
  for (int i = 0; i < count; ++i) {
    // Each record opens with a text item, which closes the bool group of the one before.
    WriteVar(writer, i);
  }
}

void cDeviceControl::WriteConfig(sMessageWriter& writer) const {
  // With no configuration an empty byte array is sent; otherwise the JSON goes out without
  // indentation.
  writer.WriteUBYTEQByteArray(mConfig.isNull() ? QByteArray() : mConfig.toJson(QJsonDocument::Compact));
}

// --- Messages (syscall thread)

bool cDeviceControl::HandleMethod(cVIDurMessage& message) {
  // Methods not accepted from clients are traced and reported as handled; for any other the result
  // is false.
  switch (message.mMethod) {
    case M_DEVICE_CONTROL_STATUS:
      ERR_TRACE("M_DEVICE_CONTROL_STATUS is invalid for messages incoming to cDeviceControl");
      return true;
    case M_DEVICE_CONTROL_ALL_VARS:
      ERR_TRACE("M_DEVICE_CONTROL_ALL_VARS is invalid for messages incoming to cDeviceControl");
      return true;
    case M_DEVICE_CONTROL_LOGGING_OUTPUT:
      ERR_TRACE("M_DEVICE_CONTROL_LOGGING_OUTPUT is invalid for messages incoming to cDeviceControl");
      return true;
    default:
      return false;
  }
}

// The maximum and not the configured count, so the set of parameters stays the same when the
// configuration changes.
int cDeviceControl::DimensionSize(UBYTE) const { return cDeviceControlImpl::MAX_VARIABLES; }

cParameterObject::eSetResult cDeviceControl::SetParameter(const sParameter& parameter, const sParameterValue&,
                                                          cVIDurMessage& message, eParameterOrigin) {
  const VX_NET_DATA_SCALE method = parameter.mMethod;
  // Relies on the variable methods being numbered above all the others; mFirst is then the
  // variable's index.
  if (method >= M_DEVICE_CONTROL_VAR_BASE) {
    SetVarFromMessage(UWORD(parameter.mFirst), message);
    // Nothing is passed on yet: clients are informed once the driver has accepted the value.
    return PARAMETER_HANDLED;
  }
  sMessageReader reader(message);
  if (method == M_DEVICE_CONTROL_CONFIG) {
    const bool isShowRestore = reader.ReadBool();
    QByteArray content;
    reader.ReadUBYTEQByteArray(content);
    if (!ReadCleanly(reader, *this, message)) return PARAMETER_HANDLED;
    // The sender's connection and handle travel along, so that an error found later on the main
    // thread can be answered to that client.
    emit SetConfigSignal(isShowRestore, content, message.mConnectionId, int(message.mSource));
    return PARAMETER_HANDLED;
  }
  const bool value = reader.ReadBool();
  if (!ReadCleanly(reader, *this, message)) return PARAMETER_HANDLED;
  if (method == M_DEVICE_CONTROL_LOGGING_ACTIVE) {
    *mLoggingActive = BoolToUBYTE(value);
  } else if (method == M_DEVICE_CONTROL_ACTIVE) {
    // The flag is stored at once but the driver is told through the signal, and only when the
    // value changed.
    if (StoreFlag(mActive, value)) emit ActiveReceivedSignal();
  } else if (StoreFlag(mActiveOffline, value)) {
    emit ActiveOfflineReceivedSignal();
  }
  // Passed on as received, an unchanged value too.
  return PARAMETER_INFORM;
}

bool cDeviceControl::GetParameter(const sParameter& parameter, cVIDurMessage& value) const {
  sMessageWriter writer(value);
  switch (parameter.mMethod) {
    case M_DEVICE_CONTROL_STATUS:
      writer.WriteUBYTE(UBYTE(mDeviceStatus));
      return true;
    case M_DEVICE_CONTROL_ALL_VARS:
      WriteAllVars(writer);
      return true;
    case M_DEVICE_CONTROL_CONFIG:
      WriteConfig(writer);
      return true;
    case M_DEVICE_CONTROL_LOGGING_ACTIVE:
      writer.WriteBool(IsLoggingActive());
      return true;
    case M_DEVICE_CONTROL_ACTIVE:
      writer.WriteBool(IsActive());
      return true;
    case M_DEVICE_CONTROL_ACTIVE_OFFLINE:
      writer.WriteBool(IsActiveOffline());
      return true;
    case M_DEVICE_CONTROL_LOGGING_OUTPUT:
      // Log output has no current value that could be read.
      return false;
    default:
      // The rows left over are the variables, with mFirst as the index.
      WriteVar(writer, parameter.mFirst);
      return true;
  }
}

bool cDeviceControl::StoreFlag(UBYTE* flag, bool value) {
  // Compares truth values, not bytes: a stored 5 already counts as true, so setting true changes
  // nothing and returns false.
  if ((*flag != 0) == value) return false;
  *flag = BoolToUBYTE(value);
  return true;
}

// --- Stored status

struct cDeviceControl::sStatus {
  UBYTE mVersion = VERSION1;
  bool mLogging = false;
  bool mActive = false;
  bool mActiveOffline = false;
};

// The status is typed as the object's other values: the version as a UBYTE item, then the
// three flags as one group of bools.
void cDeviceControl::Layout(cStatusCodec& codec, sStatus& status) {
  codec.Block(
      STATUS_LENGTH,
      [&status](cVIDurMessage& message, int& position) {
        // sMessageWriter is given a whole message and no position, so the typed items are built in
        // a message of their own and copied to where the codec stands.
        cVIDurMessage typed;
        sMessageWriter writer(typed);
        writer.WriteUBYTE(status.mVersion);
        writer.WriteBool(status.mLogging);
        writer.WriteBool(status.mActive);
        writer.WriteBool(status.mActiveOffline);
        memcpy(message.GetDataBuffer() + position, typed.GetDataBuffer(), typed.GetLength());
        position += int(typed.GetLength());
      },
      [&status](const cVIDurMessage& message, int& position, const char** reason) {
        cVIDurMessage typed;
        // Wraps the rest of the payload, from the codec's position to the end, so the typed reader
        // starts at the version item.
        nParameterValue::SetBytes(typed, message.GetDataBuffer() + position,
                                  VX_NET_DATA_SCALE(int(message.GetLength()) - position));
        sMessageReader reader(typed);
        status.mVersion = reader.ReadUBYTE();
        status.mLogging = reader.ReadBool();
        status.mActive = reader.ReadBool();
        status.mActiveOffline = reader.ReadBool();
        *reason = "its items are short or of the wrong types";
        // One check after all four reads covers each of them; on failure the values read are not
        // used.
        if (reader.Overran() || reader.Mismatched()) return false;
        // Takes everything up to the end of the message as consumed, so this block has to stay
        // last in the layout.
        position = int(message.GetLength());
        return true;
      },
      "typed flags");
}

void cDeviceControl::SetStoredStatus(const cVIDurMessage& message, bool) {
  if (!HasPayload(message, STATUS_LENGTH)) return;
  sStatus status;
  if (!cStatusCodec::Read(message, GetName(), Layout, status)) return;
  // The layout reads the version without judging it, so it is checked here, before any flag is
  // stored.
  if (status.mVersion != VERSION1) {
    ERR_TRACE("Invalid version in device control %d SetStatus", mSlot + 1);
    return;
  }
  // Needs no signal, unlike the active flag: Log() looks at the stored flag on each call.
  if (StoreFlag(mLoggingActive, status.mLogging)) InformParameter(M_DEVICE_CONTROL_LOGGING_ACTIVE);
  if (StoreFlag(mActive, status.mActive)) {
    InformParameter(M_DEVICE_CONTROL_ACTIVE);
    emit ActiveReceivedSignal();
  }
  if (StoreFlag(mActiveOffline, status.mActiveOffline)) {
    InformParameter(M_DEVICE_CONTROL_ACTIVE_OFFLINE);
    emit ActiveOfflineReceivedSignal();
  }
}

void cDeviceControl::GetStoredStatus(const cVIDurMessage& request) {
  sStatus status;
  status.mLogging = IsLoggingActive();
  status.mActive = IsActive();
  status.mActiveOffline = IsActiveOffline();
  cStatusCodec::Reply(*this, request, Layout, status, STATUS_LENGTH);
}

void cDeviceControl::SetVarFromMessage(UWORD index, const cVIDurMessage& message) {
  // Drops requests for variables that do not exist. SetVarSlot() checks again, since the
  // configuration may change while the signal is queued.
  if (mImpl == nullptr || int(index) >= GetNumberOfVars()) return;
  sMessageReader reader(message);
  sDeviceControlVar value;
  const UBYTE type = reader.ReadUBYTE();
  switch (type) {
    case DEVICE_CONTROL_VAR_NUM:
      value.mNumValue = reader.ReadFloat();
      break;
    case DEVICE_CONTROL_VAR_STRING:
      value.mStringValue = reader.ReadQString();
      break;
    case DEVICE_CONTROL_VAR_BOOL:
      value.mBoolValue = reader.ReadBool();
      break;
    // An unknown type reads no value, so what follows the type byte is ignored.
    default:
      break;
  }
  if (!ReadCleanly(reader, *this, message)) return;
  // Any other type word is a value of no type.
  value.mType = type <= DEVICE_CONTROL_VAR_STRING ? eDeviceControlVarType(type) : DEVICE_CONTROL_VAR_UNDEFINED;
  // Carries a copy of the value; the slot compares it with the target and hands it to the driver.
  emit SetVarSignal(index, value);
}

// --- Main thread

void cDeviceControl::SetVarSlot(UWORD Which, sDeviceControlVar Value) {
  {
    cSyscallLocker registry;
    tVarLock lock(mVarMutex);
    if (mImpl == nullptr || size_t(Which) >= mTargetVars.size()) return;
    // The target already holds this value, so neither the driver nor the clients hear of it.
    if (Value == mTargetVars[Which]) return;
  }
  // A driver on this object's own thread is called directly and its answer is known at once. The
  // recursive mutex lets it report values from inside SetVar().
  if (mImpl->thread() == thread()) {
    cSyscallLocker registry;
    tVarLock lock(mVarMutex);
    // The order matters: a read-only variable never reaches SetVar(), and a refused value leaves
    // the target alone.
    if (mImpl->IsVarReadOnly(Which) || !mImpl->SetVar(Which, Value)) return;
    mTargetVars[Which] = Value;
    InformParameter(VarMethod(Which));
    return;
  }
  // The driver decides on its thread; the target follows the results it reported first.
  const quint64 generation = mDriverGeneration;
  CallDriver([this, generation, Which, Value](cDeviceControlImpl& impl) {
    if (impl.IsVarReadOnly(Which) || !impl.SetVar(Which, Value)) return;
    // The driver's verdict goes back to the main thread, where the lists are changed. Qt delivers
    // events posted to one object from one thread in order, at equal priority.
    QMetaObject::invokeMethod(
        this, [this, generation, Which, Value]() {
          // If a new configuration was installed meanwhile, the index may mean another variable. A
          // call made under generation 3 is dropped once InstallImpl() has counted to 4.
          if (generation == mDriverGeneration) SetTargetFromDriver(Which, Value);
        },
        Qt::QueuedConnection);
  });
}

void cDeviceControl::SetTargetFromDriver(UWORD index, const sDeviceControlVar& value) {
  cSyscallLocker registry;
  tVarLock lock(mVarMutex);
  if (size_t(index) >= mTargetVars.size()) return;
  mTargetVars[index] = value;
  InformParameter(VarMethod(index));
}

void cDeviceControl::ReportFromDriver(const cDeviceControlImpl* driver, UWORD index, const sDeviceControlVar* current,
                                      const sDeviceControlVar* target) {
  if (driver->thread() == thread()) {
    // No generation check is needed on this path, as ReleaseDriver() disables such a driver before
    // it is replaced.
    UpdateVarFromImpl(index, current, target);
    return;
  }
  // The driver's own number, not mDriverGeneration: a replaced driver keeps its number and can be
  // told apart by it.
  const quint64 generation = driver->Generation();
  const bool hasCurrent = current != nullptr;
  const bool hasTarget = target != nullptr;
  // The pointers may end with this call, so the values are copied. The two flags keep the
  // difference between a null pointer and a default value.
  const sDeviceControlVar currentValue = hasCurrent ? *current : sDeviceControlVar();
  const sDeviceControlVar targetValue = hasTarget ? *target : sDeviceControlVar();
  QMetaObject::invokeMethod(
      this,
      [this, generation, index, hasCurrent, hasTarget, currentValue, targetValue]() {
        // Compared on the main thread, where the generation is also advanced, so the check and the
        // update see the same driver.
        if (generation != mDriverGeneration) return;
        UpdateVarFromImpl(index, hasCurrent ? &currentValue : nullptr, hasTarget ? &targetValue : nullptr);
      },
      Qt::QueuedConnection);
}

void cDeviceControl::CallDriver(std::function<void(cDeviceControlImpl&)> call) {
  cDeviceControlImpl* impl = mImpl.get();
  if (impl == nullptr) return;
  // On the driver's own thread the call runs before this returns; otherwise it runs later, so the
  // function passed in must hold its data by value.
  if (impl->thread() == QThread::currentThread()) {
    call(*impl);
    return;
  }
  // Dropped with the driver when it is deleted first.
  QMetaObject::invokeMethod(
      impl, [impl, call]() { call(*impl); }, Qt::QueuedConnection);
}

void cDeviceControl::UpdateVarFromImpl(UWORD index, const sDeviceControlVar* current,
                                       const sDeviceControlVar* target) {
  cSyscallLocker registry;
  tVarLock lock(mVarMutex);
  if (size_t(index) >= mCurrentVars.size()) return;
  bool changed = false;
  // No current value means the variable could not be read. A healthy one becomes not healthy,
  // while one that was never healthy stays so.
  if (current == nullptr) {
    if (mStatuses[index] == DEVICE_CONTROL_HEALTHY) {
      mStatuses[index] = DEVICE_CONTROL_NOT_HEALTHY;
      changed = true;
    }
    // The target falls back to the last known value, so clients do not go on seeing a change that
    // was not confirmed.
    if (mTargetVars[index] != mCurrentVars[index]) {
      mTargetVars[index] = mCurrentVars[index];
      changed = true;
    }
  } else {
    // Compared before the lists are overwritten. Repeating the same value for a healthy variable
    // informs nobody; the first report does so even with an equal value, since the status changes.
    if (mStatuses[index] != DEVICE_CONTROL_HEALTHY || *current != mCurrentVars[index]) changed = true;
    mStatuses[index] = DEVICE_CONTROL_HEALTHY;
    mCurrentVars[index] = *current;
    // Without a target the earlier one is kept, so a value still being applied remains visible.
    if (target != nullptr) {
      if (*target != mTargetVars[index]) changed = true;
      mTargetVars[index] = *target;
    }
  }
  if (changed) InformParameter(VarMethod(index));
}

void cDeviceControl::ConfigChanged() {
  {
    tVarLock lock(mVarMutex);
    if (mImpl != nullptr) {
      // The lists are replaced together under one lock and stay equally long. Targets start equal
      // to the current values, and no variable counts as healthy before its first report.
      mCurrentVars = mDriverVars;
      mTargetVars = mCurrentVars;
      mStatuses.assign(mCurrentVars.size(), DEVICE_CONTROL_NEVER_HEALTHY);
    } else {
      mCurrentVars.clear();
      mTargetVars.clear();
      mStatuses.clear();
    }
  }
  // Taken after mVarMutex is released: elsewhere the registry lock comes first, and the opposite
  // order here could deadlock with the syscall thread.
  cSyscallLocker registry;
  InformParameter(M_DEVICE_CONTROL_ALL_VARS);
  {
    tVarLock lock(mVarMutex);
    for (size_t i = 0; i < mCurrentVars.size(); ++i) InformParameter(VarMethod(int(i)));
  }
  InformParameter(M_DEVICE_CONTROL_CONFIG);
}

void cDeviceControl::SendConfigError(const QString& text, UWORD connectionId, int handle) {
  cVIDurMessage message;
  sMessageWriter writer(message);
  writer.WriteQString(text);
  cSyscallLocker registry;
  // Goes to the client that sent the configuration and not to every client.
  SendMessageTo(message, connectionId, VX_NET_DATA_SCALE(handle), M_DEVICE_CONTROL_CONFIG_ERROR);
}

void cDeviceControl::InstallImpl(tDeviceControlDriver impl) {
  // The old driver leaves before the generation advances and the new driver's variables are
  // stored.
  ReleaseDriver();
  // Its variables as configured, read before the driver starts.
  std::vector<sDeviceControlVar> vars;
  impl->InitVars(vars);
  // Set before the driver can start, since each report made from another thread carries this
  // number.
  impl->SetGeneration(++mDriverGeneration);
  // Kept as a plain pointer because impl is empty once it has been moved into mImpl.
  cDeviceControlImpl* driver = impl.get();
  {
    tVarLock lock(mVarMutex);
    mDriverVars = std::move(vars);
    mImpl = std::move(impl);
  }
  // Qt lets an object be pushed to another thread only from the one it lives on, so this comes
  // after all direct calls. With no driver thread the driver stays here.
  if (mDriverThread != nullptr && mDriverThread != thread()) driver->moveToThread(mDriverThread);
  // Queued after the move, so Start() runs on the driver's thread and ahead of calls queued later,
  // such as SetIsDeviceEnabled().
  CallDriver([](cDeviceControlImpl& driver) { driver.Start(); });
}

void cDeviceControl::ReleaseDriver() {
  tDeviceControlDriver impl;
  {
    tVarLock lock(mVarMutex);
    // Moved out under the lock so readers find a null mImpl from here on; stopping and deleting
    // need no lock.
    impl = std::move(mImpl);
  }
  if (impl == nullptr) return;
  // Stopped first: a timer or reply of the old driver due before its deletion would
  // otherwise report into the new driver's variables (on another thread the driver's
  // destructor stops it, and what it reported meanwhile is dropped).
  if (impl->thread() == QThread::currentThread()) impl->SetIsDeviceEnabled(false);
  // release() bypasses the deleter, so the deletion is left to the event loop of the driver's
  // thread even when that is the current one.
  impl.release()->deleteLater();
}

void cDeviceControl::InstallDriver(tDeviceControlDriver impl) {
  InstallImpl(std::move(impl));
  // Resets the lists to the new driver's variables; mConfig is not touched.
  ConfigChanged();
}

void cDeviceControl::SetConfigSlot(bool IsShowRestore, QByteArray Content, UWORD SourceConId, int SourceHandle) {
  // Switches everything off before the new driver is created, so IsActive() below is false and a
  // restored device starts disabled.
  if (IsShowRestore || Content.isEmpty()) {
    cSyscallLocker registry;
    if (StoreFlag(mLoggingActive, false)) InformParameter(M_DEVICE_CONTROL_LOGGING_ACTIVE);
    if (StoreFlag(mActive, false)) {
      InformParameter(M_DEVICE_CONTROL_ACTIVE);
      // Every client now shows the device disabled: the running driver stops as well.
      CallDriver([](cDeviceControlImpl& driver) { driver.SetIsDeviceEnabled(false); });
    }
    // No signal is sent for this flag, whose slot does nothing.
    if (StoreFlag(mActiveOffline, false)) InformParameter(M_DEVICE_CONTROL_ACTIVE_OFFLINE);
  }

  const QString path = ConfigPath(mSlot);
  if (Content.isEmpty()) {
    // Without the file the next start finds no configuration for this slot.
    QFile::remove(path);
    SetDeviceName(QString());
    // An empty configuration still installs a plain driver, so mImpl is not null afterwards and
    // the variables it lists, if it has any, are shown.
    InstallImpl(tDeviceControlDriver(new cDeviceControlImpl(this, false)));
    mConfig = QJsonDocument();
    ConfigChanged();
    return;
  }

  QJsonParseError parseError;
  const QJsonDocument document = QJsonDocument::fromJson(Content, &parseError);
  if (parseError.error != QJsonParseError::NoError) {
    // Returning here or after the next error leaves the running driver, its file and mConfig as
    // they were.
    SendConfigError("JSON parse error in Device Control config - not a valid JSON file", SourceConId, SourceHandle);
    return;
  }
  QString error;
  // The new driver is built completely before the old one is touched, so a configuration that
  // cannot be used does not stop a working device.
  tDeviceControlDriver impl = cDeviceControlImpl::CreateDeviceControlImpl(this, document, error, IsActive());
  if (impl == nullptr) {
    SendConfigError(error, SourceConId, SourceHandle);
    return;
  }
  // A failed save is only traced: the new configuration runs now but is not in the file for the
  // next start.
  if (!cAtomicFile::Write(path, document.toJson(QJsonDocument::Indented)))
    ERR_TRACE("Unable to open device config file %s for save", path.toLocal8Bit().constData());
  InstallImpl(std::move(impl));
  mConfig = document;
  ConfigChanged();
}

void cDeviceControl::ActiveReceivedSlot() {
  // Read when the slot runs, not when the signal was sent: switching on and off before it runs
  // gives two calls, both with false.
  const bool active = IsActive();
  CallDriver([active](cDeviceControlImpl& driver) { driver.SetIsDeviceEnabled(active); });
}

void cDeviceControl::ActiveOfflineReceivedSlot() {}

// --- For drivers

void cDeviceControl::SetDeviceName(const QString& name) {
  tVarLock lock(mVarMutex);
  mDeviceName = name;
}

QString cDeviceControl::GetDeviceName() const {
  // Locked because the main thread may change the name while a driver logs from its own thread.
  tVarLock lock(mVarMutex);
  return mDeviceName;
}

void cDeviceControl::Log(const QString& text) {
  // Tested first, so with logging off no text is converted and no lock is taken.
  if (!IsLoggingActive()) return;
  const QString name = GetDeviceName();
  HISTORY_TRACE("DEVICE LOGGING %s: %s", name.toLocal8Bit().constData(), text.toLocal8Bit().constData());
}

QString cDeviceControl::UnescapeSpecialCharacters(const QString& text) {
  // Works on single bytes and reads the result as UTF-8 at the end, so characters 0xC3 and 0xA9 in
  // the text come out as one "é".
  const QByteArray in = text.toLatin1();
  QByteArray out;
  out.reserve(in.size());
  for (int i = 0; i < in.size(); ++i) {
    const char c = in[i];
    if (c != '\\') {
      out.append(c);
      continue;
    }
    // A single backslash at the very end is dropped.
    if (i + 1 >= in.size()) break;
    const char next = in[i + 1];
    // Zero can mean "no escape found" because none of the replacements is a NUL.
    char replaced = 0;
    switch (next) {
      case '\\': replaced = '\\'; break;
      case 'a': replaced = '\a'; break;
      case 'b': replaced = '\b'; break;
      case 'f': replaced = '\f'; break;
      case 'n': replaced = '\n'; break;
      case 'r': replaced = '\r'; break;
      case 't': replaced = '\t'; break;
      case 'v': replaced = '\v'; break;
      default: break;
    }
    // A known escape uses up both characters. For an unknown one the backslash is kept and the
    // next character is handled in the next pass, so "\q" stays "\q".
    if (replaced != 0) {
      out.append(replaced);
      ++i;
    } else {
      out.append(c);
    }
  }
  // The text ends at the first NUL, if it holds one.
  const int end = out.indexOf('\0');
  return QString::fromUtf8(end < 0 ? out : out.left(end));
}

// --- Manager

cDeviceControlManager::cDeviceControlManager(cNonVolatileStorageManager& storage)
    : mDriverThread(new cThreadController(QThread::NormalPriority)) {
  // The thread has to run before the devices are created, because a stored configuration moves its
  // driver there from within the constructor.
  mDriverThread->SetThreadWorkerAndStartThread(new cThreadWorker());
  for (int slot = 0; slot < NUMBER_OF_DEVICES; ++slot) {
    char name[32];
    // OBJECT_NAME serves as the format and takes the slot number counted from 1; a longer name
    // would be cut to 31 characters.
    snprintf(name, sizeof(name), sDeviceControlRows::OBJECT_NAME, slot + 1);
    mDevices.emplace_back(new cDeviceControl(name, slot, storage, mDriverThread->GetThread()));
  }
}

cDeviceControlManager::~cDeviceControlManager() {
  // The drivers are deleted on their thread as it finishes; it never waits for the
  // registry lock, which the caller may hold.
  for (auto& device : mDevices) device->ReleaseDriver();
  // Ends the thread while the devices still exist, since a driver's destructor may log through its
  // device.
  mDriverThread.reset();
  for (auto& device : mDevices) device.reset();
}

QThread* cDeviceControlManager::GetDriverThread() const { return mDriverThread->GetThread(); }

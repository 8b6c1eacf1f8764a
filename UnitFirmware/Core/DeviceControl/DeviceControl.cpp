#include "DeviceControl/DeviceControl.h"

#include <QDir>
#include <QFile>
#include <QJsonParseError>
#include <cstdio>
#include <mutex>

#include "AtomicFile.h"
#include "Conversions.h"
#include "DeviceControl/DeviceControlImpl.h"
#include "FileLocations.h"
#include "MessageReaderWriter.h"
#include "NonVolatileStorage.h"
#include "Syscall.h"
#include "Trace.h"

namespace {

using tVarLock = std::lock_guard<QRecursiveMutex>;

const VX_NET_DATA_SCALE LAST_VAR_METHOD = cDeviceControl::M_DEVICE_CONTROL_VAR_BASE + cDeviceControlImpl::MAX_VARIABLES - 1;

// True when every value read so far was there and of its type; otherwise one trace line.
bool ReadCleanly(const sMessageReader& reader, const cDeviceControl& control, const cVIDurMessage& message) {
  if (!reader.Overran() && !reader.Mismatched()) return true;
  ERR_TRACE("%s: method %u dropped, its payload of %u bytes is short or of the wrong types", control.GetName(),
            unsigned(message.mMethod), unsigned(message.GetLength()));
  return false;
}

}  // namespace

cDeviceControl::cDeviceControl(const char* name, int slot, cNonVolatileStorageManager& storage)
    : QObject(),
      cNetObject(name, NUMBER_OF_PARAMETERS),
      mSlot(slot),
      mStartSentinel(storage.AllocateBBSRAM(2)),
      mLoggingActive(storage.AllocateBBSRAM(1)),
      mActive(storage.AllocateBBSRAM(1)),
      mActiveOffline(storage.AllocateBBSRAM(1)),
      mEndSentinel(storage.AllocateBBSRAM(2)),
      mImpl(nullptr),
      mDeviceStatus(DEVICE_STATUS) {
  if (!storage.AreSentinelsCorrect(mStartSentinel, SENTINEL_START, mEndSentinel, SENTINEL_END, name)) {
    *mLoggingActive = 0;
    *mActive = 0;
    *mActiveOffline = 0;
    cNonVolatileStorageManager::WriteSentinel(mStartSentinel, SENTINEL_START);
    cNonVolatileStorageManager::WriteSentinel(mEndSentinel, SENTINEL_END);
  }

  connect(this, &cDeviceControl::SetVarSignal, this, &cDeviceControl::SetVarSlot, Qt::QueuedConnection);
  connect(this, &cDeviceControl::SetConfigSignal, this, &cDeviceControl::SetConfigSlot, Qt::QueuedConnection);
  connect(this, &cDeviceControl::ActiveReceivedSignal, this, &cDeviceControl::ActiveReceivedSlot,
          Qt::QueuedConnection);
  connect(this, &cDeviceControl::ActiveOfflineReceivedSignal, this, &cDeviceControl::ActiveOfflineReceivedSlot,
          Qt::QueuedConnection);

  LoadStoredConfig();
}

cDeviceControl::~cDeviceControl() {
  delete mImpl;
  mImpl = nullptr;
}

QString cDeviceControl::ConfigPath(int slot) {
  return cFileLocations::DeviceControlDirectory() + QDir::separator() + QString("%1.cfg").arg(slot + 1);
}

void cDeviceControl::LoadStoredConfig() {
  const QString path = ConfigPath(mSlot);
  QFile file(path);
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
  mImpl = cDeviceControlImpl::CreateDeviceControlImpl(this, document, error, IsActive());
  if (mImpl == nullptr) {
    mImpl = new cDeviceControlImpl(this, false);
    ERR_TRACE("Device %d - error in stored config file, reverting to unconfigured:\n%s", mSlot + 1,
              error.toLocal8Bit().constData());
  }
  mConfig = document;
  ConfigChanged();
}

int cDeviceControl::GetNumberOfVars() const {
  tVarLock lock(mVarMutex);
  return int(mCurrentVars.size());
}

// --- Records

void cDeviceControl::WriteVar(sMessageWriter& writer, int index) const {
  tVarLock lock(mVarMutex);
  if (mImpl == nullptr || index < 0 || size_t(index) >= mCurrentVars.size()) {
    writer.WriteQString(QString());
    writer.WriteUBYTE(DEVICE_CONTROL_VAR_UNDEFINED);
    writer.WriteUBYTE(DEVICE_CONTROL_NEVER_HEALTHY);
    return;
  }
  const sDeviceControlVar& current = mCurrentVars[size_t(index)];
  const sDeviceControlVar& target = mTargetVars[size_t(index)];
  writer.WriteQString(current.mName);
  writer.WriteUBYTE(UBYTE(current.mType));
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
  writer.WriteUBYTEQByteArray(mConfig.isNull() ? QByteArray() : mConfig.toJson(QJsonDocument::Compact));
}

void cDeviceControl::InformVar(int index) {
  cVIDurMessage message;
  sMessageWriter writer(message);
  WriteVar(writer, index);
  InformOwnValue(message, M_DEVICE_CONTROL_VAR_BASE + VX_NET_DATA_SCALE(index));
}

void cDeviceControl::InformFlag(VX_NET_DATA_SCALE method, bool value) {
  cVIDurMessage message;
  sMessageWriter writer(message);
  writer.WriteBool(value);
  InformOwnValue(message, method);
}

// --- Messages (syscall thread)

void cDeviceControl::EntrypointMessage(cVIDurMessage& message) {
  const VX_NET_DATA_SCALE method = message.mMethod;
  switch (method) {
    case M_ALL_SET_CURRENT_STORE:
      SetStatus(message);
      return;
    case M_ALL_GET_CURRENT_STORE:
      GetStatus(message);
      return;
    case M_DEVICE_CONTROL_STATUS:
      ERR_TRACE("M_DEVICE_CONTROL_STATUS is invalid for messages incoming to cDeviceControl");
      return;
    case M_DEVICE_CONTROL_ALL_VARS:
      ERR_TRACE("M_DEVICE_CONTROL_ALL_VARS is invalid for messages incoming to cDeviceControl");
      return;
    case M_DEVICE_CONTROL_LOGGING_OUTPUT:
      ERR_TRACE("M_DEVICE_CONTROL_LOGGING_OUTPUT is invalid for messages incoming to cDeviceControl");
      return;
    case M_DEVICE_CONTROL_CONFIG: {
      sMessageReader reader(message);
      const bool isShowRestore = reader.ReadBool();
      QByteArray content;
      reader.ReadUBYTEQByteArray(content);
      if (!ReadCleanly(reader, *this, message)) return;
      emit SetConfigSignal(isShowRestore, content, message.mConnectionId, int(message.mSource));
      return;
    }
    case M_DEVICE_CONTROL_LOGGING_ACTIVE:
    case M_DEVICE_CONTROL_ACTIVE:
    case M_DEVICE_CONTROL_ACTIVE_OFFLINE: {
      sMessageReader reader(message);
      const bool value = reader.ReadBool();
      if (!ReadCleanly(reader, *this, message)) return;
      if (method == M_DEVICE_CONTROL_LOGGING_ACTIVE) {
        *mLoggingActive = BoolToUBYTE(value);
      } else if (method == M_DEVICE_CONTROL_ACTIVE) {
        if (StoreFlag(mActive, value)) emit ActiveReceivedSignal();
      } else if (StoreFlag(mActiveOffline, value)) {
        emit ActiveOfflineReceivedSignal();
      }
      InformOtherObjects(message);
      return;
    }
    default:
      break;
  }
  if (method >= M_DEVICE_CONTROL_VAR_BASE && method <= LAST_VAR_METHOD) {
    SetVarFromMessage(UWORD(method - M_DEVICE_CONTROL_VAR_BASE), message);
    return;
  }
  cNetObject::EntrypointMessage(message);
}

bool cDeviceControl::StoreFlag(UBYTE* flag, bool value) {
  if ((*flag != 0) == value) return false;
  *flag = BoolToUBYTE(value);
  return true;
}

void cDeviceControl::UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                                     VX_NET_DATA_SCALE sourceMethod) {
  cVIDurMessage message;
  sMessageWriter writer(message);
  switch (sourceMethod) {
    case M_DEVICE_CONTROL_STATUS:
      writer.WriteUBYTE(UBYTE(mDeviceStatus));
      break;
    case M_DEVICE_CONTROL_ALL_VARS:
      WriteAllVars(writer);
      break;
    case M_DEVICE_CONTROL_CONFIG:
      WriteConfig(writer);
      break;
    case M_DEVICE_CONTROL_LOGGING_ACTIVE:
      writer.WriteBool(IsLoggingActive());
      break;
    case M_DEVICE_CONTROL_ACTIVE:
      writer.WriteBool(IsActive());
      break;
    case M_DEVICE_CONTROL_ACTIVE_OFFLINE:
      writer.WriteBool(IsActiveOffline());
      break;
    case M_DEVICE_CONTROL_LOGGING_OUTPUT:
      return;
    default:
      if (sourceMethod >= M_DEVICE_CONTROL_VAR_BASE && sourceMethod <= LAST_VAR_METHOD) {
        WriteVar(writer, int(sourceMethod - M_DEVICE_CONTROL_VAR_BASE));
        break;
      }
      cNetObject::UpdateNewObject(connectionId, handle, method, sourceMethod);
      return;
  }
  SendMessageTo(message, connectionId, handle, method);
}

void cDeviceControl::SetStatus(cVIDurMessage& message) {
  sMessageReader reader(message);
  const UBYTE version = reader.ReadUBYTE();
  if (!ReadCleanly(reader, *this, message)) return;
  if (version != VERSION1) {
    ERR_TRACE("Invalid version in device control %d SetStatus", mSlot + 1);
    return;
  }
  const bool logging = reader.ReadBool();
  const bool active = reader.ReadBool();
  const bool offline = reader.ReadBool();
  if (!ReadCleanly(reader, *this, message)) return;
  if (StoreFlag(mLoggingActive, logging)) InformFlag(M_DEVICE_CONTROL_LOGGING_ACTIVE, logging);
  if (StoreFlag(mActive, active)) {
    InformFlag(M_DEVICE_CONTROL_ACTIVE, active);
    emit ActiveReceivedSignal();
  }
  if (StoreFlag(mActiveOffline, offline)) {
    InformFlag(M_DEVICE_CONTROL_ACTIVE_OFFLINE, offline);
    emit ActiveOfflineReceivedSignal();
  }
}

void cDeviceControl::GetStatus(const cVIDurMessage& message) {
  cVIDurMessage reply;
  sMessageWriter writer(reply);
  writer.WriteUBYTE(VERSION1);
  writer.WriteBool(IsLoggingActive());
  writer.WriteBool(IsActive());
  writer.WriteBool(IsActiveOffline());
  ReplyMessage(message, reply, M_REPLY_OK);
}

void cDeviceControl::SetVarFromMessage(UWORD index, const cVIDurMessage& message) {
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
    default:
      break;
  }
  if (!ReadCleanly(reader, *this, message)) return;
  // Any other type word is a value of no type.
  value.mType = type <= DEVICE_CONTROL_VAR_STRING ? eDeviceControlVarType(type) : DEVICE_CONTROL_VAR_UNDEFINED;
  emit SetVarSignal(index, value);
}

// --- Main thread

void cDeviceControl::SetVarSlot(UWORD Which, sDeviceControlVar Value) {
  cSyscallLocker registry;
  tVarLock lock(mVarMutex);
  if (mImpl == nullptr || size_t(Which) >= mTargetVars.size()) return;
  if (Value == mTargetVars[Which]) return;
  if (mImpl->IsVarReadOnly(Which) || !mImpl->SetVar(Which, Value)) return;
  mTargetVars[Which] = Value;
  InformVar(Which);
}

void cDeviceControl::UpdateVarFromImpl(UWORD index, const sDeviceControlVar* current,
                                       const sDeviceControlVar* target) {
  cSyscallLocker registry;
  tVarLock lock(mVarMutex);
  if (size_t(index) >= mCurrentVars.size()) return;
  bool changed = false;
  if (current == nullptr) {
    if (mStatuses[index] == DEVICE_CONTROL_HEALTHY) {
      mStatuses[index] = DEVICE_CONTROL_NOT_HEALTHY;
      changed = true;
    }
    if (mTargetVars[index] != mCurrentVars[index]) {
      mTargetVars[index] = mCurrentVars[index];
      changed = true;
    }
  } else {
    if (mStatuses[index] != DEVICE_CONTROL_HEALTHY || *current != mCurrentVars[index]) changed = true;
    mStatuses[index] = DEVICE_CONTROL_HEALTHY;
    mCurrentVars[index] = *current;
    if (target != nullptr) {
      if (*target != mTargetVars[index]) changed = true;
      mTargetVars[index] = *target;
    }
  }
  if (changed) InformVar(index);
}

void cDeviceControl::ConfigChanged() {
  {
    tVarLock lock(mVarMutex);
    if (mImpl != nullptr) {
      mImpl->InitVars(mCurrentVars);
      mTargetVars = mCurrentVars;
      mStatuses.assign(mCurrentVars.size(), DEVICE_CONTROL_NEVER_HEALTHY);
    } else {
      mCurrentVars.clear();
      mTargetVars.clear();
      mStatuses.clear();
    }
  }
  cSyscallLocker registry;
  {
    cVIDurMessage message;
    sMessageWriter writer(message);
    WriteAllVars(writer);
    InformOwnValue(message, M_DEVICE_CONTROL_ALL_VARS);
  }
  {
    tVarLock lock(mVarMutex);
    for (size_t i = 0; i < mCurrentVars.size(); ++i) InformVar(int(i));
  }
  cVIDurMessage message;
  sMessageWriter writer(message);
  WriteConfig(writer);
  InformOwnValue(message, M_DEVICE_CONTROL_CONFIG);
}

void cDeviceControl::SendConfigError(const QString& text, UWORD connectionId, int handle) {
  cVIDurMessage message;
  sMessageWriter writer(message);
  writer.WriteQString(text);
  cSyscallLocker registry;
  SendMessageTo(message, connectionId, VX_NET_DATA_SCALE(handle), M_DEVICE_CONTROL_CONFIG_ERROR);
}

void cDeviceControl::InstallImpl(cDeviceControlImpl* impl) {
  if (mImpl != nullptr) {
    // Stopped first: a timer or reply of the old driver due before its deletion would
    // otherwise report into the new driver's variables.
    mImpl->SetIsDeviceEnabled(false);
    mImpl->deleteLater();
  }
  mImpl = impl;
}

void cDeviceControl::InstallDriver(cDeviceControlImpl* impl) {
  InstallImpl(impl);
  ConfigChanged();
}

void cDeviceControl::SetConfigSlot(bool IsShowRestore, QByteArray Content, UWORD SourceConId, int SourceHandle) {
  if (IsShowRestore || Content.isEmpty()) {
    cSyscallLocker registry;
    if (StoreFlag(mLoggingActive, false)) InformFlag(M_DEVICE_CONTROL_LOGGING_ACTIVE, false);
    if (StoreFlag(mActive, false)) {
      InformFlag(M_DEVICE_CONTROL_ACTIVE, false);
      // Every client now shows the device disabled: the running driver stops as well.
      if (mImpl != nullptr) mImpl->SetIsDeviceEnabled(false);
    }
    if (StoreFlag(mActiveOffline, false)) InformFlag(M_DEVICE_CONTROL_ACTIVE_OFFLINE, false);
  }

  const QString path = ConfigPath(mSlot);
  if (Content.isEmpty()) {
    QFile::remove(path);
    mDeviceName.clear();
    InstallImpl(new cDeviceControlImpl(this, false));
    mConfig = QJsonDocument();
    ConfigChanged();
    return;
  }

  QJsonParseError parseError;
  const QJsonDocument document = QJsonDocument::fromJson(Content, &parseError);
  if (parseError.error != QJsonParseError::NoError) {
    SendConfigError("JSON parse error in Device Control config - not a valid JSON file", SourceConId, SourceHandle);
    return;
  }
  QString error;
  cDeviceControlImpl* impl = cDeviceControlImpl::CreateDeviceControlImpl(this, document, error, IsActive());
  if (impl == nullptr) {
    SendConfigError(error, SourceConId, SourceHandle);
    return;
  }
  if (!cAtomicFile::Write(path, document.toJson(QJsonDocument::Indented)))
    ERR_TRACE("Unable to open device config file %s for save", path.toLocal8Bit().constData());
  InstallImpl(impl);
  mConfig = document;
  ConfigChanged();
}

void cDeviceControl::ActiveReceivedSlot() {
  if (mImpl != nullptr) mImpl->SetIsDeviceEnabled(IsActive());
}

void cDeviceControl::ActiveOfflineReceivedSlot() {}

// --- For drivers

void cDeviceControl::Log(const QString& text) {
  if (!IsLoggingActive()) return;
  HISTORY_TRACE("DEVICE LOGGING %s: %s", mDeviceName.toLocal8Bit().constData(), text.toLocal8Bit().constData());
}

QString cDeviceControl::UnescapeSpecialCharacters(const QString& text) {
  const QByteArray in = text.toLatin1();
  QByteArray out;
  out.reserve(in.size());
  for (int i = 0; i < in.size(); ++i) {
    const char c = in[i];
    if (c != '\\') {
      out.append(c);
      continue;
    }
    if (i + 1 >= in.size()) break;
    const char next = in[i + 1];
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
    if (replaced != 0) {
      out.append(replaced);
      ++i;
    } else {
      out.append(c);
    }
  }
  const int end = out.indexOf('\0');
  return QString::fromUtf8(end < 0 ? out : out.left(end));
}

// --- Manager

cDeviceControlManager::cDeviceControlManager(cNonVolatileStorageManager& storage) {
  for (int slot = 0; slot < NUMBER_OF_DEVICES; ++slot) {
    char name[32];
    snprintf(name, sizeof(name), "Device Control %02d", slot + 1);
    mDevices.emplace_back(new cDeviceControl(name, slot, storage));
  }
}

cDeviceControlManager::~cDeviceControlManager() {
  for (auto& device : mDevices) device.reset();
}

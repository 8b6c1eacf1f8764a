#pragma once
// A device-control slot on a fresh router and data root, typed payloads both ways, and a
// scripted driver whose variables and answers the test sets.
#include <QCoreApplication>
#include <QEvent>
#include <set>
#include <utility>
#include <vector>

#include "DeviceControl/DeviceControl.h"
#include "DeviceControl/DeviceControlImpl.h"
#include "MessageReaderWriter.h"
#include "Support/TestRouter.h"
#include "Support/UnitFiles.h"

// A typed payload as a writer fills it.
template <class F>
tBytes Typed(F fill) {
  cVIDurMessage message;
  sMessageWriter writer(message);
  fill(writer);
  return tBytes(message.GetDataBuffer(), message.GetDataBuffer() + message.GetLength());
}
inline tBytes TypedBool(bool value) {
  return Typed([&](sMessageWriter& w) { w.WriteBool(value); });
}
inline tBytes ConfigMessage(bool isShowRestore, const QByteArray& content) {
  return Typed([&](sMessageWriter& w) {
    w.WriteBool(isShowRestore);
    w.WriteUBYTEQByteArray(content);
  });
}

// Reads a received typed payload.
class cTypedPayload {
public:
  explicit cTypedPayload(const tBytes& payload)
      : mMessage(MakeMessage(LOCAL_CONNECTION_ID, 0, 0, 0, payload)), mReader(mMessage) {}
  sMessageReader& operator*() { return mReader; }
  sMessageReader* operator->() { return &mReader; }

private:
  cVIDurMessage mMessage;
  sMessageReader mReader;
};

// One variable record as received.
struct sVarRecord {
  QString mName;
  int mType = -1;
  sDeviceControlVar mCurrent;
  sDeviceControlVar mTarget;
  int mStatus = -1;
};
inline sVarRecord ReadVarRecord(sMessageReader& reader) {
  sVarRecord record;
  record.mName = reader.ReadQString();
  record.mType = reader.ReadUBYTE();
  record.mCurrent.mType = record.mTarget.mType = eDeviceControlVarType(record.mType);
  switch (record.mType) {
    case DEVICE_CONTROL_VAR_NUM:
      record.mCurrent.mNumValue = reader.ReadFloat();
      record.mTarget.mNumValue = reader.ReadFloat();
      break;
    case DEVICE_CONTROL_VAR_STRING:
      record.mCurrent.mStringValue = reader.ReadQString();
      record.mTarget.mStringValue = reader.ReadQString();
      break;
    case DEVICE_CONTROL_VAR_BOOL:
      record.mCurrent.mBoolValue = reader.ReadBool();
      record.mTarget.mBoolValue = reader.ReadBool();
      break;
    default:
      break;
  }
  record.mStatus = reader.ReadUBYTE();
  return record;
}
inline sVarRecord ReadVarRecord(const tBytes& payload) {
  cTypedPayload typed(payload);
  sVarRecord record = ReadVarRecord(*typed);
  EXPECT_FALSE(typed->Overran());
  EXPECT_FALSE(typed->MoreToRead());
  return record;
}

inline sDeviceControlVar BoolVar(bool value, const char* name = "") {
  sDeviceControlVar var;
  var.mType = DEVICE_CONTROL_VAR_BOOL;
  var.mBoolValue = value;
  var.mName = name;
  return var;
}
inline sDeviceControlVar NumVar(float value, const char* name = "") {
  sDeviceControlVar var;
  var.mType = DEVICE_CONTROL_VAR_NUM;
  var.mNumValue = value;
  var.mName = name;
  return var;
}
inline sDeviceControlVar StringVar(const QString& value, const char* name = "") {
  sDeviceControlVar var;
  var.mType = DEVICE_CONTROL_VAR_STRING;
  var.mStringValue = value;
  var.mName = name;
  return var;
}
// The incoming form of a variable value (method 4104 + i).
inline tBytes VarValue(const sDeviceControlVar& var) {
  return Typed([&](sMessageWriter& w) {
    w.WriteUBYTE(UBYTE(var.mType));
    if (var.mType == DEVICE_CONTROL_VAR_NUM) w.WriteFloat(var.mNumValue);
    if (var.mType == DEVICE_CONTROL_VAR_STRING) w.WriteQString(var.mStringValue);
    if (var.mType == DEVICE_CONTROL_VAR_BOOL) w.WriteBool(var.mBoolValue);
  });
}

// A driver the test scripts: its variables, which are read-only, whether it takes sets.
class cScriptedDeviceDriver : public cDeviceControlImpl {
public:
  cScriptedDeviceDriver(cDeviceControl* control, std::vector<sDeviceControlVar> vars, bool enabled)
      : cDeviceControlImpl(control, enabled), mVars(std::move(vars)) {}

  bool SetVar(UWORD index, const sDeviceControlVar& value) override {
    mSets.emplace_back(index, value);
    return mAcceptSets;
  }
  void InitVars(std::vector<sDeviceControlVar>& vars) override { vars = mVars; }
  bool IsVarReadOnly(UWORD index) const override { return mReadOnly.count(index) > 0; }
  // A result that arrives on a later pass of the event loop, reported only while enabled.
  void ReportLater(UWORD index, const sDeviceControlVar& value) {
    QMetaObject::invokeMethod(
        this, [this, index, value]() {
          if (mIsDeviceEnabled) Report(index, &value, &value);
        },
        Qt::QueuedConnection);
  }
  void Activate() override { ++mActivations; }
  void Deactivate() override { ++mDeactivations; }

  std::vector<sDeviceControlVar> mVars;
  std::set<int> mReadOnly;
  bool mAcceptSets = true;
  std::vector<std::pair<UWORD, sDeviceControlVar>> mSets;
  int mActivations = 0;
  int mDeactivations = 0;
};

// Messages delivered, then the queued slots and deferred deletions of this thread run,
// then what they sent is delivered.
inline void Pump() {
  for (int k = 0; k < 3; ++k) {
    Drain();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  Drain();
}

class cDeviceControlFixture : public cRouterFixture, public cUnitFiles {
protected:
  explicit cDeviceControlFixture(bool systemBuilder = false) : cRouterFixture(systemBuilder) { Make(); }
  ~cDeviceControlFixture() override { mControl.reset(); }

  // The slot made afresh on the same data root and storage file, as after a restart.
  void Make() {
    mControl.reset();
    ReopenStorage();
    mControl.reset(new cDeviceControl("Device Control 01", 0, *mStorage));
    Pump();
  }
  void SendAndPump(VX_NET_DATA_SCALE method, const tBytes& payload, cRecordingObject* from = nullptr) {
    Send(mControl.get(), method, payload, from);
    Pump();
  }
  void Configure(const QByteArray& content, bool isShowRestore = false, cRecordingObject* from = nullptr) {
    SendAndPump(cDeviceControl::M_DEVICE_CONTROL_CONFIG, ConfigMessage(isShowRestore, content), from);
  }
  cScriptedDeviceDriver* InstallScripted(std::vector<sDeviceControlVar> vars) {
    auto* driver = new cScriptedDeviceDriver(mControl.get(), std::move(vars), mControl->IsActive());
    mControl->InstallDriver(tDeviceControlDriver(driver));
    Pump();
    return driver;
  }
  QString ConfigFile() const { return cDeviceControl::ConfigPath(0); }

  tOwned<cDeviceControl> mControl;
};

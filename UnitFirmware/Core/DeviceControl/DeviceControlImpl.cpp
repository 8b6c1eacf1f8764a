/*
 * Builds a slot's driver from its JSON config and holds what the drivers share: the common
 * variable keys, enabling and disabling, and the timers of polling. The factory checks the
 * required entries, lets the chosen driver read its own section and gives it out only if it stayed
 * valid. Start, or a change of the enabled flag, then leads to Activate, where a polling driver
 * can call StartPolling. From there the timers call PollTimeout and RequestTimeout of the derived
 * driver, and SanityCheck restarts those that stopped.
 */
#include "DeviceControl/DeviceControlImpl.h"

#include "DeviceControl/DeviceControl.h"
#include "DeviceControl/DeviceControlHTTPImpl.h"
#include "DeviceControl/DeviceControlTCPImpl.h"

#include <QTimer>
#include <climits>

cDeviceControlImpl::cDeviceControlImpl(cDeviceControl* control, bool isDeviceEnabled)
    : QObject(nullptr), mControl(control), mIsValid(true), mIsDeviceEnabled(isDeviceEnabled) {}

cDeviceControlImpl::~cDeviceControlImpl() = default;

bool cDeviceControlImpl::SetVar(UWORD, const sDeviceControlVar&) { return false; }

// Goes through the virtual accessors, so a polling driver gives one entry per variable and the
// base, whose count is 0, leaves the list empty.
void cDeviceControlImpl::InitVars(std::vector<sDeviceControlVar>& vars) {
  vars.clear();
  for (size_t i = 0; i < PolledVarCount(); ++i) vars.push_back(PolledVar(i).mValue);
}

bool cDeviceControlImpl::IsVarReadOnly(UWORD index) const {
  // The range test comes first because an override of PolledVar may index its vector unchecked.
  if (size_t(index) >= PolledVarCount()) return true;
  const sDeviceControlPolledVar& var = PolledVar(index);
  return var.mValue.mType == DEVICE_CONTROL_VAR_UNDEFINED || var.mReadOnly;
}

const sDeviceControlPolledVar& cDeviceControlImpl::PolledVar(size_t) const {
  // A function static outlives the call, so the returned reference stays valid.
  static const sDeviceControlPolledVar none;
  return none;
}

bool cDeviceControlImpl::ReadCommonVariableKey(const QString& key, const QJsonValue& value,
                                               sDeviceControlPolledVar& var, QString* unknownTypeError) {
  if (key == "name") {
    var.mValue.mName = value.toString();
  } else if (key == "typeAndValue") {
    const QJsonObject typed = value.toObject();
    const QString type = typed.value("type").toString();
    // A missing or wrongly typed value reads as Qt's default: false, 0 or an empty string.
    const QJsonValue initial = typed.value("value");
    if (type == "bool") {
      var.mValue.mType = DEVICE_CONTROL_VAR_BOOL;
      var.mValue.mBoolValue = initial.toBool();
    } else if (type == "num") {
      var.mValue.mType = DEVICE_CONTROL_VAR_NUM;
      var.mValue.mNumValue = float(initial.toDouble());
    } else if (type == "string") {
      var.mValue.mType = DEVICE_CONTROL_VAR_STRING;
      var.mValue.mStringValue = initial.toString();
    } else if (unknownTypeError != nullptr && typed.contains("type")) {
      *unknownTypeError = QString("Unknown element '%1' in JSON config file specifier for typeAndValue").arg(type);
    }
  } else if (key == "readOnly") {
    var.mReadOnly = value.toBool();
  } else if (key == "pollSeconds") {
    var.mPollSeconds = value.toDouble();
  } else if (key == "timeoutSeconds") {
    var.mTimeoutSeconds = value.toDouble();
  } else {
    return false;
  }
  return true;
}

void cDeviceControlImpl::SetIsDeviceEnabled(bool enabled) {
  if (enabled == mIsDeviceEnabled) return;
  // The flag changes before the call, so code run from Activate or Deactivate already sees the new
  // state.
  mIsDeviceEnabled = enabled;
  if (enabled)
    Activate();
  else
    Deactivate();
}

void cDeviceControlImpl::Start() {
  if (mIsDeviceEnabled && mIsValid) Activate();
}

void cDeviceControlImpl::Report(UWORD index, const sDeviceControlVar* current, const sDeviceControlVar* target) {
  mControl->ReportFromDriver(this, index, current, target);
}

int cDeviceControlImpl::Milliseconds(double seconds) {
  const double ms = seconds * 1000.0;
  // Written as a negated test so that NaN gives 0 too.
  if (!(ms > 0.0)) return 0;
  // Clamps before the cast, since converting a double beyond the int range is undefined. 0.0015 s
  // is 1.5 ms and gives 1.
  if (ms >= double(INT_MAX)) return INT_MAX;
  return int(ms);
}

void cDeviceControlImpl::Activate() {}

// --- Polling drivers

void cDeviceControlPollingImpl::CreateTimers() {
  mSanityTimer = new QTimer(this);
  connect(mSanityTimer, &QTimer::timeout, this, &cDeviceControlPollingImpl::SanityCheck);
  // While a base constructor runs, PolledVarCount still answers 0, so this has to be called from
  // the derived one.
  for (size_t i = 0; i < PolledVarCount(); ++i) {
    const UWORD index = UWORD(i);
    sDeviceControlPolledVar& var = MutablePolledVar(i);
    var.mPollTimer = new QTimer(this);
    var.mPollTimer->setSingleShot(true);
    // Captures the index, not the variable, so the timer holds no reference into the derived
    // driver's storage.
    connect(var.mPollTimer, &QTimer::timeout, this, [this, index]() { PollTimeout(index); });
    var.mTimeoutTimer = new QTimer(this);
    var.mTimeoutTimer->setSingleShot(true);
    connect(var.mTimeoutTimer, &QTimer::timeout, this, [this, index]() { RequestTimeout(index); });
  }
}

void cDeviceControlPollingImpl::StartTimer(QTimer* timer, double seconds) { timer->start(Milliseconds(seconds)); }

void cDeviceControlPollingImpl::StartPolling() {
  mSanityTimer->start(SANITY_PERIOD_MS);
  for (size_t i = 0; i < PolledVarCount(); ++i) {
    const sDeviceControlPolledVar& var = PolledVar(i);
    // The first delay comes from the driver: HTTP variable 3 is polled after 500 + 10 * 3 = 530
    // ms, which staggers the requests.
    if (var.mValue.mType != DEVICE_CONTROL_VAR_UNDEFINED && var.mPollSeconds > 0)
      var.mPollTimer->start(FirstPollMilliseconds(i));
  }
}

void cDeviceControlPollingImpl::SanityCheck() {
  if (!mIsDeviceEnabled) return;
  for (size_t i = 0; i < PolledVarCount(); ++i) {
    sDeviceControlPolledVar& var = MutablePolledVar(i);
    if (var.mValue.mType == DEVICE_CONTROL_VAR_UNDEFINED) continue;
    const bool set = HasSetRequest(i);
    if (set || HasPollRequest(i)) {
      // A running timer is left alone, so a pass neither prolongs a timeout nor delays a due poll.
      if (!var.mTimeoutTimer->isActive()) StartTimer(var.mTimeoutTimer, var.mTimeoutSeconds);
    } else if (var.mPollSeconds != 0 && !var.mPollTimer->isActive()) {
      StartTimer(var.mPollTimer, var.mPollSeconds);
    }
    if (!set) var.mSetQueued = false;
  }
}

void cDeviceControlImpl::Deactivate() {}

tDeviceControlDriver cDeviceControlImpl::CreateDeviceControlImpl(cDeviceControl* control, const QJsonDocument& document,
                                                                QString& error, bool isDeviceEnabled) {
  // A document that is not an object becomes an empty one and is refused at the deviceName test.
  const QJsonObject top = document.isObject() ? document.object() : QJsonObject();
  const QJsonValue name = top.value("deviceName");
  if (!name.isString()) {
    error = "Device Control config file must contain 'deviceName' string entry";
    return nullptr;
  }
  const QJsonValue mode = top.value("deviceControlMode");
  if (!mode.isString()) {
    error = "Device Control config file must contain 'deviceControlMode' string entry";
    return nullptr;
  }
  const QJsonValue section = top.value("deviceConfig");
  if (!section.isObject()) {
    error = "Device Control config file must contain 'deviceConfig' JSON Object entry";
    return nullptr;
  }

  tDeviceControlDriver impl;
  const QString word = mode.toString();
  if (word == "unconfigured")
    impl.reset(new cDeviceControlImpl(control, isDeviceEnabled));
  else if (word == "http")
    impl.reset(new cDeviceControlHTTPImpl(control, section.toObject(), error, isDeviceEnabled));
  else if (word == "tcp")
    impl.reset(new cDeviceControlTCPImpl(control, section.toObject(), error, isDeviceEnabled));
  // Other mode words name no driver.
  if (impl == nullptr) return nullptr;

  if (impl->mIsValid) {
    std::vector<sDeviceControlVar> vars;
    impl->InitVars(vars);
    // 128 variables pass, 129 are refused.
    if (vars.size() > size_t(MAX_VARIABLES)) {
      error = "Device Control config has more than 128 variables";
      impl->mIsValid = false;
    }
  }
  if (!impl->mIsValid) {
    // Ownership is given up first, so only the event loop deletes the driver.
    impl.release()->deleteLater();
    return nullptr;
  }
  control->SetDeviceName(name.toString());
  return impl;
}

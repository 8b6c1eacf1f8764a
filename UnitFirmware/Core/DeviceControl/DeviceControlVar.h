#pragma once
// A device-control variable as it travels between threads: its type, the value of that
// type and its name. Only the field of the type carries meaning.
#include <QMetaType>
#include <QString>

enum eDeviceControlVarType : int {
  DEVICE_CONTROL_VAR_UNDEFINED = 0,
  DEVICE_CONTROL_VAR_BOOL = 1,
  DEVICE_CONTROL_VAR_NUM = 2,
  DEVICE_CONTROL_VAR_STRING = 3,
};

// Health of one variable.
enum eDeviceControlStatus : int {
  DEVICE_CONTROL_NOT_HEALTHY = 0,
  DEVICE_CONTROL_HEALTHY = 1,
  DEVICE_CONTROL_NEVER_HEALTHY = 2,
};

struct sDeviceControlVar {
  eDeviceControlVarType mType = DEVICE_CONTROL_VAR_UNDEFINED;
  bool mBoolValue = false;
  float mNumValue = 0.0f;
  QString mStringValue;
  QString mName;
};
Q_DECLARE_METATYPE(sDeviceControlVar)

// Equal types, and for a typed variable equal values of that type; names do not count.
inline bool operator==(const sDeviceControlVar& a, const sDeviceControlVar& b) {
  if (a.mType != b.mType) return false;
  switch (a.mType) {
    case DEVICE_CONTROL_VAR_BOOL:
      return a.mBoolValue == b.mBoolValue;
    case DEVICE_CONTROL_VAR_NUM:
      return a.mNumValue == b.mNumValue;
    case DEVICE_CONTROL_VAR_STRING:
      return a.mStringValue == b.mStringValue;
    default:
      return true;
  }
}
inline bool operator!=(const sDeviceControlVar& a, const sDeviceControlVar& b) { return !(a == b); }

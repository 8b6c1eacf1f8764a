#pragma once
// A device-control variable as it travels between threads.
#include <QMetaType>
#include <QString>

struct sDeviceControlVar {
  QString mName;
  QString mValue;
};
Q_DECLARE_METATYPE(sDeviceControlVar)

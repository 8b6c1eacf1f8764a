#pragma once
// A hub parameter of one byte as an integer handle over its range (0..255 unless given).
#include <QtQml/qqmlregistration.h>
#include "IntegerHandle.h"
#include "VIDurTypes.h"

class cParamHub;

class cParamHubUBYTEDriver : public cIntegerHandle {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(UBYTE value READ value WRITE setValue NOTIFY valueChanged)
 public:
  cParamHubUBYTEDriver(cParamHub* hub, int index, UBYTE min = 0, UBYTE max = 255);
  UBYTE value() const { return UBYTE(cIntegerHandle::value()); }
  void setValue(UBYTE value) { set(value); }
};

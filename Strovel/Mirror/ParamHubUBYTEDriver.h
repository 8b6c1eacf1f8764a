#pragma once
// A hub parameter of one byte as an integer handle over 0..255.
#include <QtQml/qqmlregistration.h>
#include "IntegerHandle.h"
#include "VIDurTypes.h"

class cParamHub;

class cParamHubUBYTEDriver : public cIntegerHandle {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(UBYTE value READ value WRITE setValue NOTIFY valueChanged)
 public:
  cParamHubUBYTEDriver(cParamHub* hub, int index);
  UBYTE value() const { return UBYTE(cIntegerHandle::value()); }
  void setValue(UBYTE value) { set(value); }
};

#pragma once
// A hub text as a string handle.
#include <QtQml/qqmlregistration.h>
#include "StringHandle.h"

class cParamHub;

class cParamHubStringDriver : public cStringHandle {
  Q_OBJECT
  QML_ANONYMOUS
 public:
  cParamHubStringDriver(cParamHub* hub, int index);
  void setValue(const QString& value) { set(value); }
};

#pragma once
// A hub parameter as a two-state handle; inverted shows the logical inverse of the wire.
#include <QtQml/qqmlregistration.h>
#include "SwitchHandle.h"

class cParamHub;

class cParamHubBoolDriver : public cSwitchHandle {
  Q_OBJECT
  QML_ANONYMOUS
 public:
  cParamHubBoolDriver(cParamHub* hub, int index, bool inverted);
  void setValue(bool value) { set(value); }
};

#pragma once
// A hub parameter as a two-state handle; inverted shows the logical inverse of the wire.
#include "SwitchHandle.h"

class cParamHub;

class cParamHubBoolDriver : public cSwitchHandle {
  Q_OBJECT
 public:
  cParamHubBoolDriver(cParamHub* hub, int index, bool inverted);
  void setValue(bool value) { set(value); }
};

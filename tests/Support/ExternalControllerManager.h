#pragma once
// The smallest concrete external controller manager: its own net object is found at
// "Hardware Controller".
#include "ExternalControllerManagerBase.h"

class cTestControllerManager : public cExternalControllerManagerBase {
 public:
  const char* GetObjectPath() const override { return "Hardware Controller"; }
  void ControllerConnected() override {}
  void ControllerDisconnected() override {}
};

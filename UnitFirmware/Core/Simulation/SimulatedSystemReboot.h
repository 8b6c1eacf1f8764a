#pragma once
// Reboot layer of the simulated board: a request appends one line to
// <data root>/.simulated_reboot and prints "[SIMULATED] reboot"; the program goes on.
#include <QString>

#include "SystemReboot.h"

class cSimulatedSystemReboot : public cSystemReboot {
public:
  bool RebootNow() override;
  // The marker file.
  static QString MarkerPath();
};

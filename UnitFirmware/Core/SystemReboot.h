#pragma once
// How a reboot request is carried out. Start-up chooses once:
//   REBOOT_REAL       a real unit: "/sbin/reboot" through the shell helper, channel 0, waited for;
//   REBOOT_SIMULATED  a simulated board: one line appended to <data root>/.simulated_reboot
//                     and "[SIMULATED] reboot" on standard output; the program goes on.
// Until then requests are refused with a trace line, so code that never chose (tests,
// tools) cannot restart the machine.
#include <QString>

class cSystemReboot {
 public:
  enum eMode { REBOOT_REFUSED = 0, REBOOT_SIMULATED = 1, REBOOT_REAL = 2 };

  static void SetMode(eMode mode);
  static eMode GetMode();
  // True when the request was carried out (or recorded).
  static bool Reboot();
  // The marker file of the simulated layer.
  static QString SimulatedMarkerPath();
};

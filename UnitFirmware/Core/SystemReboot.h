#pragma once
// How a reboot request is carried out. Start-up installs the layer of the board the
// program runs on, or cLinuxSystemReboot on a real unit without a board of its own; until
// then requests are refused with a trace line, so code that never chose (tests, tools)
// cannot restart the machine.
class cSystemReboot {
 public:
  virtual ~cSystemReboot() = default;
  // True when the request was carried out (or recorded).
  virtual bool RebootNow() = 0;

  // The program's layer (not owned; it must outlive its use). Null refuses requests.
  static void SetInstance(cSystemReboot* reboot);
  // Asks the installed layer.
  static bool Reboot();
};

// "/sbin/reboot" through the shell helper, channel 0, waited for.
class cLinuxSystemReboot : public cSystemReboot {
 public:
  bool RebootNow() override;
};

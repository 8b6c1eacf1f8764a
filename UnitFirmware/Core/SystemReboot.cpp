/*
 * Passes a reboot request to the layer held in an atomic pointer and returns its result, or
 * refuses with false when none is installed. The Linux layer runs the reboot command and traces
 * the exit code on failure.
 */
#include "SystemReboot.h"

#include <QString>
#include <atomic>

#include "ShellCommand.h"
#include "Trace.h"

namespace {
std::atomic<cSystemReboot*> gReboot(nullptr);
const char* const REBOOT_COMMAND = "/sbin/reboot";
}  // namespace

void cSystemReboot::SetInstance(cSystemReboot* reboot) { gReboot.store(reboot); }

bool cSystemReboot::Reboot() {
  if (cSystemReboot* reboot = gReboot.load()) return reboot->RebootNow();
  ERR_TRACE("Reboot refused: no reboot layer chosen");
  return false;
}

bool cLinuxSystemReboot::RebootNow() {
  int exitCode = 0;
  QString error;
  const bool ok = RunShellCommand(QString::fromLatin1(REBOOT_COMMAND), &exitCode, nullptr, &error, true, 0);
  if (!ok) ERR_TRACE("Reboot failed: %d %s", exitCode, error.toLocal8Bit().constData());
  return ok;
}

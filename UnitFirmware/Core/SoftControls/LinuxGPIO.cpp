/*
 * Turns a unit family and a switch index into a GPIO value path and samples the paths in the
 * default constructor; the getters answer from the stored booleans afterwards. A switch that is
 * absent, cannot be opened or reads as anything but 1 counts as off.
 */
#include "LinuxGPIO.h"

#include <QFile>

#include "Trace.h"

namespace {
// The lines the switches are wired to, by eUnitFamily; 0: the family has no such switch.
const int SWITCH_GPIOS[][cLinuxGPIO::NUMBER_OF_SWITCHES] = {
    {953, 954, 955, 956, 957, 958},  // UNIT_FAMILY_BRINDEL
    {24, 101, 200, 91, 0, 0},        // UNIT_FAMILY_VOSKER
};
// SwitchValuePath uses the family's value as the row number, so a new family needs its row at the
// position of its enum value.
static_assert(UNIT_FAMILY_BRINDEL == 0 && UNIT_FAMILY_VOSKER == 1, "rows in family order");
}  // namespace

QString cLinuxGPIO::SwitchValuePath(eUnitFamily family, int index) {
  if (index < 0 || index >= NUMBER_OF_SWITCHES) return QString();
  const int gpio = SWITCH_GPIOS[family][index];
  if (gpio == 0) return QString();
  return QStringLiteral("/sys/class/gpio/gpio%1/value").arg(gpio);
}

cLinuxGPIO::cLinuxGPIO() {
  for (bool& state : mStates) state = false;
#ifndef ZMX_PC_BUILD
  const eUnitFamily family = cFileLocations::GetUnitFamily();
  for (int i = 0; i < NUMBER_OF_SWITCHES; ++i) {
    const QString systemPath = SwitchValuePath(family, i);
    if (systemPath.isEmpty()) continue;
    const QString path = cFileLocations::RootedPath(systemPath);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
      ERR_TRACE("Could not open file  = %s", path.toLocal8Bit().constData());
      continue;
    }
    QByteArray line = file.readLine(64);
    // sysfs ends the value with a newline, which would make the comparison with "1" fail.
    if (line.endsWith('\n')) line.chop(1);
    mStates[i] = line == "1";
  }
#endif
}

cLinuxGPIO::cLinuxGPIO(const bool (&states)[NUMBER_OF_SWITCHES]) {
  for (int i = 0; i < NUMBER_OF_SWITCHES; ++i) mStates[i] = states[i];
}

bool cLinuxGPIO::GetSwitchState(int index) const {
  return index >= 0 && index < NUMBER_OF_SWITCHES && mStates[index];
}

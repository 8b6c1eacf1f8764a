#include "LinuxGPIO.h"

#include <QFile>

#include "Trace.h"

namespace {
// The 64-channel board wires four switches to these lines.
const int VOSKER_SWITCH_GPIOS[] = {24, 101, 200, 91};
const int BRINDEL_FIRST_SWITCH_GPIO = 953;
}  // namespace

QString cLinuxGPIO::SwitchValuePath(eUnitFamily family, int index) {
  if (index < 0 || index >= NUMBER_OF_SWITCHES) return QString();
  int gpio = BRINDEL_FIRST_SWITCH_GPIO + index;
  if (family == UNIT_FAMILY_VOSKER) {
    if (index >= int(sizeof(VOSKER_SWITCH_GPIOS) / sizeof(VOSKER_SWITCH_GPIOS[0]))) return QString();
    gpio = VOSKER_SWITCH_GPIOS[index];
  }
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

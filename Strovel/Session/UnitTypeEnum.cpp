/*
 * Picks a fixed, untranslated display text by switch; the parameter is a plain int, so unlisted
 * numbers reach the default.
 */
#include "UnitTypeEnum.h"

QString nZMXUnitType::UnitTypeString(int unitType) {
  switch (unitType) {
    case ZMX_REAL_HW:
      return QStringLiteral("Error");
    case ZMX_64_VOSKER:
      return QStringLiteral("ZMX-64");
    case ZMX_32_BRINDEL:
      return QStringLiteral("ZMX-32");
    case ZMX_16_QUENDLE:
      return QStringLiteral("ZMX-16");
    default:
      return QString();
  }
}

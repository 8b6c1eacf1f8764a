#pragma once
// The unit types as QML sees them ("ZMXUnitType" of "Vosker" 1.0): the same values as
// the core's eZMXUnitType, in a namespace with a meta object.
#include <QtQml/qqmlregistration.h>
#include <QObject>

#include "UnitType.h"

namespace nZMXUnitType {
Q_NAMESPACE
QML_NAMED_ELEMENT(ZMXUnitType)
Q_CLASSINFO("QML.Creatable", "false")
Q_CLASSINFO("QML.UncreatableReason", "Unit type enum definitions")

enum eZMXUnitType {
  ZMX_REAL_HW = ::ZMX_REAL_HW,
  ZMX_64_VOSKER = ::ZMX_64_VOSKER,
  ZMX_32_BRINDEL = ::ZMX_32_BRINDEL,
  ZMX_16_QUENDLE = ::ZMX_16_QUENDLE,
  NUMBER_OF_ZMX_UNIT_TYPES,
};
Q_ENUM_NS(eZMXUnitType)

// "Error", "ZMX-64", "ZMX-32", "ZMX-16" for 0 to 3; empty for any other value.
QString UnitTypeString(int unitType);
}  // namespace nZMXUnitType

#pragma once
// The kinds of controller a unit drives: remote panels and GPIO boxes in the slots of its
// "IP Controller Holder", then the unit's own GPIO, level-sensing switches and front panel.
#include <QtQml/qqmlregistration.h>
#include <QObject>

namespace nStrovelControllers {
Q_NAMESPACE
QML_NAMED_ELEMENT(StrovelControllers)
Q_CLASSINFO("QML.Creatable", "false")
Q_CLASSINFO("QML.UncreatableReason", "IP GPIO controller enum definitions")
enum eControllerType {
  KP_6_TYPE = 0,
  KP_8_TYPE = 1,
  KP_1_TYPE = 2,
  KP_4_TYPE = 3,
  KP_GPIO_TYPE = 4,
  INTERNAL_GPIO_TYPE = 5,
  LEVEL_SENSING_TYPE = 6,
  FRONT_PANEL_TYPE = 7,
  CONTROL_TYPE_INVALID = 8
};
Q_ENUM_NS(eControllerType)
// Remote types: those with slots in the holder.
const int REMOTE_TYPES = 5;
}  // namespace nStrovelControllers

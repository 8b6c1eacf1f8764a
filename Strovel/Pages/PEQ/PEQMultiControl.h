#pragma once
// The multi-edit of whole parametric EQs. For now it holds the modes every multi-edit
// carries a primary's change over to the other members with.
#include <QtQml/qqmlregistration.h>
#include <QObject>

class cPEQMultiControl : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(MultiControl)
  QML_UNCREATABLE("Not creatable as it is an enum type")
 public:
  enum eMultiControlMode : int { MultiControlAbsolute = 0, MultiControlRelative = 1, MultiControlMirror = 2 };
  Q_ENUM(eMultiControlMode)
};

typedef cPEQMultiControl::eMultiControlMode eMultiControlMode;

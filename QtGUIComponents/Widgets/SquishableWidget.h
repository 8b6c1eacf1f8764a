#pragma once
// The base of the library's widgets: squish flags and the operations that name widgets,
// among them widgets created at run time.
#include <QString>
#include <QWidget>

#include "VIDurTypes.h"

class cSquishableWidget : public QWidget {
  Q_OBJECT
  Q_PROPERTY(bool Squishable MEMBER mSquishable)
  Q_PROPERTY(bool SquishNominalParent MEMBER mSquishNominalParent)
  Q_PROPERTY(bool DynamicWidget MEMBER mDynamicWidget)
  Q_PROPERTY(QString DynamicBaseName MEMBER mDynamicBaseName)

 public:
  explicit cSquishableWidget(QWidget* parent = nullptr);

  // Names the widget "<base><index>" and marks it as created at run time.
  virtual void SetDynamicName(const QString& baseName, UBYTE index);
  // Sets the object name, less one leading lower-case "m" or "c".
  virtual void SetObjectName(const QString& name);

 protected:
  bool mSquishable = false;
  bool mSquishNominalParent = false;
  bool mDynamicWidget = false;
  QString mDynamicBaseName;
};

#pragma once
// Hands one widget's driver at a time to an external hardware controller: links the
// driver's net object to the manager's own and tells the widget when it is connected.
#include <QObject>

#include "VIDurTypes.h"

class cExternalControllerManagerBase : public QObject {
  Q_OBJECT

 public:
  enum eControlType : int {
    CONTROL_VALUE = 0,  // values, with sync, to 4096
    CONTROL_DELTA = 1,  // deltas, without sync, to 4100
  };
  Q_ENUM(eControlType)

  static const UWORD MANAGER_VALUE = 4096;
  static const UWORD MANAGER_RANGE = 4098;
  static const UWORD MANAGER_DELTA = 4100;

  cExternalControllerManagerBase();
  ~cExternalControllerManagerBase() override;

  // Path of the manager's own net object.
  virtual const char* GetObjectPath() const = 0;
  virtual void ControllerConnected() = 0;
  virtual void ControllerDisconnected() = 0;

  QObject* Widget() const { return mWidget; }
  const char* ObjectName() const { return mObjectName; }
  UWORD ValueParameter() const { return mValueParameter; }
  UWORD RangeParameter() const { return mRangeParameter; }
  UWORD ManagerParameter() const { return mManagerParameter; }
  // Forgets the connection record when Widget is the connected one; its links stay.
  void ForgetWidget(QObject* Widget);

 public slots:
  virtual void ConnectWidget(QObject* Object, const char* ObjectName, UWORD ValueParameter, UWORD RangeParameter,
                             eControlType ControlType);
  virtual void DisconnectWidget(QObject* Object);

 signals:
  void ConnectedToExternalControlSignal();
  void DisconnectedFromExternalControlSignal();

 private slots:
  void WidgetDeleted(QObject* Widget);

 private:
  void RemoveConnection();
  void Clear();

  QObject* mWidget = nullptr;
  const char* mObjectName = nullptr;
  UWORD mValueParameter = 0;
  UWORD mRangeParameter = 0;
  UWORD mManagerParameter = 0;
};

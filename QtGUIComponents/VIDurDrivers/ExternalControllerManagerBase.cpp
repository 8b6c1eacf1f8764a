/*
 * Links one widget at a time to the manager's net object and keeps a record of that link.
 * ConnectWidget first undoes the old connection, then fills the record, connects the signals,
 * queues the links and tells the widget. RemoveConnection needs the record to name the same links
 * again, so Clear comes after it. When a widget is destroyed or forgotten, only the signal
 * connections and the record go.
 */
#include "ExternalControllerManagerBase.h"

#include "SystemBuilder.h"
#include "Trace.h"

cExternalControllerManagerBase::cExternalControllerManagerBase() : QObject(nullptr) {}

cExternalControllerManagerBase::~cExternalControllerManagerBase() = default;

void cExternalControllerManagerBase::RemoveConnection() {
  if (!mWidget) return;
  // Zero means that ConnectWidget queued no range link, so there is none to remove.
  if (mRangeParameter != 0)
    QueueParameterLink(mObjectName, mRangeParameter, GetObjectPath(), MANAGER_RANGE, false, false, false, true);
  if (mManagerParameter != 0)
    QueueParameterLink(mObjectName, mValueParameter, GetObjectPath(), mManagerParameter, false, true, false, true);
  // Emitted while the widget's slots are still connected, or it would not hear of it.
  emit DisconnectedFromExternalControlSignal();
  disconnect(this, SIGNAL(ConnectedToExternalControlSignal()), mWidget, SLOT(ConnectedToExternalControl()));
  disconnect(this, SIGNAL(DisconnectedFromExternalControlSignal()), mWidget, SLOT(DisconnectedFromExternalControl()));
  disconnect(mWidget, &QObject::destroyed, this, &cExternalControllerManagerBase::WidgetDeleted);
}

void cExternalControllerManagerBase::Clear() {
  mWidget = nullptr;
  mObjectName = nullptr;
  mValueParameter = 0;
  mRangeParameter = 0;
  mManagerParameter = 0;
}

void cExternalControllerManagerBase::ConnectWidget(QObject* Object, const char* ObjectName, UWORD ValueParameter,
                                                   UWORD RangeParameter, eControlType ControlType) {
  // This runs before the checks, so a null object or an unhandled type still ends the old
  // connection.
  RemoveConnection();
  Clear();
  if (!Object) return;
  bool sync = false;
  UWORD managerParameter = 0;
  switch (ControlType) {
    case CONTROL_VALUE:
      managerParameter = MANAGER_VALUE;
      sync = true;
      break;
    case CONTROL_DELTA:
      managerParameter = MANAGER_DELTA;
      break;
    default:
      // No parameter of the manager takes other types: nothing is linked.
      ERR_TRACE("Unhandled eControlType");
      return;
  }
  mWidget = Object;
  // Only the pointer is kept, and RemoveConnection reads it later, so the string must live as long
  // as the connection.
  mObjectName = ObjectName;
  mValueParameter = ValueParameter;
  mRangeParameter = RangeParameter;
  mManagerParameter = managerParameter;
  connect(this, SIGNAL(ConnectedToExternalControlSignal()), Object, SLOT(ConnectedToExternalControl()));
  connect(this, SIGNAL(DisconnectedFromExternalControlSignal()), Object, SLOT(DisconnectedFromExternalControl()));
  connect(Object, &QObject::destroyed, this, &cExternalControllerManagerBase::WidgetDeleted);
  if (RangeParameter != 0) QueueParameterLink(ObjectName, RangeParameter, GetObjectPath(), MANAGER_RANGE, true);
  QueueParameterLink(ObjectName, ValueParameter, GetObjectPath(), managerParameter, sync, true);
  emit ConnectedToExternalControlSignal();
}

void cExternalControllerManagerBase::DisconnectWidget(QObject* Object) {
  // A widget that has already been replaced cannot cut off its successor.
  if (!Object || Object != mWidget) return;
  RemoveConnection();
  Clear();
}

// The widget or its driver is gone: its links stay (its driver's net object goes with it).
void cExternalControllerManagerBase::ForgetWidget(QObject* Widget) {
  if (!Widget || Widget != mWidget) return;
  // A widget that outlives its driver is told nothing about later connections.
  disconnect(this, nullptr, Widget, nullptr);
  disconnect(Widget, &QObject::destroyed, this, &cExternalControllerManagerBase::WidgetDeleted);
  Clear();
}

void cExternalControllerManagerBase::WidgetDeleted(QObject* Widget) { ForgetWidget(Widget); }

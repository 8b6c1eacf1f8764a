#pragma once
// The controllers page's model: the hub of the remote controllers' slots and the manager
// of the unit's internal GPIO, both made by the mirror's "controllers" row.
#include <QtQml/qqmlregistration.h>
#include <QObject>

#include "QObjectCppOwned.h"

class cIPCStatusHub;
class cIPCUnitManager;

class cControllersPage : public cQObjectCppOwned {
  Q_OBJECT
  QML_NAMED_ELEMENT(ControllersPageModel)
  QML_UNCREATABLE("Made by the program")
  Q_MOC_INCLUDE("IPCStatusHub.h")
  Q_MOC_INCLUDE("IPCUnitManager.h")
  Q_PROPERTY(cIPCStatusHub* hub READ hub CONSTANT)
  Q_PROPERTY(cIPCUnitManager* internalGPIOManager READ internalGPIOManager CONSTANT)

 public:
  cControllersPage(cIPCStatusHub* hub, cIPCUnitManager* internalGPIO)
      : cQObjectCppOwned(nullptr), mHub(hub), mInternalGPIO(internalGPIO) {}
  cIPCStatusHub* hub() const { return mHub; }
  cIPCUnitManager* internalGPIOManager() const { return mInternalGPIO; }

 private:
  cIPCStatusHub* const mHub;
  cIPCUnitManager* const mInternalGPIO;
};

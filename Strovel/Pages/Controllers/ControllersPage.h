#pragma once
// The controllers page's model: the hub of the remote controllers' slots, the manager of
// the unit's internal GPIO and the simulators' popout manager, made by the mirror's
// "controllers" row.
#include <QtQml/qqmlregistration.h>
#include <QObject>

#include "QObjectCppOwned.h"

class cIPCPopoutManager;
class cIPCStatusHub;
class cIPCUnitManager;

class cControllersPage : public cQObjectCppOwned {
  Q_OBJECT
  QML_NAMED_ELEMENT(ControllersPageModel)
  QML_UNCREATABLE("Made by the program")
  Q_MOC_INCLUDE("IPCStatusHub.h")
  Q_MOC_INCLUDE("IPCUnitManager.h")
  Q_MOC_INCLUDE("IPCSimulators.h")
  Q_PROPERTY(cIPCStatusHub* hub READ hub CONSTANT)
  Q_PROPERTY(cIPCUnitManager* internalGPIOManager READ internalGPIOManager CONSTANT)
  Q_PROPERTY(cIPCPopoutManager* ipcPopoutManager READ ipcPopoutManager CONSTANT)

 public:
  cControllersPage(cIPCStatusHub* hub, cIPCUnitManager* internalGPIO, cIPCPopoutManager* popouts = nullptr)
      : cQObjectCppOwned(nullptr), mHub(hub), mInternalGPIO(internalGPIO), mPopouts(popouts) {}
  cIPCStatusHub* hub() const { return mHub; }
  cIPCUnitManager* internalGPIOManager() const { return mInternalGPIO; }
  cIPCPopoutManager* ipcPopoutManager() const { return mPopouts; }

 private:
  cIPCStatusHub* const mHub;
  cIPCUnitManager* const mInternalGPIO;
  cIPCPopoutManager* const mPopouts;
};

// The unit manager's objects of the option-card slot and the expander ports, and the
// channel status backend that watches them.
#include "ChannelStatusBackend.h"
#include "PortBBackend.h"
#include "TerrixStatusBackend.h"
#include "UnitManager.h"
#include "UnitTypeEnum.h"

void cUnitManager::CreateOptionCardObjects() {
  cSyscallLocker lock;
  mPortBSocketTypeHub = NewHub(PORT_B_SOCKET_TYPE_HUB, nullptr, PORT_B_SOCKET_TYPES);
  // All drivers exist before the hub is linked. Socket type n uses parameter PARAMETER_BASE + n.
  for (int n = 0; n < PORT_B_SOCKET_TYPES; ++n) mPortBSocketTypeHub->UBYTEDriverForParam(PARAMETER_BASE + n);
  mPortBSocketTypeHub->LinkToObject(UnitObjectPathStatic("Port B Socket Type"));

  cPortBBackend::sNaming naming;
  // The callbacks hold a pointer to this manager, so the backend must not call them after the
  // manager is gone.
  naming.mLocalName = [this](const char* name) { return QByteArray(UniqueObjectName(name)); };
  naming.mUnitPath = [this](const char* object) { return UnitObjectPath(object).toLatin1(); };
  naming.mStatusParent = this;
  mPortBBackend = new cPortBBackend(naming);
  mPortBBackend->LinkOptionCardDiscovery();
  emit portBBackendChanged();
  // Other unit types keep a null pointer here, yet the signal below goes out for them too.
  if (mUnitType == nZMXUnitType::ZMX_64_VOSKER) {
    const QByteArray localName(UniqueObjectName(cTerrixStatusBackend::UNIT_LOCAL_NAME));
    const QByteArray path = UnitObjectPath(cTerrixStatusBackend::UNIT_OBJECT).toLatin1();
    mTerrixStatusBackendUnit = new cTerrixStatusBackend(this, cTerrixStatusManager::TERRIX_LOCATION_UNIT,
                                                        localName.constData(), path.constData());
  }
  emit terrixStatusBackendUnitChanged();
  // Made last, when the objects it watches exist. DestroyOptionCardObjects does not touch it;
  // DestroyChannelStatusBackend takes it down.
  mChannelStatusBackend = new cChannelStatusBackend(this);
}

void cUnitManager::DestroyChannelStatusBackend() {
  if (mChannelStatusBackend == nullptr) return;
  cChannelStatusBackend* going = mChannelStatusBackend;
  mChannelStatusBackend = nullptr;
  going->deleteLater();
}

// Goes backwards through the creation order. Each backend's pointer is cleared and announced
// before Destroy, so a listener that reads it again finds null instead of an object on its way
// out.
void cUnitManager::DestroyOptionCardObjects() {
  cSyscallLocker lock;
  if (mTerrixStatusBackendUnit) {
    cTerrixStatusBackend* going = mTerrixStatusBackendUnit;
    mTerrixStatusBackendUnit = nullptr;
    emit terrixStatusBackendUnitChanged();
    going->Destroy();
  }
  if (mPortBBackend) {
    cPortBBackend* going = mPortBBackend;
    mPortBBackend = nullptr;
    emit portBBackendChanged();
    going->Destroy();
  }
  DeleteHub(mPortBSocketTypeHub);
}

// The unit manager's objects of the option-card slot and the expander ports, and the
// channel status backend that watches them.
#include "ChannelStatusBackend.h"
#include "UnitManager.h"

void cUnitManager::CreateOptionCardObjects() {
  cSyscallLocker lock;
  mPortBSocketTypeHub = NewHub(PORT_B_SOCKET_TYPE_HUB, nullptr, PORT_B_SOCKET_TYPES);
  for (int n = 0; n < PORT_B_SOCKET_TYPES; ++n) mPortBSocketTypeHub->UBYTEDriverForParam(PARAMETER_BASE + n);
  mPortBSocketTypeHub->LinkToObject(UnitObjectPathStatic("Port B Socket Type"));
  mChannelStatusBackend = new cChannelStatusBackend(this);
}

void cUnitManager::DestroyChannelStatusBackend() {
  if (mChannelStatusBackend == nullptr) return;
  cChannelStatusBackend* going = mChannelStatusBackend;
  mChannelStatusBackend = nullptr;
  going->deleteLater();
}

void cUnitManager::DestroyOptionCardObjects() {
  cSyscallLocker lock;
  DeleteHub(mPortBSocketTypeHub);
}

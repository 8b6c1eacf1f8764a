// The PC's controllers: a slot editor re-targeted from a KP8 slot to a KP6 slot (every old
// link queued for removal, every new one queued, the settings reallocated), and the first
// values of the holder's 337 parameters reaching a 64-channel unit's slot hub and its
// status managers.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <cstring>

#include "IPCStatusHub.h"
#include "IPCUnitManager.h"
#include "MachineLoad.h"
#include "OwnedLater.h"
#include "ParamHub.h"
#include "RegistryRouter.h"
#include "Syscall.h"
#include "SystemBuilder.h"
#include "UnitType.h"
#include "VIDurMessage.h"

namespace {

using namespace nStrovelControllers;

void BM_RetargetKP8SlotToKP6Slot(benchmark::State& state) {
  tOwnedLater<cIPCUnitManager> manager;
  {
    cSyscallLocker lock;
    manager.reset(new cIPCUnitManager(nullptr, "Bench IPC Unit Manager", {}, KP_8_TYPE));
  }
  gSystemBuilder->AbortAllLinksAndExitbusy();
  for (auto _ : state) {
    manager->selectedSlotChanged(KP_6_TYPE, 3);
    state.PauseTiming();
    // 468 removals of the KP8 slot, 420 links of the KP6 slot.
    if (gSystemBuilder->GetQueuedCount() != 888) state.SkipWithError("links not queued");
    manager->selectedSlotChanged(KP_8_TYPE, 0);
    gSystemBuilder->AbortAllLinksAndExitbusy();
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
  ReportMachineLoad(state);
  manager.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
BENCHMARK(BM_RetargetKP8SlotToKP6Slot)->Unit(benchmark::kMicrosecond);

cVIDurMessage Message(VX_NET_DATA_SCALE destination, VX_NET_DATA_SCALE method, const char* bytes, int length) {
  cVIDurMessage message;
  message.mConnectionId = LOCAL_CONNECTION_ID;
  message.mDestination = destination;
  message.mSource = 0;
  message.mMethod = method;
  message.SetLength(VX_NET_DATA_SCALE(length));
  memcpy(message.GetDataBuffer(), bytes, size_t(length));
  return message;
}

// Every parameter of the hub once, as the links' first sync brings them, and the queued
// hand-over to the status managers.
void BM_InitialSyncOf337IntoTheSlotHub(benchmark::State& state) {
  tOwnedLater<cIPCUnitManager> manager;
  tOwnedLater<cParamHub> brightness;
  tOwnedLater<cIPCStatusHub> hub;
  {
    cSyscallLocker lock;
    manager.reset(new cIPCUnitManager(nullptr, "Bench IPC Unit Manager", {}, KP_6_TYPE));
    brightness.reset(new cParamHub("Bench Front Panel Brightness Hub", nullptr, cIPCStatusHub::BRIGHTNESS_PARAMETERS));
    hub.reset(new cIPCStatusHub(nullptr, {"Bench IPC Status Hub", nullptr}, ZMX_64_VOSKER, manager.get(),
                                brightness.get()));
  }
  gSystemBuilder->AbortAllLinksAndExitbusy();
  const VX_NET_DATA_SCALE handle = hub->GetHandle();
  int round = 0;
  for (auto _ : state) {
    ++round;
    const char state2[2] = {char(round % 4), char(round % 2)};
    const char name[] = "Panel 00";
    const char empty[] = "";
    gRegistryRouter->PostLocalMessage(Message(handle, cIPCStatusHub::INHIBIT_ID, state2 + 1, 1));
    for (int type = 0; type < REMOTE_TYPES; ++type)
      for (int slot = 0; slot < cIPCStatusHub::MAX_SLOTS[type]; ++slot) {
        gRegistryRouter->PostLocalMessage(
            Message(handle, cIPCStatusHub::STATUS_BASES[type] + VX_NET_DATA_SCALE(slot), state2, 2));
        if (round % 2)
          gRegistryRouter->PostLocalMessage(
              Message(handle, cIPCStatusHub::NAME_BASES[type] + VX_NET_DATA_SCALE(slot), name, sizeof(name)));
        else
          gRegistryRouter->PostLocalMessage(
              Message(handle, cIPCStatusHub::NAME_BASES[type] + VX_NET_DATA_SCALE(slot), empty, 1));
      }
    gRegistryRouter->SyscallPoll();
    QCoreApplication::processEvents();
  }
  if (hub->StatusManager(KP_GPIO_TYPE, 7)->unitState() != (round % 4)) state.SkipWithError("statuses not delivered");
  ReportMachineLoad(state);
  hub.reset();
  manager.reset();
  brightness.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
BENCHMARK(BM_InitialSyncOf337IntoTheSlotHub)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, true);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  UninitialiseSyscall();
  return 0;
}

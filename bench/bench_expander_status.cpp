// The PC's expander status: one rebuild of the device list with ten present devices,
// and 1000 presence queries, each under the registry lock.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <vector>

#include "OwnedLater.h"
#include "Syscall.h"
#include "TerrixStatusBackend.h"
#include "VIDurMessage.h"

namespace {

// A status backend with a hub at position 8, a dual hub at 9 and eight expanders.
cTerrixStatusBackend* BackendWithTenDevices() {
  cTerrixStatusBackend* backend = nullptr;
  // Held until the function returns, so the backend is constructed and given all its records under
  // one lock.
  cSyscallLocker lock;
  backend = new cTerrixStatusBackend(nullptr, cTerrixStatusManager::TERRIX_LOCATION_UNIT, "Bench Expanders", nullptr);
  for (UBYTE p = 0; p < cTerrixStatusManager::POSITIONS; ++p) {
    std::vector<UBYTE> record(cTerrixStatusManager::DEVICE_STATUS_LENGTH, 0);
    record[9] = 1;                            // present
    // Positions 0, 3, 6 and 9 are left unlocked, so the list holds both states.
    record[15] = p % 3 != 0;                  // locked
    record[16] = record[17] = 1;              // power supplies
    record[22] = 1;                           // analogue inputs
    record[23] = 2;                           // line outputs
    record[24] = 3;                           // digital inputs
    record[25] = 4;                           // digital outputs
    record[28] = p;                           // additional status
    // The cast keeps the low eight bits: position 7 gives 224, position 8 gives 256, which becomes
    // 0, and position 9 gives 32.
    record[29] = record[30] = UBYTE(p * 32);  // first ports
    // Position 8 gets 7 and position 9 gets 3; below them the even positions get 0 and the odd
    // ones 8.
    record[31] = p == 8 ? 7 : p == 9 ? 3 : p % 2 == 0 ? 0 : 8;
    cVIDurMessage message(VX_NET_DATA_SCALE(record.size()));
    for (size_t i = 0; i < record.size(); ++i) message.GetDataBuffer()[i] = record[i];
    // The method number carries the position of the device.
    message.mMethod = cTerrixStatusManager::METHOD_DEVICE_STATUS + p;
    message.mDestination = backend->GetHandle();
    message.mConnectionId = LOCAL_CONNECTION_ID;
    // Called directly instead of through the router, so the records have been handled when the
    // function returns.
    backend->EntrypointMessage(message);
  }
  return backend;
}

void BM_StatusRebuildWithTenPresentDevices(benchmark::State& state) {
  cTerrixStatusBackend* backend = BackendWithTenDevices();
  // Delivers what the ten messages left queued, so that it does not fall into the timed loop.
  QCoreApplication::sendPostedEvents();
  for (auto _ : state) {
    backend->InternalStatusChangedSlot();
    // The check and the deferred deletions stay outside the measured time.
    state.PauseTiming();
    if (backend->deviceBackends().size() != 10) state.SkipWithError("not ten devices");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state.ResumeTiming();
  }
  // Deletion is only requested here; the next line carries out what is pending, while the registry
  // still exists.
  sRegistryDeleteLater()(backend);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
BENCHMARK(BM_StatusRebuildWithTenPresentDevices)->Unit(benchmark::kMicrosecond);

void BM_ThousandPresenceQueriesUnderTheLock(benchmark::State& state) {
  cTerrixStatusBackend* backend = BackendWithTenDevices();
  QCoreApplication::sendPostedEvents();
  int present = 0;
  for (auto _ : state) {
    // Ports 0 to 255 are asked three times (768 queries), then 0 to 231 once more.
    for (int k = 0; k < 1000; ++k) present += backend->IsInputConnectedLocked(UBYTE(k % 256)) ? 1 : 0;
    benchmark::DoNotOptimize(present);
  }
  sRegistryDeleteLater()(backend);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
BENCHMARK(BM_ThousandPresenceQueriesUnderTheLock)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  // Set up once for both benchmarks, since their backends are built and released inside the runs.
  InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, false);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  UninitialiseSyscall();
  return 0;
}

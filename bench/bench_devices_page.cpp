// The devices page: a device of 128 variables written to and read from its configuration
// document, and a full state of 128 variables decoded and applied through the queued slot.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QJsonDocument>

#include "DeviceControlBackends.h"
#include "DeviceControlEditorBackend.h"
#include "MessageReaderWriter.h"
#include "OwnedLater.h"
#include "RegisterTypes.h"
#include "Syscall.h"

namespace {

// A TCP device of 128 number variables and an HTTP one of 128 Boolean variables.
void Fill(cDeviceControlEditorBackend& editor, int mode) {
  editor.setDeviceMode(mode);
  editor.setDeviceName(QStringLiteral("Bench Device"));
  editor.setUrl(QStringLiteral("http://127.0.0.1:8080/api"));
  editor.setTcpAddress(QStringLiteral("127.0.0.1"));
  editor.setTcpPort(4352);
  for (int i = 0; i < cDeviceControlEditorBackend::VARIABLES; ++i) {
    cDeviceControlEditorVarBackend* var = editor.Var(i);
    var->setVarName(QStringLiteral("Variable %1").arg(i + 1));
    if (mode == 1) {
      var->setInitialBoolValue(i % 2 == 0);
      var->setUrlAddition(QStringLiteral("/v%1").arg(i));
      var->setMatchTrue(QStringLiteral("on"));
      var->setMatchFalse(QStringLiteral("off"));
    } else {
      var->setInitialNumValue(i * 0.5);
      // i stays below 128, so it fits in a byte and each variable has its own request: i = 5 gives
      // 02 05 03.
      var->setTcpGet({0x02, i, 0x03});
      var->setTcpSetNumPre({0x02, i});
      var->setTcpNumType(3);
    }
  }
}

void BM_WriteDocument(benchmark::State& state) {
  cDeviceControlEditorBackend editor(nullptr);
  Fill(editor, int(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(editor.ToJsonDocument());
}
BENCHMARK(BM_WriteDocument)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_LoadDocument(benchmark::State& state) {
  cDeviceControlEditorBackend source(nullptr);
  Fill(source, int(state.range(0)));
  const QJsonDocument document = source.ToJsonDocument();
  // A second editor does the loading: the first pass starts from a new editor, each later one
  // loads over what the pass before it left.
  cDeviceControlEditorBackend editor(nullptr);
  for (auto _ : state) benchmark::DoNotOptimize(editor.LoadFromJson(0, document));
}
BENCHMARK(BM_LoadDocument)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

cVIDurMessage FullState() {
  cVIDurMessage message;
  sMessageWriter writer(message);
  writer.WriteQString(QStringLiteral("Bench Device"));
  // The count must match the records written below, each a name, a byte, two floats and a byte, in
  // that order.
  writer.WriteUWORD(128);
  for (int k = 0; k < 128; ++k) {
    writer.WriteQString(QStringLiteral("Variable %1").arg(k + 1));
    writer.WriteUBYTE(2);
    writer.WriteFloat(float(k));
    // The second float is one above the first for every third variable, 43 of the 128: k = 3
    // writes 3 and 4, k = 4 writes 4 and 4.
    writer.WriteFloat(float(k) + (k % 3 == 0 ? 1.0f : 0.0f));
    writer.WriteUBYTE(1);
  }
  message.mMethod = cDeviceControlBackend::P_ALL_VARS;
  return message;
}

void BM_FullStateOf128(benchmark::State& state) {
  tOwnedLater<cDeviceControlBackend> device;
  {
    cSyscallLocker lock;
    device.reset(new cDeviceControlBackend(nullptr, nullptr, "SV DeviceControl Backend 1", 0));
  }
  cVIDurMessage message = FullState();
  for (auto _ : state) {
    {
      // The lock covers only the delivery and is released before the posted events run, so the
      // queued slot is not run under it.
      cSyscallLocker lock;
      device->EntrypointMessage(message);
    }
    QCoreApplication::sendPostedEvents();
    // With no event loop running, the plain call above leaves deferred deletions pending, so they
    // are asked for by type; otherwise they would pile up over the iterations.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    benchmark::DoNotOptimize(device->deviceControlVarBackends()->count());
  }
  device.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
BENCHMARK(BM_FullStateOf128)->Unit(benchmark::kMicrosecond);

}  // namespace

// BENCHMARK_MAIN would not do here: the application must exist before events are sent, and the
// syscall layer must be initialised before a benchmark takes its lock.
int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  RegisterTypes();
  InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, true);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  UninitialiseSyscall();
  return 0;
}

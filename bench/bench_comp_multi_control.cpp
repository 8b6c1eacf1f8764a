// The compressor multi-edit on two built 64-input units: one primary change carried over
// to 127 members in relative mode (with the driver writes it makes), a history point of
// 128 members, the current point brought up to date after the 128th member joins; and the
// compressor curve at 1600 points.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <memory>

#include "CompMultiControl.h"
#include "DynamicsCurves.h"
#include "InputChannelBackend.h"
#include "InputsPage.h"
#include "ParamHandle.h"
#include "ParamHubCCDriver.h"
#include "Syscall.h"
#include "UnitManager.h"
#include "UnitMirror.h"

namespace {

struct sRouter {
  sRouter() { InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, true); }
  ~sRouter() { UninitialiseSyscall(); }
};

// Two units of 64 inputs and an editor over all 128 of them (input 1 of the first primary).
struct sEditor {
  sEditor() {
    for (int u = 0; u < 2; ++u) {
      units[u].reset(new cUnitManager(nullptr, u + 1, QStringLiteral("Unit%1").arg(u + 1), QStringLiteral("Admin"), 0));
      units[u]->mirror()->BuildUnreached(64, 64, 64);
    }
    editor.reset(new cCompMultiControl(nullptr));
  }
  ~sEditor() {
    editor.reset();
    for (auto& unit : units) unit.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  cInputChannelBackend* Input(int n) const { return units[n / 64]->mirror()->inputs()->At(n % 64); }
  // The members as a grid choice or a walk of right clicks would leave them.
  void Fill(int count) {
    QList<cCompMultiControlMember*> members;
    for (int n = 0; n < count; ++n) members.append(new cCompMultiControlMember(Input(n)));
    editor->requestOpenForInput(Input(0), false, true);
    editor->SetMembers(members);
  }
  sRouter router;
  std::unique_ptr<cUnitManager> units[2];
  std::unique_ptr<cCompMultiControl> editor;
};

void BM_RelativePropagationTo127Members(benchmark::State& state) {
  sEditor e;
  e.Fill(128);
  cParamHubCCDriver* threshold = e.editor->primary()->thresholdDriver();
  long writes = 0;
  QObject counter;
  for (cCompMultiControlMember* m : e.editor->Members())
    if (m != e.editor->primary())
      for (cParamHandle* d : m->SnapshotDrivers())
        QObject::connect(d, &cParamHandle::valueChanged, &counter, [&writes] { ++writes; });
  float value = 0.3f;
  long propagations = 0;
  for (auto _ : state) {
    value = value > 0.6f ? 0.3f : value + 0.01f;
    threshold->setValue(value);
    ++propagations;
  }
  state.counters["members"] = double(e.editor->Members().size() - 1);
  state.counters["writes_per_propagation"] = propagations ? double(writes) / double(propagations) : 0.0;
}
BENCHMARK(BM_RelativePropagationTo127Members);

void BM_AddHistoryPoint128Members(benchmark::State& state) {
  sEditor e;
  e.Fill(128);
  for (auto _ : state) {
    e.editor->AddHistoryPoint();
    state.PauseTiming();
    if (e.editor->History().size() > 256) e.editor->ClearHistory();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_AddHistoryPoint128Members);

void BM_UpdateCurrentHistoryPointAfterThe128thMember(benchmark::State& state) {
  sEditor e;
  e.Fill(127);
  e.editor->addOrRemoveInput(e.Input(127));
  for (auto _ : state) e.editor->UpdateCurrentHistoryPoint();
  state.counters["entries"] = double(e.editor->History().at(e.editor->HistoryIndex()).size());
}
BENCHMARK(BM_UpdateCurrentHistoryPointAfterThe128thMember);

void BM_CompressorCurve1600Points(benchmark::State& state) {
  cCompQmlBackEnd curve;
  curve.setSize(QSizeF(1600, 1600));
  curve.setNumberOfPoints(1600);
  curve.setSoftKnee(true);
  curve.setRatio(20);
  for (auto _ : state) curve.updateLineCalculation();
}
BENCHMARK(BM_CompressorCurve1600Points);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

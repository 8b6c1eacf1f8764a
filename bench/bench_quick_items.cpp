// The meter clip's strip rebuilt at radius 10 and 200 (vertices per microsecond), and the
// plain-value model filled by 1000 appends against one list append, with a view stand-in
// that reads every inserted row.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QSGGeometry>
#include <QVariantList>

#include "MachineLoad.h"
#include "MeterClipItem.h"
#include "QQmlVariantListModel.h"

namespace {

void BM_ClipStripRebuild(benchmark::State& state) {
  const float radius = float(state.range(0));
  QSGGeometry geometry(QSGGeometry::defaultAttributes_ColoredPoint2D(), 3);
  geometry.setDrawingMode(QSGGeometry::DrawTriangleStrip);
  const QColor cover(0, 0, 0, 178);
  float clip = 100.0f;
  for (auto _ : state) {
    // A new level each time: every rebuild is real, in the same geometry.
    clip = clip > 300.0f ? 100.0f : clip + 1.0f;
    benchmark::DoNotOptimize(cMeterClipItem::BuildStrip(geometry, 400.0f, 400.0f, radius, clip, false, cover));
    benchmark::ClobberMemory();
  }
  state.counters["vertices"] = geometry.vertexCount();
  state.counters["vertices_per_us"] = benchmark::Counter(double(geometry.vertexCount()) * 1e-6,
                                                         benchmark::Counter::kIsIterationInvariantRate);
  ReportMachineLoad(state);
}
BENCHMARK(BM_ClipStripRebuild)->Arg(10)->Arg(200);

// What a view does on an insertion: reads the new rows.
struct sViewStandIn {
  explicit sViewStandIn(QQmlVariantListModel& model) {
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, &model,
                     [this, &model](const QModelIndex&, int first, int last) {
                       for (int row = first; row <= last; ++row)
                         mSeen += model.data(model.index(row), QQmlVariantListModel::VARIANT_ROLE).toInt();
                     });
    QObject::connect(&model, &QQmlVariantListModel::countChanged, &model, [this](int count) { mCount = count; });
  }
  long mSeen = 0;
  int mCount = 0;
};

QVariantList Values() {
  QVariantList values;
  for (int k = 0; k < 1000; ++k) values.append(k);
  return values;
}

void BM_VariantAppendEach(benchmark::State& state) {
  const QVariantList values = Values();
  for (auto _ : state) {
    QQmlVariantListModel model;
    sViewStandIn view(model);
    for (const QVariant& value : values) model.append(value);
    benchmark::DoNotOptimize(view.mSeen);
  }
  state.counters["values"] = 1000;
  ReportMachineLoad(state);
}
BENCHMARK(BM_VariantAppendEach)->Unit(benchmark::kMicrosecond);

void BM_VariantAppendList(benchmark::State& state) {
  const QVariantList values = Values();
  for (auto _ : state) {
    QQmlVariantListModel model;
    sViewStandIn view(model);
    model.appendList(values);
    benchmark::DoNotOptimize(view.mSeen);
  }
  state.counters["values"] = 1000;
  ReportMachineLoad(state);
}
BENCHMARK(BM_VariantAppendList)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

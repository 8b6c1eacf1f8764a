// Level meters of the widget set: what a feeder thread pays per level and how many
// repaints (of strips, not whole bars) 64 meters at 50 updates a second turn into; one
// scale rebuild of a 12 x 300 default meter from a warm and from a cold artwork cache.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEvent>
#include <QPaintEvent>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "FontManager.h"
#include "MachineLoad.h"
#include "MeterWidget.h"

namespace {

// Counts the bars' paints and the rows they cover.
class cPaintCounter : public QObject {
 public:
  long mPaints = 0;
  long mRows = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      ++mPaints;
      mRows += static_cast<QPaintEvent*>(event)->rect().height();
    }
    return false;
  }
};

// Each iteration is one 20 ms frame: a worker sets a new level and peak on 64 meters,
// then the GUI thread delivers the strips.
void BM_FeederFrame64Meters(benchmark::State& state) {
  enum { METERS = 64, UPDATES_PER_SECOND = 50 };
  cFontManager::Init(1.0f);
  QWidget window;
  window.resize(METERS * 14, 300);
  cPaintCounter counter;
  std::vector<cMeterWidget*> meters;
  for (int i = 0; i < METERS; ++i) {
    auto* meter = new cMeterWidget(&window);
    meter->setGeometry(i * 14, 0, 12, 300);
    meter->Setup(-10240, 2560, 0, nullptr, 0);
    meter->SetMeterOn(true);
    meter->Bar()->installEventFilter(&counter);
    meters.push_back(meter);
  }
  window.show();
  QCoreApplication::processEvents();
  counter.mPaints = 0;
  counter.mRows = 0;
  double workerSeconds = 0.0;
  long frame = 0;
  for (auto _ : state) {
    double seconds = 0.0;
    std::thread worker([&meters, frame, &seconds] {
      const auto start = std::chrono::steady_clock::now();
      for (int i = 0; i < METERS; ++i) {
        // A level wandering a few dB per frame, as programme material does.
        const double phase = double(frame) * 0.15 + double(i) * 0.7;
        const int level = -4000 + int(3000.0 * std::sin(phase));
        meters[size_t(i)]->SetLevelAndPeak(level, level + 512);
      }
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    });
    worker.join();
    workerSeconds += seconds;
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    ++frame;
  }
  const double frames = double(state.iterations());
  state.counters["ns_per_call"] = workerSeconds * 1e9 / (frames * METERS);
  state.counters["repaints_per_s"] = double(counter.mPaints) / frames * UPDATES_PER_SECOND;
  state.counters["rows_per_repaint"] = counter.mPaints > 0 ? double(counter.mRows) / double(counter.mPaints) : 0.0;
  state.counters["bar_rows"] = meters.front()->Bar()->height();
  ReportMachineLoad(state);
}
BENCHMARK(BM_FeederFrame64Meters)->Unit(benchmark::kMicrosecond);

class cStyledMeter : public cMeterWidget {
 public:
  void SetStyleName(const QString& name) { mStyleName = name; }
};

// One SetScale of a 12 x 300 default meter whose pictures are all in the cache.
void BM_SetScaleWarm(benchmark::State& state) {
  cFontManager::Init(1.0f);
  cStyledMeter meter;
  meter.resize(12, 300);
  meter.Setup(-10240, 2560, 0, nullptr, 0);
  for (auto _ : state) meter.SetScale();
  ReportMachineLoad(state);
}
BENCHMARK(BM_SetScaleWarm)->Unit(benchmark::kMicrosecond);

// The same rebuild with every picture drawn: each iteration asks under a style text
// not seen before.
void BM_SetScaleCold(benchmark::State& state) {
  cFontManager::Init(1.0f);
  cStyledMeter meter;
  meter.resize(12, 300);
  meter.Setup(-10240, 2560, 0, nullptr, 0);
  long n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    meter.SetStyleName(QStringLiteral("METER_STYLE_DEFAULT_COLD%1").arg(n++));
    state.ResumeTiming();
    meter.SetScale();
  }
  ReportMachineLoad(state);
}
BENCHMARK(BM_SetScaleCold)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

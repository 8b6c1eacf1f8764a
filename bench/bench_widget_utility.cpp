// Widget helpers: the cost of a repaint request from a worker thread and how many repaints
// a burst of requests turns into; a text display's rendering against a paint of its cached
// picture; the placement of two text displays.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QWidget>
#include <chrono>
#include <thread>

#include "MachineLoad.h"
#include "FontManager.h"
#include "TextDisplay.h"
#include "UIUtility.h"
#include <QPainter>
#include <QPixmap>

namespace {

class cPaintCounter : public QWidget {
 public:
  long mPaints = 0;

 protected:
  void paintEvent(QPaintEvent*) override { ++mPaints; }
};

// Each iteration: 1000 requests from a worker, then the GUI thread delivers them.
void BM_RequestUpdateFromWorker(benchmark::State& state) {
  enum { CALLS = 1000 };
  cPaintCounter widget;
  widget.resize(120, 24);
  widget.show();
  QCoreApplication::processEvents();
  widget.mPaints = 0;
  double workerSeconds = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    std::thread worker([&widget] {
      for (int call = 0; call < CALLS; ++call) cUIUtility::RequestUpdate(&widget);
    });
    worker.join();
    workerSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The queued calls run first; the repaints they post follow in a second pass.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
  }
  const double batches = double(state.iterations());
  state.counters["ns_per_call"] = workerSeconds * 1e9 / (batches * CALLS);
  state.counters["repaints_per_1000"] = double(widget.mPaints) / batches;
  ReportMachineLoad(state);
}
BENCHMARK(BM_RequestUpdateFromWorker)->Unit(benchmark::kMicrosecond);

const sTextStyle& BenchStyle() {
  static const QColor white(255, 255, 255);
  static const sTextStyle style{&cFontManager::Init(1.0f)->ScaledFont(15), &white};
  return style;
}

// One full rendering of a 120 x 24 display with background, border and text.
void BM_TextDisplayRender(benchmark::State& state) {
  cTextDisplay display(QStringLiteral("-12.5 dB"), BenchStyle());
  display.resize(120, 24);
  display.SetBorderColour(QColor(0, 160, 0));
  display.SetBackgroundColour(QColor(0, 0, 0));
  display.SetCornerRadius(4);
  for (auto _ : state) benchmark::DoNotOptimize(display.RenderPixmap());
  ReportMachineLoad(state);
}
BENCHMARK(BM_TextDisplayRender)->Unit(benchmark::kMicrosecond);

// What a paint costs once the picture is cached: one pixmap copy onto the target.
void BM_TextDisplayCachedPaint(benchmark::State& state) {
  cTextDisplay display(QStringLiteral("-12.5 dB"), BenchStyle());
  display.resize(120, 24);
  display.SetBorderColour(QColor(0, 160, 0));
  display.SetBackgroundColour(QColor(0, 0, 0));
  display.SetCornerRadius(4);
  const QPixmap cached = display.RenderPixmap();
  QPixmap target(120, 24);
  QPainter painter(&target);
  for (auto _ : state) painter.drawPixmap(0, 0, cached);
  ReportMachineLoad(state);
}
BENCHMARK(BM_TextDisplayCachedPaint)->Unit(benchmark::kMicrosecond);

void BM_LayoutTwinTextDisplays(benchmark::State& state) {
  cTextDisplay value(QStringLiteral("-12.5"), BenchStyle());
  cTextDisplay units(QStringLiteral(" dB"), BenchStyle());
  const QRect rects[2] = {QRect(0, 0, 120, 24), QRect(2, 1, 118, 26)};
  int turn = 0;
  for (auto _ : state) {
    cUIUtility::LayoutTwinTextDisplays(rects[turn ^= 1], &value, &units, cUIUtility::eAlignCentred, false, false);
  }
  ReportMachineLoad(state);
}
BENCHMARK(BM_LayoutTwinTextDisplays)->Unit(benchmark::kNanosecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

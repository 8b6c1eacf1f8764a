// The rotary and the fader: the drag arithmetic per call for each controller type, one paint
// of each look at 80 x 80 and 40 x 300, and the time from a worker's SetPosition to the
// repaint on the GUI thread.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPaintEvent>
#include <atomic>
#include <chrono>
#include <thread>

#include "FaderWidget.h"
#include "MachineLoad.h"
#include "RotaryWidget.h"

namespace {

using tClock = std::chrono::steady_clock;

// arg 0: 0 accelerated, 1 accumulating, 2 detents, 3 coarse (type 1), 4 one unit (type 2),
// 5 delayed (type 3).
void BM_GetNewFloatForDelta(benchmark::State& state) {
  cUserControlSteps steps;
  switch (state.range(0)) {
    case 0:
      steps.SetIntRange(0, 65535, false);
      steps.SetContinuousControllerType(CC_DELTA);
      break;
    case 1:
      steps.SetIntRange(0, 100, false);
      steps.SetContinuousControllerType(CC_DELTA);
      break;
    case 2:
      steps.SetIntRange(0, 1000, false);
      steps.SetDetents(4, 10, 5);
      break;
    case 3:
      steps.SetIntRange(0, 65535, false);
      steps.SetContinuousControllerType(CC);
      break;
    case 4:
      steps.SetIntRange(0, 255, false);
      steps.SetContinuousControllerType(NON_LINEAR);
      break;
    default:
      steps.SetIntRange(0, 65535, false);
      steps.SetContinuousControllerType(DELAYED_CC_DELTA);
      break;
  }
  // One pass over the ten deltas sums to +15, so the drag pushes upward on balance instead of
  // returning to where it began.
  const int deltas[] = {1, -1, 6, -6, 3, 27, -27, 0, 14, -2};
  float position = 0.5f;
  size_t i = 0;
  for (auto _ : state) {
    position = steps.NewPositionForDelta(position, 0, deltas[i], false, 8.0f);
    benchmark::DoNotOptimize(position);
    i = (i + 1) % (sizeof(deltas) / sizeof(deltas[0]));
  }
  ReportMachineLoad(state);
}
BENCHMARK(BM_GetNewFloatForDelta)->DenseRange(0, 5)->ArgNames({"method"});

sRotaryImages BenchImages() {
  sRotaryImages images;
  for (QImage* background : {&images.mNormalBackground, &images.mConnectedBackground, &images.mDisabledOverlay}) {
    *background = QImage(60, 60, QImage::Format_ARGB32_Premultiplied);
    background->fill(QColor(60, 60, 90));
  }
  images.mKnob = QImage(50, 50, QImage::Format_ARGB32_Premultiplied);
  images.mKnob.fill(Qt::transparent);
  QPainter painter(&images.mKnob);
  painter.setBrush(QColor(220, 220, 220));
  painter.drawEllipse(QRect(1, 1, 48, 48));
  // The painter has to let go of mKnob before the return, which may move the struct it draws into.
  painter.end();
  images.mNumSteps = 90;
  images.mXInset = 10;
  images.mYInset = 10;
  images.mDegreesPerStep = 3;
  return images;
}

// One paint with a new position each time (the knob turned again); arg 0: vector or image
// artwork, args 1 and 2: the size.
void BM_RotaryPaint(benchmark::State& state) {
  const sRotaryImages images = BenchImages();
  cRotaryWidget rotary(0);
  if (state.range(0) == 1) rotary.SetRotaryImages(&images, false);
  rotary.SetArcStyle(2);
  rotary.resize(int(state.range(1)), int(state.range(2)));
  rotary.show();
  QImage target(rotary.size(), QImage::Format_ARGB32_Premultiplied);
  int step = 0;
  for (auto _ : state) {
    // Runs 0.00, 0.01 up to 0.99 and back to 0.00, so no two paints in a row get the same
    // position.
    rotary.SetPosition(float(step++ % 100) / 100.0f);
    // render() paints into the image at once, without waiting for the event loop. Passing only
    // DrawChildren leaves the window background out of the measurement.
    rotary.render(&target, QPoint(), QRegion(), QWidget::DrawChildren);
  }
  ReportMachineLoad(state);
}
BENCHMARK(BM_RotaryPaint)
    ->Args({0, 80, 80})
    ->Args({0, 40, 300})
    ->Args({1, 80, 80})
    ->Args({1, 40, 300})
    ->ArgNames({"images", "w", "h"})
    ->Unit(benchmark::kMicrosecond);

void BM_FaderPaint(benchmark::State& state) {
  cFaderWidget fader(0);
  fader.resize(int(state.range(0)), int(state.range(1)));
  fader.show();
  QImage target(fader.size(), QImage::Format_ARGB32_Premultiplied);
  int step = 0;
  for (auto _ : state) {
    fader.SetPosition(float(step++ % 100) / 100.0f);
    fader.render(&target, QPoint(), QRegion(), QWidget::DrawChildren);
  }
  ReportMachineLoad(state);
}
BENCHMARK(BM_FaderPaint)->Args({80, 80})->Args({40, 300})->ArgNames({"w", "h"})->Unit(benchmark::kMicrosecond);

// Notes when the widget was painted.
class cPaintClock : public QObject {
 public:
  // Counted up after mLastPaint is set, so a changed count means that the time belongs to that
  // paint.
  std::atomic<long> mPaints{0};
  tClock::time_point mLastPaint;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      // A filter runs before the control handles the event, so this is the moment the paint
      // starts, not when it ends.
      mLastPaint = tClock::now();
      ++mPaints;
    }
    // False passes the event on; true would swallow it and the control would not draw.
    return false;
  }
};

// A worker's SetPosition until the GUI thread has repainted the control; arg 0: rotary or fader.
void BM_WorkerSetPositionToRepaint(benchmark::State& state) {
  QWidget window;
  window.resize(200, 320);
  cUserControl* control;
  if (state.range(0) == 0) {
    control = new cRotaryWidget(0, &window);
    control->setGeometry(0, 0, 80, 80);
  } else {
    control = new cFaderWidget(0, &window);
    control->setGeometry(100, 0, 40, 300);
  }
  cPaintClock clock;
  control->installEventFilter(&clock);
  window.show();
  // Works off the events from show(), so that the first paint is not taken for an answer to the
  // first SetPosition.
  QCoreApplication::processEvents();
  int step = 0;
  for (auto _ : state) {
    const long before = clock.mPaints.load();
    tClock::time_point sent;
    // Steps through 0.011, 0.021 up to 0.991, then 0.001. The value changes on every round because
    // the wait below has no time limit and ends only with a paint.
    const float position = float(++step % 100) / 100.0f + 0.001f;
    std::thread worker([&] {
      // Taken inside the thread so that starting it is not counted. The join makes the value
      // visible to the GUI thread without a lock.
      sent = tClock::now();
      control->SetPosition(position);
    });
    // The GUI thread is blocked here, so SetPosition must return without waiting for it; painting
    // can begin only afterwards.
    worker.join();
    while (clock.mPaints.load() == before) QCoreApplication::processEvents(QEventLoop::AllEvents);
    state.SetIterationTime(std::chrono::duration<double>(clock.mLastPaint - sent).count());
  }
  ReportMachineLoad(state);
}
// Manual time reports the seconds passed to SetIterationTime instead of the loop's own time, which
// would include creating the thread.
BENCHMARK(BM_WorkerSetPositionToRepaint)
    ->Arg(0)
    ->Arg(1)
    ->ArgNames({"fader"})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // Qt picks its platform plugin while the application object is built, so this must be set first;
  // offscreen needs no display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

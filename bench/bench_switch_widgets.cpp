// Switch widgets: fetching a picture set of a size and style already cached against the
// first build of a two-state set, and one 80 x 40 paint from pictures and without them.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <memory>

#include "BasicSwitchImageFactory.h"
#include "FontManager.h"
#include "MachineLoad.h"
#include "SwitchImages.h"
#include "SwitchWidget.h"

namespace {

const QSize kSize(80, 40);

// The cached set: a hash lookup.
void BM_GetSwitchImagesCached(benchmark::State& state) {
  cSwitchImageFactory* factory = cSwitchImageFactory::Instance();
  const QString style = QStringLiteral("BASIC_GREEN_RECT_BUTTON");
  cSwitchImages* first = factory->GetSwitchImages(kSize, style);
  for (auto _ : state) {
    cSwitchImages* images = factory->GetSwitchImages(kSize, style);
    benchmark::DoNotOptimize(images);
    if (images != first) state.SkipWithError("not the cached set");
  }
  ReportMachineLoad(state);
}
BENCHMARK(BM_GetSwitchImagesCached);

// A two-state set never asked for: six button pictures drawn and cached.
void BM_GetSwitchImagesFirstBuild(benchmark::State& state) {
  cSwitchImageFactory* factory = cSwitchImageFactory::Instance();
  static long n = 0;  // across repetitions too: every style is new
  for (auto _ : state) {
    state.PauseTiming();
    const QString style = QStringLiteral("BASIC_GREEN_RECT_BUTTON_%1").arg(n++);
    state.ResumeTiming();
    cSwitchImages* images = factory->GetSwitchImages(kSize, style);
    benchmark::DoNotOptimize(images);
  }
  ReportMachineLoad(state);
}
BENCHMARK(BM_GetSwitchImagesFirstBuild)->Unit(benchmark::kMicrosecond);

// One paint of an 80 x 40 switch into an image.
void PaintSwitch(benchmark::State& state, bool pictures) {
  QWidget parent;
  parent.resize(200, 100);
  auto* widget = new cSwitchWidget(&parent);
  widget->resize(kSize);
  if (pictures) widget->SetStyle(QStringLiteral("BASIC_GREEN_RECT_BUTTON"));
  widget->SetState(1);
  if (pictures != (widget->GetSwitchImages() != nullptr)) state.SkipWithError("unexpected pictures");
  QImage target(kSize, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    widget->render(&target, QPoint(), QRegion(), QWidget::DrawChildren);
    benchmark::ClobberMemory();
  }
  ReportMachineLoad(state);
}
void BM_PaintSwitchFromPictures(benchmark::State& state) { PaintSwitch(state, true); }
void BM_PaintSwitchWithoutPictures(benchmark::State& state) { PaintSwitch(state, false); }
BENCHMARK(BM_PaintSwitchFromPictures)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintSwitchWithoutPictures)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  cFontManager::Init(1.0f);
  auto basic = std::make_unique<cBasicSwitchImageFactory>();
  gSwitchImageFactory = basic.get();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  cSwitchImageFactory::DeleteInstance();
  gSwitchImageFactory = nullptr;
  cFontManager::DeleteInstance();
  return 0;
}

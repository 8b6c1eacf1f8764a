// Control artwork: one draw of each painter at its typical size, an image provider request
// served from the cache, and a panel with a colour section against the same panel with its
// patterns compiled at every call.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QRegularExpression>

#include "ArtworkImages.h"
#include "BasicGraphicsFactory.h"
#include "FontManager.h"
#include "MachineLoad.h"
#include "QMLFactoryImageProvider.h"

namespace {

using cFactory = cBasicGraphicsFactory;

void BM_Draw(benchmark::State& state, QImage (*paint)(QSize, QString), QSize size, const char* style) {
  // Converted before the loop so that the conversion is not timed; passing the QString by value
  // shares its data and copies no text.
  const QString text = QString::fromLatin1(style);
  for (auto _ : state) benchmark::DoNotOptimize(paint(size, text));
  ReportMachineLoad(state);
}

const QSize BUTTON(80, 40);
const QSize TAB(100, 30);
const QSize PANEL(400, 300);
const QSize LED(16, 16);
const QSize LIST(140, 30);
const QSize KNOB(60, 60);
const QSize FIELD(90, 30);

// Each line becomes its own benchmark, here BM_Draw/ButtonOn, with what follows the name passed to
// BM_Draw. The four button cases share size and base style and differ only in the starred flags,
// so their times compare directly.
BENCHMARK_CAPTURE(BM_Draw, ButtonOn, &cFactory::ButtonPixmap::GetPixmap, BUTTON, "BASIC_RED_RECT_BUTTON *ON*");
BENCHMARK_CAPTURE(BM_Draw, ButtonOff, &cFactory::ButtonPixmap::GetPixmap, BUTTON, "BASIC_RED_RECT_BUTTON *OFF*");
BENCHMARK_CAPTURE(BM_Draw, ButtonDown, &cFactory::ButtonPixmap::GetPixmap, BUTTON, "BASIC_RED_RECT_BUTTON *OFF* *DOWN*");
BENCHMARK_CAPTURE(BM_Draw, ButtonDisabled, &cFactory::ButtonPixmap::GetPixmap, BUTTON,
                  "BASIC_RED_RECT_BUTTON *OFF* *DISABLED*");
BENCHMARK_CAPTURE(BM_Draw, TabBackground, &cFactory::TabBackground::GetPixmap, TAB, "TAB_INACTIVE_TOP_EDGE");
BENCHMARK_CAPTURE(BM_Draw, SelectionGlowRotary, &cFactory::SelectionGlow::GetPixmap, QSize(90, 90), "GLOW_EFFECT_ROTARY");
BENCHMARK_CAPTURE(BM_Draw, SelectionGlowPan, &cFactory::SelectionGlow::GetPixmap, QSize(100, 60), "GLOW_EFFECT_PAN");
BENCHMARK_CAPTURE(BM_Draw, FaderCap, &cFactory::FaderCap::GetPixmap, QSize(40, 60), "FADER_STYLE_DEFAULT KNOB");
BENCHMARK_CAPTURE(BM_Draw, FaderSlot, &cFactory::FaderSlot::GetPixmap, QSize(40, 200), "FADER_STYLE_DEFAULT");
BENCHMARK_CAPTURE(BM_Draw, SliderThumb, &cFactory::SliderThumb::GetPixmap, QSize(40, 20), "SLIDER");
BENCHMARK_CAPTURE(BM_Draw, ListSelection, &cFactory::ListSelection::GetPixmap, LIST, "LIST_SELECTION");
BENCHMARK_CAPTURE(BM_Draw, ListItemBackground, &cFactory::ListItemBackground::GetPixmap, LIST, "LIST_ITEM");
BENCHMARK_CAPTURE(BM_Draw, ListBoxBackground, &cFactory::ListBoxBackground::GetPixmap, QSize(140, 80), "LIST_BOX");
BENCHMARK_CAPTURE(BM_Draw, ListboxItemOverlay, &cFactory::ListboxItemOverlay::GetPixmap, LIST, "ACTIVE");
BENCHMARK_CAPTURE(BM_Draw, RotaryDial, &cFactory::RotaryDial::GetPixmap, KNOB, "ROTARY_DIAL*DEFAULT");
BENCHMARK_CAPTURE(BM_Draw, ProgressBar, &cFactory::ProgressBar::GetPixmap, QSize(200, 12), "PROGRESS_BAR");
BENCHMARK_CAPTURE(BM_Draw, ProgressBarBackground, &cFactory::ProgressBarBackground::GetPixmap, QSize(200, 12),
                  "PROGRESS_BAR_BACKGROUND");
BENCHMARK_CAPTURE(BM_Draw, PagerDot, &cFactory::PagerDot::GetPixmap, QSize(12, 12), "PAGER_DOT");
BENCHMARK_CAPTURE(BM_Draw, EditorArrow, &cFactory::EditorArrow::GetPixmap, QSize(20, 20), "EDITOR_ARROW_UP_ENABLED");
BENCHMARK_CAPTURE(BM_Draw, LedLamp, &cFactory::LedLamp::GetPixmap, LED, "LED RED*ON*");
BENCHMARK_CAPTURE(BM_Draw, RadioButtonDot, &cFactory::RadioButtonDot::GetPixmap, LED, "RADIO_BUTTON *ON*");
// From here on the painters lie outside cBasicGraphicsFactory but fit the same function pointer,
// so BM_Draw takes them unchanged.
BENCHMARK_CAPTURE(BM_Draw, ValueImage, &ValueImage::GetPixmap, FIELD, "VALUE_ACTIVE");
BENCHMARK_CAPTURE(BM_Draw, PanImage, &PanImage::GetPixmap, FIELD, "PAN_ACTIVE");
BENCHMARK_CAPTURE(BM_Draw, RotaryImage, &RotaryImage::GetPixmap, KNOB, "ROTARY*GLOW*DEFAULT*ON*");
BENCHMARK_CAPTURE(BM_Draw, CellImage, &CellImage::GetPixmap, QSize(40, 20), "CELL_STEREO");
BENCHMARK_CAPTURE(BM_Draw, PanelImage, &PanelImage::GetPixmap, PANEL, "PANEL_MAIN");
BENCHMARK_CAPTURE(BM_Draw, PanelImageTitleBar, &PanelImage::GetPixmap, PANEL, "PANEL_TITLEBAR");

void BM_ProviderCacheHit(benchmark::State& state) {
  cQMLFactoryImageProvider provider;
  // The part after BUTTON_ is the style of the ButtonOn case, and the size is the same too, so
  // this time can be set against a real draw of that button.
  const QString id = QStringLiteral("BUTTON_BASIC_RED_RECT_BUTTON *ON*");
  QSize served;
  // The first request runs untimed and fills the cache; the loop must repeat the same id and size
  // to be served from it.
  benchmark::DoNotOptimize(provider.requestImage(id, &served, BUTTON));
  for (auto _ : state) benchmark::DoNotOptimize(provider.requestImage(id, &served, BUTTON));
  ReportMachineLoad(state);
}
BENCHMARK(BM_ProviderCacheHit);

// The section between the bars must hold no whitespace, as the patterns below accept none there.
// Every item brings its own opening and closing dash, hence the double dashes: a shared dash would
// be used up by one match and the next item would be missed.
const char* const SECTION_PANEL = "PANEL_MAIN_TITLE|-BGCOLOUR:#102030--FGCOLOUR:#ffffff--BGPATTERN:Dots-|";

// The panel's patterns compiled once per thread (the painter as built).
void BM_PanelColourSectionPatternsOnce(benchmark::State& state) {
  const QString style = QString::fromLatin1(SECTION_PANEL);
  for (auto _ : state) benchmark::DoNotOptimize(PanelImage::GetPixmap(PANEL, style));
  ReportMachineLoad(state);
}
BENCHMARK(BM_PanelColourSectionPatternsOnce);

// The same panel plus what building the three patterns at every call adds: compiling and
// matching them over the style once more.
void BM_PanelColourSectionPatternsEveryCall(benchmark::State& state) {
  const QString style = QString::fromLatin1(SECTION_PANEL);
  // An unescaped bar separates alternatives, so each match fills one named group. The lazy *?
  // stops at the first dash: bgcolour becomes #102030 and not the rest of the section.
  const QString item = QStringLiteral("-BGCOLOUR:(?<bgcolour>#[\\S]*?)-|-FGCOLOUR:(?<fgcolour>#[\\S]*?)-|"
                                      "-BGPATTERN:(?<bgpattern>[\\S]*?)-");
  for (auto _ : state) {
    // Built inside the loop because a QRegularExpression keeps its compiled pattern. It compiles
    // on first use, so the matches below are needed to bring that cost about. This greedy pattern
    // takes everything from the first bar to the last.
    const QRegularExpression section(QStringLiteral("\\|[\\S]*\\|"));
    const QRegularExpression items(item);
    const QRegularExpression foreground(QStringLiteral("-FGCOLOUR:(?<fgcolour>#[\\S]*?)-"));
    const QString text = section.match(style).captured(0);
    // Three matches for this style: #102030, #ffffff and Dots. An empty text would give none and
    // skip the loop.
    for (auto matches = items.globalMatch(text); matches.hasNext();) benchmark::DoNotOptimize(matches.next());
    for (auto matches = foreground.globalMatch(text); matches.hasNext();) benchmark::DoNotOptimize(matches.next());
    // The whole paint is repeated here, so this time minus that of the benchmark above gives the
    // added cost.
    benchmark::DoNotOptimize(PanelImage::GetPixmap(PANEL, style));
  }
  ReportMachineLoad(state);
}
BENCHMARK(BM_PanelColourSectionPatternsEveryCall);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  // Comes after the application object, which Qt's fonts need, and before the first painter runs.
  cFontManager::Init(1.0f);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

// Meter artwork of the graphics factory: a cache hit against the first draw of a meter
// with its scale, eight threads asking for the same fifty ids, and one draw of each meter
// painter at 10 x 200.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "BasicGraphicsFactory.h"
#include "FontManager.h"
#include "GraphicsFactoryInterface.h"
#include "MachineLoad.h"

namespace {

using cFactory = cBasicGraphicsFactory;
using tCache = cGraphicsFactoryInterface<cBasicGraphicsFactory>;

// Size and style text together select a cached image, so the benchmarks that share these two
// values ask for the same picture. Changing only the text, as the eight-thread run does, asks for
// a different one.
const QSize METER_SIZE(10, 200);
const QString METER_ID = QStringLiteral("METER_STYLE_DEFAULT Min:**-7680** Max:**4608**_ACTIVE");

// A meter with its scale that counts its draws and the draws after a thread's first round.
std::atomic<long> gDraws{0};
// A thread has asked for all fifty ids by the end of its round 0, so a cache that keeps its
// entries leaves this at 0. Both counters belong to the process and are not reset between
// iterations.
std::atomic<long> gLateDraws{0};
// One round number per thread, so a draw is judged by the progress of the thread it runs on and
// not by that of the other workers.
thread_local int tRound = 0;
// Has the same static GetPixmap as the factory's painters, so it can stand in their place as the
// template argument of GetCachedImage.
struct cCountedMeter {
  static QImage GetPixmap(QSize size, QString style) {
    ++gDraws;
    if (tRound > 0) ++gLateDraws;
    return cFactory::MeterWithScale::GetPixmap(size, style);
  }
};

void BM_CacheHitAgainstFirstDraw(benchmark::State& state) {
  const int draws = 50;
  const auto start = std::chrono::steady_clock::now();
  // Calls the painter directly and so bypasses the cache: all 50 calls really draw, and their mean
  // is the cost of a first draw.
  for (int i = 0; i < draws; ++i) benchmark::DoNotOptimize(cFactory::MeterWithScale::GetPixmap(METER_SIZE, METER_ID));
  const double drawNs =
      std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / draws;
  tCache& cache = tCache::Instance();
  // Fills the entry before the clock starts, so the loop below times hits alone.
  benchmark::DoNotOptimize(cache.GetCachedImage<cFactory::MeterWithScale>(METER_SIZE, METER_ID));
  const auto hitStart = std::chrono::steady_clock::now();
  long hits = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(cache.GetCachedImage<cFactory::MeterWithScale>(METER_SIZE, METER_ID));
    ++hits;
  }
  const double hitNs =
      std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - hitStart).count() / double(hits);
  state.counters["draw_ns"] = drawNs;
  state.counters["hit_ns"] = hitNs;
  // How many hits fit in the time of one draw: 200000 ns against 100 ns would give 2000.
  state.counters["draw_over_hit"] = drawNs / hitNs;
  ReportMachineLoad(state);
}
BENCHMARK(BM_CacheHitAgainstFirstDraw);

void BM_EightThreadsFiftyIds(benchmark::State& state) {
  const int threads = 8, rounds = 1000, ids = 50;
  std::vector<QString> styles;
  // The lower limit drops by 256 per id, from -7680 for the first to -20224 for the fiftieth, so
  // no two style texts are equal.
  for (int i = 0; i < ids; ++i)
    styles.push_back(QStringLiteral("METER_STYLE_DEFAULT Min:**%1** Max:**4608**_ACTIVE").arg(-7680 - 256 * i));
  long requests = 0;
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // Starting and joining the threads falls inside the measured time. The workers hold styles by
    // reference, and the joins below keep it alive for as long as they need it.
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
      workers.emplace_back([&styles] {
        tCache& cache = tCache::Instance();
        // The thread-local counter itself is the loop variable, which is how cCountedMeter can
        // tell a first-round draw from a later one.
        for (tRound = 0; tRound < rounds; ++tRound)
          for (const QString& style : styles)
            benchmark::DoNotOptimize(cache.GetCachedImage<cCountedMeter>(METER_SIZE, style));
        tRound = 0;
      });
    for (std::thread& worker : workers) worker.join();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Each iteration adds 8 * 1000 * 50 = 400000 requests.
    requests += long(threads) * rounds * ids;
  }
  state.counters["requests_per_s"] = double(requests) / seconds;
  state.counters["draws"] = double(gDraws.load());
  state.counters["draws_after_first_round"] = double(gLateDraws.load());
  ReportMachineLoad(state);
}
BENCHMARK(BM_EightThreadsFiftyIds)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

// The style is converted to a QString once, ahead of the loop, so the conversion is not timed. The
// painter is called directly, with no cache between.
void BM_Draw(benchmark::State& state, QImage (*paint)(QSize, QString), const char* style) {
  const QString text = QString::fromLatin1(style);
  for (auto _ : state) benchmark::DoNotOptimize(paint(METER_SIZE, text));
  ReportMachineLoad(state);
}
// Gives GetMeterScale the plain two-argument form that BM_Draw takes as a function pointer.
struct cScale {
  static QImage GetPixmap(QSize size, QString style) { return cFactory::GetMeterScale(size, style); }
};
const char* const MONO = "METER_STYLE_DEFAULT Min:**-7680** Max:**4608**_ACTIVE";
const char* const STEREO = "METER_STEREO_STYLE_DEFAULT RIGHT Min:**-7680** Max:**4608** _ACTIVE";
BENCHMARK_CAPTURE(BM_Draw, MeterGradient, &cFactory::MeterGradient::GetPixmap, MONO);
BENCHMARK_CAPTURE(BM_Draw, GetMeterScale, &cScale::GetPixmap, MONO);
BENCHMARK_CAPTURE(BM_Draw, GetMeterScaleNumerical, &cScale::GetPixmap, "METER_STYLE_DEFAULT NUMERICAL_SCALE Min:**-15360** Max:**2560**");
BENCHMARK_CAPTURE(BM_Draw, MeterWithScale, &cFactory::MeterWithScale::GetPixmap, MONO);
BENCHMARK_CAPTURE(BM_Draw, StereoMeterGradient, &cFactory::StereoMeterGradient::GetPixmap, STEREO);
BENCHMARK_CAPTURE(BM_Draw, StereoMeterScale, &cFactory::StereoMeterScale::GetPixmap, STEREO);
BENCHMARK_CAPTURE(BM_Draw, StereoMeterWithScale, &cFactory::StereoMeterWithScale::GetPixmap, STEREO);
BENCHMARK_CAPTURE(BM_Draw, MeterBorderedBackground, &cFactory::MeterBorderedBackground::GetPixmap, MONO);
BENCHMARK_CAPTURE(BM_Draw, StereoMeterBorderedBackground, &cFactory::StereoMeterBorderedBackground::GetPixmap, STEREO);
BENCHMARK_CAPTURE(BM_Draw, MeterNumericalScale, &cFactory::MeterNumericalScale::GetPixmap, "METER_SCALE Min:**-7680** Max:**4608**");
BENCHMARK_CAPTURE(BM_Draw, SquareThreeColourMeter, &cFactory::SquareThreeColourMeter::GetPixmap,
                  "SQUARE_THREE_COLOUR_METER Min:**-10240** Max:**2560**");

}  // namespace

int main(int argc, char** argv) {
  // Set before the application is constructed, because Qt reads it then. Unlike a default, it
  // replaces a value already in the environment.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  // Comes after the application object, since Qt's font handling needs one.
  cFontManager::Init(1.0f);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

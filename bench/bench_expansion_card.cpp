// Boot of the echo-canceller card driver against the simulated card: the first start,
// which rewrites the flash (about 42000 SPI transactions), and a start whose flash marker
// already matches the mode file (a handful).
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

#include "Expansion/AEC16ModuleDriver.h"
#include "FileLocations.h"
#include "Simulation/SimulatedAECCard.h"
#include "Trace.h"

namespace {

class cCardBench {
public:
  cCardBench() {
    cFileLocations::SetDataRoot(mRoot.path());
    QDir().mkpath(cFileLocations::PersistentDataDirectory());
    SetTraceSink([](const char*, void*) {}, nullptr);
  }
  ~cCardBench() {
    SetTraceSink(nullptr, nullptr);
    cFileLocations::ResetConfiguration();
  }
  void NewCard() {
    mCard.reset(new cSimulatedAECCard(sSimulatedAECCardSettings(), QString()));
    mSPI.RegisterDevice(SPI_CS_8, mCard.get());
    mSPI.RegisterDevice(SPI_CS_9, mCard.get());
  }
  // Detection, the mode file and the driver's boot; the driver's state.
  int Boot() {
    cExpansionModule module(&mSPI, ZMX_32_BRINDEL);
    module.ReadExpansionModeFromFile();
    cAEC16ModuleDriver driver(&mSPI, &module);
    return driver.GetBootState();
  }

  QTemporaryDir mRoot;
  cSimulatedSPIMaster mSPI;
  std::unique_ptr<cSimulatedAECCard> mCard;
};

void BM_CardFirstBootRewritesFlash(benchmark::State& state) {
  cCardBench bench;
  for (auto _ : state) {
    state.PauseTiming();
    QFile::remove(cFileLocations::ExpansionModeFilePath());
    bench.NewCard();
    bench.mSPI.Clear();
    state.ResumeTiming();
    if (bench.Boot() != cAEC16ModuleDriver::BOOT_RUNNING) state.SkipWithError("card did not boot");
  }
  state.counters["pages"] = double(bench.mCard->GetCounters().mPagePrograms);
}
BENCHMARK(BM_CardFirstBootRewritesFlash)->Unit(benchmark::kMillisecond);

void BM_CardBootWithMatchingMarker(benchmark::State& state) {
  cCardBench bench;
  bench.NewCard();
  bench.Boot();
  for (auto _ : state)
    if (bench.Boot() != cAEC16ModuleDriver::BOOT_RUNNING) state.SkipWithError("card did not boot");
}
BENCHMARK(BM_CardBootWithMatchingMarker)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

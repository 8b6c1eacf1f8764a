// Device models of the simulated boards: the cost of one 64-bit register store through
// the access helpers (no observer, observer passing it to memory, observer consuming it
// into the DSP record) against a plain volatile store, and the 64-channel board
// controller's throughput for a metering tick (38 meter reads written before any reply
// is read) over its socket pair.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "Board/HardwareAccess.h"
#include "Board/HardwareDevice.h"
#include "Simulation/SimulatedBrindelBoard.h"
#include "Simulation/SimulatedVoskerBoard.h"

namespace {

// The 32-channel board with two windows mapped as the mapper maps them: a plain
// register page (clock control) and the input processor's constants window.
class cMappedBrindelBoard {
public:
  cMappedBrindelBoard()
      : mModel(sSimulatedBoardProfile::Defaults(ZMX_32_BRINDEL, 16), &mRecord, &mSPI, mRoot.path() + "/") {
    mOpen = mModel.Open();
    mDevice = OpenHardwareDevice("/dev/mem", O_RDWR | O_SYNC);
    mPlain = Map(cSimulatedBrindelBoard::CLOCK_CONTROL);
    mConstants = Map(0x80970000);
  }
  ~cMappedBrindelBoard() {
    for (volatile uint8_t* page : {mPlain, mConstants})
      if (page) {
        HwReportUnmapping(page, PAGE);
        munmap(const_cast<uint8_t*>(page), PAGE);
      }
    if (mDevice >= 0) ::close(mDevice);
    mModel.Close();
  }
  bool Ready() const { return mOpen && mPlain && mConstants; }
  volatile uint64_t* Plain() const { return reinterpret_cast<volatile uint64_t*>(mPlain + 0x50); }
  volatile uint64_t* Constant() const { return reinterpret_cast<volatile uint64_t*>(mConstants + 8); }
  cSimulatedBrindelBoard& Model() { return mModel; }

private:
  static const size_t PAGE = 4096;
  volatile uint8_t* Map(uint64_t physical) {
    void* mapped = mmap(nullptr, PAGE, PROT_READ | PROT_WRITE, MAP_SHARED, mDevice, off_t(physical));
    if (mapped == MAP_FAILED) return nullptr;
    HwReportMapping(mapped, PAGE, physical);
    return static_cast<volatile uint8_t*>(mapped);
  }

  QTemporaryDir mRoot;
  cSimulatedDSPRecord mRecord{64, 64, 64};
  cSimulatedSPIMaster mSPI;
  cSimulatedBrindelBoard mModel;
  bool mOpen = false;
  int mDevice = -1;
  volatile uint8_t* mPlain = nullptr;
  volatile uint8_t* mConstants = nullptr;
};

void BM_PlainVolatileStore64(benchmark::State& state) {
  cMappedBrindelBoard board;
  if (!board.Ready()) return state.SkipWithError("no board model");
  volatile uint64_t* at = board.Plain();
  uint64_t value = 0;
  for (auto _ : state) *at = ++value;
}
BENCHMARK(BM_PlainVolatileStore64);

void BM_HwWrite64NoObserver(benchmark::State& state) {
  cMappedBrindelBoard board;
  if (!board.Ready()) return state.SkipWithError("no board model");
  HwSetStoreObserver(nullptr);
  volatile uint64_t* at = board.Plain();
  uint64_t value = 0;
  for (auto _ : state) HwWrite64(at, ++value);
  HwSetStoreObserver(&board.Model());
}
BENCHMARK(BM_HwWrite64NoObserver);

// A register the model does not handle: looked up in the range table, then stored.
void BM_HwWrite64ObserverPasses(benchmark::State& state) {
  cMappedBrindelBoard board;
  if (!board.Ready()) return state.SkipWithError("no board model");
  volatile uint64_t* at = board.Plain();
  uint64_t value = 0;
  for (auto _ : state) HwWrite64(at, ++value);
}
BENCHMARK(BM_HwWrite64ObserverPasses);

// A constants word: consumed into the DSP record.
void BM_HwWrite64ObserverRecords(benchmark::State& state) {
  cMappedBrindelBoard board;
  if (!board.Ready()) return state.SkipWithError("no board model");
  volatile uint64_t* at = board.Constant();
  uint64_t value = 0;
  for (auto _ : state) HwWrite64(at, ++value);
}
BENCHMARK(BM_HwWrite64ObserverRecords);

// One metering tick on the 64-channel link: 38 meter reads of 40 values on the command
// port (pin 95), all written, then all 38 replies read.
void BM_BoardControllerMeteringTick(benchmark::State& state) {
  QTemporaryDir root;
  cSimulatedDSPRecord record(64, 64, 64);
  cSimulatedSPIMaster spi;
  cSimulatedVoskerBoard model(sSimulatedBoardProfile::Defaults(ZMX_64_VOSKER, 1), &record, &spi, root.path() + "/");
  if (!model.Open()) return state.SkipWithError("no board controller");
  const int link = OpenHardwareDevice("/dev/vx_mix_rack", O_RDWR);
  if (link < 0) return state.SkipWithError("no link");
  const size_t VALUES = 40, REQUESTS = 38;
  const size_t data = 4 + 6 * VALUES;
  std::vector<UBYTE> tick;
  for (size_t i = 0; i < REQUESTS; ++i) {
    const size_t length = 10 + data;
    const UBYTE command = i % 3 == 0 ? 0x68 : i % 3 == 1 ? 0x88 : 0xC8;
    const std::vector<UBYTE> frame{UBYTE(length >> 8), UBYTE(length), 0x02, 0, 0, UBYTE(data >> 8), UBYTE(data), 95,
                                   0, 0, command, 0x00, 0xE0, UBYTE(i)};
    tick.insert(tick.end(), frame.begin(), frame.end());
    tick.resize(tick.size() + data - 4, 0);
  }
  const size_t replyBytes = REQUESTS * (data - 4);
  std::vector<UBYTE> reply(replyBytes);
  for (auto _ : state) {
    if (::write(link, tick.data(), tick.size()) != ssize_t(tick.size())) return state.SkipWithError("short write");
    size_t got = 0;
    while (got < replyBytes) {
      pollfd fd{link, POLLIN, 0};
      if (::poll(&fd, 1, 5000) != 1) return state.SkipWithError("no reply");
      const ssize_t n = ::read(link, reply.data() + got, replyBytes - got);
      if (n <= 0) return state.SkipWithError("link closed");
      got += size_t(n);
    }
  }
  state.counters["frames/s"] =
      benchmark::Counter(double(2 * REQUESTS) * double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["requests/s"] =
      benchmark::Counter(double(REQUESTS) * double(state.iterations()), benchmark::Counter::kIsRate);
  ::close(link);
  model.Close();
}
BENCHMARK(BM_BoardControllerMeteringTick)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

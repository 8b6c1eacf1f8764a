// Expander firmware update and re-configuration against the bridge model: the link time an
// image of each record size takes (20 ms ticks) and its margin to the record's time-out,
// and the queue during a gain sweep over 128 remote inputs.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <memory>
#include <string>

#include "NonVolatileStorage.h"
#include "Orvix/TerrixDriverBase.h"
#include "Simulation/SimulatedBoardDrivers.h"
#include "Simulation/SimulatedTerrixBridge.h"
#include "Syscall.h"

namespace {

// A driver base made concrete just enough to be ticked without hardware. The constructor sets the
// windows, marks every link up and makes itself the device manager's parent, so RunLinkTick can
// follow at once.
class cBenchPortDriver : public cTerrixDriverBase {
public:
  cBenchPortDriver(cSPIMasterBase* spi, cNonVolatileStorageManager& storage, const char* name,
                   std::shared_ptr<cTerrixFirmwareTable> firmware)
      : cTerrixDriverBase(spi, SPI_CS_7, name, nullptr, storage, std::move(firmware)) {
    SetWindows(0x0900, 0x0A00);
    for (UBYTE link = 0; link < LINKS; ++link) SetLinkUp(link, true);
    GetDeviceManager()->SetParent(this);
  }
  void UpdateDigitalGain(UWORD) override {}
  // A protocol request takes effect inside the call and reports success, so no further step is
  // needed before the next tick.
  bool RequestZozerProtocolChange(eZozerProtocol protocol) override {
    SetProtocol(protocol);
    return true;
  }
};

// One port with its own storage, bus and bridge model, so nothing discovered in one run is left
// for the next. The driver is built on references to the bus and the storage, so it is declared
// after them and goes first.
struct sLink {
  explicit sLink(const char* name, std::shared_ptr<cTerrixFirmwareTable> firmware = nullptr) {
    // Benchmarks build several links in one process, but the syscall layer is to be set up only
    // for the first.
    static bool initialised = false;
    if (!initialised) InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, false);
    initialised = true;
    mStorage.reset(new cNonVolatileStorageManager(mDir.filePath("nvs.bin"), 0x10000, true, true));
    mSPI.RegisterDevice(SPI_CS_7, &mBridge);
    cSyscallLocker lock;
    mDriver.reset(new cBenchPortDriver(&mSPI, *mStorage, name, std::move(firmware)));
  }
  // The driver goes first, under the lock, while its bus and bridge still exist. The bridge is
  // then taken off the bus, because mBridge is destroyed before mSPI, which would otherwise keep a
  // dangling pointer.
  ~sLink() {
    cSyscallLocker lock;
    mDriver.reset();
    mSPI.RegisterDevice(SPI_CS_7, nullptr);
  }
  cTerrixDeviceManager& Manager() { return *mDriver->GetDeviceManager(); }
  // Runs ticks back to back without waiting, so the count is simulated time. The condition is
  // tested before each tick: 0 means it already held, and maxTicks can mean that it never did.
  template <typename F>
  int TickUntil(F condition, int maxTicks) {
    int ticks = 0;
    while (!condition() && ticks < maxTicks) {
      mDriver->RunLinkTick();
      ++ticks;
    }
    return ticks;
  }

  QTemporaryDir mDir;
  cSimulatedSPIMaster mSPI;
  cSimulatedTerrixBridge mBridge;
  std::unique_ptr<cNonVolatileStorageManager> mStorage;
  tOwned<cBenchPortDriver> mDriver;
};

cSimulatedTerrixBridge::sExpander Expander(ULONG mac, UBYTE board, UBYTE link, UBYTE major, UBYTE minor) {
  cSimulatedTerrixBridge::sExpander e;
  e.mMacLow = mac;
  e.mMacHigh = 0x0002;
  e.mBoardId = board;
  e.mVersion[0] = major;
  e.mVersion[1] = minor;
  e.mLink = link;
  for (UBYTE& card : e.mCards) card = 1;
  return e;
}

// One update of a "QV-1608" with an image of the record size given (bytes) and the record's
// time-out (ms): simulated seconds from entering update mode to the end message's
// confirmation, and what is left of the time-out.
void BM_UpdateDuration(benchmark::State& state) {
  const ULONG size = static_cast<ULONG>(state.range(0));
  const ULONG timeout = static_cast<ULONG>(state.range(1));
  QTemporaryDir images;
  {
    // The inner block closes the file, so the whole image is on disk before the firmware table is
    // made.
    QFile file(QDir(images.path()).filePath("image.bin"));
    file.open(QIODevice::WriteOnly);
    file.write(QByteArray(static_cast<int>(size), '\x5A'));
  }
  const sTerrixFirmwareRecord record = {4, TESSOR_PRODUCT_QV1608, "image.bin", size, timeout, 0x80000, {'4', '6'}};
  double seconds = 0;
  for (auto _ : state) {
    sLink link("Bench Update Port", std::make_shared<cTerrixFirmwareTable>(std::vector<sTerrixFirmwareRecord>{record},
                                                                              images.path()));
    // The expander has the record's board number 4 but reports version "12" against the record's
    // "46". After the update it reports "46".
    cSimulatedTerrixBridge::sExpander e = Expander(0xA1, 4, 0, 0x31, 0x32);
    e.mVersionAfterUpdate[0] = '4';
    e.mVersionAfterUpdate[1] = '6';
    link.mBridge.AddExpander(e);
    // These ticks, up to the start of the update, are not counted; only the second wait gives the
    // duration.
    link.TickUntil([&] { return link.Manager().GetUpdateState() != 0; }, 500);
    // Finished means that the update state is back to 0 and slot 0 is empty. The limit is 100
    // ticks past the time-out: 80000 ms gives 4000 + 100 ticks, so a run that never finishes
    // reports 82 s and a margin of -2 s.
    const int ticks = link.TickUntil(
        [&] {
          return link.Manager().GetUpdateState() == 0 &&
                 link.Manager().GetDeviceDetails(0).mState == sDiscoveredZozerDevice::EMPTY;
        },
        static_cast<int>(timeout / cTerrixDeviceManager::TICK_MS) + 100);
    seconds = ticks * cTerrixDeviceManager::TICK_MS / 1000.0;
    benchmark::DoNotOptimize(seconds);
  }
  state.counters["link_s"] = seconds;
  state.counters["margin_s"] = timeout / 1000.0 - seconds;
  state.counters["bytes_per_link_s"] = seconds > 0 ? size / seconds : 0;
}
// Each pair is image size and time-out; 464752 bytes runs with both 80 s and 200 s to compare the
// margins. The counters hold simulated seconds, while the benchmark's own time column is host
// time.
BENCHMARK(BM_UpdateDuration)
    ->Args({140088, 80000})
    ->Args({210528, 80000})
    ->Args({277211, 200000})
    ->Args({279584, 200000})
    ->Args({446160, 200000})
    ->Args({464752, 80000})
    ->Args({464752, 200000})
    ->Args({465028, 200000})
    ->Args({1156448, 300000})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Four "QV-32" (128 inputs): every input's gain changes between two link ticks.
// The largest queue seen stays at one mic-pre message per card.
void BM_GainSweepQueue(benchmark::State& state) {
  sLink link("Bench Sweep Port");
  // Each expander has its own MAC and its own link, 0 to 3.
  for (UBYTE k = 0; k < 4; ++k) link.mBridge.AddExpander(Expander(0x100 + k, 1, k, 0x34, 0x31));
  link.TickUntil(
      [&] {
        for (UBYTE p = 0; p < 8; p += 2)
          if (!link.Manager().GetDevicePresent(p)) return false;
        return true;
      },
      2000);
  // The condition is never true, so exactly 60 more ticks run, giving messages still queued after
  // discovery time to leave before the sweep is measured.
  link.TickUntil([] { return false; }, 60);
  size_t largest = 0;
  int step = 0;
  for (auto _ : state) {
    // Steps through 0, 256 and so on up to 15360, then back to 0, so each sweep sets a gain
    // different from the one before.
    const GAIN gain = static_cast<GAIN>((step++ % 61) * 256);
    for (int input = 0; input < cTerrixDriverBase::REMOTE_INPUTS; ++input) {
      link.mDriver->SetGain(static_cast<UBYTE>(input), gain);
      // Sampled after every single change, before the tick can drain anything, so a peak in the
      // middle of a sweep is caught too.
      largest = std::max(largest, link.Manager().QueueSize());
    }
    link.mDriver->RunLinkTick();
  }
  state.counters["largest_queue"] = static_cast<double>(largest);
  state.counters["inputs_per_sweep"] = cTerrixDriverBase::REMOTE_INPUTS;
}
BENCHMARK(BM_GainSweepQueue)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

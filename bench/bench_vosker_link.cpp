// The 64-channel board's drivers over the board-controller model: one idle tick (DSP
// drain and every meter read), a scene-recall-sized burst of coefficient writes on the
// input processor, and how long a port-pin write from another thread waits for ticks
// holding the link lock. Bytes and frames are counted so the figures can be projected
// onto the real link's rate.
#include <benchmark/benchmark.h>

#include <QMutexLocker>
#include <QRecursiveMutex>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "Metering/MeteringSources.h"
#include "Simulation/SimulatedVoskerBoard.h"
#include "Syscall.h"
#include "USBDriverFDSP.h"
#include "USBManager.h"
#include "USBSPIMaster.h"
#include "FPGAMixProcVosker.h"
#include "VeltroFPGAProgramming.h"
#include "VoskerBoardDrivers.h"
#include "VoskerUnitMicPreInputDriver.h"
#include "Board/PSUStatusMonitor.h"
#include "MixFPGASensorsDriver.h"
#include "MixerConfiguration/MixerConfiguration.h"
#include "NonVolatileStorage.h"
#include "QWDriver.h"
#include "VoskerPeripherals.h"

namespace {

class cVoskerLink {
public:
  cVoskerLink() : mBoard(sSimulatedBoardProfile::Defaults(ZMX_64_VOSKER, 1), &mRecord, &mSPI, mRoot.path() + "/") {
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, true);
    mOpen = mBoard.Open();
    mManager.reset(new cUSBManager("/dev/vx_mix_rack", "Version 1.3", mLock));
    mMaster.reset(new cUSBSPIMaster(mManager->mFile.get()));
    mDSP.reset(new cUSBDriverFDSP(mMaster.get()));
    cSyscallLocker lock;
    mMeters.reset(new cMeteringDriver("Metering Sources", mMaster.get(), 64, 64));
  }
  ~cVoskerLink() {
    {
      cSyscallLocker lock;
      mMeters.reset();
    }
    mDSP.reset();
    mMaster.reset();
    mManager.reset();
    mBoard.Close();
    UninitialiseSyscall();
  }
  bool Ready() const { return mOpen && !mManager->mFailed; }
  void Tick() {
    QMutexLocker locker(&mLock);
    mManager->mFile->AllowProbe();
    mDSP->TickEvent();
    mMeters->TickEvent();
  }
  void Sync() { mManager->USBGetPortPin(0); }

  QTemporaryDir mRoot;
  QRecursiveMutex mLock;
  cSimulatedDSPRecord mRecord{64, 64, 4096};
  cSimulatedSPIMaster mSPI;
  cSimulatedVoskerBoard mBoard;
  bool mOpen = false;
  std::unique_ptr<cUSBManager> mManager;
  std::unique_ptr<cUSBSPIMaster> mMaster;
  std::unique_ptr<cUSBDriverFDSP> mDSP;
  tOwned<cMeteringDriver> mMeters;
};

void BM_IdleTick(benchmark::State& state) {
  cVoskerLink link;
  if (!link.Ready()) {
    state.SkipWithError("board model not ready");
    return;
  }
  const cUSBLinkStream::sCounters before = link.mManager->mFile->GetCounters();
  for (auto _ : state) link.Tick();
  const cUSBLinkStream::sCounters after = link.mManager->mFile->GetCounters();
  const double ticks = double(state.iterations());
  state.counters["frames_out"] = double(after.mFramesOut - before.mFramesOut) / ticks;
  state.counters["bytes_out"] = double(after.mBytesOut - before.mBytesOut) / ticks;
  state.counters["bytes_in"] = double(after.mBytesIn - before.mBytesIn) / ticks;
}
BENCHMARK(BM_IdleTick)->Unit(benchmark::kMillisecond);

// The board peripherals' share of one unit tick, every one of them built: sensors, board
// clock, user GPIO, expander port, clock source, switch, LED and power supplies (a PLL
// query and a power-supply read every 25th tick, a new LED colour every tick).
void BM_PeripheralTick(benchmark::State& state) {
  cVoskerLink link;
  if (!link.Ready()) {
    state.SkipWithError("board model not ready");
    return;
  }
  cNonVolatileStorageManager storage(link.mRoot.filePath("nvs.bin"), 0x200000, true, true);
  cMixerConfiguration configuration(64, 64);
  cUSBHWGPIODriver gpio(link.mManager.get());
  cUSBLinkStream* stream = link.mManager->mFile.get();
  std::unique_ptr<cMixFPGASensorsDriver> sensors(new cMixFPGASensorsDriver(
      link.mMaster.get(), SPI_CS_10, 224, "Kintex", cMixFPGASensorsDriver::PRINT_KEPT, true, false, 0, false, 0));
  std::unique_ptr<cDateTimeUSBDriver> clock;
  std::unique_ptr<cVoskerGPIODriver> userGPIO;
  std::unique_ptr<cQWDriver> port;
  std::unique_ptr<cClockSourceSelectorDriverVosker> source;
  std::unique_ptr<cRGBLEDUSBDriver> led;
  std::unique_ptr<cPSUStatusMonitorDriverVosker> psu;
  std::unique_ptr<cEthernetSwitchSetupVosker> ethernet(new cEthernetSwitchSetupVosker(stream));
  {
    cSyscallLocker lock;
    clock.reset(new cDateTimeUSBDriver(link.mManager.get(), &storage));
    userGPIO.reset(new cVoskerGPIODriver(&gpio, link.mMaster.get(), storage, configuration));
    port.reset(new cQWDriver(link.mMaster.get(), "QW Net Object", nullptr, storage, nullptr, 0x33445566, 0x1122,
                             "Unit Orvix Analogue Input, Number %02d", "Unit Orvix Digital Input, Number %02d",
                             "Unit Orvix Digital Output, Number %02d"));
    source.reset(new cClockSourceSelectorDriverVosker(stream, &gpio, storage));
    led.reset(new cRGBLEDUSBDriver(stream));
    psu.reset(new cPSUStatusMonitorDriverVosker(&gpio));
  }
  source->SetClkConfigByte(CLOCK_SOURCE_PORT_B);
  link.Sync();
  const cUSBLinkStream::sCounters before = stream->GetCounters();
  UBYTE colour = 0;
  for (auto _ : state) {
    QMutexLocker locker(&link.mLock);
    stream->AllowProbe();
    led->SetRGBLED(++colour, 0, 0);
    sensors->TickEvent();
    clock->TickEvent();
    userGPIO->TickEvent();
    port->TickEvent();
    source->TickEvent();
    ethernet->TickEvent();
    led->TickEvent();
    psu->TickEvent();
  }
  const cUSBLinkStream::sCounters after = stream->GetCounters();
  const double ticks = double(state.iterations());
  state.counters["link_bytes_per_tick"] = double(after.mBytesOut - before.mBytesOut) / ticks;
  state.counters["reply_bytes_per_tick"] = double(after.mBytesIn - before.mBytesIn) / ticks;
  state.counters["frames_per_tick"] = double(after.mFramesOut - before.mFramesOut) / ticks;
  cSyscallLocker lock;
  psu.reset();
  led.reset();
  source.reset();
  port.reset();
  userGPIO.reset();
  clock.reset();
}
BENCHMARK(BM_PeripheralTick)->Unit(benchmark::kMillisecond);

// Entries of one value each queued on the input processor, then one tick and the wait
// until the model has applied the last word.
void BM_CoefficientBurst(benchmark::State& state) {
  cVoskerLink link;
  if (!link.Ready()) {
    state.SkipWithError("board model not ready");
    return;
  }
  const int entries = int(state.range(0));
  double frames = 0, bytes = 0, lost = 0, tickMs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    cFDSPDriver::cFDSPCommandBuffer* ring = link.mDSP->GetCommandBuffer(FDSP_INPUT_PROCESSOR);
    ring->ResetLostCount();
    for (int i = 0; i < entries; ++i) {
      const ULONG value = ULONG(i + 1);
      link.mDSP->SetDSPCommand(FDSP_INPUT_PROCESSOR, UWORD(i & 0x0FFF), &value, 1);
    }
    lost += double(ring->GetLostCount());
    const cUSBLinkStream::sCounters before = link.mManager->mFile->GetCounters();
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    {
      QMutexLocker locker(&link.mLock);
      link.mDSP->TickEvent();
    }
    tickMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    link.Sync();  // replies come in order: the record now holds every word
    const cUSBLinkStream::sCounters after = link.mManager->mFile->GetCounters();
    frames += double(after.mFramesOut - before.mFramesOut - 1);
    bytes += double(after.mBytesOut - before.mBytesOut);
  }
  const double n = double(state.iterations());
  state.counters["frames"] = frames / n;
  state.counters["bytes_out"] = bytes / n;
  state.counters["tick_ms"] = tickMs / n;
  state.counters["lost_entries"] = lost / n;
}
BENCHMARK(BM_CoefficientBurst)->Arg(1000)->Arg(10000)->Arg(32000)->Unit(benchmark::kMillisecond);

// A port-pin write from another thread while the tick thread runs idle ticks back to back.
void BM_PortPinWaitDuringTicks(benchmark::State& state) {
  cVoskerLink link;
  if (!link.Ready()) {
    state.SkipWithError("board model not ready");
    return;
  }
  std::atomic<bool> running{true};
  std::thread ticks([&] {
    while (running) {
      link.Tick();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  bool level = false;
  for (auto _ : state) {
    link.mManager->USBSetPortPin(17, level);
    level = !level;
  }
  running = false;
  ticks.join();
}
BENCHMARK(BM_PortPinWaitDuringTicks)->Unit(benchmark::kMillisecond)->UseRealTime();

// The link side of a start: the version, the port pins, the board identifier, both FPGA
// images, the board variant, the mix map's program and constants and the delay unit's
// load and read-back, until the controller has taken every byte. Frames and bytes let
// the time be projected onto the real link's rate.
void BM_StartUpOverTheLink(benchmark::State& state) {
  uint64_t frames = 0, bytesOut = 0, bytesIn = 0;
  for (auto _ : state) {
    QTemporaryDir root;
    cSimulatedDSPRecord record(64, 64, 4096);
    cSimulatedSPIMaster spi;
    cSimulatedVoskerBoard board(sSimulatedBoardProfile::Defaults(ZMX_64_VOSKER, 1), &record, &spi, root.path() + "/");
    if (!board.Open()) {
      state.SkipWithError("board model not ready");
      return;
    }
    {
      QRecursiveMutex lock;
      cUSBManager manager("/dev/vx_mix_rack", "Version 1.3", lock);
      cUSBHWGPIODriver gpio(&manager);
      cUSBSPIMaster master(manager.mFile.get());
      cVoskerUnitMicPreInputDriver micPre(&master, &gpio, ZMX_REAL_HW);
      const cVeltroFPGAProgramming programming(&master);
      micPre.SetBoardVariant();
      gpio.SetGPOState(HW_GPIO_1, true);
      cUSBDriverFDSP dsp(&master);
      {
        cFPGAMixProcVosker mixMap(&dsp);
        cFPGADelayUnit delay(&dsp);
        dsp.TickEvent();
      }
      const cUSBLinkStream::sCounters counters = manager.mFile->GetCounters();
      if (programming.GetResult() != cVeltroFPGAProgramming::PROGRAMMED || !board.WaitForBytesTaken(counters.mBytesOut, 10000))
        state.SkipWithError("start-up over the link failed");
      frames += counters.mFramesOut;
      bytesOut += counters.mBytesOut;
      bytesIn += counters.mBytesIn;
    }
    board.Close();
  }
  const double starts = double(state.iterations());
  state.counters["frames_out"] = double(frames) / starts;
  state.counters["bytes_out"] = double(bytesOut) / starts;
  state.counters["bytes_in"] = double(bytesIn) / starts;
}
BENCHMARK(BM_StartUpOverTheLink)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

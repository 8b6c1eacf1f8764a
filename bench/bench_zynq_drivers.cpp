// The 32/16-channel register-window drivers over a physical-memory file: coefficient
// words through the DSP driver (no store observer, one that passes every store, the
// board model that records them) and router ticks (idle, every map entry changed, a full
// re-patch of map and coefficients), and the meter reads of one tick with the clock-source
// and temperature polls beside them; "over20ms" counts ticks longer than the tick period.
// And one action tick of the whole 32-channel unit object on the board model: idle
// (metering, router, heartbeat), after every router map entry changed, and with the SPI
// busy bit stuck while a mic-pre frame waits to go. And the unit's own GPIO: one tick of
// the two input objects reading their lines, and 1000 output changes on lines 10 and 7
// (one bank) from two threads against the same changes from one.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <memory>

#include "Board/HardwareAccess.h"
#include "AudioCore/AudioCoreDM.h"
#include "BrindelAndQuendle/JTBoxBrindel.h"
#include "ChannelMapper/ChannelMapper.h"
#include "FileLocations.h"
#include "InputStages/UnitMicPreInputDriver.h"
#include "MIDI/TCPMidiServer.h"
#include "RegistryRouter.h"
#include "Simulation/SimulatedBoard.h"
#include "ZynqPSGPIODriver.h"
#include "DSP/FPGAMixProc.h"
#include "SoftControls/UnitGPIODriver.h"
#include "SwitchObject.h"
#include <thread>
#include "Board/HardwareDevice.h"
#include "ChannelMapper/ZynqChannelMapperDriver.h"
#include "LinuxMemoryMapper.h"
#include "MixerConfiguration/MixerConfiguration.h"
#include "NonVolatileStorage.h"
#include "Simulation/SimulatedBrindelBoard.h"
#include "Syscall.h"
#include "ZynqFDSPDriver.h"
#include "ZynqMeteringDriver.h"
#include "ZynqRouterRAM.h"
#include "ZynqStatusMonitor.h"
#include "ZynqClockControl.h"
#include <chrono>

namespace {

enum eObserver { OBSERVER_ABSENT = 0, OBSERVER_PASSING = 1, OBSERVER_RECORDING = 2 };

// Sees every store and lets it through.
class cPassingObserver : public cHardwareStoreObserver {
public:
  bool Store32(volatile void*, uint32_t) override { return false; }
  bool Store64(volatile void*, uint64_t) override { return false; }
  void Mapped(volatile void*, size_t, uint64_t) override {}
  void Unmapped(volatile void*, size_t) override {}
};

// "/dev/mem" as a sparse file, or the board model's.
class cMemory {
public:
  explicit cMemory(eObserver observer) {
    if (observer == OBSERVER_RECORDING) {
      mModel.reset(new cSimulatedBrindelBoard(sSimulatedBoardProfile::Defaults(ZMX_32_BRINDEL, 16), &mRecord, &mSPI,
                                              mDir.path() + "/sim/"));
      mModel->Open();
      return;
    }
    mFile = ::open(mDir.filePath("physmem.bin").toLocal8Bit().constData(), O_RDWR | O_CREAT, 0600);
    if (mFile >= 0 && ftruncate(mFile, off_t(cSimulatedPhysicalMemory::SIZE)) != 0) {
      ::close(mFile);
      mFile = -1;
    }
    nHardwareDevice::BeginSimulation();
    nHardwareDevice::AddSimulatedDevice("/dev/mem", mFile);
    if (observer == OBSERVER_PASSING) HwSetStoreObserver(&mPassing);
  }
  ~cMemory() {
    if (mModel) {
      mModel->Close();
      return;
    }
    HwSetStoreObserver(nullptr);
    nHardwareDevice::EndSimulation();
    if (mFile >= 0) ::close(mFile);
  }

private:
  QTemporaryDir mDir;
  int mFile = -1;
  cPassingObserver mPassing;
  cSimulatedDSPRecord mRecord{32, 32, 4096};
  cSimulatedSPIMaster mSPI;
  std::unique_ptr<cSimulatedBrindelBoard> mModel;
};

void BM_SetDSPCommandWords(benchmark::State& state) {
  cMemory memory(eObserver(state.range(0)));
  cLinuxMemoryMapper mapper;
  cZynqFDSPDriver driver(mapper);
  ULONG words[5] = {1, 2, 3, 4, 5};
  UWORD address = 0;
  for (auto _ : state) {
    driver.SetDSPCommand(FDSP_MIX_PROCESSOR, address, words, 5);
    address = UWORD((address + 5) % 8000);
    ++words[0];
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 5);
}
BENCHMARK(BM_SetDSPCommandWords)->Arg(OBSERVER_ABSENT)->Arg(OBSERVER_PASSING)->Arg(OBSERVER_RECORDING);

class cRouterBench {
public:
  // firstTick: the start-up state written (every coefficient, the patched map).
  explicit cRouterBench(bool firstTick = true) : mMemory(OBSERVER_ABSENT), mConfiguration(64, 64), mRAM(mMapper) {
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, true);
    mConfiguration.SetZonesInUse(32);
    mStorage.reset(new cNonVolatileStorageManager(mDir.filePath("nvs.bin"), 0x200000, true, true));
    cSyscallLocker lock;
    mDriver.reset(new cZynqChannelMapperDriver(mRAM, *mStorage, mConfiguration, nullptr, 32, 32,
                                               EXPANSION_MODULE_NONE, false, AEC16_MODE_DEFAULT));
    if (firstTick) mDriver->TickEvent();
  }
  ~cRouterBench() {
    {
      cSyscallLocker lock;
      mDriver.reset();
    }
    mStorage.reset();
    UninitialiseSyscall();
  }
  cMemory mMemory;
  QTemporaryDir mDir;
  cMixerConfiguration mConfiguration;
  cLinuxMemoryMapper mMapper;
  cZynqRouterRAM mRAM;
  std::unique_ptr<cNonVolatileStorageManager> mStorage;
  tOwned<cZynqChannelMapperDriver> mDriver;
};

void BM_RouterTickIdle(benchmark::State& state) {
  cRouterBench bench;
  for (auto _ : state) bench.mDriver->TickEvent();
}
BENCHMARK(BM_RouterTickIdle);

// Every map entry changed before the tick (the change itself is outside the timing).
void BM_RouterTickFullMap(benchmark::State& state) {
  cRouterBench bench;
  cChannelMapper* mapper = bench.mDriver->GetChannelMapper();
  UWORD round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ++round;
    for (UWORD p = 0; p < mapper->GetMapSize(); ++p) {
      RouterStructures::sChannelMap entry{};
      entry.mCoefficientIndex = UWORD(round & 1);
      entry.mPort = UBYTE(p & 0xF);
      entry.mElement = p;
      mapper->SetChannelMap(p, entry);
    }
    state.ResumeTiming();
    bench.mDriver->TickEvent();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * mapper->GetMapSize());
}
BENCHMARK(BM_RouterTickFullMap);

// A full re-patch: the first tick of a fresh driver writes all 538 coefficients, and
// every map entry is changed before it (making the driver is outside the timing).
void BM_RouterTickFullRepatch(benchmark::State& state) {
  int64_t stores = 0;
  for (auto _ : state) {
    state.PauseTiming();
    {
      cRouterBench bench(false);
      cChannelMapper* mapper = bench.mDriver->GetChannelMapper();
      for (UWORD p = 0; p < mapper->GetMapSize(); ++p) {
        RouterStructures::sChannelMap entry{};
        entry.mCoefficientIndex = 1;
        entry.mPort = UBYTE(p & 0xF);
        entry.mElement = UWORD(p + 1);
        mapper->SetChannelMap(p, entry);
      }
      stores += mapper->GetMapSize() + 538;
      state.ResumeTiming();
      bench.mDriver->TickEvent();
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(stores);
}
BENCHMARK(BM_RouterTickFullRepatch)->Iterations(30);

// One tick's hardware reads of the unit object beside the router: every meter of the
// unit through the DSP windows, the clock-source driver and the temperature monitor.
void BM_MeterAndBoardPollTick(benchmark::State& state) {
  cMemory memory(OBSERVER_ABSENT);
  InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, true);
  QTemporaryDir dir;
  {
    cLinuxMemoryMapper mapper;
    cNonVolatileStorageManager storage(dir.filePath("nvs.bin"), 0x1000, true, true);
    cZynqFDSPDriver dsp(mapper);
    cZynqStatusMonitor monitor(mapper);
    std::unique_ptr<cZynqMeteringDriver> meters;
    std::unique_ptr<cZynqClockControl> clock;
    std::unique_ptr<cClockSourceSelectorDriverBrindel> source;
    {
      cSyscallLocker lock;
      const UBYTE channels = UBYTE(state.range(0));
      meters.reset(new cZynqMeteringDriver("Metering Sources", channels, channels, &dsp));
      clock.reset(new cZynqClockControl(&monitor, nullptr, mapper));
      source.reset(new cClockSourceSelectorDriverBrindel(storage, clock.get()));
    }
    int64_t over = 0;
    for (auto _ : state) {
      const auto start = std::chrono::steady_clock::now();
      meters->TickEvent();
      source->TickEvent();
      monitor.TickEvent();
      if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(20)) ++over;
    }
    state.counters["over20ms"] = double(over);
    cSyscallLocker lock;
    source.reset();
    clock.reset();
    meters.reset();
  }
  UninitialiseSyscall();
}
BENCHMARK(BM_MeterAndBoardPollTick)->Arg(32)->Arg(16);

// The 32-channel unit object on the simulated board with its register windows.
class cBrindelUnitBench {
public:
  class cUnit : public cJTBoxBrindel {
  public:
    explicit cUnit(cSimulatedBoard* board) : cJTBoxBrindel(nullptr, false, ZMX_REAL_HW, board, 16) {}
    cUnitMicPreInputDriver* MicPre() { return mMicPreDriver.get(); }
  };
  cBrindelUnitBench() {
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, true);
    cFileLocations::ResetConfiguration();
    cFileLocations::SetDataRoot(mDir.path());
    cFileLocations::SetUnitFamily(UNIT_FAMILY_BRINDEL);
    // The unit's MIDI server takes a free port.
    cTCPMidiServer::SetPort(0);
    mBoard.reset(new cSimulatedBoard(ZMX_32_BRINDEL));
    mBoard->Install();
    mBoard->OpenDeviceModel(sSimulatedBoardProfile::Defaults(ZMX_32_BRINDEL, 16), true);
    mBoard->GetBrindelModel()->SetGPIOLines(&cZynqPSGPIODriver::LineOfBit);
    cSyscallLocker lock;
    mUnit.reset(new cUnit(mBoard.get()));
    mUnit->Initialise(nullptr);
  }
  ~cBrindelUnitBench() {
    mUnit->DestroyTCPMIDIServerThread();
    mUnit->DestroyEmailNotificationManagerThread();
    {
      cSyscallLocker lock;
      mUnit.reset();
    }
    mBoard.reset();
    cFPGAMixProcManager::SetMixProcCreator(nullptr, false);
    cFileLocations::ResetConfiguration();
    UninitialiseSyscall();
  }
  // What the action tick thread does once: the objects' tick messages, then the unit's.
  void Tick() {
    cVIDurMessage tick;
    tick.mConnectionId = LOCAL_CONNECTION_ID;
    tick.mDestination = 0;
    tick.mSource = 0;
    tick.mMethod = M_REG_TICK;
    gRegistryRouter->PostLocalMessage(tick);
    gRegistryRouter->SyscallPoll();
    mUnit->TickEvent();
  }

  QTemporaryDir mDir;
  std::unique_ptr<cSimulatedBoard> mBoard;
  tOwned<cUnit> mUnit;
};

enum eUnitTick { UNIT_TICK_IDLE = 0, UNIT_TICK_REPATCH = 1, UNIT_TICK_SPI_STUCK = 2 };

void BM_BrindelUnitTick(benchmark::State& state) {
  const eUnitTick kind = eUnitTick(state.range(0));
  cBrindelUnitBench bench;
  // Past the start-up writes and the unmute.
  for (int k = 0; k < 450; ++k) bench.Tick();
  if (kind == UNIT_TICK_SPI_STUCK)
    bench.mBoard->GetBrindelModel()->Memory().Write32(cSimulatedBrindelBoard::SPI_REGISTERS + 0x18, 1);
  cChannelMapper* mapper = bench.mUnit->GetAudioCore()->GetChannelMapper();
  int64_t over = 0;
  double longest = 0;
  UWORD round = 0;
  bool pad = false;
  for (auto _ : state) {
    state.PauseTiming();
    if (kind == UNIT_TICK_REPATCH && mapper) {
      ++round;
      for (UWORD p = 0; p < mapper->GetMapSize(); ++p) {
        RouterStructures::sChannelMap entry{};
        entry.mCoefficientIndex = UWORD(round & 1);
        entry.mPort = UBYTE(p & 0xF);
        entry.mElement = p;
        mapper->SetChannelMap(p, entry);
      }
    }
    if (kind == UNIT_TICK_SPI_STUCK) bench.mUnit->MicPre()->SetPad(0, pad = !pad);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    bench.Tick();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (ms > 20.0) ++over;
    if (ms > longest) longest = ms;
  }
  state.counters["over20ms"] = double(over);
  state.counters["longest_ms"] = longest;
}
BENCHMARK(BM_BrindelUnitTick)->Arg(UNIT_TICK_IDLE)->Arg(UNIT_TICK_REPATCH)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BrindelUnitTick)->Arg(UNIT_TICK_SPI_STUCK)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_UnitGPIOInputTick(benchmark::State& state) {
  cMemory memory(OBSERVER_ABSENT);
  InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, true);
  QTemporaryDir dir;
  {
    cLinuxMemoryMapper mapper;
    cZynqPSGPIODriver board(mapper);
    std::unique_ptr<cNonVolatileStorageManager> storage(
        new cNonVolatileStorageManager(dir.filePath("nvs.bin"), 0x10000, true, true));
    cMixerConfiguration configuration(32, 32);
    tOwned<cExtGPIODriver> gpio;
    {
      cSyscallLocker lock;
      gpio.reset(new cExtGPIODriver(*storage, configuration, board));
    }
    cSwitchObject* inputs[2] = {gpio->GetInputObject(0), gpio->GetInputObject(1)};
    for (auto _ : state) {
      inputs[0]->ActionTick();
      inputs[1]->ActionTick();
    }
    gpio.reset();
  }
  UninitialiseSyscall();
}
BENCHMARK(BM_UnitGPIOInputTick);

// Arg: threads (1 or 2); 1000 changes in all, alternating lines 10 and 7.
void BM_GPOChangesOnOneBank(benchmark::State& state) {
  cMemory memory(OBSERVER_ABSENT);
  cLinuxMemoryMapper mapper;
  cZynqPSGPIODriver board(mapper);
  const int threads = int(state.range(0));
  auto changes = [&board](ULONG line, int count, int step) {
    for (int k = 0; k < count; k += step) board.SetGPOState(eHWGPIOIdents(line), (k & 2) == 0);
  };
  for (auto _ : state) {
    if (threads == 1) {
      for (int k = 0; k < 1000; ++k) board.SetGPOState(eHWGPIOIdents(k & 1 ? 7 : 10), (k & 2) == 0);
    } else {
      std::thread a(changes, 10, 1000, 2);
      std::thread b(changes, 7, 1000, 2);
      a.join();
      b.join();
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 1000);
}
BENCHMARK(BM_GPOChangesOnOneBank)->Arg(1)->Arg(2)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

// DSP layer benchmarks: commands queued and drained through the 64-channel ring sizes
// (base rings and the recording simulated driver), and gain-to-coefficient lookups.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "DSP/CoeffLookup.h"
#include "DSP/FDSPDriver.h"
#include "Simulation/SimulatedFDSPDriver.h"
#include "CountingNew.h"

namespace {

// The base rings with a drain that takes every command (as a family's transfer would).
class cDrainingDriver : public cFDSPDriver {
public:
  void LoadDSPProgramCode(eFPGAProcessors, const ULONGLONG*) override {}
  void WriteMixerMicroCode() override {}
  void WriteAudioProcessorMicroCode(eFPGAProcessors) override {}
  // Empties the ring in one call, so the figures carry the cost of the ring itself and no transfer
  // to hardware.
  void SendAtomicTransaction(eFPGAProcessors processor) override {
    cFDSPCommandBuffer* buffer = GetCommandBuffer(processor);
    while (buffer->BufferNotEmpty()) {
      // Summing the first word makes the drain read each command; the sum may wrap, since its
      // value is not checked.
      mChecksum += buffer->GetOutFDSPCommand().mData[0];
      // Moves the ring on; without it the loop would keep finding the same command.
      buffer->OutFDSPCommandSent();
    }
  }
  ULONG mChecksum = 0;
};

// Fills one processor's ring to capacity (length - 1) with five-word commands, then drains.
void BM_DSPQueueAndDrain(benchmark::State& state) {
  const eFPGAProcessors processor = eFPGAProcessors(state.range(0));
  cDrainingDriver driver;
  const ULONG capacity = FDSP_COMMAND_BUFFER_LENGTHS[processor] - 1;
  ULONG words[5] = {1, 2, 3, 4, 5};
  unsigned long long allocations = 0;
  for (auto _ : state) {
    // Allocations are counted around the queueing alone, so those made while draining stay out of
    // allocs_per_cmd.
    const unsigned long long before = gAllocations.load();
    for (ULONG i = 0; i < capacity; ++i) {
      words[0] = i;
      // The mask keeps the second argument within 12 bits: i = 4095 passes 4095, i = 4096 starts
      // again at 0.
      driver.SetDSPCommand(processor, UWORD(i & 0xFFF), words, 5);
    }
    allocations += gAllocations.load() - before;
    // Draining is inside the timed loop and repeats until the call returns false, so that the next
    // iteration can fill the ring from empty.
    while (driver.CheckDSPCommandBuffers()) {
    }
  }
  benchmark::DoNotOptimize(driver.mChecksum);
  state.SetItemsProcessed(int64_t(state.iterations()) * capacity);
  state.counters["allocs_per_cmd"] =
      benchmark::Counter(double(allocations) / (double(state.iterations()) * capacity));
}
// One run for each processor, because the ring length, and so the number of commands per
// iteration, is looked up by processor.
BENCHMARK(BM_DSPQueueAndDrain)->Arg(FDSP_MIXER)->Arg(FDSP_INPUT_PROCESSOR)->Arg(FDSP_MIX_PROCESSOR)->Arg(FDSP_MONITOR_PROCESSOR);

// The same through the simulated 64-channel driver, which also records image and log.
void BM_SimulatedDSPQueueAndDrain(benchmark::State& state) {
  cSimulatedFDSPDriver driver(ZMX_64_VOSKER, 100000);
  const ULONG capacity = FDSP_COMMAND_BUFFER_LENGTHS[FDSP_INPUT_PROCESSOR] - 1;
  ULONG words[5] = {1, 2, 3, 4, 5};
  for (auto _ : state) {
    for (ULONG i = 0; i < capacity; ++i) {
      words[0] = i;
      driver.SetDSPCommand(FDSP_INPUT_PROCESSOR, UWORD(i & 0xFFF), words, 5);
    }
    // One tick follows each filled ring inside the timed loop, so the time includes the driver's
    // recording.
    driver.TickEvent();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * capacity);
}
BENCHMARK(BM_SimulatedDSPQueueAndDrain);

std::vector<GAIN> Gains() {
  std::vector<GAIN> gains;
  // The counter is an int because a 16-bit one could not pass 32767 to end the loop. Steps of 7
  // from -32768 give 9363 gains, the last 32766.
  for (int g = -32768; g <= 32767; g += 7) gains.push_back(GAIN(g));
  return gains;
}

void BM_CoeffLookupS4d27(benchmark::State& state) {
  const std::vector<GAIN> gains = Gains();
  ULONG sum = 0;
  for (auto _ : state)
    for (GAIN g : gains) sum += COEFF_LOOKUP.GetCoeffS4d27(g);
  // Using the sum keeps the compiler from dropping the lookups as dead code.
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(gains.size()));
}
BENCHMARK(BM_CoeffLookupS4d27);

void BM_CoeffLookupS3d24Inverted(benchmark::State& state) {
  const std::vector<GAIN> gains = Gains();
  ULONG sum = 0;
  for (auto _ : state)
    for (GAIN g : gains) sum += COEFF_LOOKUP.GetCoeffS3d24(g, true);
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(gains.size()));
}
BENCHMARK(BM_CoeffLookupS3d24Inverted);

void BM_CoeffLookupS1d23(benchmark::State& state) {
  const std::vector<GAIN> gains = Gains();
  ULONG sum = 0;
  for (auto _ : state)
    for (GAIN g : gains) sum += COEFF_LOOKUP.GetCoeffS1d23(g);
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(gains.size()));
}
BENCHMARK(BM_CoeffLookupS1d23);

// Building one lookup (three tables) as the program does before main.
void BM_CoeffLookupBuild(benchmark::State& state) {
  for (auto _ : state) {
    // Built inside the loop, so each iteration pays for construction and destruction; the single
    // lookup after it uses the result.
    cCoeffLookup lookup(10, -32768, 6144, 4608, 1536);
    benchmark::DoNotOptimize(lookup.GetCoeffS4d27(0));
  }
}
BENCHMARK(BM_CoeffLookupBuild);

}  // namespace

BENCHMARK_MAIN();

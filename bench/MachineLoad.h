#pragma once
// The machine's one-minute load average, reported beside a figure as the counter "load".
#include <benchmark/benchmark.h>
#include <cstdlib>

inline double MachineLoad() {
  double load[1] = {-1.0};
  return getloadavg(load, 1) == 1 ? load[0] : -1.0;
}

inline void ReportMachineLoad(benchmark::State& state) { state.counters["load"] = MachineLoad(); }

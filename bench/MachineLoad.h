#pragma once
// The machine's load (one-minute average of /proc/loadavg), printed beside a figure: a
// figure means little without the load it was taken under.
#include <benchmark/benchmark.h>

#include <cstdio>

inline double MachineLoad() {
  double load = -1;
  if (FILE* file = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(file, "%lf", &load) != 1) load = -1;
    std::fclose(file);
  }
  return load;
}

// Sets the counter "load" to the load now.
inline void CountMachineLoad(benchmark::State& state) { state.counters["load"] = MachineLoad(); }

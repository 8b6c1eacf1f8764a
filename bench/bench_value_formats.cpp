// Value formats of the PC application: one word interpreted into its value and units
// texts (through the format, and through the rule alone), and one typed text parsed back,
// for every type.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include "VXCCFormat.h"

namespace {

// A typical typed text of each type, in type order.
const char* const TYPED_TEXTS[] = {
    "1234",     "-6 dB", "1.5",    "0.3",     "-6",     "<-40",  "-20",  "1.5 s",   "250 ms", "2 s",  "10",
    "1k",       "128",   "480 S",  "21.3 °C", "68 °F",  "100",   "1",    "1.5",     "1.5",    "1.5",  "1.5",
    "0.5",      "7",     "-100",   "-1.5",    "1.5",    "0x1a",  "ff",   "1",       "50 %",   "9000"};
static_assert(sizeof(TYPED_TEXTS) / sizeof(TYPED_TEXTS[0]) == cVXCCFormat::EQ_Q + 1, "one text per type");

void BM_Interpret(benchmark::State& state) {
  cVXCCFormat format(cVXCCFormat::eVXCCType(state.range(0)), cVXCCFormat::ONE_DECIMAL_PLACE, false);
  UWORD word = 33152;
  for (auto _ : state) {
    QString value = format.interpretValue(word, 1.0);
    QString units = format.interpretUnits(word, 1.0);
    benchmark::DoNotOptimize(value);
    benchmark::DoNotOptimize(units);
    word ^= 1;
  }
}
BENCHMARK(BM_Interpret)->DenseRange(0, cVXCCFormat::EQ_Q)->ArgName("type");

// The same texts through the rule directly, without the texts object of Interpret.
void BM_InterpretRule(benchmark::State& state) {
  const int type = int(state.range(0));
  UWORD word = 33152;
  for (auto _ : state) {
    QString value, units;
    cVXCCFormat::InterpretRule(word, 1.0, type, 1, false, &value, &units);
    benchmark::DoNotOptimize(value);
    benchmark::DoNotOptimize(units);
    word ^= 1;
  }
}
BENCHMARK(BM_InterpretRule)->DenseRange(0, cVXCCFormat::EQ_Q)->ArgName("type");

void BM_Parse(benchmark::State& state) {
  const cVXCCFormat::eVXCCType type = cVXCCFormat::eVXCCType(state.range(0));
  const QString text = QString::fromUtf8(TYPED_TEXTS[state.range(0)]);
  for (auto _ : state) {
    UWORD word = 0;
    bool accepted = cVXCCFormat::ParseValue(text, type, word, 1.0);
    benchmark::DoNotOptimize(accepted);
    benchmark::DoNotOptimize(word);
  }
}
// DONT_INTERPRET and DERIVED_TYPE refuse with a trace line: not measured.
BENCHMARK(BM_Parse)->DenseRange(0, 16)->DenseRange(18, 28)->DenseRange(30, 31)->ArgName("type");

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

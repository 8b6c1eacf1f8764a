// The byte-list text forms QML edits messages in: a preset custom IP message of 1000
// values checked as numbers, 1000 bytes of plain text converted, and the program's whole
// type registration once.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QStringList>

#include "RegisterTypes.h"
#include "TextChecks.h"

namespace {

void BM_VerifyPresetNumbers(benchmark::State& state) {
  const cTextChecks texts(nullptr);
  QStringList values;
  for (int i = 0; i < 1000; ++i) values << QString::number(i % 256, 16).toUpper();
  const QString text = values.join(QLatin1Char(' '));
  for (auto _ : state) {
    int result = texts.verifyPresetCustomIPMessageFromQString(text, 16);
    benchmark::DoNotOptimize(result);
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_VerifyPresetNumbers);

// Every fourth byte an escape.
void BM_PlainTextToList(benchmark::State& state) {
  const cTextChecks texts(nullptr);
  QString text;
  while (text.size() < 1000) text += QStringLiteral("ab\\n");
  text.truncate(1000);
  for (auto _ : state) {
    QList<int> bytes = texts.convertPlainStringToList(text);
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_PlainTextToList);

// The first call registers everything; this process makes it once.
void BM_RegisterTypesOnce(benchmark::State& state) {
  for (auto _ : state) RegisterTypes();
}
BENCHMARK(BM_RegisterTypesOnce)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

// The PC's event lists: a unit's prior list of 1000 events taken into items, and the
// export text of 20,000 PC events and 20,000 unit events written to a file.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEvent>
#include <QTemporaryDir>

#include "AtomicFile.h"
#include "EventLogItem.h"

namespace {

// Measures how fast event records become list items and how long two full lists take to export.
// Event makes the numbered records that feed both benchmarks, directly or through FillList. The
// first benchmark times only the filling of a list, and the second formats both lists into one
// byte array and writes it to a file in each iteration.
sTraceEvent Event(int k) {
  sTraceEvent event;
  event.SetText(QByteArray("Channel ").append(QByteArray::number(k)).append(" settings restored").constData());
  event.mLevel = k % 5;
  event.mValue = -1;
  // The first hundred events get negative ids: k = 0 gives -100 and k = 100 gives 0.
  event.mId = k - 100;
  event.mTime = QDateTime(QDate(2026, 3, 14), QTime(9, 0)).addSecs(k);
  return event;
}

void FillList(cEventLogList& list, int count, bool isUnit) {
  for (int k = 0; k < count; ++k) list.Append(new cEventLogItem(Event(k), isUnit));
}

void BM_PriorUnitEventsToItems(benchmark::State& state) {
  QList<sTraceEvent> prior;
  for (int k = 0; k < 1000; ++k) prior.append(Event(k));
  for (auto _ : state) {
    {
      cEventLogList list("a unit");
      for (const sTraceEvent& event : prior) list.Append(new cEventLogItem(event, true));
      benchmark::DoNotOptimize(list.Count());
      // Pausing inside the block leaves the list's destructor, which runs at the closing brace,
      // out of the measured time.
      state.PauseTiming();
    }
    // No event loop runs here, so objects released with deleteLater would pile up from one
    // iteration to the next without this.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * prior.size());
}
BENCHMARK(BM_PriorUnitEventsToItems)->Unit(benchmark::kMicrosecond);

void BM_ExportTwentyThousandPCAndUnitEvents(benchmark::State& state) {
  cEventLogList pc("the PC");
  cEventLogList unit("a unit");
  FillList(pc, cEventLogList::MAX_ITEMS, false);
  FillList(unit, cEventLogList::MAX_ITEMS, true);
  QTemporaryDir folder;
  const QString path = folder.path() + QStringLiteral("/events.txt");
  qint64 bytes = 0;
  for (auto _ : state) {
    // The text starts afresh in each iteration, so the growth of the array is part of the cost.
    QByteArray out("Strovel Event Logs V1.61 - Rev. 94016\n");
    pc.WriteSection(out, QStringLiteral("Strovel Events"));
    unit.WriteSection(out, QStringLiteral("Unit Events"));
    if (!cAtomicFile::Write(path, out)) state.SkipWithError("export not written");
    bytes = out.size();
  }
  state.counters["file_bytes"] = double(bytes);
}
BENCHMARK(BM_ExportTwentyThousandPCAndUnitEvents)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

// Boot of the unit programs: cold starts on fresh data roots and warm starts with eleven
// full event-log files. Reports the program's own "Booted in" figure and the wall time
// from exec to the first answered find of "Event Log Server".
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <vector>

#include "SeekObject.h"
#include "Syscall.h"
#include "SyscallThread.h"
#include "UnitFinder.h"

namespace {

// Measures unit boots by running the real program as a child process for each iteration. BootOnce
// reads the port and boot figure from the child's standard output, registers that port as an
// override unit, and waits for a cFinder to be answered before it tears everything down. BM_Boot
// gathers the samples and reports medians. The syscall layer, the global unit finder and the
// syscall thread set up in main must exist before a benchmark runs.
class cFinder : public cSeekObject {
public:
  cFinder() : cSeekObject("Boot Bench Finder", 0, false, 0) {}
  ~cFinder() override { Unregister(); }
  void FoundObject(const char*, UWORD, VX_NET_DATA_SCALE handle) override {
    // 0xFFFFFFFF counts as not found. mFound is stored before mAnswered, so a loop that sees the
    // answer also reads a settled result.
    mFound = handle != 0xFFFFFFFF;
    mAnswered = true;
  }
  std::atomic<bool> mAnswered{false};
  std::atomic<bool> mFound{false};
};

// Eleven log files of about 25000 bytes each in the unit's event-log folder.
void SeedFullLogs(const QString& root, bool vosker) {
  // homePath() is absolute, so it is appended to the root without a separator.
  const QString dir = vosker ? root + QDir::homePath() + "/PersistentData/Unit/EventLogs/"
                             : root + "/mnt/user/PersistentData/Unit/EventLogs/";
  QDir().mkpath(dir);
  QByteArray line = "Sun Dec 13 2026 10:00:00.000 :: Seeded event text for the boot benchmark :: 3 :: -1\n";
  QByteArray body;
  while (body.size() < 25000) body += line;
  for (int i = 0; i <= 10; ++i) {
    QFile file(dir + "UnitEventLog.log" + (i == 0 ? QString() : QString(".%1").arg(i)));
    if (file.open(QIODevice::WriteOnly)) file.write(body);
  }
}

void BootOnce(benchmark::State& state, const char* program, const char* board, bool warm,
              std::vector<double>& bootedIn, std::vector<double>& firstFind) {
  QTemporaryDir root;
  // The logs must be in place before the program starts, or the boot would be a cold one.
  if (warm) SeedFullLogs(root.path(), QString(program).endsWith("VoskerUnit"));
  QElapsedTimer wall;
  wall.start();
  QProcess unit;
  unit.start(program, {"--simulated-board", board, "--data-root", root.path(), "--vidur-port", "0"});
  QByteArray output;
  while (!output.contains("Booted in:  ") && unit.state() != QProcess::NotRunning) {
    unit.waitForReadyRead(50);
    output += unit.readAllStandardOutput();
  }
  const int at = output.indexOf("[UNIT PORT] ");
  // 12 is the length of the marker. With the marker at 0 and "5000" after it, the newline is at 16
  // and 16 - 0 - 12 leaves 4 digits. A missing marker gives port 0.
  const quint16 port = at < 0 ? 0 : quint16(output.mid(at + 12, output.indexOf('\n', at) - at - 12).toUInt());
  const int bootAt = output.indexOf("Booted in:  ");
  // A unit that exits without printing the figure adds no sample, so bootedIn can be shorter than
  // firstFind.
  if (bootAt >= 0) bootedIn.push_back(output.mid(bootAt + 12, output.indexOf(' ', bootAt + 12) - bootAt - 12).toDouble());

  // A new name per start: the connection to the previous unit may still be closing.
  static int count = 0;
  const QString name = QString("Boot Unit %1").arg(++count);
  gMultiUnitFinder->AddOverrideUnit(
      sUnit{QHostAddress(QHostAddress::LocalHost), name, QString(), "port:" + QString::number(port)});
  cFinder* finder;
  {
    cSyscallLocker lock;
    finder = new cFinder();
    finder->SeekObject((name + "/Event Log Server").toUtf8().constData());
  }
  while (!finder->mAnswered && wall.elapsed() < 30000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  // Recorded after a timeout too, as a sample of about 30000 ms.
  firstFind.push_back(double(wall.nsecsElapsed()) / 1e6);
  // Covers both a timeout and a negative answer; the function carries on so that the finder,
  // override and process are still cleaned up.
  if (!finder->mFound) state.SkipWithError("Event Log Server not found");
  {
    // The destructor unregisters the finder, so it runs under the lock.
    cSyscallLocker lock;
    delete finder;
  }
  gMultiUnitFinder->RemoveOverrideUnit(name);
  ::kill(pid_t(unit.processId()), SIGTERM);
  // Lets the unit exit before the temporary root is deleted.
  unit.waitForFinished(30000);
}

// Sorts its own copy. An even count yields the upper middle value: of 10 samples, index 5, the
// sixth smallest.
double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void BM_Boot(benchmark::State& state, const char* program, const char* board, bool warm) {
  std::vector<double> bootedIn, firstFind;
  for (auto _ : state) {
    BootOnce(state, program, board, warm, bootedIn, firstFind);
    // Manual time is in seconds, the samples in milliseconds.
    state.SetIterationTime(firstFind.empty() ? 0 : firstFind.back() / 1000.0);
  }
  state.counters["booted_in_ms_median"] = Median(bootedIn);
  state.counters["first_find_ms_median"] = Median(firstFind);
}

BENCHMARK_CAPTURE(BM_Boot, Vosker64Cold, ZMX_VOSKER_UNIT_PROGRAM, "ZMX_64", false)->Iterations(10)->UseManualTime();
BENCHMARK_CAPTURE(BM_Boot, Vosker64Warm, ZMX_VOSKER_UNIT_PROGRAM, "ZMX_64", true)->Iterations(10)->UseManualTime();
BENCHMARK_CAPTURE(BM_Boot, Brindel32Cold, ZMX_BRINDEL_UNIT_PROGRAM, "ZMX_32", false)->Iterations(10)->UseManualTime();
BENCHMARK_CAPTURE(BM_Boot, Brindel32Warm, ZMX_BRINDEL_UNIT_PROGRAM, "ZMX_32", true)->Iterations(10)->UseManualTime();
BENCHMARK_CAPTURE(BM_Boot, Brindel16Cold, ZMX_BRINDEL_UNIT_PROGRAM, "ZMX_16", false)->Iterations(10)->UseManualTime();
BENCHMARK_CAPTURE(BM_Boot, Brindel16Warm, ZMX_BRINDEL_UNIT_PROGRAM, "ZMX_16", true)->Iterations(10)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, true);
  gMultiUnitFinder = new cMultiUnitFinder(nullptr, 0, 0);
  cSyscallThread syscall;
  syscall.StartSyscall();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  // The thread stops before the finder and syscall layer go away.
  syscall.QuitSyscallAndWait();
  delete gMultiUnitFinder;
  gMultiUnitFinder = nullptr;
  UninitialiseSyscall();
  return 0;
}

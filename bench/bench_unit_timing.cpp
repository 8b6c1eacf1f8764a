// The 20 ms action tick of a simulated 32-channel unit program while a client streams
// meters: the unit's own record of its ticks ("DSP Simulator" 270: late ticks, longest
// lateness, p50 and p99) over 10 s, with no meter subscriber and with a client (a test
// node over TCP) linked to the repeater's three meter blocks and to 32 input and 32 zone
// meters, as a PC's meter view is. The client's received informs per second are counted.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>

#include <csignal>
#include <functional>
#include <unistd.h>

namespace {

class cUnit {
public:
  cUnit() {
    const QString output = mRoot.path() + "/unit-output.txt";
    mProcess.setProcessChannelMode(QProcess::MergedChannels);
    mProcess.setStandardOutputFile(output);
    mProcess.start(ZMX_BRINDEL_UNIT_PROGRAM,
                   {"--simulated-board", "ZMX_32", "--data-root", mRoot.path(), "--vidur-port", "0"});
    mProcess.waitForStarted(10000);
    QElapsedTimer timer;
    timer.start();
    while (!(mOutput.contains("[UNIT PORT] ") && mOutput.contains("Booted in:  ")) &&
           mProcess.state() != QProcess::NotRunning && timer.elapsed() < 120000) {
      QThread::msleep(50);
      QFile file(output);
      if (file.open(QIODevice::ReadOnly)) mOutput = file.readAll();
    }
  }
  ~cUnit() {
    if (mProcess.state() != QProcess::NotRunning) {
      ::kill(pid_t(mProcess.processId()), SIGTERM);
      if (!mProcess.waitForFinished(20000)) mProcess.kill();
    }
  }
  QByteArray Port() const {
    const int at = mOutput.indexOf("[UNIT PORT] ");
    return at < 0 ? QByteArray() : mOutput.mid(at + 12, mOutput.indexOf('\n', at) - at - 12).trimmed();
  }
  QTemporaryDir mRoot;
  QProcess mProcess;
  QByteArray mOutput;
};

// A test node with the store object "Meters"; with meters, its parameters take the
// repeater's blocks and single meters.
class cClient {
public:
  cClient(cUnit& unit, bool meters) {
    QStringList arguments{"--unit", "Unit," + QString(unit.Port()), "--object", "Meters,80"};
    if (meters) {
      int n = 0;
      for (int block : {4096, 4097, 4098}) arguments << "--link" << QString("Unit/Metering Repeater,%1,Meters,%2").arg(block).arg(n++);
      for (int i = 0; i < 32; ++i) arguments << "--link" << QString("Unit/Metering Repeater,%1,Meters,%2").arg(4680 + i).arg(n++);
      for (int k = 0; k < 32; ++k) arguments << "--link" << QString("Unit/Metering Repeater,%1,Meters,%2").arg(5128 + k).arg(n++);
    }
    mProcess.setProcessChannelMode(QProcess::SeparateChannels);
    mProcess.start(ZMX_TEST_NODE, arguments);
    mReady = Wait([&] { return mOutput.contains("READY"); }, 30000);
    if (!mReady) return;
    mProcess.write("find Unit/DSP Simulator\n");
    mReady = Wait([&] { return mOutput.contains("FINDREPLY Unit/DSP Simulator OK "); }, 10000);
    const int at = mOutput.indexOf("FINDREPLY Unit/DSP Simulator OK ") + 32;
    mSimulator = mOutput.mid(at, mOutput.indexOf('\n', at) - at).trimmed();
  }
  ~cClient() {
    mProcess.kill();
    mProcess.waitForFinished(5000);
  }
  bool Wait(const std::function<bool()>& condition, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
      if (timer.elapsed() > timeoutMs || mProcess.state() == QProcess::NotRunning) return false;
      mProcess.waitForReadyRead(5);
      Read();
    }
    return true;
  }
  // Takes what the node printed; meter informs are counted and dropped.
  void Read() {
    mOutput += mProcess.readAllStandardOutput();
    const int end = mOutput.lastIndexOf('\n');
    if (end < 0) return;
    for (const QByteArray& line : mOutput.left(end).split('\n'))
      if (line.startsWith("RECV Meters ") && !line.contains(" 2 ")) ++mInforms;
    QByteArray kept;
    for (const QByteArray& line : mOutput.left(end).split('\n'))
      if (!line.startsWith("RECV Meters ") || line.contains(" 2 ")) kept += line + '\n';
    mOutput = kept + mOutput.mid(end + 1);
  }
  // The answer of "DSP Simulator" to a request without payload, as hex; empty when none.
  QByteArray Ask(int method) {
    const int before = mOutput.size();
    mProcess.write("send Meters " + mSimulator + " " + QByteArray::number(method) + " -\n");
    QByteArray hex;
    Wait([&] {
      const int at = mOutput.indexOf(" 2 ", before);
      if (at < 0 || mOutput.indexOf('\n', at) < 0) return false;
      hex = mOutput.mid(at + 3, mOutput.indexOf('\n', at) - at - 3).trimmed();
      return true;
    }, 10000);
    return hex;
  }
  // The unit's start-up links are made: its link builder idle for two answers in a row.
  bool LinksMade() {
    int idle = 0;
    return Wait([&] {
      idle = Ask(273) == "0000000000" ? idle + 1 : 0;
      return idle >= 2;
    }, 60000);
  }
  // The unit's tick record: delivered, skipped, later than 2 ms, max lateness, p50, p99
  // (microseconds); empty when no answer came.
  std::vector<unsigned long> TickTiming() {
    const int before = mOutput.size();
    mProcess.write("send Meters " + mSimulator + " 270 -\n");
    std::vector<unsigned long> values;
    Wait([&] {
      const int at = mOutput.indexOf(" 2 ", before);
      if (at < 0 || mOutput.indexOf('\n', at) < 0) return false;
      const QByteArray hex = mOutput.mid(at + 3, mOutput.indexOf('\n', at) - at - 3).trimmed();
      for (int i = 0; i + 8 <= hex.size(); i += 8) values.push_back(hex.mid(i, 8).toULong(nullptr, 16));
      return true;
    }, 10000);
    return values;
  }
  void ClearTickTiming() { mProcess.write("send Meters " + mSimulator + " 271 -\n"); }
  QProcess mProcess;
  QByteArray mOutput;
  QByteArray mSimulator;  // "<conn> <handle>"
  bool mReady = false;
  unsigned long mInforms = 0;
};

// Arg 0: no meter subscriber; 1: a client streaming meters. One iteration is 10 s.
void BM_ActionTickWhileMetersStream(benchmark::State& state) {
  cUnit unit;
  cClient client(unit, state.range(0) == 1);
  if (unit.Port().isEmpty() || !client.mReady) {
    state.SkipWithError("unit or client not ready");
    return;
  }
  // The unit's links are made and the informs flowing before the window opens.
  client.LinksMade();
  client.Wait([&] { return state.range(0) == 0 || client.mInforms > 1000; }, 30000);
  std::vector<unsigned long> timing;
  double informsPerSecond = 0;
  for (auto _ : state) {
    client.ClearTickTiming();
    const unsigned long before = client.mInforms;
    QElapsedTimer window;
    window.start();
    client.Wait([&] { return window.elapsed() >= 10000; }, 11000);
    informsPerSecond = double(client.mInforms - before) * 1000.0 / double(window.elapsed());
    timing = client.TickTiming();
    state.SetIterationTime(double(window.elapsed()) / 1000.0);
  }
  if (timing.size() != 6) {
    state.SkipWithError("no tick record");
    return;
  }
  state.counters["ticks"] = double(timing[0]);
  state.counters["skipped"] = double(timing[1]);
  state.counters["late_over_2ms"] = double(timing[2]);
  state.counters["max_late_us"] = double(timing[3]);
  state.counters["p50_us"] = double(timing[4]);
  state.counters["p99_us"] = double(timing[5]);
  state.counters["informs_per_s"] = informsPerSecond;
}
BENCHMARK(BM_ActionTickWhileMetersStream)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

// Controller slots of a unit program connecting to fake controllers over TCP: one test
// node serves every fake address. The slots get their targets, then the fakes start;
// reported are the times from the fakes' start to the last slot connected and (GPIO
// boxes) to the last box LED linked, and the handshake alone (the first request the
// fakes receive to the last slot connected). The slot's countdown before an attempt
// (500 ticks, staggered per slot) is part of the first figure.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <functional>

namespace {

#ifndef ZMX_IPCTLR_BENCH_NET
#define ZMX_IPCTLR_BENCH_NET "127.0.43."
#endif
const int FIRST_OCTET = 150;
const int TIMEOUT_MS = 120000;

class cChild {
public:
  cChild(const QString& program, const QStringList& arguments) {
    mProcess.setProcessChannelMode(QProcess::MergedChannels);
    mProcess.start(program, arguments);
  }
  ~cChild() {
    mProcess.kill();
    mProcess.waitForFinished(10000);
  }
  const QByteArray& Read() {
    mProcess.waitForReadyRead(2);
    mOutput += mProcess.readAll();
    return mOutput;
  }
  bool WaitFor(const std::function<bool()>& condition, int timeoutMs = TIMEOUT_MS) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
      if (timer.elapsed() > timeoutMs || mProcess.state() == QProcess::NotRunning) return false;
      Read();
    }
    return true;
  }
  void Command(const QByteArray& line) { mProcess.write(line + "\n"); }
  QProcess mProcess;
  QByteArray mOutput;
};

QByteArray Hex(const QByteArray& text) { return (text + '\0').toHex(); }

// count fakes of one model on count addresses; gpio: boxes with their linked LEDs.
void Connect(benchmark::State& state, bool gpio) {
  const int count = int(state.range(0));
  double toConnected = 0, toLinked = 0, handshake = 0;
  for (auto _ : state) {
    QTemporaryDir root;
    const QString folder = root.path() + "/mnt/user/IPController/";
    QDir().mkpath(folder);
    QFile version(folder + "KP4FirmwareVersion.txt");
    if (version.open(QIODevice::WriteOnly)) version.write("V1.50");
    version.close();

    cChild unit(ZMX_BRINDEL_UNIT_PROGRAM,
                {"--data-root", root.path(), "--simulated-board", "ZMX_32", "--vidur-port", "0"});
    if (!unit.WaitFor([&] { return unit.mOutput.contains("[UNIT PORT] ") && unit.mOutput.contains("Booted in:  "); })) {
      state.SkipWithError("unit did not start");
      return;
    }
    const int at = unit.mOutput.indexOf("[UNIT PORT] ") + 12;
    const QByteArray port = unit.mOutput.mid(at, unit.mOutput.indexOf('\n', at) - at).trimmed();

    // The targets, written by a test node as a client of the unit.
    cChild client(ZMX_TEST_NODE, {"--unit", "Unit," + QString(port), "--object", "BenchClient,1"});
    client.WaitFor([&] { return client.mOutput.contains("READY"); });
    client.Command("find Unit/IP Controller Holder");
    if (!client.WaitFor([&] { return client.mOutput.contains("FINDREPLY Unit/IP Controller Holder OK "); }, 30000)) {
      state.SkipWithError("holder not found");
      return;
    }
    const int reply = client.mOutput.indexOf("FINDREPLY Unit/IP Controller Holder OK ") + 39;
    const QList<QByteArray> ids = client.mOutput.mid(reply, client.mOutput.indexOf('\n', reply) - reply).split(' ');
    QStringList fakeArguments{"--listen", "51321", "--listen-address", ZMX_IPCTLR_BENCH_NET + QString::number(FIRST_OCTET),
                              "--ip-controller", gpio ? "7,V1.50,0,Bench Box" : "17,V1.50,0,Bench KP4",
                              "--ip-controller-objects", gpio ? "KPGPIO" : "KP4"};
    for (int n = 0; n < count; ++n) {
      const QByteArray address = ZMX_IPCTLR_BENCH_NET + QByteArray::number(FIRST_OCTET + n);
      const int method = (gpio ? 4256 : 4192) + n;
      client.Command("send BenchClient " + ids.value(0) + " " + ids.value(1).trimmed() + " " +
                     QByteArray::number(method) + " " + Hex(address));
      if (n > 0) fakeArguments << "--also-listen" << QString(address);
    }
    client.WaitFor([] { return false; }, 200);

    QElapsedTimer timer;
    timer.start();
    cChild fakes(ZMX_TEST_NODE, fakeArguments);
    qint64 firstRequest = -1;
    const QByteArray connected = gpio ? "unrecognised IP Controller Unit Type: 7" : "KP4 Controller connected: ";
    const bool ok = unit.WaitFor([&] {
      if (firstRequest < 0 && fakes.Read().contains("RECV IP Controller Identity ")) firstRequest = timer.elapsed();
      return unit.mOutput.count(connected) >= count;
    });
    const qint64 allConnected = timer.elapsed();
    bool linked = true;
    if (gpio)
      linked = fakes.WaitFor([&] {
        int n = 0;
        for (const QByteArray& line : fakes.mOutput.split('\n'))
          n += line.startsWith("RECV IP Controller Soft LED 08 ") && line.contains(" 4096 ");
        return n >= count;
      });
    if (!ok || !linked) {
      state.SkipWithError("not every slot connected");
      return;
    }
    toConnected = double(allConnected) / 1000.0;
    toLinked = double(timer.elapsed()) / 1000.0;
    handshake = double(allConnected - firstRequest) / 1000.0;
    state.SetIterationTime(toConnected);
  }
  state.counters["to_connected_s"] = toConnected;
  state.counters["handshake_s"] = handshake;
  if (gpio) state.counters["to_last_link_s"] = toLinked;
}

void BM_KP4FakesConnect(benchmark::State& state) { Connect(state, false); }
void BM_GPIOBoxFakesConnectAndLink(benchmark::State& state) { Connect(state, true); }

}  // namespace

BENCHMARK(BM_KP4FakesConnect)->Arg(1)->Arg(8)->Arg(32)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_GPIOBoxFakesConnectAndLink)->Arg(1)->Arg(8)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

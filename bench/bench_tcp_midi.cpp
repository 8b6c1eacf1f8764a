// MIDI peers of a 32-channel unit program over TCP on 127.0.0.1: peer-to-peer latency
// (p50/p99) and a peer's query answered by the MIDI map, with 2 and 20 peers connected;
// 20 peers each sending fader NRPN at the per-tick fetch limit for 10 s, with the unit's
// CPU time and resident memory before and after.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <csignal>
#include <unistd.h>
#include <memory>
#include <vector>

namespace {

class cUnit {
public:
  cUnit() {
    mProcess.start(ZMX_BRINDEL_UNIT_PROGRAM, {"--simulated-board", "ZMX_32", "--data-root", mRoot.path(),
                                               "--vidur-port", "0", "--midi-port", "0"});
    while (!(mOutput.contains("[MIDI PORT] ") && mOutput.contains("Booted in:  ")) &&
           mProcess.state() != QProcess::NotRunning) {
      mProcess.waitForReadyRead(50);
      mOutput += mProcess.readAllStandardOutput();
    }
    const int at = mOutput.indexOf("[MIDI PORT] ");
    mPort = at < 0 ? 0 : quint16(mOutput.mid(at + 12, mOutput.indexOf('\n', at) - at - 12).toUInt());
  }
  ~cUnit() {
    if (mProcess.state() != QProcess::NotRunning) {
      ::kill(pid_t(mProcess.processId()), SIGTERM);
      if (!mProcess.waitForFinished(20000)) mProcess.kill();
    }
  }
  // CPU ticks (user + system) and resident pages of the unit.
  void Usage(long& ticks, long& pages) {
    ticks = pages = 0;
    QFile stat(QString("/proc/%1/stat").arg(mProcess.processId()));
    if (stat.open(QIODevice::ReadOnly)) {
      const QList<QByteArray> fields = stat.readAll().split(')').value(1).trimmed().split(' ');
      ticks = fields.value(11).toLong() + fields.value(12).toLong();
      pages = fields.value(21).toLong();
    }
  }
  QTemporaryDir mRoot;
  QProcess mProcess;
  QByteArray mOutput;
  quint16 mPort = 0;
};

cUnit& Unit() {
  static cUnit* unit = new cUnit();
  return *unit;
}

std::vector<std::unique_ptr<QTcpSocket>> Peers(int count) {
  // The previous run's peers are gone before their slots are asked for again.
  QThread::msleep(1000);
  std::vector<std::unique_ptr<QTcpSocket>> peers;
  for (int k = 0; k < count; ++k) {
    peers.emplace_back(new QTcpSocket());
    peers.back()->connectToHost(QHostAddress(QHostAddress::LocalHost), Unit().mPort);
    peers.back()->waitForConnected(5000);
    peers.back()->setSocketOption(QAbstractSocket::LowDelayOption, 1);
  }
  QThread::msleep(1500);  // managers made and linked
  for (auto& p : peers) p->readAll();
  return peers;
}

bool ReadExactly(QTcpSocket& socket, int count, int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  while (socket.bytesAvailable() < count && timer.elapsed() < timeoutMs) socket.waitForReadyRead(5);
  if (socket.bytesAvailable() < count) return false;
  socket.read(count);
  return true;
}

void Percentiles(benchmark::State& state, std::vector<double>& samples) {
  if (samples.empty()) return;
  std::sort(samples.begin(), samples.end());
  state.counters["p50_ms"] = samples[samples.size() / 2];
  state.counters["p99_ms"] = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
}

// A note for no input (100) goes from the first peer to the last one.
void BM_PeerToPeer(benchmark::State& state) {
  auto peers = Peers(int(state.range(0)));
  std::vector<double> samples;
  const char note[3] = {char(0x90), 100, 0x7F};
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    peers.front()->write(note, 3);
    peers.front()->flush();
    if (!ReadExactly(*peers.back(), 3, 2000)) state.SkipWithError("no MIDI at the other peer");
    samples.push_back(double(timer.nsecsElapsed()) / 1e6);
    for (size_t k = 1; k + 1 < peers.size(); ++k) peers[k]->readAll();
  }
  Percentiles(state, samples);
}

// The colour of input 1 asked by SysEx and answered by the map.
void BM_PeerToMapAndBack(benchmark::State& state) {
  auto peers = Peers(int(state.range(0)));
  std::vector<double> samples;
  const char query[12] = {char(0xF0), 0x7D, 0, 0, 0x50, 0x12, 1, 0, 0, 11, 1, char(0xF7)};
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    peers.front()->write(query, 12);
    peers.front()->flush();
    if (!ReadExactly(*peers.front(), 13, 2000)) state.SkipWithError("no answer");
    samples.push_back(double(timer.nsecsElapsed()) / 1e6);
    for (size_t k = 1; k < peers.size(); ++k) peers[k]->readAll();
  }
  Percentiles(state, samples);
}

// 20 peers, each 1024 bytes of fader NRPN (for no input) per 20 ms, for 10 s.
void BM_FloodAtFetchLimit(benchmark::State& state) {
  auto peers = Peers(20);
  QByteArray block;
  while (block.size() + 7 <= 1024) block.append("\xB0\x63\x64\x62\x17\x06\x50", 7);
  long ticks0 = 0, pages0 = 0, ticks1 = 0, pages1 = 0;
  for (auto _ : state) {
    Unit().Usage(ticks0, pages0);
    QElapsedTimer timer;
    timer.start();
    qint64 sent = 0;
    while (timer.elapsed() < 10000) {
      for (auto& p : peers) {
        p->write(block);
        p->flush();
        sent += block.size();
        p->readAll();
      }
      QThread::msleep(20);
    }
    Unit().Usage(ticks1, pages1);
    state.counters["bytes_sent"] = double(sent);
  }
  state.counters["cpu_s"] = double(ticks1 - ticks0) / double(sysconf(_SC_CLK_TCK));
  state.counters["rss_start_kb"] = double(pages0) * 4;
  state.counters["rss_end_kb"] = double(pages1) * 4;
}

}  // namespace

BENCHMARK(BM_PeerToPeer)->Arg(2)->Arg(20)->Iterations(500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerToMapAndBack)->Arg(1)->Arg(20)->Iterations(500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloodAtFetchLimit)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

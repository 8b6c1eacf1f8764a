// MIDI peers of a 32-channel unit program over TCP on 127.0.0.1: peer-to-peer latency
// (p50/p99) and a peer's query answered by the MIDI map, with 2 and 20 peers connected;
// peer-to-mixer latency (a note mutes an input, seen by a VIDur client) with 1 and 20
// peers; 20 peers each sending fader NRPN at the per-tick fetch limit for 10 s, with the
// unit's CPU time, resident memory and syscall-thread queue; 64 input faders changed per
// tick by a VIDur client for 10 s with 20 peers listening; 20 TLS logins while one peer
// holds a connection without starting TLS.
//
// The VIDur client is a test node (its links to and from "Mixer" made by its system
// builder); its output lines arrive through a pipe, which adds a little to the
// peer-to-mixer figures.
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QDir>
#include <QProcess>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <csignal>
#include <unistd.h>
#include <memory>
#include <vector>

#include "MachineLoad.h"
#include "UnitFirmware/Services/TestCredentials.h"

namespace {

class cUnit {
public:
  // tls: mode 1 with a key pair made now.
  // tls: mode 1 with a key pair made now; vosker: the 64-channel unit.
  explicit cUnit(bool tls = false, bool vosker = false) {
    if (tls) {
      const QString folder = mRoot.path() + "/mnt/user/config/";
      QDir().mkpath(folder);
      const sTestCredentials credentials = nTestCredentials::Make();
      Write(folder + "Network Security.cfg", "<Network Security>\n1\n");
      Write(folder + "key.key", credentials.mRsaKeyA);
      Write(folder + "key.pem", credentials.mCertificateA);
    }
    // The output goes to a file: a pipe nobody reads would stall the unit's traces.
    const QString output = mRoot.path() + "/unit-output.txt";
    mProcess.setProcessChannelMode(QProcess::MergedChannels);
    mProcess.setStandardOutputFile(output);
    mProcess.start(vosker ? ZMX_VOSKER_UNIT_PROGRAM : ZMX_BRINDEL_UNIT_PROGRAM,
                   {"--simulated-board", vosker ? "ZMX_64" : "ZMX_32", "--data-root", mRoot.path(), "--vidur-port",
                    "0", "--midi-port", "0"});
    mProcess.waitForStarted(10000);
    QElapsedTimer timer;
    timer.start();
    while (!(mOutput.contains("[MIDI PORT] ") && mOutput.contains("[UNIT PORT] ") && mOutput.contains("Booted in:  ")) &&
           mProcess.state() != QProcess::NotRunning && timer.elapsed() < 120000) {
      QThread::msleep(50);
      QFile file(output);
      if (file.open(QIODevice::ReadOnly)) mOutput = file.readAll();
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
  static void Write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(bytes);
  }
  QByteArray VIDurPort() const {
    const int at = mOutput.indexOf("[UNIT PORT] ");
    return at < 0 ? QByteArray() : mOutput.mid(at + 12, mOutput.indexOf('\n', at) - at - 12).trimmed();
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

// A VIDur client of the unit: a test node with the store object "BenchClient".
// Parameter n (n < 64) is linked to input fader n of "Mixer"; the mute of input 4 is
// linked back to the client's method 28803 (with a sync, so the link shows when made).
class cClient {
public:
  explicit cClient(cUnit& unit) {
    QStringList arguments{"--unit", "Unit," + QString(unit.VIDurPort()), "--object", "BenchClient,64",
                          "--link", "Unit/Mixer,28803,BenchClient,28803,sync"};
    for (int n = 0; n < 64; ++n) arguments << "--link" << QString("BenchClient,%1,Unit/Mixer,%2").arg(n).arg(0x7000 + n);
    mProcess.setProcessChannelMode(QProcess::SeparateChannels);
    mProcess.start(ZMX_TEST_NODE, arguments);
    mReady = WaitForLine([&] { return mOutput.contains(" 28803 "); }, 30000);
    if (mReady) {
      Command("find Unit/DSP Simulator");
      mReady = WaitForLine([&] { return mOutput.contains("FINDREPLY Unit/DSP Simulator OK "); }, 10000);
      const int at = mOutput.indexOf("FINDREPLY Unit/DSP Simulator OK ") + 32;
      mSimulator = mOutput.mid(at, mOutput.indexOf('\n', at) - at).trimmed();
    }
  }
  ~cClient() {
    mProcess.kill();
    mProcess.waitForFinished(5000);
  }
  void Command(const QByteArray& line) {
    mProcess.write(line + "\n");
    mProcess.waitForBytesWritten(1000);
  }
  bool WaitForLine(const std::function<bool()>& condition, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
      if (timer.elapsed() > timeoutMs || mProcess.state() == QProcess::NotRunning) return false;
      mProcess.waitForReadyRead(2);
      mOutput += mProcess.readAllStandardOutput();
    }
    return true;
  }
  // Lines "RECV BenchClient ... <method> <hex>" after offset from.
  int Count(const QByteArray& tail, int from) const {
    int n = 0;
    for (int at = mOutput.indexOf(tail, from); at >= 0; at = mOutput.indexOf(tail, at + 1)) ++n;
    return n;
  }
  // Asks "DSP Simulator" for the unit's syscall-thread queue; the answer comes later.
  void AskSyscallQueue() { Command("send BenchClient " + mSimulator + " 272 -"); }
  // Every answer so far, in order: messages queued behind the request, queue capacity.
  std::vector<std::pair<long, long>> SyscallQueueAnswers() {
    mProcess.waitForReadyRead(0);
    mOutput += mProcess.readAllStandardOutput();
    std::vector<std::pair<long, long>> out;
    QList<QByteArray> lines = mOutput.split('\n');
    lines.removeLast();  // not ended yet
    for (const QByteArray& line : lines) {
      // "RECV BenchClient <conn> <source> 2 <hex>"
      const QList<QByteArray> words = line.trimmed().split(' ');
      if (words.size() == 6 && words[0] == "RECV" && words[1] == "BenchClient" && words[4] == "2" &&
          words[5].size() == 16)
        out.emplace_back(long(words[5].left(8).toULong(nullptr, 16)), long(words[5].mid(8).toULong(nullptr, 16)));
    }
    return out;
  }
  QProcess mProcess;
  QByteArray mOutput;
  QByteArray mSimulator;  // "<conn> <handle>"
  bool mReady = false;
};

cClient& Client() {
  static cClient* client = new cClient(Unit());
  return *client;
}

// The 64-channel unit and its client, for the 64 faders.
cUnit& Unit64() {
  static cUnit* unit = new cUnit(false, true);
  return *unit;
}
cClient& Client64() {
  static cClient* client = new cClient(Unit64());
  return *client;
}

std::vector<std::unique_ptr<QTcpSocket>> Peers(int count, cUnit& unit = Unit()) {
  // The previous run's peers are gone before their slots are asked for again.
  QThread::msleep(1000);
  std::vector<std::unique_ptr<QTcpSocket>> peers;
  for (int k = 0; k < count; ++k) {
    peers.emplace_back(new QTcpSocket());
    peers.back()->connectToHost(QHostAddress(QHostAddress::LocalHost), unit.mPort);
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

// A note from the first peer mutes and unmutes input 4; the client sees "Mixer" change.
void BM_PeerToMixer(benchmark::State& state) {
  cClient& client = Client();
  if (!client.mReady) {
    state.SkipWithError("client not linked");
    return;
  }
  auto peers = Peers(int(state.range(0)));
  std::vector<double> samples;
  bool mute = true;
  for (auto _ : state) {
    const QByteArray expected = mute ? " 28803 01\n" : " 28803 00\n";
    const int from = client.mOutput.size();
    const char note[3] = {char(0x90), 3, char(mute ? 127 : 1)};
    QElapsedTimer timer;
    timer.start();
    peers.front()->write(note, 3);
    peers.front()->flush();
    if (!client.WaitForLine([&] { return client.Count(expected, from) > 0; }, 2000))
      state.SkipWithError("no change in Mixer");
    samples.push_back(double(timer.nsecsElapsed()) / 1e6);
    for (auto& p : peers) p->readAll();
    mute = !mute;
  }
  Percentiles(state, samples);
}

// On a 64-channel unit, a VIDur client (the test node, through links to "Mixer") changes
// N input faders every 20 ms for 10 s (64, and 4 for comparison); every peer hears each
// change as NRPN (7 bytes: 22400 bytes/s for 64 when none is lost). Reported: bytes per
// second per peer, the faders heard, the unit's CPU time.
void BM_SixtyFourFadersPerTick(benchmark::State& state) {
  cClient& client = Client64();
  if (!client.mReady) {
    state.SkipWithError("client not linked");
    return;
  }
  const int faderCount = int(state.range(0));
  auto peers = Peers(20, Unit64());
  std::vector<qint64> received(peers.size(), 0);
  double seconds = 0;
  long ticks0 = 0, ticks1 = 0, pages = 0;
  qint64 changes = 0;
  QByteArray first;  // what the first peer heard
  for (auto _ : state) {
    Unit64().Usage(ticks0, pages);
    QElapsedTimer timer;
    timer.start();
    int tick = 0;
    while (timer.elapsed() < 10000) {
      QByteArray commands;
      const QByteArray value = (tick++ & 1) ? "6000" : "7000";
      for (int n = 0; n < faderCount; ++n) commands += "set BenchClient " + QByteArray::number(n) + " " + value + "\n";
      client.mProcess.write(commands);
      changes += faderCount;
      client.mProcess.waitForBytesWritten(100);
      client.mProcess.readAllStandardOutput();
      const qint64 due = qint64(tick) * 20;
      while (timer.elapsed() < due) {
        for (size_t k = 0; k < peers.size(); ++k) {
          peers[k]->waitForReadyRead(0);
          const QByteArray bytes = peers[k]->readAll();
          received[k] += bytes.size();
          if (k == 0) first += bytes;
        }
        QThread::msleep(1);
      }
    }
    // What is still on its way.
    QElapsedTimer drain;
    drain.start();
    while (drain.elapsed() < 1000) {
      for (size_t k = 0; k < peers.size(); ++k) {
        peers[k]->waitForReadyRead(0);
        received[k] += peers[k]->readAll().size();
      }
      QThread::msleep(5);
    }
    seconds = double(timer.elapsed()) / 1000.0;
    Unit64().Usage(ticks1, pages);
  }
  const auto minmax = std::minmax_element(received.begin(), received.end());
  state.counters["min_bytes_per_s_per_peer"] = double(*minmax.first) / 10.0;
  state.counters["max_bytes_per_s_per_peer"] = double(*minmax.second) / 10.0;
  state.counters["elapsed_s"] = seconds;
  state.counters["changes_sent"] = double(changes);
  std::vector<bool> faders(128, false);
  for (int at = first.indexOf("\xB0\x63"); at >= 0 && at + 2 < first.size(); at = first.indexOf("\xB0\x63", at + 1))
    faders[size_t(static_cast<unsigned char>(first[at + 2]) & 0x7F)] = true;
  state.counters["faders_heard"] = double(std::count(faders.begin(), faders.end(), true));
  state.counters["unit_cpu_s"] = double(ticks1 - ticks0) / double(sysconf(_SC_CLK_TCK));
}

// 20 TLS logins one after another while a peer holds a connection without starting TLS;
// each is to be answered "AuthOK" within 1 s.
void BM_TLSLoginsWhileOneStalls(benchmark::State& state) {
  static cUnit* unit = new cUnit(true);
  if (unit->mPort == 0) {
    fprintf(stderr, "%s\n", unit->mOutput.right(3000).constData());
    state.SkipWithError("TLS unit did not start");
    return;
  }
  std::vector<double> samples;
  bool allUnderOneSecond = true;
  for (auto _ : state) {
    QTcpSocket stalled;
    stalled.connectToHost(QHostAddress(QHostAddress::LocalHost), unit->mPort);
    stalled.waitForConnected(5000);
    std::vector<std::unique_ptr<QSslSocket>> peers;
    for (int k = 0; k < 20; ++k) {
      QElapsedTimer timer;
      timer.start();
      peers.emplace_back(new QSslSocket());
      QSslSocket& peer = *peers.back();
      peer.setPeerVerifyMode(QSslSocket::VerifyNone);
      peer.connectToHostEncrypted(QStringLiteral("127.0.0.1"), unit->mPort);
      bool ok = peer.waitForEncrypted(5000);
      if (ok) {
        peer.write(QByteArray("\x00\x00", 2));
        peer.flush();
        QByteArray reply;
        while (reply.size() < 6 && timer.elapsed() < 5000 && peer.waitForReadyRead(50)) reply += peer.readAll();
        reply += peer.readAll();
        ok = reply.startsWith("AuthOK");
      }
      const double ms = double(timer.nsecsElapsed()) / 1e6;
      samples.push_back(ms);
      allUnderOneSecond = allUnderOneSecond && ok && ms < 1000.0;
    }
    if (stalled.state() != QAbstractSocket::ConnectedState) allUnderOneSecond = false;
    for (auto& p : peers) p->abort();
    stalled.abort();
    QThread::msleep(1000);  // slots freed before the next round
  }
  const double worst = samples.empty() ? 0 : *std::max_element(samples.begin(), samples.end());
  Percentiles(state, samples);
  state.counters["max_ms"] = worst;
  state.counters["all_under_1s"] = allUnderOneSecond ? 1 : 0;
  ReportMachineLoad(state);
}

// 20 peers, each 1024 bytes of fader NRPN (for no input) per 20 ms, for 10 s; the
// syscall thread's queue sampled about every second.
void BM_FloodAtFetchLimit(benchmark::State& state) {
  auto peers = Peers(20);
  QByteArray block;
  while (block.size() + 7 <= 1024) block.append("\xB0\x63\x64\x62\x17\x06\x50", 7);
  long ticks0 = 0, pages0 = 0, ticks1 = 0, pages1 = 0;
  cClient& client = Client();
  int asked = 0;
  if (client.mReady) {
    client.AskSyscallQueue();
    ++asked;
  }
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
      if (client.mReady && timer.elapsed() >= asked * 1000) {
        client.AskSyscallQueue();
        ++asked;
      }
      QThread::msleep(20);
    }
    Unit().Usage(ticks1, pages1);
    state.counters["bytes_sent"] = double(sent);
  }
  state.counters["cpu_s"] = double(ticks1 - ticks0) / double(sysconf(_SC_CLK_TCK));
  state.counters["rss_start_kb"] = double(pages0) * 4;
  state.counters["rss_end_kb"] = double(pages1) * 4;
  // The queue before, about every second of the flood, and its capacity.
  std::vector<std::pair<long, long>> answers;
  client.WaitForLine([&] { return int((answers = client.SyscallQueueAnswers()).size()) >= asked; }, 10000);
  long maxQueued = -1;
  for (const auto& a : answers) maxQueued = std::max(maxQueued, a.first);
  state.counters["queue_samples"] = double(answers.size());
  state.counters["queue_start"] = answers.empty() ? -1 : double(answers.front().first);
  state.counters["queue_max"] = double(maxQueued);
  state.counters["queue_end"] = answers.empty() ? -1 : double(answers.back().first);
  state.counters["queue_capacity_start"] = answers.empty() ? -1 : double(answers.front().second);
  state.counters["queue_capacity_end"] = answers.empty() ? -1 : double(answers.back().second);
}

}  // namespace

BENCHMARK(BM_PeerToPeer)->Arg(2)->Arg(20)->Iterations(500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerToMapAndBack)->Arg(1)->Arg(20)->Iterations(500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerToMixer)->Arg(1)->Arg(20)->Iterations(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloodAtFetchLimit)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SixtyFourFadersPerTick)->Arg(64)->Arg(4)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TLSLoginsWhileOneStalls)->Iterations(1)->Unit(benchmark::kMillisecond);

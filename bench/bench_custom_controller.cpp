// The custom-control reply worker on a 5 MB layout file (200 layouts, 2000 widget lines,
// 500 resources): one runner copy with the peak memory it adds, twenty runner requests
// queued at once, one scene-change pass over 50 runners, and how long the syscall thread
// is held by a unit-password request (264) or a whole-file request (257) that arrives
// while the worker serves a runner copy.
#include <benchmark/benchmark.h>

#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QTemporaryDir>
#include <QWaitCondition>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>
#include <vector>
#include <memory>
#include <string>

#include "CustomController/ConfigManager.h"
#include "CustomController/ReplyWorkerThread.h"
#include "RegistryRouter.h"
#include "Syscall.h"
#include "Trace.h"

using namespace CustomController;

namespace {

void Quiet(const char*, void*) {}

// Counts finished copies (last chunks) and layout notices.
class cCounter : public cSyscallSendMessageCallback {
public:
  // Called on the worker's thread while the benchmark thread waits, hence the lock. Each chunk
  // starts with two 16-bit words, and equal ones mark the last: 3, 3 ends a copy and 2, 3 does
  // not. Returning true takes the message, so it goes no further.
  bool SendMessageHandler(cVIDurMessage& message) override {
    QMutexLocker locker(&mLock);
    if (message.mMethod == M_LAYOUTS_CHANGED) {
      ++mNotices;
    } else if (message.mMethod == M_REPLY_OK && message.GetLength() >= 4) {
      mBytes += message.GetLength() - 4;
      if (message.GetDataBufferUWORD(0) == message.GetDataBufferUWORD(2)) ++mCopies;
    } else {
      ++mCopies;  // a failure ends a copy too
    }
    mSignal.wakeAll();
    return true;
  }
  // Blocks until both counts are reached, then sets them to zero rather than subtracting, so
  // messages beyond the number asked for are forgotten. Each call must therefore ask for
  // everything its requests will produce.
  void WaitFor(int copies, int notices) {
    QMutexLocker locker(&mLock);
    while (mCopies < copies || mNotices < notices) mSignal.wait(&mLock);
    mCopies = 0;
    mNotices = 0;
  }
  qint64 TakeBytes() {
    QMutexLocker locker(&mLock);
    const qint64 bytes = mBytes;
    mBytes = 0;
    return bytes;
  }

private:
  QMutex mLock;
  QWaitCondition mSignal;
  int mCopies = 0;
  int mNotices = 0;
  qint64 mBytes = 0;
};

// The field needs its colon: a line "VmRSS:  5120 kB" gives 5120, as stol skips the blanks and
// stops at the unit. A missing file or field gives 0.
long StatusKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
  return 0;
}

// Resets the peak-RSS mark to the current RSS.
void ResetPeak() {
  // The temporary stream closes at the end of the statement, so the reset has reached the kernel
  // before the next VmHWM is read.
  std::ofstream("/proc/self/clear_refs") << "5";
}

struct sWorld {
  sWorld() {
    SetTraceSink(&Quiet, nullptr);
    mPath = mDir.filePath("CustomControllerConfig.xml");
    QFile file(mPath);
    if (!file.open(QIODevice::WriteOnly)) return;
    file.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<CustomControls allowUserList=\"true\">\n  <Units>\n"
               "    <Unit nameOrIpAddress=\"Hall B\" password=\"c2VjcmV0==\"/>\n  </Units>\n  <Layouts>\n");
    // Layout 13, for example, names user3, orientation 1 and scene 4, with no screensaver. Odd
    // layouts have allScenes set, and these are the ones user1, user3, user5, user7 and user9
    // appear in.
    for (int l = 0; l < 200; ++l) {
      // Ten users, half the layouts in one of five scenes, both orientations, a
      // screensaver in ten.
      file.write(QString("    <Layout name=\"Layout %1\" allUsers=\"0\" users=\"user%2,admin\" orientation=\"%3\" "
                         "allScenes=\"%6\" scenes=\"%4, &quot;Scene %4&quot;\" screensaver=\"%5\">\n")
                     .arg(l).arg(l % 10).arg(l % 3).arg(l % 5 + 1).arg(l % 10 == 9 ? 1 : 0).arg(l % 2)
                     .toUtf8());
      // The image ids run from 0 to 1999 before the remainder, so each of the 500 resources is
      // used by four widgets.
      for (int w = 0; w < 10; ++w)
        file.write(QString("      <Widget type=\"button\" x=\"%1\" imageResourceId=\"%2\" font=\":%3\">\n")
                       .arg(w * 40).arg((l * 10 + w) % 500).arg((l + w) % 500)
                       .toUtf8());
      file.write("    </Layout>\n");
    }
    file.write("  </Layouts>\n  <Resources>\n");
    const QByteArray payload(9400, 'Q');
    for (int r = 0; r < 500; ++r)
      file.write("    <Resource id=\"" + QByteArray::number(r) + "\" data=\"" + payload + "\"/>\n");
    file.write("  </Resources>\n</CustomControls>\n");
    mSize = file.size();
    file.close();
    SetSyscallSendMessageCallback(&mCounter);
    mWorker.reset(new cReplyWorkerThread(0, 0, mPath, &mLock));
    mWorker->start();
  }
  ~sWorld() {
    // The worker goes first, while the callback and counter it sends to still exist.
    mWorker.reset();
    SetSyscallSendMessageCallback(nullptr);
  }
  static cVIDurMessage Reply(ULONG runner) {
    cVIDurMessage reply(0);
    reply.mConnectionId = 3;
    reply.mDestination = runner;
    reply.mSource = 1;
    reply.mMethod = M_REPLY_OK;
    return reply;
  }

  QTemporaryDir mDir;
  QString mPath;
  qint64 mSize = 0;
  QMutex mLock;
  cCounter mCounter;
  std::unique_ptr<cReplyWorkerThread> mWorker;
};

// Built on first use and kept until exit: the library may call a benchmark function several times,
// and the file and worker are made just once for all of them.
sWorld& World() {
  static sWorld world;
  return world;
}

void BM_RunnerCopyOf5MBFile(benchmark::State& state) {
  sWorld& world = World();
  long peak = 0;
  for (auto _ : state) {
    // The mark is reset in each pass so that VmHWM minus the RSS read here is the extra memory of
    // this copy alone; the largest of them is reported.
    ResetPeak();
    const long before = StatusKiB("VmRSS:");
    world.mWorker->AddRunnerReplyToQueue(sWorld::Reply(0x100), 0, "user3", {});
    world.mCounter.WaitFor(1, 0);
    peak = std::max(peak, StatusKiB("VmHWM:") - before);
  }
  state.counters["file_MB"] = double(world.mSize) / 1e6;
  state.counters["copy_kB"] = double(world.mCounter.TakeBytes()) / 1e3 / double(state.iterations());
  state.counters["peak_RSS_increase_kB"] = double(peak);
}
BENCHMARK(BM_RunnerCopyOf5MBFile)->Unit(benchmark::kMillisecond);

void BM_TwentyQueuedRunnerCopies(benchmark::State& state) {
  sWorld& world = World();
  for (auto _ : state) {
    // Request 13 is runner 0x20D with device type 1 and user3. All twenty are queued before the
    // wait, so the worker has a backlog to work off.
    for (int r = 0; r < 20; ++r)
      world.mWorker->AddRunnerReplyToQueue(sWorld::Reply(0x200 + ULONG(r)), UBYTE(r % 3),
                                           QString("user%1").arg(r % 10), {});
    world.mCounter.WaitFor(20, 0);
  }
  // Throws the byte count away, or it would be added to copy_kB of a later runner-copy run.
  world.mCounter.TakeBytes();
  state.counters["copies_per_s"] = benchmark::Counter(20.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}
// The copying is done on the worker's thread, so the CPU time of this one would show little;
// wall-clock time also becomes the base of copies_per_s.
BENCHMARK(BM_TwentyQueuedRunnerCopies)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SceneChangePass50Runners(benchmark::State& state) {
  sWorld& world = World();
  // Runners with no stored selection whose users have layouts in every scene: every pass
  // tells all 50.
  QList<sRunnerInformItem> runners;
  for (int r = 0; r < 50; ++r) {
    sRunnerInformItem runner;
    runner.mConnectionId = 9;
    runner.mRunnerHandle = ULONG(0x400 + r);
    runner.mDeviceType = UBYTE(r % 3);
    // Gives user1, user3, user5, user7 and user9, who are named only in odd layouts, the ones with
    // allScenes set. Runner 7 gets user5.
    runner.mUserName = QString("user%1").arg(2 * (r % 5) + 1);
    runners.append(runner);
  }
  UWORD scene = 0;
  for (auto _ : state) {
    world.mWorker->SetCurrentSceneNumberAndName(scene, QString("Scene %1").arg(scene + 1), runners, 1);
    world.mCounter.WaitFor(0, 50);
    scene = UWORD((scene + 1) % 5);
  }
}
BENCHMARK(BM_SceneChangePass50Runners)->Unit(benchmark::kMillisecond)->UseRealTime();

// A manager whose user 0, "admin", logs in with "4000"; every layout names that user.
class cBenchManager : public cConfigManager {
public:
  cBenchManager(const QString& path, QMutex* lock) : cConfigManager("any", 0xFFFF, 500, path, lock) {}
  void GetNetObjectNameAndParameter(const QString&, UWORD& status, tNameParameterList&) override { status = 1; }
  QString UserName(UWORD user) override { return user == 0 ? QStringLiteral("admin") : QString(); }
  QString UserPassword(UWORD) override { return QStringLiteral("4000"); }
  bool UserHasPassword(UWORD) override { return true; }
  bool UserIsActive(UWORD user) override { return user == 0; }
  UWORD NumberOfUserProfiles() const override { return 32; }
  QString GetSceneName(UWORD) const override { return QString(); }
};

// The client: keeps the last reply it was sent on the syscall thread.
class cBenchClient : public cNetObject {
public:
  cBenchClient() : cNetObject("Bench Client", 0) {}
  void EntrypointMessage(cVIDurMessage& message) override {
    mLast.assign(message.GetDataBuffer(), message.GetDataBuffer() + message.GetLength());
    mLastMethod = message.mMethod;
  }
  std::vector<UBYTE> mLast;
  VX_NET_DATA_SCALE mLastMethod = 0;
};

// Takes the chunks the worker sends from its own thread and counts finished copies; the
// rest goes on to the router.
class cChunkCounter : public cSyscallSendMessageCallback {
public:
  explicit cChunkCounter(std::thread::id main) : mMain(main) {}
  bool SendMessageHandler(cVIDurMessage& message) override {
    // Messages sent from the benchmark's own thread are left to the router, which is how the
    // manager's replies reach the client.
    if (std::this_thread::get_id() == mMain) return false;
    if (message.GetLength() < 4 || message.GetDataBufferUWORD(0) == message.GetDataBufferUWORD(2))
      mFinished.fetch_add(1);
    return true;
  }
  std::thread::id mMain;
  std::atomic<int> mFinished{0};
};

cVIDurMessage ToManager(const cNetObject& manager, const cNetObject& client, VX_NET_DATA_SCALE method,
                        const QByteArray& payload = QByteArray()) {
  cVIDurMessage message(VX_NET_DATA_SCALE(payload.size()));
  for (int k = 0; k < payload.size(); ++k) message.SetDataBufferUBYTE(UBYTE(payload[k]), VX_NET_DATA_SCALE(k));
  message.mConnectionId = LOCAL_CONNECTION_ID;
  message.mDestination = manager.GetHandle();
  message.mSource = client.GetHandle();
  message.mMethod = method;
  return message;
}

// range(0): the method that arrives a millisecond after the runner copy was asked for
// (the worker has taken the file lock and reads the layouts).
void BM_SyscallStallDuringRunnerCopy(benchmark::State& state) {
  const VX_NET_DATA_SCALE method = VX_NET_DATA_SCALE(state.range(0));
  const QString path = World().mPath;
  // World sets up no syscall environment, so this benchmark makes its own and takes the callback
  // over from World's counter until the end.
  InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, false);
  cChunkCounter counter(std::this_thread::get_id());
  SetSyscallSendMessageCallback(&counter);
  QMutex fileLock;
  std::vector<double> stalls;
  {
    tOwned<cBenchManager> manager;
    tOwned<cBenchClient> client;
    {
      cSyscallLocker lock;
      manager.reset(new cBenchManager(path, &fileLock));
      client.reset(new cBenchClient);
    }
    auto deliver = [&](const cVIDurMessage& message) {
      gRegistryRouter->PostLocalMessage(message);
      // Posting is left out of the time; only the poll, in which the manager handles the message,
      // is the stall.
      const auto start = std::chrono::steady_clock::now();
      gRegistryRouter->SyscallPoll();
      return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    deliver(ToManager(*manager, *client, cConfigManager::M_AUTHENTICATE));
    // The first reply begins with the salt as 88 base64 characters. It is read at once, so the
    // request and its reply must both have been handled in the one poll.
    const QByteArray salt = QByteArray::fromBase64(QByteArray(reinterpret_cast<const char*>(client->mLast.data()), 88));
    // The answer is two zero-terminated base64 strings, the name's first. The terminator is
    // appended as a char, since the same thing as a string literal would add nothing.
    const QByteArray login = cConfigManager::SaltHash(cConfigManager::Hash("admin"), salt).toBase64() + '\0' +
                             cConfigManager::SaltHash(cConfigManager::Hash("4000"), salt).toBase64() + '\0';
    deliver(ToManager(*manager, *client, cConfigManager::M_AUTHENTICATE_PART_2, login));
    // After this the loop below is not entered, and stalls stays empty.
    if (client->mLastMethod != M_REPLY_OK) state.SkipWithError("login refused");
    const QByteArray request =
        method == cConfigManager::M_GET_RUNNER_LOGIN_TOKEN ? QByteArray("Hall B") + '\0' + "127.0.0.9" + '\0' : QByteArray();
    for (auto _ : state) {
      // Read before the request goes out, as the worker may finish at any time after it. The
      // copies asked for must have ended before the next pass, or a leftover one would disturb the
      // next stall.
      const int finished = counter.mFinished.load();
      // The length is given because QByteArray would otherwise stop at the first zero byte and be
      // empty.
      deliver(ToManager(*manager, *client, cConfigManager::M_GET_RUNNER_CONFIG, QByteArray("\0\0\0", 3)));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      stalls.push_back(deliver(ToManager(*manager, *client, method, request)));
      while (counter.mFinished.load() == finished) std::this_thread::yield();
      // A 257 queues a whole copy behind the runner copy.
      if (method == cConfigManager::M_GET_FULL_CONFIG)
        while (counter.mFinished.load() < finished + 2) std::this_thread::yield();
    }
    cSyscallLocker lock;
    client.reset();
    manager.reset();
  }
  SetSyscallSendMessageCallback(nullptr);
  UninitialiseSyscall();
  // Back to the other benchmarks' counter.
  SetSyscallSendMessageCallback(&World().mCounter);
  std::sort(stalls.begin(), stalls.end());
  if (!stalls.empty()) {
    // With 30 samples the index is 29.7 cut to 29, the last, so p99 equals the maximum; they part
    // only above 100 samples.
    state.counters["stall_p99_ms"] = stalls[std::min(stalls.size() - 1, size_t(double(stalls.size()) * 0.99))];
    state.counters["stall_max_ms"] = stalls.back();
  }
}
BENCHMARK(BM_SyscallStallDuringRunnerCopy)
    ->Arg(cConfigManager::M_GET_RUNNER_LOGIN_TOKEN)
    ->Arg(cConfigManager::M_GET_FULL_CONFIG)
    ->Iterations(30)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

// The custom-control reply worker on a 5 MB layout file (200 layouts, 2000 widget lines,
// 500 resources): one runner copy with the peak memory it adds, twenty runner requests
// queued at once, and one scene-change pass over 50 runners.
#include <benchmark/benchmark.h>

#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QTemporaryDir>
#include <QWaitCondition>
#include <fstream>
#include <memory>
#include <string>

#include "CustomController/ReplyWorkerThread.h"
#include "Syscall.h"
#include "Trace.h"

using namespace CustomController;

namespace {

void Quiet(const char*, void*) {}

// Counts finished copies (last chunks) and layout notices.
class cCounter : public cSyscallSendMessageCallback {
public:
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

long StatusKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
  return 0;
}

// Resets the peak-RSS mark to the current RSS.
void ResetPeak() {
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
    for (int l = 0; l < 200; ++l) {
      // Ten users, half the layouts in one of five scenes, both orientations, a
      // screensaver in ten.
      file.write(QString("    <Layout name=\"Layout %1\" allUsers=\"0\" users=\"user%2,admin\" orientation=\"%3\" "
                         "allScenes=\"%6\" scenes=\"%4, &quot;Scene %4&quot;\" screensaver=\"%5\">\n")
                     .arg(l).arg(l % 10).arg(l % 3).arg(l % 5 + 1).arg(l % 10 == 9 ? 1 : 0).arg(l % 2)
                     .toUtf8());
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

sWorld& World() {
  static sWorld world;
  return world;
}

void BM_RunnerCopyOf5MBFile(benchmark::State& state) {
  sWorld& world = World();
  long peak = 0;
  for (auto _ : state) {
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
    for (int r = 0; r < 20; ++r)
      world.mWorker->AddRunnerReplyToQueue(sWorld::Reply(0x200 + ULONG(r)), UBYTE(r % 3),
                                           QString("user%1").arg(r % 10), {});
    world.mCounter.WaitFor(20, 0);
  }
  world.mCounter.TakeBytes();
  state.counters["copies_per_s"] = benchmark::Counter(20.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}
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

}  // namespace

BENCHMARK_MAIN();

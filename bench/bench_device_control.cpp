// Device control: the cost of one driver result (taken under the registry lock), and 64
// HTTP devices of 16 variables each polled every second against a local fake device on a
// thread of its own, with the lateness of a 20 ms timer on the thread that handles the
// router's messages (the drivers run on the manager's driver thread), the requests served
// per second, threads and memory. Each figure has the machine's load beside it.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <ctime>
#include <sys/resource.h>
#include <memory>
#include <vector>

#include "DeviceControl/DeviceControl.h"
#include "DeviceControl/DeviceControlImpl.h"
#include "FileLocations.h"
#include "MachineLoad.h"
#include "MessageReaderWriter.h"
#include "NonVolatileStorage.h"
#include "RegistryRouter.h"
#include "Support/FakeHttpDevice.h"
#include "Support/FakeTcpDevice.h"
#include "Syscall.h"
#include "Trace.h"

namespace {

void Quiet(const char*, void*) {}

QCoreApplication& App() {
  static int argc = 1;
  static char name[] = "bench_device_control";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  return app;
}

class cNumDriver : public cDeviceControlImpl {
public:
  cNumDriver(cDeviceControl* control, int count) : cDeviceControlImpl(control, false), mCount(count) {}
  void InitVars(std::vector<sDeviceControlVar>& vars) override {
    vars.assign(size_t(mCount), sDeviceControlVar());
    for (auto& v : vars) v.mType = DEVICE_CONTROL_VAR_NUM;
  }
  int mCount;
};

double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

long ProcStatus(const char* key) {
  QFile file("/proc/self/status");
  if (!file.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : file.readAll().split('\n'))
    if (line.startsWith(key)) return line.mid(int(strlen(key))).trimmed().split(' ').value(0).toLong();
  return -1;
}

struct sWorld {
  sWorld() {
    App();
    SetTraceSink(&Quiet, nullptr);
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, false);
    cFileLocations::SetDataRoot(mDir.path());
    mStorage.reset(new cNonVolatileStorageManager(mDir.filePath("nvs.bin"), 0x10000, true, true));
    cSyscallLocker lock;
    mManager.reset(new cDeviceControlManager(*mStorage));
  }
  ~sWorld() {
    mManager.reset();
    mStorage.reset();
    UninitialiseSyscall();
  }
  QTemporaryDir mDir;
  std::unique_ptr<cNonVolatileStorageManager> mStorage;
  tOwned<cDeviceControlManager> mManager;
};

void BM_DriverResult(benchmark::State& state) {
  sWorld world;
  cDeviceControl* device = world.mManager->GetDevice(0);
  device->InstallDriver(tDeviceControlDriver(new cNumDriver(device, 16)));
  sDeviceControlVar value;
  value.mType = DEVICE_CONTROL_VAR_NUM;
  int i = 0;
  for (auto _ : state) {
    value.mNumValue = float(i);
    device->UpdateVarFromImpl(UWORD(i % 16), &value, &value);
    ++i;
    gRegistryRouter->SyscallPoll();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DriverResult);

// A poll is due its period after the last reply: 0.9 s keeps 64 x 16 variables above
// 1024 requests a second.
const double POLL_SECONDS = 0.9;
// The nice value the unit's action tick thread runs at.
const int ACTION_TICK_NICE = -10;

// This thread's event loop for ms, the router's queue delivered every millisecond.
void RunEventLoop(int ms) {
  QEventLoop loop;
  QTimer pump;
  QObject::connect(&pump, &QTimer::timeout, []() { gRegistryRouter->SyscallPoll(); });
  pump.start(1);
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

void Activate(cDeviceControl* device) {
  cVIDurMessage message;
  sMessageWriter writer(message);
  writer.WriteBool(true);
  message.mConnectionId = LOCAL_CONNECTION_ID;
  message.mDestination = device->GetHandle();
  message.mMethod = cDeviceControl::M_DEVICE_CONTROL_ACTIVE;
  gRegistryRouter->PostLocalMessage(message);
}

void BM_Poll64Devices(benchmark::State& state) {
  sWorld world;
  cFakeHttpDeviceThread fakeThread;
  cFakeHttpDevice& fake = fakeThread.Device();
  fake.Script("GET", "/v", {200, "{\"v\":21.5}", 0, {}});
  QJsonArray variables;
  for (int v = 0; v < 16; ++v)
    variables.append(QJsonObject{{"name", QString("v%1").arg(v)},
                                 {"typeAndValue", QJsonObject{{"type", "num"}}},
                                 {"urlAddition", "/v"},
                                 {"jsonExtractionSpec", "v"},
                                 {"matchNum", "("},
                                 {"pollSeconds", POLL_SECONDS},
                                 {"timeoutSeconds", 5}});
  const QJsonObject top{{"deviceName", "Bench"},
                        {"deviceControlMode", "http"},
                        {"deviceConfig", QJsonObject{{"mainUrl", fake.Url()}, {"getVerb", "GET"}, {"variables", variables}}}};
  const QByteArray config = QJsonDocument(top).toJson(QJsonDocument::Compact);
  for (int slot = 0; slot < cDeviceControlManager::NUMBER_OF_DEVICES; ++slot) {
    cDeviceControl* device = world.mManager->GetDevice(slot);
    device->SetConfigSlot(false, config, LOCAL_CONNECTION_ID, 0);
    Activate(device);
  }
  for (auto _ : state) {
    // The first polls spread over the first second.
    RunEventLoop(1500);
    const int niceBefore = getpriority(PRIO_PROCESS, 0);
    if (state.range(0) == 1) (void)setpriority(PRIO_PROCESS, 0, ACTION_TICK_NICE);
    std::vector<double> lateness;
    QElapsedTimer sinceTick;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&]() {
      if (sinceTick.isValid()) lateness.push_back(std::max(0.0, double(sinceTick.nsecsElapsed()) / 1e6 - 20.0));
      sinceTick.restart();
    });
    tick.start(20);
    const size_t before = fake.RequestCount();
    const std::clock_t cpuStart = std::clock();
    const double mainCpuStart = ThreadCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    RunEventLoop(5000);
    const double seconds = wall.elapsed() / 1000.0;
    const double cpu = double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    const double mainCpu = ThreadCpuSeconds() - mainCpuStart;
    tick.stop();
    (void)setpriority(PRIO_PROCESS, 0, niceBefore);
    std::sort(lateness.begin(), lateness.end());
    state.counters["requests_per_s"] = double(fake.RequestCount() - before) / seconds;
    // The process figure includes the fake device's and the drivers' threads.
    state.counters["cpu_percent"] = 100.0 * cpu / seconds;
    state.counters["main_cpu_percent"] = 100.0 * mainCpu / seconds;
    state.counters["tick_late_p99_ms"] = lateness.empty() ? 0.0 : lateness[size_t(lateness.size() * 0.99)];
    state.counters["threads"] = double(ProcStatus("Threads:"));
    state.counters["rss_kb"] = double(ProcStatus("VmRSS:"));
    ReportMachineLoad(state);
  }
}
// Arg 0: the tick at the normal priority; 1: at the unit's action tick thread's nice value.
BENCHMARK(BM_Poll64Devices)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

// 64 raw TCP devices of 10 variables polled every second without keep-connected (a new
// connection per request), against a fake device on its own thread: the longest stall
// of the router's thread, seen by a 5 ms timer, must not grow with the devices.
void BM_TcpPollStall(benchmark::State& state) {
  sWorld world;
  cFakeTcpDeviceThread fakeThread;
  cFakeTcpDevice& fake = fakeThread.Device();
  fake.Add({"V?", {}, "VOL=35", false, false, 0});
  const int devices = int(state.range(0));
  QJsonArray variables;
  for (int v = 0; v < 10; ++v)
    variables.append(QJsonObject{{"name", QString("v%1").arg(v)},
                                 {"typeAndValue", QJsonObject{{"type", "num"}}},
                                 {"tcpGet", "56,3F"},
                                 {"tcpMatchNum", "VOL=(\\d+)"},
                                 {"pollSeconds", 1},
                                 {"timeoutSeconds", 5}});
  const QJsonObject top{
      {"deviceName", "Bench"},
      {"deviceControlMode", "tcp"},
      {"deviceConfig", QJsonObject{{"tcpAddress", "127.0.0.1"}, {"tcpPort", int(fake.Port())}, {"variables", variables}}}};
  const QByteArray config = QJsonDocument(top).toJson(QJsonDocument::Compact);
  for (int slot = 0; slot < devices; ++slot) {
    cDeviceControl* device = world.mManager->GetDevice(slot);
    device->SetConfigSlot(false, config, LOCAL_CONNECTION_ID, 0);
    Activate(device);
  }
  for (auto _ : state) {
    double longest = 0;
    QElapsedTimer sinceTick;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&]() {
      if (sinceTick.isValid()) longest = std::max(longest, double(sinceTick.nsecsElapsed()) / 1e6 - 5.0);
      sinceTick.restart();
    });
    const size_t before = fake.RequestCount();
    const int connectionsBefore = fake.Connections();
    RunEventLoop(1500);  // first polls spread over the first second
    const int niceBefore = getpriority(PRIO_PROCESS, 0);
    if (state.range(1) == 1) (void)setpriority(PRIO_PROCESS, 0, ACTION_TICK_NICE);
    tick.start(5);
    QElapsedTimer wall;
    wall.start();
    RunEventLoop(5000);
    tick.stop();
    (void)setpriority(PRIO_PROCESS, 0, niceBefore);
    const double seconds = wall.elapsed() / 1000.0 + 1.5;
    state.counters["requests_per_s"] = double(fake.RequestCount() - before) / seconds;
    state.counters["connects_per_s"] = double(fake.Connections() - connectionsBefore) / seconds;
    state.counters["longest_stall_ms"] = longest;
    ReportMachineLoad(state);
  }
}
// Args: the devices; the timer at the normal priority (0) or the action tick's nice value (1).
BENCHMARK(BM_TcpPollStall)
    ->Args({8, 0})
    ->Args({64, 0})
    ->Args({8, 1})
    ->Args({64, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// Object network benchmarks: local delivery through the router and the syscall
// thread against a Qt queued call, registry at unit scale, and the system builder.
#include <QCoreApplication>
#include <QThread>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "NetObject.h"
#include "RegistryRouter.h"
#include "Syscall.h"
#include "SyscallThread.h"
#include "SystemBuilder.h"
#include "CountingNew.h"
#include "MachineLoad.h"
#include "MachineLoad.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Counts arrivals; wakes the waiter when the batch is complete.
class cCompletion {
public:
  void Reset(unsigned long long target) {
    std::lock_guard<std::mutex> lock(mMutex);
    mCount.store(0);
    mTarget = target;
  }
  void Arrive() {
    if (mCount.fetch_add(1) + 1 == mTarget) {
      std::lock_guard<std::mutex> lock(mMutex);
      mDone.notify_all();
    }
  }
  // False when the batch did not complete within the limit.
  bool Wait(std::chrono::seconds limit = std::chrono::seconds(60)) {
    std::unique_lock<std::mutex> lock(mMutex);
    return mDone.wait_for(lock, limit, [this] { return mCount.load() >= mTarget; });
  }

private:
  std::mutex mMutex;
  std::condition_variable mDone;
  std::atomic<unsigned long long> mCount{0};
  unsigned long long mTarget = 0;
};

// Threads that run one job each time RunOnce is called; created once, so no thread
// start-up falls into a measured batch.
class cPosterPool {
public:
  cPosterPool(int threads, std::function<void(int)> job) : mJob(std::move(job)) {
    for (int i = 0; i < threads; ++i) mThreads.emplace_back([this, i] { Loop(i); });
  }
  ~cPosterPool() {
    {
      std::lock_guard<std::mutex> lock(mMutex);
      mQuit = true;
      ++mGeneration;
    }
    mStart.notify_all();
    for (std::thread& t : mThreads) t.join();
  }
  // Starts every thread's job; returns once all jobs have returned.
  void RunOnce() {
    std::unique_lock<std::mutex> lock(mMutex);
    mFinished = 0;
    ++mGeneration;
    mStart.notify_all();
    mAllFinished.wait(lock, [this] { return mFinished == int(mThreads.size()); });
  }

private:
  void Loop(int index) {
    unsigned long long seen = 0;
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(mMutex);
        mStart.wait(lock, [&] { return mGeneration != seen; });
        seen = mGeneration;
        if (mQuit) return;
      }
      mJob(index);
      std::lock_guard<std::mutex> lock(mMutex);
      if (++mFinished == int(mThreads.size())) mAllFinished.notify_all();
    }
  }

  std::function<void(int)> mJob;
  std::vector<std::thread> mThreads;
  std::mutex mMutex;
  std::condition_variable mStart;
  std::condition_variable mAllFinished;
  unsigned long long mGeneration = 0;
  int mFinished = 0;
  bool mQuit = false;
};

// The object network of one program: router, system builder and syscall thread.
class cVIDurEnvironment {
public:
  explicit cVIDurEnvironment(bool startSyscall = true) {
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, true);
    if (startSyscall) {
      mSyscall.reset(new cSyscallThread);
      mSyscall->StartSyscall();
    }
  }
  ~cVIDurEnvironment() {
    if (mSyscall) mSyscall->QuitSyscallAndWait();
    mSyscall.reset();
    UninitialiseSyscall();
  }

private:
  std::unique_ptr<cSyscallThread> mSyscall;
};

// Deletes network objects under the registry lock (the syscall thread may run).
template <class T>
void DeleteObjects(std::vector<T*>& objects) {
  cSyscallLocker lock;
  for (T* object : objects) delete object;
  objects.clear();
}

// ---------------------------------------------------------------------------
// Local delivery

std::atomic<unsigned> gSink{0};

// Counts the 2-byte parameter messages it receives.
class cDeliveryReceiver : public cNetObject {
public:
  cDeliveryReceiver(const char* name, cCompletion* completion) : cNetObject(name, 1), mCompletion(completion) {}
  ~cDeliveryReceiver() override { Unregister(); }
  void EntrypointMessage(cVIDurMessage& message) override {
    if (message.mMethod != PARAMETER_BASE) return cNetObject::EntrypointMessage(message);
    if (message.GetLength() >= 2) gSink.fetch_add(message.GetDataBufferUWORD(0), std::memory_order_relaxed);
    mCompletion->Arrive();
  }

private:
  cCompletion* mCompletion;
};

// The same work as a slot behind a queued call.
class cQtReceiver : public QObject {
  Q_OBJECT
public:
  explicit cQtReceiver(cCompletion* completion) : mCompletion(completion) {}
public slots:
  void Receive(quint16 value) {
    gSink.fetch_add(value, std::memory_order_relaxed);
    mCompletion->Arrive();
  }

private:
  cCompletion* mCompletion;
};

// Posts perThread messages of payloadLength bytes from each poster thread to the
// receiver, through SyscallSendMessage.
struct sRouterDelivery {
  sRouterDelivery(int threads, unsigned perThread, VX_NET_DATA_SCALE payloadLength)
      : mPerThread(perThread), mPayloadLength(payloadLength) {
    cSyscallLocker lock;
    mReceiver = new cDeliveryReceiver("Bench Delivery Receiver", &mCompletion);
    mMessages.resize(threads);
    for (cVIDurMessage& m : mMessages) {
      m.mConnectionId = LOCAL_CONNECTION_ID;
      m.mDestination = mReceiver->GetHandle();
      m.mSource = INVALID_HANDLE;
      m.mMethod = PARAMETER_BASE;
      m.SetLength(payloadLength);
      std::fill(m.GetDataBuffer(), m.GetDataBuffer() + payloadLength, UBYTE(0));
    }
    mPosters.reset(new cPosterPool(threads, [this](int index) {
      cVIDurMessage& message = mMessages[index];
      for (unsigned i = 0; i < mPerThread; ++i) {
        message.SetDataBufferUWORD(UWORD(i), 0);
        SyscallSendMessage(message);
      }
    }));
  }
  ~sRouterDelivery() {
    mPosters.reset();
    cSyscallLocker lock;
    delete mReceiver;
  }
  // Two batches with delivery held back until everything is queued, so that the
  // pools hold more than the largest backlog a measured batch can make (the last
  // message of a batch goes back to its pool just after it is counted).
  void WarmUp() {
    mCompletion.Reset(2ull * mPerThread * mMessages.size());
    {
      cSyscallLocker lock;
      mPosters->RunOnce();
      mPosters->RunOnce();
    }
    if (!mCompletion.Wait()) std::fprintf(stderr, "router warm-up incomplete\n");
  }
  // One batch; returns its duration, from the first post to the last delivery.
  Clock::duration RunBatch() {
    mCompletion.Reset((unsigned long long)mPerThread * mMessages.size());
    const Clock::time_point start = Clock::now();
    mPosters->RunOnce();
    if (!mCompletion.Wait()) std::fprintf(stderr, "router batch incomplete\n");
    return Clock::now() - start;
  }

  unsigned mPerThread;
  VX_NET_DATA_SCALE mPayloadLength;
  cCompletion mCompletion;
  cDeliveryReceiver* mReceiver = nullptr;
  std::vector<cVIDurMessage> mMessages;
  std::unique_ptr<cPosterPool> mPosters;
};

struct sQtDelivery {
  sQtDelivery(int threads, unsigned perThread) : mThreads(threads), mPerThread(perThread) {
    mReceiver = new cQtReceiver(&mCompletion);
    mReceiver->moveToThread(&mThread);
    mThread.start();
    mPosters.reset(new cPosterPool(threads, [this](int) {
      for (unsigned i = 0; i < mPerThread; ++i)
        QMetaObject::invokeMethod(mReceiver, "Receive", Qt::QueuedConnection, Q_ARG(quint16, quint16(i)));
    }));
  }
  ~sQtDelivery() {
    mPosters.reset();
    mThread.quit();
    mThread.wait();
    delete mReceiver;
  }
  Clock::duration RunBatch() {
    mCompletion.Reset((unsigned long long)mPerThread * mThreads);
    const Clock::time_point start = Clock::now();
    mPosters->RunOnce();
    if (!mCompletion.Wait()) std::fprintf(stderr, "Qt batch incomplete\n");
    return Clock::now() - start;
  }

  int mThreads;
  unsigned mPerThread;
  cCompletion mCompletion;
  QThread mThread;
  cQtReceiver* mReceiver = nullptr;
  std::unique_ptr<cPosterPool> mPosters;
};

// Two batches fit the pools (warm-up), with delivery held back.
const unsigned kDeliveryBatch = 40000;

// Router delivery (the measured time) and a Qt queued call with the same number of
// posting threads, so that the ratio is read in one run. Run it once as it is and once
// with QT_NO_GLIB=1: the default event loop makes a system call per queued call, which
// slows the Qt side.
void BM_LocalDelivery(benchmark::State& state) {
  const int threads = int(state.range(0));
  const unsigned perThread = kDeliveryBatch / threads;
  const double messagesPerBatch = double(perThread) * threads;
  cVIDurEnvironment environment;
  sRouterDelivery router(threads, perThread, 2);
  sQtDelivery qt(threads, perThread);
  // Warm-up: pools and queue reach their steady size.
  router.WarmUp();
  router.RunBatch();
  qt.RunBatch();

  double routerSeconds = 0, qtSeconds = 0;
  unsigned long long routerAllocations = 0, qtAllocations = 0;
  long batches = 0;
  for (auto _ : state) {
    unsigned long long before = gAllocations.load();
    const double r = Seconds(router.RunBatch());
    routerAllocations += gAllocations.load() - before;
    before = gAllocations.load();
    const double q = Seconds(qt.RunBatch());
    qtAllocations += gAllocations.load() - before;
    routerSeconds += r;
    qtSeconds += q;
    ++batches;
    state.SetIterationTime(r);
  }
  const double messages = messagesPerBatch * batches;
  state.SetItemsProcessed(int64_t(messages));
  state.counters["router_msg_per_s"] = messages / routerSeconds;
  state.counters["qt_queued_per_s"] = messages / qtSeconds;
  state.counters["router_vs_qt"] = qtSeconds / routerSeconds;
  state.counters["router_allocs_per_msg"] = double(routerAllocations) / messages;
  state.counters["qt_allocs_per_call"] = double(qtAllocations) / messages;
  ReportMachineLoad(state);
}
BENCHMARK(BM_LocalDelivery)
    ->Arg(1)
    ->Arg(10)
    ->Arg(100)
    ->ArgName("threads")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Heap allocations per delivered message in steady state, by payload length
// (tier 1 up to 10 bytes, tier 2 up to 1280 bytes, the heap above).
void BM_DeliveryAllocations(benchmark::State& state) {
  const VX_NET_DATA_SCALE length = VX_NET_DATA_SCALE(state.range(0));
  const unsigned perBatch = 2000;
  cVIDurEnvironment environment;
  sRouterDelivery router(1, perBatch, length);
  router.WarmUp();
  router.RunBatch();
  unsigned long long allocations = 0;
  long batches = 0;
  for (auto _ : state) {
    const unsigned long long before = gAllocations.load();
    const double s = Seconds(router.RunBatch());
    allocations += gAllocations.load() - before;
    ++batches;
    state.SetIterationTime(s);
  }
  const double messages = double(perBatch) * batches;
  state.SetItemsProcessed(int64_t(messages));
  state.SetBytesProcessed(int64_t(messages * length));
  state.counters["allocs_per_msg"] = double(allocations) / messages;
}
BENCHMARK(BM_DeliveryAllocations)
    ->ArgName("payload")
    ->Arg(2)
    ->Arg(10)
    ->Arg(11)
    ->Arg(256)
    ->Arg(1280)
    ->Arg(1281)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// Registry at unit scale

const int kRegistryObjects = 12000;

// Unique names in the style of the processing blocks: block, channel, stage.
std::vector<std::string> UnitScaleNames(int count) {
  static const char* const blocks[] = {
      "Parametric EQ", "Graphic EQ",  "High Pass Filter", "Low Pass Filter", "Compressor",   "Gate",
      "Limiter",       "Ducker",      "Delay",            "Feedback Supp",   "Auto Mixer",   "Leveller",
      "Tone Generator", "Router",     "Source Selector",  "Crossover",       "Notch Filter", "Expander",
      "Dynamic EQ",    "Mute Group",  "Fader",            "Meter",           "Polarity",     "Insert"};
  static const char* const stages[] = {"Intermediate", "Input",   "Output", "Pre Fader",
                                       "Post Fader",   "Sidechain", "Monitor", "Direct Out"};
  std::vector<std::string> names;
  char text[MAX_OBJECT_NAME_LENGTH + 1];
  for (const char* stage : stages)
    for (const char* block : blocks)
      for (int channel = 1; channel <= 64; ++channel) {
        if (int(names.size()) == count) return names;
        std::snprintf(text, sizeof text, "%s, Input Channel %02d - %s", block, channel, stage);
        names.emplace_back(text);
      }
  return names;
}

class cPlainObject : public cNetObject {
public:
  explicit cPlainObject(const char* name) : cNetObject(name, 0) {}
  ~cPlainObject() override { Unregister(); }
};

// Creating (and so registering) 12000 objects in a fresh router, name index growth included.
void BM_RegisterUnitScale(benchmark::State& state) {
  const std::vector<std::string> names = UnitScaleNames(kRegistryObjects);
  std::vector<cPlainObject*> objects;
  objects.reserve(names.size());
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<cVIDurEnvironment> environment(new cVIDurEnvironment(false));
    state.ResumeTiming();
    for (const std::string& name : names) objects.push_back(new cPlainObject(name.c_str()));
    state.PauseTiming();
    if (std::count_if(objects.begin(), objects.end(), [](cPlainObject* o) { return !o->IsRegistered(); }) != 0)
      state.SkipWithError("registration failed");
    DeleteObjects(objects);
    environment.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRegistryObjects);
}
BENCHMARK(BM_RegisterUnitScale)->Unit(benchmark::kMillisecond);

// GetHandle on a registry of 12000 objects, each call timed: p50 and p99.
void BM_GetHandleUnitScale(benchmark::State& state) {
  std::vector<std::string> names = UnitScaleNames(kRegistryObjects);
  cVIDurEnvironment environment(false);
  std::vector<cPlainObject*> objects;
  for (const std::string& name : names) objects.push_back(new cPlainObject(name.c_str()));
  std::shuffle(names.begin(), names.end(), std::mt19937(12000));

  std::vector<uint32_t> samples;
  const size_t maxSamples = 4000000;
  samples.reserve(maxSamples);
  unsigned long long misses = 0;
  for (auto _ : state) {
    for (const std::string& name : names) {
      const Clock::time_point t0 = Clock::now();
      const VX_NET_DATA_SCALE handle = gRegistryRouter->GetHandle(name.c_str());
      const Clock::time_point t1 = Clock::now();
      if (handle == INVALID_HANDLE) ++misses;
      if (samples.size() < maxSamples)
        samples.push_back(uint32_t(std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count()));
    }
  }
  state.SetItemsProcessed(state.iterations() * int64_t(names.size()));
  if (misses) state.SkipWithError("GetHandle missed a registered name");
  if (!samples.empty()) {
    std::sort(samples.begin(), samples.end());
    state.counters["p50_ns"] = samples[samples.size() / 2];
    state.counters["p99_ns"] = samples[samples.size() * 99 / 100];
    state.counters["max_ns"] = samples.back();
  }
  DeleteObjects(objects);
}
BENCHMARK(BM_GetHandleUnitScale)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// System builder

const int kLinkObjects = 50;
const int kLinkParameters = 100;
const int kLinks = kLinkObjects * kLinkParameters;  // 5000

// Source of links with sync: sends the new subscriber its current value.
class cLinkSource : public cNetObject {
public:
  explicit cLinkSource(const char* name) : cNetObject(name, kLinkParameters) {
    mValue.mSource = GetHandle();
    mValue.SetLength(2);
  }
  ~cLinkSource() override { Unregister(); }
  void UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                       VX_NET_DATA_SCALE sourceMethod) override {
    mValue.mConnectionId = connectionId;
    mValue.mDestination = handle;
    mValue.mMethod = method;
    mValue.SetDataBufferUWORD(UWORD(sourceMethod), 0);
    SyscallSendMessage(mValue);
  }

private:
  cVIDurMessage mValue;
};

// Counts the synced values.
class cLinkDestination : public cNetObject {
public:
  cLinkDestination(const char* name, cCompletion* completion)
      : cNetObject(name, kLinkParameters), mCompletion(completion) {}
  ~cLinkDestination() override { Unregister(); }
  void EntrypointMessage(cVIDurMessage& message) override {
    if (message.mMethod >= PARAMETER_BASE && message.mMethod < PARAMETER_BASE + kLinkParameters)
      mCompletion->Arrive();
    else
      cNetObject::EntrypointMessage(message);
  }

private:
  cCompletion* mCompletion;
};

// 5000 local links with sync, from 50 sources of 100 parameters to 50 destinations;
// one batch ends when every destination has its synced value.
void BM_SystemBuilderLinks(benchmark::State& state) {
  cVIDurEnvironment environment;
  cCompletion completion;
  std::vector<cLinkSource*> sources;
  std::vector<cLinkDestination*> destinations;
  std::vector<sParameterLinkingCommand> commands(kLinks);
  char name[MAX_OBJECT_NAME_LENGTH + 1];
  for (int link = 0; link < kLinks; ++link) {
    sParameterLinkingCommand& c = commands[link];
    const int object = link / kLinkParameters;
    const int parameter = link % kLinkParameters;
    c.mSourceParameter = PARAMETER_BASE + parameter;
    c.mDestinationParameter = PARAMETER_BASE + parameter;
    std::snprintf(c.mSourcePath, sizeof c.mSourcePath, "Bench Link Source %02d", object);
    std::snprintf(c.mDestinationPath, sizeof c.mDestinationPath, "Bench Link Destination %02d", object);
    c.mSync = true;
  }
  for (auto _ : state) {
    state.PauseTiming();
    {
      cSyscallLocker lock;
      for (int i = 0; i < kLinkObjects; ++i) {
        std::snprintf(name, sizeof name, "Bench Link Source %02d", i);
        sources.push_back(new cLinkSource(name));
        std::snprintf(name, sizeof name, "Bench Link Destination %02d", i);
        destinations.push_back(new cLinkDestination(name, &completion));
      }
    }
    completion.Reset(kLinks);
    state.ResumeTiming();
    for (const sParameterLinkingCommand& c : commands) gSystemBuilder->AddLinkCommandToList(c, false);
    if (!completion.Wait()) state.SkipWithError("links incomplete");
    state.PauseTiming();
    DeleteObjects(sources);
    DeleteObjects(destinations);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kLinks);
}
BENCHMARK(BM_SystemBuilderLinks)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

#include "bench_router.moc"

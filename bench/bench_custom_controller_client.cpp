// The PC's custom-control client: one "Metering Sources" array of 64 inputs x 5 levels
// fanned out to the repeated values of the five groups that read it; one repeater tick
// over 1600 values, each delivered to a subscriber; 1000 name replies taken on the
// syscall thread and dispatched to their requesters on the GUI thread.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <memory>
#include <string>
#include <vector>

#include "CustomController/ConfigClient.h"
#include "CustomController/MeteringSourcesClient.h"
#include "MachineLoad.h"
#include "NetworkFront.h"
#include "RegistryRouter.h"
#include "Syscall.h"
#include "Trace.h"

using namespace CustomController;

namespace {

void Quiet(const char*, void*) {}

// Takes what is sent to other connections (the manager is played on connection 5).
class cSink : public cSyscallSendMessageCallback {
public:
  // True takes the message and drops it; false leaves messages for this process to the router, so
  // subscribers still get them.
  bool SendMessageHandler(cVIDurMessage& message) override { return message.mConnectionId != LOCAL_CONNECTION_ID; }
};

struct sWorld {
  sWorld() {
    SetTraceSink(&Quiet, nullptr);
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, false);
    SetSyscallSendMessageCallback(&mSink);
  }
  // Each benchmark declares its world first, so this runs after the objects made in it are gone.
  ~sWorld() {
    SetSyscallSendMessageCallback(nullptr);
    UninitialiseSyscall();
  }
  cSink mSink;
};

// Messages handled in one poll may post further ones, so it goes on until a poll finds nothing.
void DrainRouter() {
  while (gRegistryRouter->SyscallPoll() > 0) {
  }
}

// Groups of 64 channels: group g reads array 4097 + g / 5 at offset 2 x (g % 5), stride 10.
tOwned<cMeterRepeater> MakeRepeater(int groups) {
  tOwned<cMeterRepeater> repeater;
  {
    cSyscallLocker lock;
    repeater.reset(new cMeterRepeater("Bench Repeater", VX_NET_DATA_SCALE(groups * 64)));
  }
  // Offset and stride are in bytes. Group 4 has offset 8, so its channel 63 reads byte 8 + 63 x 10
  // = 638, the last value of a 640-byte array. Group 7 reads the second array at offset 4.
  for (int g = 0; g < groups; ++g) {
    sMeterDescription d;
    d.mName = QString("level%1/ip").arg(g);
    d.mParameter = ULONG(PARAMETER_BASE + 1 + g / 5);
    d.mChannelCount = 64;
    d.mValuesPerChannel = 10;
    d.mOffset = UBYTE(2 * (g % 5));
    repeater->AddSource(d);
  }
  repeater->SetActive(true);
  return repeater;
}

void BM_MeterArrayFanOut(benchmark::State& state) {
  sWorld world;
  tOwned<cMeterRepeater> repeater = MakeRepeater(5);
  cVIDurMessage array(640);
  for (VX_NET_DATA_SCALE i = 0; i < 320; ++i) array.SetDataBufferSWORD(SWORD(-100 * (i % 90)), 2 * i);
  array.mConnectionId = 5;
  array.mDestination = repeater->GetHandle();
  array.mSource = 0x77;
  // This is the array that groups 0 to 4 all read, so one message writes 320 repeated values.
  array.mMethod = PARAMETER_BASE + 1;
  for (auto _ : state) {
    repeater->EntrypointMessage(array);
    benchmark::DoNotOptimize(repeater->mValues.data());
  }
  state.SetItemsProcessed(state.iterations() * 320);
  ReportMachineLoad(state);
  // The repeater is released here because its own destructor would run only after the lock was
  // gone.
  cSyscallLocker lock;
  repeater.reset();
}
BENCHMARK(BM_MeterArrayFanOut);

// Counts what reaches it.
class cMeterWidgets : public cNetObject {
public:
  cMeterWidgets() : cNetObject("Bench Meter Widgets", 0) {}
  void EntrypointMessage(cVIDurMessage& message) override {
    if (message.mMethod >= PARAMETER_BASE) ++mReceived;
  }
  long mReceived = 0;
};

void BM_RepeaterTick1600(benchmark::State& state) {
  sWorld world;
  tOwned<cMeterRepeater> repeater = MakeRepeater(25);
  tOwned<cMeterWidgets> widgets;
  {
    cSyscallLocker lock;
    widgets.reset(new cMeterWidgets());
    // 25 groups of 64 make the 1600 values, each with its own subscription, so one tick must
    // deliver 1600 messages.
    for (VX_NET_DATA_SCALE n = 0; n < 1600; ++n)
      repeater->AddObjectToInformList(LOCAL_CONNECTION_ID, widgets->GetHandle(), PARAMETER_BASE + n,
                                      PARAMETER_BASE + n, 0, 0, false);
  }
  long tick = 0;
  for (auto _ : state) {
    // Half the values rise, half fall, so both ballistics run.
    for (size_t n = 0; n < repeater->mValues.size(); ++n) repeater->mValues[n].first = SWORD((n + tick) % 2 ? 0 : -9000);
    ++tick;
    {
      cSyscallLocker lock;
      repeater->ActionTick();
    }
    DrainRouter();
  }
  if (widgets->mReceived != long(state.iterations()) * 1600) state.SkipWithError("values lost");
  state.SetItemsProcessed(state.iterations() * 1600);
  ReportMachineLoad(state);
  cSyscallLocker lock;
  widgets.reset();
  repeater.reset();
}
BENCHMARK(BM_RepeaterTick1600)->Unit(benchmark::kMicrosecond);

class cBenchClient : public cCustomControllerConfigClient {
public:
  cBenchClient() : cCustomControllerConfigClient("Bench Config Client", 1, 3, 0) {}
  void ClearConfigData() override {}
  bool AppendConfigData(const UBYTE*, int) override { return true; }
};

class cCountingRequester : public cVIDurWidgetClientInterface {
public:
  void NameAndParamReceived(UWORD, const tNameParameterList& pairs) override { mPairs += pairs.size(); }
  long mPairs = 0;
};

void BM_NameReplies1000(benchmark::State& state) {
  sWorld world;
  tOwned<cBenchClient> client;
  {
    cSyscallLocker lock;
    client.reset(new cBenchClient());
    // Connection 5 and handle 0x77 play the manager; the replies below carry the same two as their
    // origin.
    client->FoundObject(CONFIG_MANAGER_OBJECT_NAME, 5, 0x77);
  }
  DrainRouter();
  // Sized once, because the client is given pointers to the elements.
  std::vector<cCountingRequester> requesters(1000);
  std::vector<std::string> keys;
  for (int k = 0; k < 1000; ++k) keys.push_back("mute/ip/" + std::to_string(k));
  std::vector<std::unique_ptr<cVIDurMessage>> replies;
  for (int k = 0; k < 1000; ++k) {
    const QByteArray names[2] = {"Mixer", "Input Channel Name Colour Manager"};
    // Eight leading bytes: the request id in the first four, filled in for each pass, and the pair
    // count in the last.
    std::vector<UBYTE> p(8, 0);
    p[7] = 2;  // two pairs
    for (const QByteArray& name : names) {
      p.insert(p.end(), name.begin(), name.end());
      p.push_back(0);
      // If connection 5 is of the V2 kind, two zero bytes go in between name and number.
      for (int b = 0; b < (NetworkIsConnectionVIDurV2(5) ? 2 : 0); ++b) p.push_back(0);
      // High byte first: 300 goes in as 1, 44.
      p.push_back(UBYTE(k >> 8));
      p.push_back(UBYTE(k));
    }
    auto message = std::make_unique<cVIDurMessage>(VX_NET_DATA_SCALE(p.size()));
    for (size_t i = 0; i < p.size(); ++i) message->SetDataBufferUBYTE(p[i], VX_NET_DATA_SCALE(i));
    message->mConnectionId = 5;
    message->mDestination = client->GetHandle();
    message->mSource = 0x77;
    message->mMethod = cConfigManager::M_NAME_PARAM_REPLY;
    replies.push_back(std::move(message));
  }
  // Not reset between passes: the second one starts at 1000. A further request on this client
  // would shift its ids, and the replies would no longer match their requesters.
  ULONG nextId = 0;  // ids are given in request order from 0
  for (auto _ : state) {
    state.PauseTiming();
    {
      cSyscallLocker lock;
      for (size_t k = 0; k < 1000; ++k) {
        client->RequestNameParam(keys[k], &requesters[k]);
        replies[k]->SetDataBufferULONG(nextId++, 0);
      }
    }
    state.ResumeTiming();
    {
      cSyscallLocker lock;
      for (const auto& reply : replies) client->EntrypointMessage(*reply);
    }
    // The dispatch to the requesters waits as posted events of the client; they are run here,
    // outside the lock, within the measured time.
    QCoreApplication::sendPostedEvents(client.get());
  }
  long pairs = 0;
  for (const cCountingRequester& r : requesters) pairs += r.mPairs;
  if (pairs != long(state.iterations()) * 2000) state.SkipWithError("replies lost");
  state.SetItemsProcessed(state.iterations() * 1000);
  ReportMachineLoad(state);
  cSyscallLocker lock;
  client.reset();
}
BENCHMARK(BM_NameReplies1000)->Unit(benchmark::kMicrosecond);

}  // namespace

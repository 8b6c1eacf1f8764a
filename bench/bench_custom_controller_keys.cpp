// Custom-control request keys: translations per second over a mixed key set, and the
// re-evaluation after a stereo change of 5000 recorded keys (10 runners with 500 widgets
// each), which runs on the syscall thread and should stay within one tick (20 ms).
#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

#include "CustomController/ConfigManagerVosker.h"
#include "CustomController/RequestKeyMapping.h"
#include "FileLocations.h"
#include "RegistryRouter.h"
#include "Syscall.h"
#include "SystemBuilder.h"
#include "Trace.h"

using namespace CustomController;

namespace {

void Quiet(const char*, void*) {}

// 500 widget keys of one runner, of every kind.
std::vector<QString> WidgetKeys() {
  std::vector<QString> keys;
  // Ten keys in a row share channel c and differ in kind, so 500 keys make 50 of each kind on
  // channels 0 to 49. Number 12, for instance, is input 1 into zone 84 % 64 = 20.
  for (int n = 0; keys.size() < 500; ++n) {
    const int c = (n / 10) % 64;
    switch (n % 10) {
      case 0: keys.push_back(QString("mute/ip/%1").arg(c)); break;
      case 1: keys.push_back(QString("zmxlevel/zone/%1").arg(c)); break;
      case 2: keys.push_back(QString("zmxxplevel/ip/%1/zone/%2").arg(c).arg((n * 7) % 64)); break;
      case 3: keys.push_back(QString("zmxpeq/ip/%1/%2/gain").arg(c).arg(n % 8)); break;
      case 4: keys.push_back(QString("meter/postpeq/ip/%1").arg(c)); break;
      case 5: keys.push_back(QString("channellevel/mainlevel/ip/%1").arg(c)); break;
      case 6: keys.push_back(QString("zmxip_micpre_gain/%1").arg(c)); break;
      case 7: keys.push_back(QString("xpmute/zone/%1/ip/%2").arg(c).arg((n * 7) % 64)); break;
      case 8: keys.push_back(QString("grmeter/comp/zone/%1").arg(c)); break;
      default: keys.push_back(QString("sourcesel/%1").arg(c)); break;
    }
  }
  return keys;
}

tInputSources Sources() {
  tInputSources sources;
  // Analogue inputs 0 to 11 are used again and again, so input 13 has source 1.
  for (UWORD i = 0; i < 64; ++i) sources.push_back({AudioSource(AUDIO_SOURCE_UNIT_ANALOGUE, UWORD(i % 12)), 2});
  return sources;
}

void BM_RequestKeyMapping(benchmark::State& state) {
  cMixerConfiguration configuration(64, 64);
  configuration.SetZonesInUse(64);
  // Makes pairs 0, 3, 6 and so on up to 30 stereo, 11 of 32, so that keys meet both stereo and
  // mono channels.
  for (UBYTE pair = 0; pair < 32; pair += 3) configuration.SetInputPairStereo(pair, true);
  const tInputSources sources = Sources();
  // The state holds only pointers to the configuration and the sources, which must outlive it.
  sKeyMappingState mapping;
  mapping.mConfiguration = &configuration;
  mapping.mSceneNamesObject = "Custom Controller Scene Names";
  mapping.mMeterDescriptions = 14;
  mapping.mInputSources = &sources;
  mapping.mSourceSelectors = 64;
  mapping.mOwnAnalogueInputs = 12;
  const std::vector<QString> keys = WidgetKeys();
  tNameParameterList list;
  size_t k = 0;
  for (auto _ : state) {
    UWORD status = 1;
    MapRequestKey(keys[k], status, list, mapping);
    benchmark::DoNotOptimize(status);
    k = (k + 1) % keys.size();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RequestKeyMapping);

// Answers are swallowed (counted).
class cSink : public cSyscallSendMessageCallback {
public:
  bool SendMessageHandler(cVIDurMessage& message) override {
    if (message.mMethod == cConfigManager::M_NAME_PARAM_CHANGED) ++mSent;
    return true;
  }
  size_t mSent = 0;
};

void BM_ReevaluationOf5000KeysAfterAStereoChange(benchmark::State& state) {
  SetTraceSink(&Quiet, nullptr);
  QTemporaryDir root;
  cFileLocations::ResetConfiguration();
  // The data root is moved to a temporary directory before the manager is made, so it does not
  // work on the real one.
  cFileLocations::SetDataRoot(root.path());
  InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, true);
  cSink sink;
  SetSyscallSendMessageCallback(&sink);
  cMixerConfiguration configuration(64, 64);
  configuration.SetZonesInUse(64);
  tOwned<cConfigManagerVosker> manager;
  {
    cSyscallLocker lock;
    manager.reset(new cConfigManagerVosker(nullptr, nullptr, nullptr, nullptr, nullptr, configuration, 64, 64, 12));
  }
  const std::vector<QString> keys = WidgetKeys();
  for (UWORD runner = 0; runner < 10; ++runner) {
    for (const QString& key : keys) {
      const QByteArray text = key.toUtf8();
      // Four bytes of id, the key and its zero terminator: "mute/ip/0" gives 9 + 5 = 14 bytes. The
      // copy loop below runs to i == size() to take the terminator along.
      cVIDurMessage request(VX_NET_DATA_SCALE(text.size() + 5));
      // All runners share source handle 0x100, so it is the connection, 3 to 12, that tells them
      // apart.
      request.mConnectionId = UWORD(3 + runner);
      request.mDestination = manager->GetHandle();
      request.mSource = 0x100;
      request.mMethod = cConfigManager::M_REQUEST_NAME_PARAM;
      request.SetDataBufferULONG(1, 0);
      for (int i = 0; i <= text.size(); ++i) request.SetDataBufferUBYTE(UBYTE(text.constData()[i]), VX_NET_DATA_SCALE(4 + i));
      gRegistryRouter->PostLocalMessage(request);
      gRegistryRouter->SyscallPoll();
    }
  }
  // 10 runners x 500 keys. With fewer recorded, the pass would have less to do and the time would
  // look too good.
  if (manager->ParamChangeInformItems().size() != 5000)
    state.SkipWithError(("keys recorded: " + std::to_string(manager->ParamChangeInformItems().size())).c_str());
  bool stereo = false;
  for (auto _ : state) {
    // Toggled in every pass, since setting the same state again would change nothing; pairs 0, 4
    // and so on up to 28 make 8 of 32.
    stereo = !stereo;
    for (UBYTE pair = 0; pair < 32; pair += 4) configuration.SetInputPairStereo(pair, stereo);
    cSyscallLocker lock;
    manager->NewZoneConfiguration(configuration);
  }
  // Given per iteration: 3000 messages in 10 iterations show as 300.
  state.counters["answers sent"] = benchmark::Counter(double(sink.mSent), benchmark::Counter::kAvgIterations);
  {
    cSyscallLocker lock;
    // The manager goes before the callback and the syscall environment it was made in are removed.
    manager.reset();
  }
  SetSyscallSendMessageCallback(nullptr);
  UninitialiseSyscall();
  // The library may call this function again, so the global settings are put back each time.
  cFileLocations::ResetConfiguration();
  SetTraceSink(nullptr, nullptr);
}
BENCHMARK(BM_ReevaluationOf5000KeysAfterAStereoChange)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();

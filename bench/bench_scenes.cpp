// Scene files and headers: one scene of 600 KB of records (the largest a scene holds)
// saved to and loaded from its file through the unit's scene storage, and "Unit Scene
// Manager" answering method 4109 with the headers of all 500 scenes, each stored with a
// name and a description (the reply as the client receives it).
#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <cstdio>
#include <memory>

#include "FileLocations.h"
#include "MixerConfiguration/MixerConfiguration.h"
#include "NonVolatileStorage.h"
#include "RegistryRouter.h"
#include "Scenes/UnitSceneManager.h"
#include "Scenes/UnitSceneStorageManager.h"
#include "Syscall.h"
#include "Trace.h"
#include "UnitScene.h"

namespace {

// Times three scene operations on files in a temporary directory: saving one full scene, loading
// it back, and fetching the headers of 500 small scenes by message. The save and load runs call
// the storage object directly. The header run first stores its scenes, then creates a manager and
// a client and posts one request per iteration, whose reply has to arrive within the same poll.
// Each run creates sFiles first, because it sets the data root before any scene is stored.
void Quiet(const char*, void*) {}

// A scene filled with records of 200-byte statuses up to the 599999 bytes a scene holds.
void FillScene(cUnitScene& scene) {
  scene.Reset();
  scene.mHeader.SetName("Largest");
  scene.mHeader.SetDescription("Every record a scene can hold");
  UBYTE status[200];
  // The bytes step by 7 and wrap at 256: index 36 gives 253, index 37 gives 4.
  for (size_t i = 0; i < sizeof(status); ++i) status[i] = UBYTE(i * 7 + 1);
  char name[cSceneData::NAME_SIZE];
  // Only a refused append ends the loop. The running k keeps the names distinct where the channel
  // repeats: k = 0 and k = 64 both name channel 01 but end in 0 and 64.
  for (int k = 0;; ++k) {
    std::snprintf(name, sizeof(name), "Parametric EQ, Input Channel %02d - %d", k % 64 + 1, k);
    if (!scene.mData.AppendRecord(name, status, sizeof(status))) break;
  }
}

// The directory member exists before the constructor body asks for its path, and it is removed
// only after the destructor body has reset the configuration that points at it.
struct sFiles {
  sFiles() {
    SetTraceSink(&Quiet, nullptr);
    cFileLocations::ResetConfiguration();
    cFileLocations::SetDataRoot(mDir.path());
  }
  ~sFiles() {
    cFileLocations::ResetConfiguration();
    SetTraceSink(nullptr, nullptr);
  }
  QTemporaryDir mDir;
};

void BM_SaveLargestScene(benchmark::State& state) {
  sFiles files;
  cUnitSceneStorageManager storage;
  std::unique_ptr<cUnitScene> scene(new cUnitScene);
  FillScene(*scene);
  for (auto _ : state) {
    if (!storage.SaveScene(7, *scene)) state.SkipWithError("the scene was not saved");
  }
  state.counters["scene_bytes"] = double(scene->mData.len);
}
BENCHMARK(BM_SaveLargestScene)->Unit(benchmark::kMillisecond);

void BM_LoadLargestScene(benchmark::State& state) {
  sFiles files;
  cUnitSceneStorageManager storage;
  std::unique_ptr<cUnitScene> scene(new cUnitScene);
  FillScene(*scene);
  storage.SaveScene(7, *scene);
  const ULONG stored = scene->mData.len;
  for (auto _ : state) {
    // The reset is part of the timed work. It clears what the previous pass left, so the length
    // compared after the loop comes from the last load.
    scene->Reset();
    storage.LoadScene(7, *scene);
  }
  if (scene->mData.len != stored) state.SkipWithError("the scene read back differs");
  state.counters["scene_bytes"] = double(stored);
}
BENCHMARK(BM_LoadLargestScene)->Unit(benchmark::kMillisecond);

// The client of the 4109 request: keeps the size of the last reply.
class cHeaderClient : public cNetObject {
public:
  cHeaderClient() : cNetObject("Bench Header Client", 0) {}
  void EntrypointMessage(cVIDurMessage& message) override {
    // Other replies leave the size at 0, which the benchmark reports as an error.
    if (message.mMethod == M_REPLY_OK) mReplyBytes = message.GetLength();
  }
  VX_NET_DATA_SCALE mReplyBytes = 0;
};

void BM_AllSceneHeaders(benchmark::State& state) {
  sFiles files;
  InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, false);
  {
    // This scope closes before UninitialiseSyscall. The manager is declared after the storage,
    // configuration and scenes it is given, so they outlive it.
    std::unique_ptr<cNonVolatileStorageManager> storage(
        new cNonVolatileStorageManager(files.mDir.filePath("nvs.bin"), 0x200000, false, true));
    cMixerConfiguration configuration(32, 32);
    cUnitSceneStorageManager scenes;
    std::unique_ptr<cUnitScene> scene(new cUnitScene);
    char text[64];
    for (UWORD n = 0; n < 500; ++n) {
      scene->Reset();
      std::snprintf(text, sizeof(text), "Scene number %d", n + 1);
      scene->mHeader.SetName(text);
      scene->mHeader.SetDescription("A stored scene with a description of some length");
      const UBYTE status[8] = {1, 2, 3, 4, 5, 6, 7, 8};
      scene->mData.AppendRecord("Mixer", status, sizeof(status));
      scenes.SaveScene(n, *scene);
    }
    tOwned<cUnitSceneManager> manager;
    tOwned<cHeaderClient> client;
    {
      cSyscallLocker lock;
      manager.reset(new cUnitSceneManager(cUnitSceneManager::OBJECT_NAME, nullptr, &scenes, *storage, configuration, 0,
                                          0, ZMX_32_BRINDEL, 1, false));
      client.reset(new cHeaderClient);
    }
    // Handles messages already queued before timing starts, so the first iteration does not pay
    // for them.
    gRegistryRouter->SyscallPoll();
    // First and last scene number, both inclusive and high byte first: 499 is sent as 1, 243.
    const UBYTE range[4] = {0, 0, UBYTE(499 >> 8), UBYTE(499 & 0xFF)};
    for (auto _ : state) {
      cVIDurMessage request(4);
      for (int i = 0; i < 4; ++i) request.SetDataBufferUBYTE(range[i], VX_NET_DATA_SCALE(i));
      request.mConnectionId = LOCAL_CONNECTION_ID;
      request.mDestination = manager->GetHandle();
      request.mSource = client->GetHandle();
      request.mMethod = 4109;
      // Without this, the size from the previous iteration would hide a missing reply.
      client->mReplyBytes = 0;
      gRegistryRouter->PostLocalMessage(request);
      gRegistryRouter->SyscallPoll();
      if (client->mReplyBytes == 0) state.SkipWithError("no headers came back");
    }
    state.counters["reply_bytes"] = double(client->mReplyBytes);
    // Both objects are destroyed under the lock, as they were created.
    cSyscallLocker lock;
    client.reset();
    manager.reset();
  }
  UninitialiseSyscall();
}
BENCHMARK(BM_AllSceneHeaders)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

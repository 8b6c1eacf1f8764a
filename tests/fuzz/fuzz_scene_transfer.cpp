// Feeds arbitrary messages to "Unit Scene Manager Intermediate" and "Embedded Scene
// Recall": each record of the input is one step, its first byte choosing it (a capture
// or restore, a reply from the scene manager, a tick, a settings, status or get message
// to the recall object) and the rest its payload. Whatever arrives, the captured scene
// stays inside its bounds, the settings' target inside 16 characters, and no more
// workers live than records started them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "FuzzInput.h"
#include "RegistryRouter.h"
#include "Scenes/EmbeddedPatchRecall.h"
#include "Scenes/SceneManagerIntermediate.h"
#include "Scenes/UnitSceneManager.h"
#include "Support/FakeNetwork.h"
#include "Syscall.h"

namespace {

void Require(bool condition) {
  if (!condition) abort();
}

// "Unit Scene Manager": takes everything, answers nothing.
class cSink : public cNetObject {
public:
  cSink() : cNetObject(cUnitSceneManager::OBJECT_NAME, 0) {}
  void EntrypointMessage(cVIDurMessage&) override {}
};

struct sWorld {
  sWorld() {
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, false);
    // Every dotted address counts as connected: no reachability test leaves the process.
    mNetwork.reset(new cAnyHostNetwork);
    cSyscallLocker lock;
    mSink.reset(new cSink);
    mIntermediate.reset(new cSceneManagerIntermediate(nullptr));
    mRecall.reset(new cEmbeddedPatchRecall(nullptr));
    gRegistryRouter->SyscallPoll();
  }
  class cAnyHostNetwork : public cFakeNetwork {
  public:
    bool DoesNetworkConnectionExist(const char*) override { return true; }
  };
  std::unique_ptr<cAnyHostNetwork> mNetwork;
  tOwned<cSink> mSink;
  tOwned<cSceneManagerIntermediate> mIntermediate;
  tOwned<cEmbeddedPatchRecall> mRecall;
};

void Post(cVIDurMessage& message, const cNetObject& to, const cNetObject& from, VX_NET_DATA_SCALE method) {
  message.mConnectionId = LOCAL_CONNECTION_ID;
  message.mSource = from.GetHandle();
  message.mDestination = to.GetHandle();
  message.mMethod = method;
  gRegistryRouter->PostLocalMessage(message);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static sWorld* world = new sWorld;
  cFuzzInput input(data, size);
  cVIDurMessage message;
  size_t started = world->mRecall->GetNumberOfWorkerEntries();
  while (!input.Empty()) {
    const UBYTE selector = input.Byte();
    SetPayload(message, input.Record());
    switch (selector % 10) {
      case 0: {
        cSyscallLocker lock;
        world->mIntermediate->StoreCurrentSettings();
        break;
      }
      case 1:
        Post(message, *world->mIntermediate, *world->mSink, M_REPLY_OK);
        break;
      case 2:
        Post(message, *world->mIntermediate, *world->mSink, M_REPLY_FAIL);
        break;
      case 3: {
        cSyscallLocker lock;
        world->mIntermediate->RestoreCurrentSettings();
        break;
      }
      case 4: {
        cVIDurMessage tick;
        tick.mConnectionId = LOCAL_CONNECTION_ID;
        tick.mDestination = 0;
        tick.mSource = 0;
        tick.mMethod = M_REG_TICK;
        gRegistryRouter->PostLocalMessage(tick);
        break;
      }
      case 5:
        Post(message, *world->mRecall, *world->mSink, cEmbeddedPatchRecall::M_SET_SETTINGS);
        break;
      case 6:
      case 7:
        ++started;
        Post(message, *world->mRecall, *world->mSink,
             selector % 10 == 6 ? M_ALL_SET_CURRENT_STORE : M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED);
        break;
      default:
        Post(message, *world->mRecall, *world->mSink, M_ALL_GET_CURRENT_STORE);
        break;
    }
    gRegistryRouter->SyscallPoll();
    Require(world->mIntermediate->GetScene().mData.len <= cSceneData::MAXIMUM_LENGTH);
    Require(std::strlen(world->mRecall->GetSettings().mTarget) <= size_t(cEmbeddedPatchRecall::TARGET_LENGTH));
    Require(world->mRecall->GetNumberOfWorkerEntries() <= started);
    Require(world->mRecall->GetNumberOfTestsRunning() == 0);
  }
  return 0;
}

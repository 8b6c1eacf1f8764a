// Feeds arbitrary answers to a secondary-unit authenticator whose other unit is played on
// the same router: the first record is the version object's answer (its first byte picks
// success or failure), every further record one reply or message to the authenticator
// (first byte: method, second: from the other unit's manager or another object, on the
// local or another connection; the rest the payload), with ticks between. Nothing may
// read past a payload, and the runner gets at most one final answer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "CustomController/ConfigManagerVersion.h"
#include "CustomController/SecondaryUnitAuthenticator.h"
#include "FuzzInput.h"
#include "RegistryRouter.h"
#include "Syscall.h"
#include "Trace.h"

using namespace CustomController;

namespace {

void Quiet(const char*, void*) {}

class cSink : public cNetObject {
public:
  explicit cSink(const char* name) : cNetObject(name, 0) {}
  void EntrypointMessage(cVIDurMessage& message) override {
    if (message.mMethod == M_REPLY_OK || message.mMethod == M_REPLY_FAIL) ++mAnswers;
  }
  int mAnswers = 0;
};

class cVersion : public cNetObject {
public:
  cVersion() : cNetObject(MANAGER_VERSION_OBJECT_NAME, 0) {}
  void EntrypointMessage(cVIDurMessage& message) override {
    Reply(message, mMethod, mReply.data(), VX_NET_DATA_SCALE(mReply.size()));
  }
  VX_NET_DATA_SCALE mMethod = M_REPLY_OK;
  std::vector<UBYTE> mReply;
};

struct sWorld {
  sWorld() {
    SetTraceSink(&Quiet, nullptr);
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, false);
    mRunner.reset(new cSink("Runner"));
    mRemote.reset(new cSink("Remote Manager"));
    mOther.reset(new cSink("Other"));
    mVersion.reset(new cVersion);
  }
  tOwned<cSink> mRunner;
  tOwned<cSink> mRemote;
  tOwned<cSink> mOther;
  tOwned<cVersion> mVersion;
};

void Deliver(const cVIDurMessage& message) {
  gRegistryRouter->PostLocalMessage(message);
  gRegistryRouter->SyscallPoll();
}

void Tick() {
  cVIDurMessage tick(0);
  tick.mConnectionId = LOCAL_CONNECTION_ID;
  tick.mMethod = M_REG_TICK;
  Deliver(tick);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static sWorld world;
  cFuzzInput input(data, size);
  const std::vector<UBYTE> version = input.Record();
  world.mVersion->mMethod = !version.empty() && (version[0] & 1) ? M_REPLY_FAIL : M_REPLY_OK;
  world.mVersion->mReply.assign(version.begin() + (version.empty() ? 0 : 1), version.end());
  world.mRunner->mAnswers = 0;

  tOwned<cSecondaryUnitAuthenticator> authenticator;
  {
    cSyscallLocker lock;
    authenticator.reset(new cSecondaryUnitAuthenticator(LOCAL_CONNECTION_ID, world.mRunner->GetHandle(),
                                                        world.mOther->GetHandle(), "Hall B", QString(),
                                                        QStringLiteral("AAAA")));
    authenticator->FoundObject("Custom Controller Config Manager", LOCAL_CONNECTION_ID, world.mRemote->GetHandle());
  }
  gRegistryRouter->SyscallPoll();
  Tick();
  while (!input.Empty()) {
    const UBYTE method = input.Byte();
    const UBYTE from = input.Byte();
    cVIDurMessage message(0);
    SetPayload(message, input.Record());
    message.mConnectionId = (from & 2) ? 7 : LOCAL_CONNECTION_ID;
    message.mDestination = authenticator->GetHandle();
    message.mSource = (from & 1) ? world.mOther->GetHandle() : world.mRemote->GetHandle();
    message.mMethod = method % 3 == 0 ? M_REPLY_OK : method % 3 == 1 ? M_REPLY_FAIL : VX_NET_DATA_SCALE(256 + method);
    Deliver(message);
    if (from & 4) Tick();
  }
  if (world.mRunner->mAnswers > 1) abort();
  return 0;
}

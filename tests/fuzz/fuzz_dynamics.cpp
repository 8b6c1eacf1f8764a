// Feeds arbitrary messages to the gate "Gate Input Channel 01", the limiter "Limiter, Zone
// 01" and their intermediates: the first byte chooses the target and the safe flag, the
// second the method (status set, get, defaults, set-if-not-safed or a parameter around
// 4096-4102); the rest is the payload. After each message both statuses must read back as
// written, and the gate's stored counts and coefficients must be those of its time words.
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "NonVolatileStorage.h"
#include "ProcessingBlocks/Gate.h"
#include "ProcessingBlocks/GateIntermediate.h"
#include "ProcessingBlocks/Limiter.h"
#include "ProcessingBlocks/LimiterIntermediate.h"
#include "RegistryRouter.h"
#include "StatusCodec.h"
#include "Syscall.h"
#include "Trace.h"

namespace {

class cSink : public cNetObject {
public:
  cSink() : cNetObject("Fuzz Sink", 0) {}
  void EntrypointMessage(cVIDurMessage&) override {}
};

void Quiet(const char*, void*) {}

struct sWorld {
  sWorld() {
    SetTraceSink(&Quiet, nullptr);
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, true);
    mStorage.reset(new cNonVolatileStorageManager(mDir.filePath("nvs.bin"), 0x10000, false, true));
    mSink.reset(new cSink);
    mGate.reset(new cGateDriver("Gate Input Channel 01", *mStorage, nullptr, 0));
    mGateIntermediate.reset(
        new cGateIntermediate("Gate Input Channel 01 - Intermediate", "Gate Input Channel 01", nullptr));
    mLimiter.reset(new cLimiterDriver("Limiter, Zone 01", *mStorage, nullptr, 0, 1, 2, 3, true));
    mLimiterIntermediate.reset(
        new cLimiterIntermediate("Limiter, ZoneChannel 01 - Intermediate", "Limiter, Zone 01", nullptr));
  }
  QTemporaryDir mDir;
  std::unique_ptr<cNonVolatileStorageManager> mStorage;
  tOwned<cSink> mSink;
  tOwned<cGateDriver> mGate;
  tOwned<cGateIntermediate> mGateIntermediate;
  tOwned<cLimiterDriver> mLimiter;
  tOwned<cLimiterIntermediate> mLimiterIntermediate;
};

template <class tStatus>
tStatus RoundTrip(void (*layout)(cStatusCodec&, tStatus&), tStatus status, VX_NET_DATA_SCALE length) {
  cVIDurMessage message;
  cStatusCodec writer = cStatusCodec::Writer(message);
  layout(writer, status);
  writer.Finish();
  if (message.GetLength() != length) abort();
  tStatus read;
  if (!cStatusCodec::Read(message, "fuzz", layout, read)) abort();
  return read;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static sWorld* world = new sWorld;
  if (size < 2) return 0;
  cGate* gate = world->mGate->GetGate();
  cLimiter* limiter = world->mLimiter->GetLimiter();
  gate->SetRecallFilter((data[0] & 0x80) != 0);
  limiter->SetRecallFilter((data[0] & 0x40) != 0);
  cNetObject* const targets[] = {gate, world->mGateIntermediate.get(), limiter, world->mLimiterIntermediate.get()};
  static const VX_NET_DATA_SCALE STORE_METHODS[] = {M_ALL_SET_CURRENT_STORE, M_ALL_GET_CURRENT_STORE,
                                                    M_ALL_COPY_DEFAULT_TO_CURRENT_STORE,
                                                    M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED};
  const unsigned choice = data[1] % 15;
  const VX_NET_DATA_SCALE method = choice < 4 ? STORE_METHODS[choice] : VX_NET_DATA_SCALE(4094 + choice - 4);

  cVIDurMessage message(VX_NET_DATA_SCALE(size - 2));
  message.mConnectionId = LOCAL_CONNECTION_ID;
  message.mDestination = targets[data[0] & 3]->GetHandle();
  message.mSource = world->mSink->GetHandle();
  message.mMethod = method;
  for (size_t i = 2; i < size; ++i) message.SetDataBufferUBYTE(data[i], VX_NET_DATA_SCALE(i - 2));
  gRegistryRouter->PostLocalMessage(message);
  gRegistryRouter->SyscallPoll();

  // The gate's counts follow its words, and its status reads back as written.
  const cGate::sStatus state = gate->GetState();
  if (state.mHoldCount != cGate::ConvertHoldTimeToCoeff(state.mHold) || state.mHoldCount > cGate::MAX_HOLD_COUNT ||
      state.mReleaseCoefficient != cGate::ConvertTimeToCoeff(state.mRelease) ||
      state.mAttackCoefficient != cGate::ConvertTimeToCoeff(state.mAttack) ||
      state.mAttackCoefficient > cGateDriver::UNITY)
    abort();
  const cGate::sStatus gateRead = RoundTrip(cGate::StatusLayout, state, cGate::STATUS_LENGTH);
  if (gateRead.mType != state.mType || gateRead.mThreshold != state.mThreshold || gateRead.mDepth != state.mDepth ||
      gateRead.mHold != state.mHold || gateRead.mEnable != state.mEnable)
    abort();

  const cLimiter::sStatus limit = limiter->GetState();
  const cLimiter::sStatus limitRead = RoundTrip(cLimiter::StatusLayout, limit, cLimiter::STATUS_LENGTH);
  if (limitRead.mThreshold != limit.mThreshold || limitRead.mAttack != limit.mAttack ||
      limitRead.mRelease != limit.mRelease || limitRead.mBypass != limit.mBypass)
    abort();
  // Thresholds from -128 dB down (off included) give the bottom of the table, never a boost.
  if (limit.mThreshold < -32768 + 7690 &&
      cLimiterDriver::ThresholdWord(limit.mThreshold) != cLimiterDriver::ThresholdWord(-32768))
    abort();
  return 0;
}

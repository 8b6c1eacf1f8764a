// Feeds arbitrary messages to the allpass "Allpass EQ, Zone 01" and its intermediate: the
// first byte chooses the target and the safe flag, the second the method (status set,
// get, defaults, set-if-not-safed or a parameter around 4096-4101); the rest is the
// payload. The status must read back as written, the stored type must stay 21 or 22, and
// the coefficients of the stored state must be finite.
#include <QTemporaryDir>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "NonVolatileStorage.h"
#include "ProcessingBlocks/AllPassEqIntermediate.h"
#include "ProcessingBlocks/AllpassEQ.h"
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

// Kept for the whole process, so the stored status carries over between inputs. The intermediate
// is given the driver's name, so the two strings have to agree.
struct sWorld {
  sWorld() {
    SetTraceSink(&Quiet, nullptr);
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, true);
    mStorage.reset(new cNonVolatileStorageManager(mDir.filePath("nvs.bin"), 0x10000, false, true));
    mSink.reset(new cSink);
    mAllpass.reset(
        new cAllpassEQDriver("Allpass EQ, Zone 01", *mStorage, 1.0 / 96000.0, 0x10000000, 0, 1, nullptr, true, true));
    mIntermediate.reset(
        new cAllPassEqIntermediate("AllPass, ZoneChannel 01 - Intermediate", "Allpass EQ, Zone 01", nullptr));
  }
  QTemporaryDir mDir;
  std::unique_ptr<cNonVolatileStorageManager> mStorage;
  tOwned<cSink> mSink;
  tOwned<cAllpassEQDriver> mAllpass;
  tOwned<cAllPassEqIntermediate> mIntermediate;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static sWorld* world = new sWorld;
  // Bytes 0 and 1 are read unconditionally, and size - 2 would wrap round for a shorter input.
  if (size < 2) return 0;
  cAllpassEQ* allpass = world->mAllpass->GetAllpassEQ();
  // Set on every input because the allpass outlives it, and before the post so that it holds for
  // this message. With data[0] = 0x81 the filter is on and bit 0 sends the message to the
  // intermediate.
  allpass->SetRecallFilter((data[0] & 0x80) != 0);
  cNetObject* const targets[] = {allpass, world->mIntermediate.get()};
  static const VX_NET_DATA_SCALE STORE_METHODS[] = {M_ALL_SET_CURRENT_STORE, M_ALL_GET_CURRENT_STORE,
                                                    M_ALL_COPY_DEFAULT_TO_CURRENT_STORE,
                                                    M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED};
  // Choices 0 to 3 index STORE_METHODS; 4 to 10 give 4095 to 4101, so choice 4 falls one below the
  // first parameter.
  const unsigned choice = data[1] % 11;
  const VX_NET_DATA_SCALE method = choice < 4 ? STORE_METHODS[choice] : VX_NET_DATA_SCALE(4095 + choice - 4);

  cVIDurMessage message(VX_NET_DATA_SCALE(size - 2));
  message.mConnectionId = LOCAL_CONNECTION_ID;
  message.mDestination = targets[data[0] & 1]->GetHandle();
  message.mSource = world->mSink->GetHandle();
  message.mMethod = method;
  for (size_t i = 2; i < size; ++i) message.SetDataBufferUBYTE(data[i], VX_NET_DATA_SCALE(i - 2));
  gRegistryRouter->PostLocalMessage(message);
  gRegistryRouter->SyscallPoll();

  // A copy, taken after the poll and checked whether the message was accepted or refused.
  cAllpassEQ::sStatus state = allpass->GetState();
  if (!cAllpassEQ::IsValidType(state.mType)) abort();
  cVIDurMessage written;
  cStatusCodec writer = cStatusCodec::Writer(written);
  // StatusLayout serves the writer here and the reader below, so the comparison shows that both
  // directions agree on the five fields. Finish comes before the length is checked.
  cAllpassEQ::StatusLayout(writer, state);
  writer.Finish();
  if (written.GetLength() != cAllpassEQ::STATUS_LENGTH) abort();
  cAllpassEQ::sStatus read;
  if (!cStatusCodec::Read(written, "fuzz", cAllpassEQ::StatusLayout, read)) abort();
  if (read.mBypass != state.mBypass || read.mFrequency != state.mFrequency || read.mQ != state.mQ ||
      read.mType != state.mType || read.mPolarity != state.mPolarity)
    abort();
  double c[5];
  bool inverted;
  // Changes only the local copy, after the round trip has been compared, so that the coefficients
  // are worked out with bypass off even when it is stored as on.
  state.mBypass = 0;
  cAllpassEQ::Coefficients(state, 1.0 / 96000.0, c, inverted);
  for (double v : c)
    if (!std::isfinite(v)) abort();
  return 0;
}

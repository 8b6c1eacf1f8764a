// Feeds "Automatic Mic Mixer" of a 32-input unit a run of records: each is a selector
// byte (status set, get, set-if-not-safed, or a parameter 4096-4700 chosen by the next
// word), a meter byte, a tick count and the payload. After each record the stored
// settings must stay within their ranges (slots, solos, AMM count, chair index), the
// slot index must agree with the slot table, the status must be 6n + 50 bytes and read
// back as written, and the tick may write nothing outside the inputs' coefficients.
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "DSP/FDSPDriver.h"
#include "DSP/FPGAInputProc.h"
#include "FuzzInput.h"
#include "Metering/MeteringSources.h"
#include "MixerConfiguration/MixerConfiguration.h"
#include "NonVolatileStorage.h"
#include "ProcessingBlocks/AutoMicMixer.h"
#include "RegistryRouter.h"
#include "Syscall.h"
#include "Trace.h"

namespace {

const int INPUTS = 32;

class cSink : public cNetObject {
public:
  cSink() : cNetObject("Fuzz Sink", 0) {}
  void EntrypointMessage(cVIDurMessage&) override {}
};

// Checks where the input processor is written.
class cMemory : public cFDSPDriver {
public:
  void LoadDSPProgramCode(eFPGAProcessors, const ULONGLONG*) override {}
  void WriteMixerMicroCode() override {}
  void WriteAudioProcessorMicroCode(eFPGAProcessors) override {}
  void SetDSPCommand(eFPGAProcessors processor, UWORD address, const ULONG*, UBYTE count) override {
    if (processor != FDSP_INPUT_PROCESSOR || !mWatch) return;
    const bool coefficient = address < INPUTS * 128 && count == 1 && (address % 128 == 2 || address % 128 == 78);
    const bool constant = address >= FDSP_CONSTANTS_BASE + 10 && address <= FDSP_CONSTANTS_BASE + 23;
    if (!coefficient && !constant) abort();
  }
  bool mWatch = false;
};

class cMeters : public cMeteringDriverBase {
public:
  cMeters() : cMeteringDriverBase("Fuzz Meters", INPUTS, INPUTS) {}
  void TickEvent() override {}
};

void Quiet(const char*, void*) {}

struct sWorld {
  sWorld() {
    SetTraceSink(&Quiet, nullptr);
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, true);
    mStorage.reset(new cNonVolatileStorageManager(mDir.filePath("nvs.bin"), 0x10000, false, true));
    mInputProc.reset(new cFPGAInputProc(&mMemory));
    mMemory.mWatch = true;
    mConfiguration.reset(new cMixerConfiguration(INPUTS, INPUTS));
    mConfiguration->SetInputPairStereo(3, true);
    mMeters.reset(new cMeters);
    mSink.reset(new cSink);
    mAMM.reset(new cAutoMicMixer(*mStorage, *mConfiguration, mInputProc.get(), INPUTS, mMeters.get()));
  }
  QTemporaryDir mDir;
  cMemory mMemory;
  std::unique_ptr<cNonVolatileStorageManager> mStorage;
  std::unique_ptr<cFPGAInputProc> mInputProc;
  std::unique_ptr<cMixerConfiguration> mConfiguration;
  std::unique_ptr<cMeters> mMeters;
  tOwned<cSink> mSink;
  tOwned<cAutoMicMixer> mAMM;
};

void Post(VX_NET_DATA_SCALE destination, VX_NET_DATA_SCALE source, VX_NET_DATA_SCALE method,
          const std::vector<UBYTE>& payload) {
  cVIDurMessage message{VX_NET_DATA_SCALE(payload.size())};
  message.mConnectionId = LOCAL_CONNECTION_ID;
  message.mDestination = destination;
  message.mSource = source;
  message.mMethod = method;
  SetPayload(message, payload);
  gRegistryRouter->PostLocalMessage(message);
  gRegistryRouter->SyscallPoll();
}

void Check(cAutoMicMixer& amm) {
  const sCrossThreadMembers& m = amm.Settings();
  const int count = m.NumberOfAMMs();
  if (count != 1 && count != 2 && count != 4 && count != 8) abort();
  if (m.mChannelsPerAMM != INPUTS / count) abort();
  if (m.ChairIndex() < 1 || m.ChairIndex() > 10) abort();
  for (int k = 0; k < 8; ++k)
    if (m.Solo(k) < -1 || m.Solo(k) >= INPUTS) abort();
  for (int s = 0; s < INPUTS; ++s) {
    const UWORD input = m.Slot(s);
    if (input == sCrossThreadMembers::EMPTY_SLOT) continue;
    if (input >= INPUTS || m.mSlotOfInput[input] != s || m.mAMMOfInput[input] != s / m.mChannelsPerAMM) abort();
  }
  cVIDurMessage status;
  amm.WriteStatus(status);
  if (status.GetLength() != cAutoMicMixer::StatusLength(INPUTS)) abort();
  const std::vector<UBYTE> written(status.GetDataBuffer(), status.GetDataBuffer() + status.GetLength());
  // Applying its own status changes nothing in it (the hold time is not doubled).
  Post(amm.GetHandle(), 0, M_ALL_SET_CURRENT_STORE, written);
  cVIDurMessage again;
  amm.WriteStatus(again);
  if (std::vector<UBYTE>(again.GetDataBuffer(), again.GetDataBuffer() + again.GetLength()) != written) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static sWorld* world = new sWorld;
  cAutoMicMixer& amm = *world->mAMM;
  cFuzzInput input(data, size);
  while (!input.Empty()) {
    const UBYTE selector = input.Byte();
    const UBYTE meter = input.Byte();
    const UBYTE ticks = input.Byte() % 8;
    VX_NET_DATA_SCALE method;
    switch (selector % 4) {
      case 0:
        method = M_ALL_SET_CURRENT_STORE;
        break;
      case 1:
        method = M_ALL_GET_CURRENT_STORE;
        break;
      case 2:
        method = M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED;
        break;
      default:
        method = VX_NET_DATA_SCALE(4096 + input.Word() % 605);
        break;
    }
    Post(amm.GetHandle(), world->mSink->GetHandle(), method, input.Record());
    for (int i = 0; i < INPUTS; ++i) {
      world->mMeters->SetInputMeter(10, i, ULONG((meter * (i + 1)) & 0x7FFF) << 6);
      world->mMeters->SetInputMeter(11, i, ULONG((meter * (i + 7)) & 0x7FFF) << 6);
    }
    for (int t = 0; t < ticks; ++t) {
      amm.TickEvent();
      amm.ActionTick();
    }
    if (selector & 0x80) amm.NewInputStereo(UBYTE(selector % 16), true);
    Check(amm);
  }
  return 0;
}

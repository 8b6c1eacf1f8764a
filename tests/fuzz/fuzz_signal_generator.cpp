// Feeds arbitrary messages to "Signal Generator 01": the first byte chooses the action
// ticks that follow, the second the method (status set, get, defaults, set-if-not-safed
// or a parameter around 4096-4099); the rest is the payload. The status must read back as
// written, the gain synced to clients must not wrap, and once the silent update is over
// the two gain words must be those of the stored state.
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>

#include "DSP/CoeffLookup.h"
#include "DSP/FDSPDriver.h"
#include "DSP/FPGAMonitorProc.h"
#include "NonVolatileStorage.h"
#include "ProcessingBlocks/SignalGenerator.h"
#include "RegistryRouter.h"
#include "StatusCodec.h"
#include "Syscall.h"
#include "Trace.h"

namespace {

// Gives the injected messages a source handle. Anything sent back to it is dropped, because the
// checks read the generator itself.
class cSink : public cNetObject {
public:
  cSink() : cNetObject("Fuzz Sink", 0) {}
  void EntrypointMessage(cVIDurMessage&) override {}
};

// Keeps the monitor processor's words.
class cMemory : public cFDSPDriver {
public:
  void LoadDSPProgramCode(eFPGAProcessors, const ULONGLONG*) override {}
  void WriteMixerMicroCode() override {}
  void WriteAudioProcessorMicroCode(eFPGAProcessors) override {}
  // Writes for other processors are ignored, so the map holds one entry per monitor word: address
  // 0 with count 2 fills entries 0 and 1. The cast keeps the key within UWORD even if address + k
  // runs past its range.
  void SetDSPCommand(eFPGAProcessors processor, UWORD address, const ULONG* words, UBYTE count) override {
    if (processor != FDSP_MONITOR_PROCESSOR) return;
    for (UBYTE k = 0; k < count; ++k) mWords[UWORD(address + k)] = words[k];
  }
  std::map<UWORD, ULONG> mWords;
};

void Quiet(const char*, void*) {}

// The monitor and the storage are made before the generator, which takes both in its constructor.
// The monitor in turn writes into mMemory, where the final check looks.
struct sWorld {
  sWorld() {
    SetTraceSink(&Quiet, nullptr);
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, true);
    mStorage.reset(new cNonVolatileStorageManager(mDir.filePath("nvs.bin"), 0x10000, false, true));
    mMonitor.reset(new cFPGAMonitorProc(&mMemory));
    mSink.reset(new cSink);
    mGenerator.reset(new cSignalGeneratorDriver(mMonitor.get(), *mStorage, 0));
  }
  QTemporaryDir mDir;
  cMemory mMemory;
  std::unique_ptr<cNonVolatileStorageManager> mStorage;
  std::unique_ptr<cFPGAMonitorProc> mMonitor;
  tOwned<cSink> mSink;
  tOwned<cSignalGeneratorDriver> mGenerator;
};

// Posts one message and polls the router before returning, so the caller can inspect the outcome
// straight away. With size 0 the data pointer is never read, which lets ticks pass nullptr.
void Post(VX_NET_DATA_SCALE destination, VX_NET_DATA_SCALE source, VX_NET_DATA_SCALE method, const uint8_t* data,
          size_t size) {
  cVIDurMessage message{VX_NET_DATA_SCALE(size)};
  message.mConnectionId = LOCAL_CONNECTION_ID;
  message.mDestination = destination;
  message.mSource = source;
  message.mMethod = method;
  for (size_t i = 0; i < size; ++i) message.SetDataBufferUBYTE(data[i], VX_NET_DATA_SCALE(i));
  gRegistryRouter->PostLocalMessage(message);
  gRegistryRouter->SyscallPoll();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Built on the first input and kept for the whole process, so settings left by one input are the
  // starting state of the next.
  static sWorld* world = new sWorld;
  // Both control bytes must be there: data[1] is read below, and size - 2 would wrap for a shorter
  // input.
  if (size < 2) return 0;
  cSignalGeneratorManager* generator = world->mGenerator->GetGenerator();
  static const VX_NET_DATA_SCALE STORE_METHODS[] = {M_ALL_SET_CURRENT_STORE, M_ALL_GET_CURRENT_STORE,
                                                    M_ALL_COPY_DEFAULT_TO_CURRENT_STORE,
                                                    M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED};
  const unsigned choice = data[1] % 10;
  // Choices 4 to 9 give methods 4095 to 4100, one beyond the parameters at each end. For example,
  // a second byte of 14 gives choice 4 and method 4095.
  const VX_NET_DATA_SCALE method = choice < 4 ? STORE_METHODS[choice] : VX_NET_DATA_SCALE(4095 + choice - 4);
  Post(generator->GetHandle(), world->mSink->GetHandle(), method, data + 2, size - 2);
  // Between 0 and 23 ticks follow, so some inputs stop while an update is still under way and
  // others let it finish.
  const int ticks = data[0] % 24;
  for (int k = 0; k < ticks; ++k) Post(0, 0, M_REG_TICK, nullptr, 0);

  cSignalGeneratorManager::sStatus status;
  // The status is filled from the getters, so the round trip below tests the layout against the
  // state really held.
  status.mType = UBYTE(generator->GetType());
  status.mFrequency = generator->GetFrequency();
  status.mGain = generator->GetStoredGain();
  status.mMute = generator->IsMuted() ? 1 : 0;
  cVIDurMessage written;
  cStatusCodec writer = cStatusCodec::Writer(written);
  cSignalGeneratorManager::StatusLayout(writer, status);
  writer.Finish();
  if (written.GetLength() != cSignalGeneratorManager::STATUS_LENGTH) abort();
  cSignalGeneratorManager::sStatus read;
  if (!cStatusCodec::Read(written, "fuzz", cSignalGeneratorManager::StatusLayout, read)) abort();
  if (read.mType != status.mType || read.mFrequency != status.mFrequency || read.mGain != status.mGain ||
      read.mMute != status.mMute)
    abort();

  // The client's gain: off only for an off gain, and never below the stored gain.
  const UWORD code = cSignalGeneratorManager::ClientGainCode(status.mGain);
  // Code 0 is reserved for GAIN_OFF, in both directions.
  if ((code == 0) != (status.mGain == GAIN_OFF)) abort();
  // Codes are offset by 0x8000, so code 0x8000 stands for gain 0. The comparison is done in int: a
  // stored gain of 0x7FFF passes with code 0xFFFF, but a code wrapped round to 1 would give -32767
  // and abort.
  if (code != 0 && int(code) - 0x8000 < int(status.mGain)) abort();

  // During an update the words may differ from the stored state, so they are compared only once it
  // has ended.
  if (!generator->IsUpdating()) {
    // The expected word has its low four bits cleared, so 0x12345 would become 0x12340.
    const ULONG level = COEFF_LOOKUP.GetCoeffS1d23(status.mGain) & ~0xFu;
    const bool muted = status.mMute != 0;
    // Type 0 sounds through word 0 and every other type through word 1. The word not in use must
    // be 0, and muting makes both 0.
    const ULONG oscillator = muted || status.mType != 0 ? 0 : level;
    const ULONG noise = muted || status.mType == 0 ? 0 : level;
    // Looking up a word that was never written inserts 0, which counts as silence.
    if (world->mMemory.mWords[0] != oscillator || world->mMemory.mWords[1] != noise) abort();
  }
  return 0;
}

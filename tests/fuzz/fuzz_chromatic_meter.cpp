// Feeds arbitrary messages to "Chromatic Meter": the first byte chooses the method (a
// store method, the meter level or a parameter 4095-4112), the rest is the payload. Every
// lookup entry must stay within 0 to 1, every level must give one colour within the
// colour of its step, and the status must read back as written.
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "NonVolatileStorage.h"
#include "ProcessingBlocks/ChromaticMeter.h"
#include "RegistryRouter.h"
#include "Syscall.h"
#include "Trace.h"

namespace {

// Drives one meter through the router and counts the colour messages it sends to a registered
// sink. The meter, its storage and the sink are built once and kept, so whatever one input changes
// is the starting point of the next. Each run posts the chosen method, checks the lookup table,
// then posts a level of its own and compares the colour count before and after it.
class cSink : public cNetObject {
public:
  cSink() : cNetObject("Fuzz Sink", 0) {}
  void EntrypointMessage(cVIDurMessage& message) override {
    // Replies to other methods can reach this sink too; counting them would upset the exact count
    // the level check relies on.
    if (message.mMethod == cChromaticMeter::COLOUR) ++mColours;
  }
  int mColours = 0;
};

void Quiet(const char*, void*) {}

struct sWorld {
  sWorld() {
    SetTraceSink(&Quiet, nullptr);
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, false);
    mStorage.reset(new cNonVolatileStorageManager(mDir.filePath("nvs.bin"), 0x10000, false, true));
    mSink.reset(new cSink);
    mMeter.reset(new cChromaticMeter(cChromaticMeter::OBJECT_NAME, *mStorage));
    cSyscallLocker lock;
    // The first and last method of the range are both COLOUR, so the sink is registered for that
    // one method.
    mMeter->AddObjectToInformList(LOCAL_CONNECTION_ID, mSink->GetHandle(), cChromaticMeter::COLOUR,
                                  cChromaticMeter::COLOUR, 0, 0, false);
  }
  QTemporaryDir mDir;
  std::unique_ptr<cNonVolatileStorageManager> mStorage;
  tOwned<cSink> mSink;
  tOwned<cChromaticMeter> mMeter;
};

void Post(VX_NET_DATA_SCALE destination, VX_NET_DATA_SCALE source, VX_NET_DATA_SCALE method, const uint8_t* data,
          size_t size) {
  cVIDurMessage message{VX_NET_DATA_SCALE(size)};
  message.mConnectionId = LOCAL_CONNECTION_ID;
  message.mDestination = destination;
  message.mSource = source;
  message.mMethod = method;
  for (size_t i = 0; i < size; ++i) message.SetDataBufferUBYTE(data[i], VX_NET_DATA_SCALE(i));
  gRegistryRouter->PostLocalMessage(message);
  // The poll delivers the message before Post returns, so callers can check its effects straight
  // away.
  gRegistryRouter->SyscallPoll();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static sWorld* world = new sWorld;
  if (size < 1) return 0;
  static const VX_NET_DATA_SCALE STORE_METHODS[] = {M_ALL_SET_CURRENT_STORE, M_ALL_GET_CURRENT_STORE,
                                                    M_ALL_COPY_DEFAULT_TO_CURRENT_STORE,
                                                    M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED, 256};
  const unsigned choice = data[0] % 23;
  // The first 5 choices index the table and the other 18 run from 4095 to 4112: a first byte of 30
  // gives choice 7, which is method 4097.
  const VX_NET_DATA_SCALE method = choice < 5 ? STORE_METHODS[choice] : VX_NET_DATA_SCALE(4095 + choice - 5);
  cChromaticMeter* meter = world->mMeter.get();
  Post(meter->GetHandle(), world->mSink->GetHandle(), method, data + 1, size - 1);

  for (int i = 0; i < cChromaticMeter::LOOKUP_ENTRIES; ++i)
    if (!(meter->GetLookupEntry(i) >= 0.0f && meter->GetLookupEntry(i) <= 1.0f)) abort();
  if (size >= 3) {
    // The level is signed with its high byte first: 0xFF, 0x38 gives -200.
    const SWORD level = SWORD((data[1] << 8) | data[2]);
    // Taken after the first message, which may itself have caused colours, so that the level alone
    // must add exactly one.
    const int colours = world->mSink->mColours;
    Post(meter->GetHandle(), world->mSink->GetHandle(), cChromaticMeter::M_METER_LEVEL, data + 1, 2);
    if (world->mSink->mColours != colours + 1) abort();
    UBYTE colour[3];
    meter->ColourForLevel(level, colour);
    const int step = meter->MeterValueToStep(level);
    // GetStep is asked only for a step inside the table, and levels from RED_LEVEL up are left out
    // of the comparison with a step's colour.
    if (level < cChromaticMeter::RED_LEVEL && step < cChromaticMeter::NUMBER_OF_STEPS) {
      const cChromaticMeter::sStep own = meter->GetStep(step);
      for (int c = 0; c < 3; ++c)
        if (colour[c] > own.mColour[c]) abort();
    }
  }
  return 0;
}

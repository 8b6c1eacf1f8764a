// The echo-canceller card's host side: messages to "AEC Controller", "AEC Channel n",
// "FBA Channel n" and "AEC Ganging"; card replies scanned for band records; requests and
// frames to the simulated card. Queues stay bounded, band records stay inside the reply
// and name one of the eight suppressors, live flags follow the fixed band
// count.
#include <QDir>
#include <cstdlib>
#include <memory>

#include "Expansion/AECChannel.h"
#include "Expansion/AECController.h"
#include "Expansion/FBAChannel.h"
#include "FileLocations.h"
#include "FuzzInput.h"
#include "NonVolatileStorage.h"
#include "RegistryRouter.h"
#include "Simulation/SimulatedAECCard.h"
#include "Simulation/SimulatedBoardDrivers.h"
#include "Syscall.h"
#include "Trace.h"

namespace {

class cSink : public cNetObject {
public:
  cSink() : cNetObject("Fuzz Sink", 0) {}
  void EntrypointMessage(cVIDurMessage&) override {}
};

void Quiet(const char*, void*) {}

// Built once and never deleted, so queues, bands and storage carry over from one input to the
// next, and a failure can depend on earlier inputs.
struct sWorld {
  sWorld() : mCard(sSimulatedAECCardSettings(), QString()) {
    SetTraceSink(&Quiet, nullptr);
    // FuzzFolder makes its folder once per process, so this call and the one for nvs.bin give the
    // same path. The root has to be set before PersistentDataDirectory is asked which path to
    // create.
    cFileLocations::SetDataRoot(FuzzFolder("aec_card"));
    QDir().mkpath(cFileLocations::PersistentDataDirectory());
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, false);
    mStorage.reset(new cNonVolatileStorageManager(FuzzFolder("aec_card") + "/nvs.bin", 0x20000, false, true));
    // The chip select has to match the one in the frame branch's config, or those frames would
    // miss this card.
    mSPI.RegisterDevice(SPI_CS_9, &mCard);
    cSyscallLocker lock;
    mSink.reset(new cSink);
    mController.reset(new cAECController(&mSPI, *mStorage, "AEC Controller", AEC16_MODE_FEEDBACK_SUPPRESSION));
  }
  std::unique_ptr<cNonVolatileStorageManager> mStorage;
  cSimulatedSPIMaster mSPI;
  cSimulatedAECCard mCard;
  tOwned<cSink> mSink;
  tOwned<cAECController> mController;
};

void Post(sWorld& world, const cNetObject* target, VX_NET_DATA_SCALE method, const std::vector<UBYTE>& payload) {
  cVIDurMessage message;
  SetPayload(message, payload);
  message.mConnectionId = LOCAL_CONNECTION_ID;
  message.mDestination = target->GetHandle();
  message.mSource = world.mSink->GetHandle();
  message.mMethod = method;
  gRegistryRouter->PostLocalMessage(message);
  gRegistryRouter->SyscallPoll();
}

// The low two bits pick the kind of target, the upper six the channel, wrapped to the channel
// count. For 13, 13 % 4 is 1 and 13 >> 2 is 3, so the target is AEC channel 3 % AEC_CHANNELS.
const cNetObject* Target(sWorld& world, UBYTE which) {
  cAECController& controller = *world.mController;
  switch (which % 4) {
    case 0: return &controller;
    case 1: return controller.GetAECChannel(UBYTE((which >> 2) % cAECController::AEC_CHANNELS));
    case 2: return controller.GetFBAChannel(UBYTE((which >> 2) % cAECController::FBA_CHANNELS));
    default: return controller.GetGanging();
  }
}

// Choices below 0x1000 give a store method, the rest spread over 4096 to 4385. Choice 0x0FFF gives
// STORE[3], and 0x1000 gives 4096 + 36 = 4132.
VX_NET_DATA_SCALE Method(UWORD choice) {
  static const VX_NET_DATA_SCALE STORE[] = {M_ALL_SET_CURRENT_STORE, M_ALL_GET_CURRENT_STORE,
                                            M_ALL_COPY_DEFAULT_TO_CURRENT_STORE, M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED};
  return choice < 0x1000 ? STORE[choice % 4] : VX_NET_DATA_SCALE(4096 + choice % 290);
}

void CheckInvariants(sWorld& world) {
  cAECController& controller = *world.mController;
  for (int f = 0; f < cAECController::FPGAS; ++f) {
    if (controller.GetAECQueueSize(f) > cAECController::MAX_QUEUED + 1) abort();
    if (controller.GetFBAQueueSize(f) > cAECController::MAX_QUEUED + 1) abort();
    // A channel divided by the channels per FPGA gives its FPGA, so a message in the wrong queue
    // shows up here.
    for (const sFBAHostMessage& m : controller.GetFBAQueue(f))
      if (m.mChannel / cAECController::FBA_CHANNELS_PER_FPGA != f || m.mBand >= cAECController::FBA_BANDS) abort();
    for (const sHostMessage& m : controller.GetAECQueue(f))
      if (m.mChannel / cAECController::AEC_CHANNELS_PER_FPGA != f) abort();
  }
  cFBANetObject* fba = controller.GetFBAChannel(0);
  // With 3 fixed bands, bands 0 to 2 must not be live and those from 3 upwards must be. Only
  // channel 0 is looked at.
  const UWORD fixed = fba->GetFixedBandCount();
  for (int b = 0; b < cFBANetObject::BANDS; ++b)
    if (fba->GetBand(b).mLive != (b >= fixed)) abort();
  cVIDurMessage value;
  if (!fba->ReadParameter(cFBANetObject::METHOD_FIXED_BANDS, value) || value.GetLength() != 2) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static sWorld* world = new sWorld;
  cFuzzInput input(data, size);
  // Each pass takes at least the kind byte, so the loop ends. Missing bytes read as 0: a lone kind
  // 0 posts STORE[0] to the controller with no payload.
  while (!input.Empty()) {
    const UBYTE kind = input.Byte();
    switch (kind % 4) {
      case 0: {
        const cNetObject* target = Target(*world, input.Byte());
        const VX_NET_DATA_SCALE method = Method(input.Word());
        Post(*world, target, method, input.Record());
        break;
      }
      case 1: {
        const std::vector<UBYTE> reply = input.Record();
        // Bit 7 is free for the FPGA because kind % 4 uses only the low two bits: 0x81 is a reply
        // from FPGA 1, 0x01 one from FPGA 0.
        const UBYTE fpga = UBYTE(kind >> 7);
        const UBYTE* begin = reply.data();
        cAECController::ParseBandRecords(begin, int(reply.size()), fpga, [&](UBYTE channel, const sFBABand& band) {
          // Checked before the lookup, so that GetFBAChannel gets only a channel of the FPGA that
          // replied.
          if (channel >= cAECController::FBA_CHANNELS || channel / cAECController::FBA_CHANNELS_PER_FPGA != fpga) abort();
          world->mController->GetFBAChannel(channel)->ProcessStatusMessage(band.mBand, band);
        });
        gRegistryRouter->SyscallPoll();
        break;
      }
      case 2: {
        std::vector<UBYTE> reply;
        world->mCard.Request(input.Record(), reply);
        break;
      }
      default: {
        std::vector<UBYTE> frame = input.Record();
        // Masking frame[0] needs at least one byte. The break leaves only the switch, so
        // CheckInvariants still runs.
        if (frame.empty()) break;
        cSPIMasterBase::sSPIConfig config{false, false, 2000, false, false, false, SPI_CS_9};
        // The card model never sees a flash or control command from here: a frame goes to
        // its FPGAs.
        frame[0] &= 1;
        world->mSPI.SPITransaction(config, frame.data(), ULONG(frame.size()));
        world->mController->TickEvent();
        gRegistryRouter->SyscallPoll();
        break;
      }
    }
    CheckInvariants(*world);
  }
  return 0;
}

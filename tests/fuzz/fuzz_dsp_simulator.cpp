// Feeds arbitrary requests to "DSP Simulator" on a 64-channel board with its board
// controller model: each record of the input is one message, its first byte choosing the
// method (256-271) and the rest its payload. Whatever arrives, the controller keeps
// serving: once resumed, a PLL query over the link is answered.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "Board/HardwareDevice.h"
#include "FileLocations.h"
#include "FuzzInput.h"
#include "RegistryRouter.h"
#include "Simulation/SimulatedBoard.h"
#include "Simulation/SimulatedBoardProfile.h"
#include "Syscall.h"

namespace {

void Require(bool condition) {
  if (!condition) abort();
}

class cSink : public cNetObject {
public:
  cSink() : cNetObject("Fuzz Client", 0) {}
  void EntrypointMessage(cVIDurMessage&) override {}
};

struct sWorld {
  sWorld() {
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, true);
    cFileLocations::SetDataRoot(FuzzFolder("dsp_simulator"));
    mBoard.reset(new cSimulatedBoard(ZMX_64_VOSKER, 1000));
    Require(mBoard->OpenDeviceModel(sSimulatedBoardProfile::Defaults(ZMX_64_VOSKER, 1), false));
    {
      cSyscallLocker lock;
      mBoard->CreateNetObjects();
    }
    mSink.reset(new cSink);
    mSimulator = gRegistryRouter->GetHandle("DSP Simulator");
    mLink = OpenHardwareDevice("/dev/vx_mix_rack", O_RDWR);
    Require(mLink >= 0);
  }
  void Post(VX_NET_DATA_SCALE method, const std::vector<UBYTE>& payload) {
    cVIDurMessage message;
    SetPayload(message, payload);
    message.mConnectionId = LOCAL_CONNECTION_ID;
    message.mSource = mSink->GetHandle();
    message.mDestination = mSimulator;
    message.mMethod = method;
    gRegistryRouter->PostLocalMessage(message);
    gRegistryRouter->SyscallPoll();
  }
  std::unique_ptr<cSimulatedBoard> mBoard;
  tOwned<cSink> mSink;
  VX_NET_DATA_SCALE mSimulator = 0;
  int mLink = -1;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static sWorld* world = new sWorld;
  cFuzzInput input(data, size);
  while (!input.Empty()) {
    const UBYTE selector = input.Byte();
    world->Post(VX_NET_DATA_SCALE(256 + selector % 16), input.Record());
  }
  // Resumed and with its default PLL byte, the controller answers a query.
  world->Post(263, {6, 0, 0});
  world->Post(263, {3, 3});
  const UBYTE query[] = {0x00, 0x03, 0x0E};
  Require(::write(world->mLink, query, sizeof(query)) == ssize_t(sizeof(query)));
  UBYTE reply = 0;
  pollfd fd{world->mLink, POLLIN, 0};
  Require(::poll(&fd, 1, 5000) == 1 && ::read(world->mLink, &reply, 1) == 1 && reply == 3);
  return 0;
}

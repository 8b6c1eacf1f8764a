// The PC's parameter hub fed arbitrary parameter messages for drivers of every type: each
// record of the input is one message (a parameter byte, then the payload). Whatever
// arrives, reads stay inside the payload, a fixed-size list keeps its length and nothing
// received is queued to be sent back.
#include <QCoreApplication>
#include <cstdlib>
#include <vector>

#include "FuzzInput.h"
#include "ParamHub.h"
#include "Syscall.h"

namespace {

const int N = 10;

struct sHub {
  sHub() {
    cSyscallLocker lock;
    mHub = new cParamHub("Fuzz Hub", nullptr, N);
    mHub->BoolDriverForParam(PARAMETER_BASE + 0, true);
    mHub->CCDriverForParam(PARAMETER_BASE + 1, 0x100, 0x8000, true, true);
    mHub->UBYTEDriverForParam(PARAMETER_BASE + 2);
    mHub->SWORDDriverForParam(PARAMETER_BASE + 3, 7, 7);
    mFixed = mHub->FixedUBYTEListDriverForParam(PARAMETER_BASE + 4, 5);
    mHub->SWORDListDriverForParam(PARAMETER_BASE + 5, 0);
    mHub->MultiValDriverForParam(PARAMETER_BASE + 6, false, 2, 3, true);
    mHub->StringDriverForParam(PARAMETER_BASE + 7);
    mHub->RangeDriverForParam(PARAMETER_BASE + 8);
  }
  cParamHub* mHub;
  cParamHubMultiValDriver* mFixed;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static int argc = 1;
  static char name[] = "fuzz_param_hub";
  static char* argv[] = {name, nullptr};
  static QCoreApplication application(argc, argv);
  static sHub hub;
  cFuzzInput input(data, size);
  for (int i = 0; i < 32 && !input.Empty(); ++i) {
    const UBYTE parameter = input.Byte();
    const std::vector<UBYTE> payload = input.Record();
    cVIDurMessage message(VX_NET_DATA_SCALE(payload.size()));
    SetPayload(message, payload);
    message.mMethod = PARAMETER_BASE + VX_NET_DATA_SCALE(parameter % (N + 2));
    cSyscallLocker lock;
    hub.mHub->EntrypointMessage(message);
  }
  QCoreApplication::processEvents();
  if (hub.mFixed->value().size() != 5) abort();
  hub.mHub->ActionTick();
  QCoreApplication::processEvents();
  return 0;
}

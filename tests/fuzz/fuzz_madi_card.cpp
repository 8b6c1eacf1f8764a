// Feeds arbitrary messages to "Port B MADI Mk2": the first two bytes choose the method
// (status set, set-if-not-safed, get, or a parameter 4090-4135) and the recall filter, the
// rest is the payload. Afterwards the stored receive mode and sync source stay in range
// and the control message keeps bits 6-7 of the link bytes clear and the receive mode in
// bits 4-5 of both.
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "NonVolatileStorage.h"
#include "PortBPlus/PortBMADI.h"
#include "RegistryRouter.h"
#include "Syscall.h"

namespace {

class cSink : public cNetObject {
public:
  cSink() : cNetObject("Fuzz Sink", 0) {}
  void EntrypointMessage(cVIDurMessage&) override {}
};

struct sWorld {
  sWorld() {
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, true);
    mStorage.reset(new cNonVolatileStorageManager(mDir.filePath("nvs.bin"), 0x10000, false, true));
    cSyscallLocker lock;
    mSink.reset(new cSink);
    mDriver.reset(new cPortBPlusMADIMk2Driver(nullptr, SPI_CS_6, SPI_CS_7));
    mDriver->CreateNetObjects(*mStorage);
  }
  QTemporaryDir mDir;
  std::unique_ptr<cNonVolatileStorageManager> mStorage;
  tOwned<cSink> mSink;
  std::unique_ptr<cPortBPlusMADIMk2Driver> mDriver;
};

UBYTE Read(cParameterObject* object, VX_NET_DATA_SCALE method) {
  cVIDurMessage value(8);
  if (!object->ReadParameter(method, value) || value.GetLength() != 1) abort();
  return value.GetDataBufferUBYTE(0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static sWorld* world = new sWorld;
  if (size < 2) return 0;
  const unsigned selector = unsigned(data[0]) << 8 | data[1];
  static const VX_NET_DATA_SCALE STORE_METHODS[] = {M_ALL_SET_CURRENT_STORE, M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED,
                                                    M_ALL_GET_CURRENT_STORE};
  const VX_NET_DATA_SCALE method =
      selector % 4 < 3 ? STORE_METHODS[selector % 4] : VX_NET_DATA_SCALE(4090 + (selector / 4) % 46);
  world->mDriver->SetRecallFilter((selector & 0x8000) != 0);
  cPortBPlusMADINetObject* madi = world->mDriver->GetMADIObject();

  cVIDurMessage message(VX_NET_DATA_SCALE(size - 2));
  message.mConnectionId = LOCAL_CONNECTION_ID;
  message.mDestination = madi->GetHandle();
  message.mSource = world->mSink->GetHandle();
  message.mMethod = method;
  for (size_t i = 2; i < size; ++i) message.SetDataBufferUBYTE(data[i], VX_NET_DATA_SCALE(i - 2));
  gRegistryRouter->PostLocalMessage(message);
  gRegistryRouter->SyscallPoll();

  cSyscallLocker lock;
  const UBYTE rx = Read(madi, cPortBPlusMADINetObject::RX_MODE);
  if (rx > 2 || Read(madi, cPortBPlusMADINetObject::SYNC_SOURCE) > 2) abort();
  UBYTE control[cPortBPlusMADIMk2Driver::MESSAGE_SIZE];
  world->mDriver->BuildControlMessage(control);
  for (int link = 3; link <= 4; ++link)
    if ((control[link] & 0xC0) != 0 || (control[link] & 0x30) != rx * 0x10) abort();
  return 0;
}

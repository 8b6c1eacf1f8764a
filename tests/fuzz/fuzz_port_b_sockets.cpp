// Feeds arbitrary messages to "Socket Name Manager" and "Port B Socket Type", and
// arbitrary bridge files to the bridge reader. The first two bytes choose the target and
// method (status set, get, set-if-not-safed, a name or a type parameter) and the filter
// flags, the rest is the payload. Afterwards every name ends within its 16 characters,
// every socket type is 0-3, and the bridge file reads as bridged only when it says so.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "FileLocations.h"
#include "NonVolatileStorage.h"
#include "PortBPlus/PortBSockets.h"
#include "RegistryRouter.h"
#include "Syscall.h"
#include "UnitSceneSafesOrRecallFilter.h"

namespace {

class cSink : public cNetObject {
public:
  cSink() : cNetObject("Fuzz Sink", 0) {}
  void EntrypointMessage(cVIDurMessage&) override {}
};

struct sWorld {
  sWorld() {
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, true);
    cFileLocations::SetDataRoot(mDir.path());
    QDir().mkpath(QFileInfo(cFileLocations::PortBNetworkBridgeFilePath()).absolutePath());
    mStorage.reset(new cNonVolatileStorageManager(mDir.filePath("nvs.bin"), 0x10000, false, true));
    mSink.reset(new cSink);
    mNames.reset(new cSocketName(cSocketName::OBJECT_NAME, *mStorage));
    mTypes.reset(new cPortBSocketType(cPortBSocketType::OBJECT_NAME));
  }
  QTemporaryDir mDir;
  std::unique_ptr<cNonVolatileStorageManager> mStorage;
  tOwned<cSink> mSink;
  tOwned<cSocketName> mNames;
  tOwned<cPortBSocketType> mTypes;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static sWorld* world = new sWorld;
  if (size < 2) return 0;
  const unsigned selector = unsigned(data[0]) << 8 | data[1];
  if ((selector & 7) == 7) {
    // A bridge file of these bytes.
    QFile file(cFileLocations::PortBNetworkBridgeFilePath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) abort();
    file.write(reinterpret_cast<const char*>(data + 2), qint64(size - 2));
    file.close();
    const bool bridged = ReadPortBNetworkBridgeFromFile();
    const size_t length = size - 2;
    const bool says = length >= 7 && memcmp(data + 2, "Bridged", 7) == 0 &&
                      (length == 7 || data[9] == '\n' || (data[9] == '\r' && (length == 8 || data[10] == '\n')));
    if (bridged && !says) abort();
    return 0;
  }
  sChannelMapperSceneSafeRecallFilter filter;
  filter.SetAll(false);
  filter.mLocalSocketNames = (selector & 0x1000) != 0;
  filter.mOrvixSocketNames = (selector & 0x2000) != 0;
  filter.mPortBSocketNames = (selector & 0x4000) != 0;
  world->mNames->SetRecallFilter(filter);

  static const VX_NET_DATA_SCALE STORE_METHODS[] = {M_ALL_SET_CURRENT_STORE, M_ALL_GET_CURRENT_STORE,
                                                    M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED};
  const bool types = (selector & 0x8000) != 0;
  const unsigned choice = (selector >> 3) & 0x1FF;
  VX_NET_DATA_SCALE method;
  if (types)
    method = VX_NET_DATA_SCALE(4090 + choice % 140);
  else
    method = choice < 3 ? STORE_METHODS[choice] : VX_NET_DATA_SCALE(4090 + (choice * 3) % 550);

  cVIDurMessage message(VX_NET_DATA_SCALE(size - 2));
  message.mConnectionId = LOCAL_CONNECTION_ID;
  message.mDestination = types ? world->mTypes->GetHandle() : world->mNames->GetHandle();
  message.mSource = world->mSink->GetHandle();
  message.mMethod = method;
  for (size_t i = 2; i < size; ++i) message.SetDataBufferUBYTE(data[i], VX_NET_DATA_SCALE(i - 2));
  gRegistryRouter->PostLocalMessage(message);
  gRegistryRouter->SyscallPoll();

  for (int k = 0; k < cSocketName::NAMES; ++k)
    if (strnlen(world->mNames->GetSocketName(k), cSocketName::NAME_FIELD) > cSocketName::NAME_LENGTH) abort();
  for (int c = 0; c < cPortBSocketType::CHANNELS; ++c)
    if (world->mTypes->GetInputSocketType(UBYTE(c)) > cPortBSocketType::HIGHEST_TYPE) abort();
  return 0;
}

// Feeds arbitrary replies and manager messages to a configuration client whose manager is
// played on the same router. Each record: a byte picking the request to start (download,
// login token, login, upload or a name request), a byte for the method (reply, failure or a manager
// message), a byte for the sender (the manager or another object), then the payload.
// Nothing may read past a payload.
#include <QCoreApplication>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "CustomController/ConfigClient.h"
#include "FuzzInput.h"
#include "RegistryRouter.h"
#include "Syscall.h"
#include "Trace.h"

using namespace CustomController;

namespace {

void Quiet(const char*, void*) {}

class cSink : public cNetObject {
public:
  explicit cSink(const char* name) : cNetObject(name, 0) {}
  void EntrypointMessage(cVIDurMessage&) override {}
};

class cClient : public cCustomControllerConfigClient {
public:
  cClient() : cCustomControllerConfigClient("Fuzz Config Client", 1, 3, 0) {}
  void ClearConfigData() override { mData.clear(); }
  bool AppendConfigData(const UBYTE* data, int length) override {
    if (mData.size() + size_t(length) > 100000) return false;
    mData.insert(mData.end(), data, data + length);
    return true;
  }
  std::vector<UBYTE> mData;
};

class cRequester : public cVIDurWidgetClientInterface {
public:
  void NameAndParamReceived(UWORD, const tNameParameterList& pairs) override { mPairs += size_t(pairs.size()); }
  size_t mPairs = 0;
};

struct sWorld {
  sWorld() {
    SetTraceSink(&Quiet, nullptr);
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, false);
    mManager.reset(new cSink("Manager"));
    mOther.reset(new cSink("Other"));
  }
  tOwned<cSink> mManager;
  tOwned<cSink> mOther;
  cRequester mRequester;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static sWorld world;
  cFuzzInput input(data, size);
  tOwned<cClient> client;
  {
    cSyscallLocker lock;
    client.reset(new cClient);
    client->FoundObject("Manager", LOCAL_CONNECTION_ID, world.mManager->GetHandle());
  }
  gRegistryRouter->SyscallPoll();
  while (!input.Empty()) {
    const UBYTE start = input.Byte();
    const UBYTE method = input.Byte();
    const UBYTE from = input.Byte();
    {
      cSyscallLocker lock;
      switch (start % 5) {
        case 0: client->DownloadFullConfig(); break;
        case 1: client->RequestLoginToken("unit", "x"); break;
        case 2: client->Authenticate("QUJD", "REVG"); break;
        case 3: client->UploadConfig(QByteArray(int(start), 'x')); break;
        default: client->RequestNameParam((start & 8) ? "k" : "", &world.mRequester); break;
      }
    }
    cVIDurMessage message(0);
    SetPayload(message, input.Record());
    message.mConnectionId = LOCAL_CONNECTION_ID;
    message.mDestination = client->GetHandle();
    message.mSource = (from & 1) ? world.mOther->GetHandle() : world.mManager->GetHandle();
    message.mMethod = method % 3 == 0 ? M_REPLY_OK : method % 3 == 1 ? M_REPLY_FAIL : VX_NET_DATA_SCALE(255 + method % 8);
    gRegistryRouter->PostLocalMessage(message);
    gRegistryRouter->SyscallPoll();
    QCoreApplication::sendPostedEvents(client.get());
  }
  cSyscallLocker lock;
  client.reset();
  return 0;
}

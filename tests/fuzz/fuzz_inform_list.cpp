// A network object fed arbitrary inform-list and delete-list requests: each record of
// the input is one message (method, sending connection, source handle, payload). The
// connections 1 (V1) and 2 (V2) exist; informs to them are counted, not sent. After
// every message each inform list holds only parameters of the object and no duplicates.
#include <cstdlib>

#include "FuzzInput.h"
#include "NetObject.h"
#include "NetworkFront.h"

namespace {

const VX_NET_DATA_SCALE PARAMETERS = 4;

class cFuzzNetwork : public cNetworkFrontend {
public:
  bool DoesNetworkConnectionExist(const char*) override { return false; }
  bool DoesNetworkConnectionExist(UWORD id) override { return id == 1 || id == 2; }
  UWORD NetworkFindConnection(const char*) override { return INVALID_CONNECTION_ID; }
  std::string NetworkGetHostNameFromConnId(UWORD) override { return std::string(); }
  UWORD NetworkGetNumberOfConnections() override { return 2; }
  void SendNetworkMessage(const cVIDurMessage&) override { ++mSent; }
  void SendNetworkDatagramMessage(const cVIDurMessage&) override { ++mSent; }
  bool NetworkIsConnectionVIDurV2(UWORD id) override { return id == 2; }
  unsigned long mSent = 0;
};

// Syncs are answered with nothing.
class cFuzzObject : public cNetObject {
public:
  cFuzzObject() : cNetObject("Fuzz Object", PARAMETERS) {}
  void UpdateNewObject(UWORD, VX_NET_DATA_SCALE, VX_NET_DATA_SCALE, VX_NET_DATA_SCALE) override {}
};

const VX_NET_DATA_SCALE METHODS[] = {M_OBJECT_ADD_TO_INFORM_LIST, M_OBJECT_REMOVE_FROM_INFORM_LIST,
                                     M_OBJECT_ADD_TO_DELETE_LIST, M_OBJECT_DELETED,
                                     M_OBJECT_REMOVE_FROM_DELETE_LIST, PARAMETER_BASE, PARAMETER_BASE + 1};

void CheckLists(const cNetObject& object) {
  for (VX_NET_DATA_SCALE p = 0; p < PARAMETERS; ++p) {
    for (const sInformListEntry* a = object.GetInformList(p); a; a = a->mNext)
      for (const sInformListEntry* b = a->mNext; b; b = b->mNext)
        if (a->mConnectionId == b->mConnectionId && a->mHandle == b->mHandle && a->mMethod == b->mMethod) abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static cFuzzNetwork network;
  SetNetworkFrontend(&network);
  cFuzzInput input(data, size);
  tOwned<cFuzzObject> object(new cFuzzObject);
  for (int i = 0; i < 64 && !input.Empty(); ++i) {
    const UBYTE kind = input.Byte();
    const UBYTE connection = input.Byte() % 3;
    const VX_NET_DATA_SCALE source = input.Byte();
    const std::vector<UBYTE> payload = input.Record();
    cVIDurMessage message(VX_NET_DATA_SCALE(payload.size()));
    SetPayload(message, payload);
    message.mConnectionId = connection;
    message.mSource = source;
    message.mDestination = object->GetHandle();
    message.mMethod = METHODS[kind % (sizeof(METHODS) / sizeof(METHODS[0]))];
    if (message.mMethod >= PARAMETER_BASE)
      object->InformOtherObjects(message);
    else
      object->EntrypointMessage(message);
    CheckLists(*object);
  }
  // Every subscriber of a connection leaves with it.
  object->ConnectionTerminated(1, false);
  object->ConnectionTerminated(2, false);
  for (VX_NET_DATA_SCALE p = 0; p < PARAMETERS; ++p)
    for (const sInformListEntry* e = object->GetInformList(p); e; e = e->mNext)
      if (e->mConnectionId == 1 || e->mConnectionId == 2) abort();
  return 0;
}

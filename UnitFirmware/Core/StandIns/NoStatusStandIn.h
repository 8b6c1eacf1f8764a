#pragma once
// A registered stand-in with no status block yet. A status request is refused at once, so a
// scene capture drops the entry and goes on instead of waiting for an answer that never
// comes; a status sent back is ignored.
#include "NetObject.h"
#include "VIDurMessage.h"

class cNoStatusStandIn : public cNetObject {
public:
  using cNetObject::cNetObject;

protected:
  UBYTE StatusMethods() const override { return STATUS_SET_GET_RECALL; }
  void GetStoredStatus(const cVIDurMessage& request) override { Reply(request, M_REPLY_FAIL); }
};

#pragma once
// A registered stand-in with no status block yet. A status request is refused at once, so a
// scene capture drops the entry and goes on instead of waiting for an answer that never
// comes; a status sent back is ignored.
#include "NetObject.h"
#include "VIDurMessage.h"

class cNoStatusStandIn : public cNetObject {
public:
  using cNetObject::cNetObject;

  void EntrypointMessage(cVIDurMessage& message) override {
    switch (message.mMethod) {
      case M_ALL_GET_CURRENT_STORE:
        Reply(message, M_REPLY_FAIL);
        break;
      case M_ALL_SET_CURRENT_STORE:
      case M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED:
        break;
      default:
        cNetObject::EntrypointMessage(message);
    }
  }
};

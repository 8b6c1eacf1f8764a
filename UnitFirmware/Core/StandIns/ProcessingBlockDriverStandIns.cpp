/*
 * Stores the raw bytes of each parameter message under its method number, passes the message on to
 * other objects, and sends the stored bytes again when UpdateNewObject asks for them. The driver
 * forwards reset and recall filter calls to its block object and skips them when there is none.
 */
#include "ProcessingBlockDriverStandIns.h"

#include "Channels/ObjectMessages.h"
#include "Syscall.h"

using namespace nChannelObjects;

// --- DSP object

cProcessingBlockObjectStandIn::cProcessingBlockObjectStandIn(const char* name)
    : cNoStatusStandIn(name, NUMBER_OF_PARAMETERS), mSceneSafe(false) {}

void cProcessingBlockObjectStandIn::EntrypointMessage(cVIDurMessage& message) {
  const VX_NET_DATA_SCALE method = message.mMethod;
  // Testing the lower bound first keeps the subtraction from going below zero.
  if (method >= PARAMETER_BASE && method - PARAMETER_BASE < NUMBER_OF_PARAMETERS) {
    const UBYTE* data = message.GetDataBuffer();
    mValues[method] = std::vector<UBYTE>(data, data + message.GetLength());
    // The value is stored before others are informed, so a read made during the notification finds
    // the new one.
    InformOtherObjects(message);
    return;
  }
  // Methods in this range are dropped without a reply.
  if (method >= NON_PARAMETER_BASE && method < PARAMETER_BASE) return;
  switch (method) {
    // Caught here so that these two do not reach the base class.
    case M_ALL_COPY_DEFAULT_TO_CURRENT_STORE:
    case M_CURRENT_STORE_TRACKING_CHANGES:
      break;
    case M_ALL_ABSOLUTE_UPDATE_CURRENT_STORE:
      // No status of its own yet.
      Reply(message, M_REPLY_FAIL);
      break;
    default:
      // Status requests are refused and statuses ignored there.
      cNoStatusStandIn::EntrypointMessage(message);
      break;
  }
}

void cProcessingBlockObjectStandIn::UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle,
                                                    VX_NET_DATA_SCALE method, VX_NET_DATA_SCALE sourceMethod) {
  auto it = mValues.find(sourceMethod);
  // A parameter that has not been received since construction or the last reset sends nothing,
  // rather than an invented default.
  if (it == mValues.end()) return;
  SendBytes(connectionId, handle, method, it->second.data(), VX_NET_DATA_SCALE(it->second.size()));
}

void cProcessingBlockObjectStandIn::Reset() { mValues.clear(); }

std::vector<UBYTE> cProcessingBlockObjectStandIn::GetValue(VX_NET_DATA_SCALE method) const {
  auto it = mValues.find(method);
  // An empty result can also mean that a message without data was stored.
  return it == mValues.end() ? std::vector<UBYTE>() : it->second;
}

// --- Drivers

cProcessingBlockDriverStandIn::cProcessingBlockDriverStandIn(cFPGAAudioProc* processor, std::vector<ULONG> addresses,
                                                             bool defaults)
    : mProcessor(processor), mAddresses(std::move(addresses)), mDefaults(defaults) {}

cProcessingBlockDriverStandIn::~cProcessingBlockDriverStandIn() { DestroyAudioObject(); }

void cProcessingBlockDriverStandIn::Reset() {
  if (GetBlockObject()) GetBlockObject()->Reset();
}

void cProcessingBlockDriverStandIn::SetRecallFilter(bool safe) {
  if (GetBlockObject()) GetBlockObject()->SetRecallFilter(safe);
}

bool cProcessingBlockDriverStandIn::GetRecallFilter() const {
  return GetBlockObject() && GetBlockObject()->GetRecallFilter();
}

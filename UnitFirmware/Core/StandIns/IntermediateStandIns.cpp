#include "IntermediateStandIns.h"

#include "Syscall.h"

namespace {
std::string Text(const char* name) { return name ? std::string(name) : std::string(); }
}  // namespace

cBlockIntermediateStandIn::cBlockIntermediateStandIn(const char* name, VX_NET_DATA_SCALE parameters,
                                                     const char* firstDSPObject, const char* secondDSPObject)
    : cNetObject(name, parameters), mFirstDSPObject(Text(firstDSPObject)), mSecondDSPObject(Text(secondDSPObject)) {}

void cBlockIntermediateStandIn::EntrypointMessage(cVIDurMessage& message) { cNetObject::EntrypointMessage(message); }

cCompressorIntermediateStandIn::cCompressorIntermediateStandIn(const char* name, const char* firstDSPObject,
                                                               const char* secondDSPObject)
    : cBlockIntermediateStandIn(name, 0, firstDSPObject, secondDSPObject) {}

cSideChainSelectIntermediateStandIn::cSideChainSelectIntermediateStandIn(const char* name, const char* firstDSPObject,
                                                                         const char* secondDSPObject)
    : cBlockIntermediateStandIn(name, 0, firstDSPObject, secondDSPObject) {}

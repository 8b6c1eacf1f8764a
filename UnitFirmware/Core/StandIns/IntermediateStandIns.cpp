#include "IntermediateStandIns.h"

#include "Syscall.h"

namespace {
std::string Text(const char* name) { return name ? std::string(name) : std::string(); }
}  // namespace

cBlockIntermediateStandIn::cBlockIntermediateStandIn(const char* name, VX_NET_DATA_SCALE parameters,
                                                     const char* firstDSPObject, const char* secondDSPObject)
    : cNetObject(name, parameters), mFirstDSPObject(Text(firstDSPObject)), mSecondDSPObject(Text(secondDSPObject)) {}

void cBlockIntermediateStandIn::EntrypointMessage(cVIDurMessage& message) { cNetObject::EntrypointMessage(message); }


cStereoImageIntermediateStandIn::cStereoImageIntermediateStandIn(const char* name, UBYTE input)
    : cBlockIntermediateStandIn(name, 0, nullptr, nullptr), mInput(input) {}

cXOverIntermediateStandIn::cXOverIntermediateStandIn(const char* name, UBYTE zone, UBYTE ways, bool stereo)
    : cBlockIntermediateStandIn(name, 0, nullptr, nullptr), mZone(zone), mWays(ways), mStereo(stereo) {}

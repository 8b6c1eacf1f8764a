/*
 * Registers a processing block's object and keeps its own copies of the DSP object names, leaving
 * message handling to the base class.
 */
#include "IntermediateStandIns.h"

#include "Syscall.h"

namespace {
// A std::string must not be built from a null pointer.
std::string Text(const char* name) { return name ? std::string(name) : std::string(); }
}  // namespace

cBlockIntermediateStandIn::cBlockIntermediateStandIn(const char* name, VX_NET_DATA_SCALE parameters,
                                                     const char* firstDSPObject, const char* secondDSPObject)
    : cNetObject(name, parameters), mFirstDSPObject(Text(firstDSPObject)), mSecondDSPObject(Text(secondDSPObject)) {}

void cBlockIntermediateStandIn::EntrypointMessage(cVIDurMessage& message) { cNetObject::EntrypointMessage(message); }

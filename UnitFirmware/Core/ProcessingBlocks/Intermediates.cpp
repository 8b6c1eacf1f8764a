/*
 * Builds the user-parameter objects of the processing blocks. Each constructor hands its name,
 * parameter count and DSP object names to cBlockIntermediate and stores whatever extra values its
 * block has. Messages are passed straight on to cNetObject, and the base destructor unregisters
 * the object under the syscall lock.
 */
#include "Intermediates.h"

#include "Syscall.h"

namespace {
// Building a std::string from a null pointer is undefined, so null becomes an empty string. That
// is how a missing DSP object is represented from here on.
std::string Text(const char* name) { return name ? std::string(name) : std::string(); }
}  // namespace

cBlockIntermediate::cBlockIntermediate(const char* name, VX_NET_DATA_SCALE parameters, const char* firstDSPObject,
                                       const char* secondDSPObject)
    : cNetObject(name, parameters), mFirstDSPObject(Text(firstDSPObject)), mSecondDSPObject(Text(secondDSPObject)) {}

// The lock is held until Unregister has returned. The derived part is already destroyed when this
// body runs, so nothing here may depend on it.
cBlockIntermediate::~cBlockIntermediate() {
  cSyscallLocker lock;
  Unregister();
}

void cBlockIntermediate::EntrypointMessage(cVIDurMessage& message) { cNetObject::EntrypointMessage(message); }

// The base gets a parameter count of 0; the band count and the other values are stored unchecked,
// exactly as the caller gave them.
cParametricEqIntermediate::cParametricEqIntermediate(const char* name, UBYTE bands, const char* firstDSPObject,
                                                     const char* secondDSPObject, double gainScale, bool first,
                                                     bool second, double rate, double period, ULONG scale)
    : cBlockIntermediate(name, 0, firstDSPObject, secondDSPObject),
      mBands(bands),
      mGainScale(gainScale),
      mFirstFlag(first),
      mSecondFlag(second),
      mRate(rate),
      mPeriod(period),
      mScale(scale) {}

cSideChainPEQIntermediate::cSideChainPEQIntermediate(const char* name, UBYTE bands, const char* firstDSPObject,
                                                     const char* secondDSPObject)
    : cBlockIntermediate(name, 0, firstDSPObject, secondDSPObject), mBands(bands) {}

// The one block here with a parameter count other than 0.
cGateIntermediate::cGateIntermediate(const char* name, const char* firstDSPObject, const char* secondDSPObject)
    : cBlockIntermediate(name, NUMBER_OF_PARAMETERS, firstDSPObject, secondDSPObject) {}

cCompressorIntermediate::cCompressorIntermediate(const char* name, const char* firstDSPObject,
                                                 const char* secondDSPObject)
    : cBlockIntermediate(name, 0, firstDSPObject, secondDSPObject) {}

cSideChainSelectIntermediate::cSideChainSelectIntermediate(const char* name, const char* firstDSPObject,
                                                           const char* secondDSPObject)
    : cBlockIntermediate(name, 0, firstDSPObject, secondDSPObject) {}

cDelayIntermediate::cDelayIntermediate(const char* name, const char* firstDSPObject, const char* secondDSPObject)
    : cBlockIntermediate(name, 0, firstDSPObject, secondDSPObject) {}

cLimiterIntermediate::cLimiterIntermediate(const char* name, const char* firstDSPObject, const char* secondDSPObject)
    : cBlockIntermediate(name, 0, firstDSPObject, secondDSPObject) {}

cGraphicEqIntermediate::cGraphicEqIntermediate(const char* name, const char* firstDSPObject,
                                               const char* secondDSPObject)
    : cBlockIntermediate(name, 0, firstDSPObject, secondDSPObject) {}

cAllPassEqIntermediate::cAllPassEqIntermediate(const char* name, const char* firstDSPObject,
                                               const char* secondDSPObject)
    : cBlockIntermediate(name, 0, firstDSPObject, secondDSPObject) {}

// Belongs to an input and not to named DSP objects, so both names stay empty.
cStereoImageIntermediate::cStereoImageIntermediate(const char* name, UBYTE input)
    : cBlockIntermediate(name, 0, nullptr, nullptr), mInput(input) {}

// Identified by zone and number of ways; as with the stereo image, both DSP object names are
// empty.
cXOverIntermediate::cXOverIntermediate(const char* name, UBYTE zone, UBYTE ways, bool stereo)
    : cBlockIntermediate(name, 0, nullptr, nullptr), mZone(zone), mWays(ways), mStereo(stereo) {}

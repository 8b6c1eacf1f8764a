/*
 * Keeps the raw bytes of each parameter message a processing block receives, relays the message,
 * and replays the kept bytes to an object that syncs later. On the driver side, a derived
 * constructor hands its processor, DSP addresses and defaults flag to the common base, then
 * creates the block object in its body. The base driver passes resets and the recall filter on to
 * that object, and its destructor disposes of it. Messages reach the block object directly,
 * without passing through the driver.
 */
#include "ProcessingBlockDrivers.h"

#include "Channels/ObjectMessages.h"
#include "Syscall.h"

using namespace nChannelObjects;

// --- DSP object

cProcessingBlockObject::cProcessingBlockObject(const char* name)
    : cNetObject(name, NUMBER_OF_PARAMETERS), mSceneSafe(false) {}

// The lock is held until the end of this body, so it spans the whole of Unregister().
// Unregistering here, rather than relying on the base destructor, matters because mValues is
// already gone by the time that one runs.
cProcessingBlockObject::~cProcessingBlockObject() {
  cSyscallLocker lock;
  Unregister();
}

// Sorts a message by its method number: a parameter is kept and relayed, the non-parameter range
// below it is dropped without a reply, and what the switch doesn't name goes to the base class.
void cProcessingBlockObject::EntrypointMessage(cVIDurMessage& message) {
  const VX_NET_DATA_SCALE method = message.mMethod;
  // The first comparison keeps the subtraction from going below zero. With 128 parameters,
  // PARAMETER_BASE + 127 is the last one kept, and PARAMETER_BASE + 128 falls through to the
  // switch.
  if (method >= PARAMETER_BASE && method - PARAMETER_BASE < NUMBER_OF_PARAMETERS) {
    const UBYTE* data = message.GetDataBuffer();
    // The payload is copied because it must outlive the message. The key is the full method
    // number, not the offset from PARAMETER_BASE, and a second message for the same method
    // replaces the first value.
    mValues[method] = std::vector<UBYTE>(data, data + message.GetLength());
    InformOtherObjects(message);
    return;
  }
  if (method >= NON_PARAMETER_BASE && method < PARAMETER_BASE) return;
  switch (method) {
    // These store commands are accepted without any reply or change to the kept values, whereas
    // the two requests below are answered with a failure.
    case M_ALL_SET_CURRENT_STORE:
    case M_ALL_COPY_DEFAULT_TO_CURRENT_STORE:
    case M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED:
    case M_CURRENT_STORE_TRACKING_CHANGES:
      break;
    case M_ALL_GET_CURRENT_STORE:
    case M_ALL_ABSOLUTE_UPDATE_CURRENT_STORE:
      // No status of its own yet.
      Reply(message, M_REPLY_FAIL);
      break;
    default:
      cNetObject::EntrypointMessage(message);
      break;
  }
}

// The value is looked up under this object's own sourceMethod but sent under the newcomer's handle
// and method. If nothing has been kept, nothing is sent, so the newcomer stays as it is until the
// next parameter message.
void cProcessingBlockObject::UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                                             VX_NET_DATA_SCALE sourceMethod) {
  auto it = mValues.find(sourceMethod);
  if (it == mValues.end()) return;
  SendBytes(connectionId, handle, method, it->second.data(), VX_NET_DATA_SCALE(it->second.size()));
}

// Subscribers are not told, and the recall filter flag survives.
void cProcessingBlockObject::Reset() { mValues.clear(); }

// Returns a copy, so later messages don't alter what the caller holds. A parameter that arrived
// with a zero-length payload also reads as empty.
std::vector<UBYTE> cProcessingBlockObject::GetValue(VX_NET_DATA_SCALE method) const {
  auto it = mValues.find(method);
  return it == mValues.end() ? std::vector<UBYTE>() : it->second;
}

// --- Drivers

cProcessingBlockDriver::cProcessingBlockDriver(cFPGAAudioProc* processor, std::vector<ULONG> addresses, bool defaults)
    : mProcessor(processor), mAddresses(std::move(addresses)), mDefaults(defaults) {}

// Derived constructors create the block object with new and leave its release to this call, so a
// derived driver must not delete it as well.
cProcessingBlockDriver::~cProcessingBlockDriver() { DestroyAudioObject(); }

// The block object may be null as far as this class knows, since creating it is left to the
// derived constructor.
void cProcessingBlockDriver::Reset() {
  if (GetBlockObject()) GetBlockObject()->Reset();
}

void cProcessingBlockDriver::SetRecallFilter(bool safe) {
  if (GetBlockObject()) GetBlockObject()->SetRecallFilter(safe);
}

bool cProcessingBlockDriver::GetRecallFilter() const { return GetBlockObject() && GetBlockObject()->GetRecallFilter(); }

cStereoImageDriver::cStereoImageDriver(const char* name, bool left, cNonVolatileStorageManager&, UBYTE,
                                       cFPGAInputProc* processor, UWORD inputCoefficient,
                                       UWORD stereoContributionCoefficient, bool stereo)
    : cProcessingBlockDriver(processor, {inputCoefficient, stereoContributionCoefficient}, false), mLeft(left) {
  // Created in the body because mAudioObject belongs to a base class and can't appear in this
  // initializer list. It must be a cStereoImage, as GetStereoImage() casts to that type unchecked.
  mAudioObject = new cStereoImage(name, stereo);
}

void cStereoImageDriver::SetStereo(bool stereo) { GetStereoImage()->SetStereo(stereo); }

cSideChainPEQDriver::cSideChainPEQDriver(const char* name, UBYTE, cNonVolatileStorageManager&, double, double, double,
                                         ULONG, ULONG coefficientAddress, cFPGAAudioProc* processor, bool defaults)
    : cProcessingBlockDriver(processor, {coefficientAddress}, defaults) {
  mAudioObject = new cProcessingBlockObject(name);
}

cGateDriver::cGateDriver(const char* name, cNonVolatileStorageManager&, cFPGAAudioProc* processor,
                         UWORD channelBaseAddress)
    : cProcessingBlockDriver(processor, {channelBaseAddress}, false) {
  mAudioObject = new cProcessingBlockObject(name);
}

cParametricEQDriver::cParametricEQDriver(const char* name, UBYTE, cNonVolatileStorageManager&, double, double, double,
                                         ULONG, UWORD coefficientBase, cFPGAAudioProc* processor, bool defaults, bool,
                                         bool crossoverWay, UBYTE ways, UBYTE way)
    : cProcessingBlockDriver(processor, {coefficientBase}, defaults),
      mCrossoverWay(crossoverWay),
      mWays(ways),
      mWay(way) {
  // The exact type matters: GetParametricEQ() casts to cParametricEQ without checking.
  mAudioObject = new cParametricEQ(name);
}

cCompressorDriver::cCompressorDriver(const char* name, cNonVolatileStorageManager&, cFPGAAudioProc* processor,
                                     sCompressorParamAddressList* parameters, ULONG sideChainFilterAddress, UWORD,
                                     bool defaults)
    : cProcessingBlockDriver(processor, {sideChainFilterAddress}, defaults), mParameters(parameters) {
  // The parameter list is kept by pointer alone, so it has to stay valid for as long as
  // GetParameterAddresses() is used.
  mAudioObject = new cProcessingBlockObject(name);
}

cSideChainSelectDriver::cSideChainSelectDriver(const char* name, cChannelMapper*, eAudioChannelType type, UWORD,
                                               bool stereo, bool compressorSideChain, cNonVolatileStorageManager&,
                                               cFPGAAudioProc* processor, UWORD stereoFlag, UWORD selfKeyedFlag,
                                               bool defaults)
    : cProcessingBlockDriver(processor, {stereoFlag, selfKeyedFlag}, defaults),
      mType(type),
      mCompressorSideChain(compressorSideChain) {
  // GetSideChainSelect() depends on this type, and so do SetStereo() and RefreshSource(), which
  // use its result without a null test.
  mAudioObject = new cSideChainSelect(name, stereo);
}

void cSideChainSelectDriver::SetStereo(bool stereo) { GetSideChainSelect()->SetStereo(stereo); }

void cSideChainSelectDriver::RefreshSource() { GetSideChainSelect()->RefreshSource(); }

cDelayDriver::cDelayDriver(const char* name, cFPGADelayUnitBase* delayUnit, UBYTE line, bool defaults)
    : cProcessingBlockDriver(nullptr, {line}, defaults), mDelayUnit(delayUnit) {
  mAudioObject = new cProcessingBlockObject(name);
}

cInputDelayDriver::cInputDelayDriver(const char* name, cFPGADelayUnitBase* delayUnit, UBYTE input,
                                     cNonVolatileStorageManager&)
    : cDelayDriver(name, delayUnit, input, false) {}

cMixDelayDriver::cMixDelayDriver(const char* name, cFPGADelayUnitBase* delayUnit, UBYTE mix,
                                 cNonVolatileStorageManager&, bool defaults)
    : cDelayDriver(name, delayUnit, mix, defaults) {}

// GetAddresses() returns the coefficient base at index 0, the dry bypass at 1 and the wet bypass
// at 2. The parametric EQ is one that already exists elsewhere; this driver refers to it and
// doesn't delete it.
cGraphicEQDriver::cGraphicEQDriver(const char* name, cFPGAMixProc* processor, ULONG coefficientBase,
                                   ULONG dryBypassAddress, ULONG wetBypassAddress, cNonVolatileStorageManager&,
                                   cParametricEQ* parametricEQ, bool defaults)
    : cProcessingBlockDriver(processor, {coefficientBase, dryBypassAddress, wetBypassAddress}, defaults),
      mParametricEQ(parametricEQ) {
  mAudioObject = new cProcessingBlockObject(name);
}

cAllpassEQDriver::cAllpassEQDriver(const char* name, cNonVolatileStorageManager&, double, ULONG,
                                   UWORD allpassCoefficientBase, UWORD polarityCoefficientBase,
                                   cFPGAAudioProc* processor, bool defaults, bool)
    : cProcessingBlockDriver(processor, {allpassCoefficientBase, polarityCoefficientBase}, defaults) {
  mAudioObject = new cProcessingBlockObject(name);
}

// The order in the braces fixes the indexes seen through GetAddresses(): threshold 0, bypass 1,
// attack 2, release 3.
cLimiterDriver::cLimiterDriver(const char* name, cNonVolatileStorageManager&, cFPGAAudioProc* processor,
                               UWORD thresholdAddress, UWORD bypassAddress, UWORD attackAddress, UWORD releaseAddress,
                               bool defaults)
    : cProcessingBlockDriver(processor, {thresholdAddress, bypassAddress, attackAddress, releaseAddress}, defaults) {
  mAudioObject = new cProcessingBlockObject(name);
}

/*
 * Implements a group of service objects that mostly take their construction arguments and register
 * under a name, leaving storage, mixer and driver arguments unused. What behaviour there is
 * consists of noting calls: stereo changes, feedback resets and recall filters are kept in members
 * for later reading. The signal generator driver differs in that it is no named object itself but
 * creates one and gives it up again in its destructor.
 */
#include "BlockServices.h"

#include <cstdio>

#include "Syscall.h"

const char* const cAutoMicMixer::OBJECT_NAME = "Automatic Mic Mixer";
const char* const cDelaySettings::OBJECT_NAME = "Delay Settings";

cServiceObject::cServiceObject(const char* name, VX_NET_DATA_SCALE parameters, bool tick)
    : cNetObject(name, parameters, tick), mRecallFilter(false) {}

// The lock is a local of this body, so it covers Unregister and is released before the base class
// destructor runs.
cServiceObject::~cServiceObject() {
  cSyscallLocker lock;
  Unregister();
}

cXOverLevelControl::cXOverLevelControl(const char* name, cNonVolatileStorageManager&, cMixerConfigurationBase&,
                                       UBYTE zone)
    : cServiceObject(name), mZone(zone) {}

cAmbientNoiseCompensator::cAmbientNoiseCompensator(const char* name, cNonVolatileStorageManager&, UBYTE zone,
                                                   cMixerConfigurationBase&)
    : cServiceObject(name), mZone(zone) {}

cAutoMicMixer::cAutoMicMixer(cNonVolatileStorageManager&, cMixerConfigurationBase&, cFPGAInputProc*, UBYTE,
                             cMeteringDriverBase* meters)
    : cServiceObject(OBJECT_NAME), mMeters(meters) {}

// Counts each call, even one that repeats the last pair and state.
void cAutoMicMixer::NewInputStereo(UBYTE pair, bool stereo) {
  ++mStereoChanges;
  mLastPair = pair;
  mLastStereo = stereo;
}

cRoomCombinerController::cRoomCombinerController(const char* name, cNonVolatileStorageManager&,
                                                 cMixerConfigurationBase&, cMixerDriver*, cMixMixerDriver*,
                                                 cExpanderReturnMixerDriver*)
    : cServiceObject(name) {}

cSignalGeneratorDriver::cSignalGeneratorDriver(cFPGAMonitorProc*, cNonVolatileStorageManager&, UBYTE index)
    : mIndex(index) {
  char name[MAX_OBJECT_NAME_LENGTH + 1];
  // The index is widened to int before the addition, so 255 gives 256 rather than wrapping to 0;
  // index 0 gives "Signal Generator 01".
  std::snprintf(name, sizeof(name), "Signal Generator %02d", index + 1);
  mAudioObject = new cServiceObject(name);
}

cSignalGeneratorDriver::~cSignalGeneratorDriver() { DestroyAudioObject(); }

cDelaySettings::cDelaySettings(cNonVolatileStorageManager&) : cServiceObject(OBJECT_NAME) {}

cAECController::cAECController(cSPIMasterBase*, cNonVolatileStorageManager&, const char* name, eAEC16Mode)
    : cServiceObject(name) {}

void cAECController::ResetFBAChannel(UBYTE channel) {
  ++mFBAResets;
  mLastFBAReset = channel;
}

// The call counter also rises for a channel beyond the array, which stores nothing.
void cAECController::SetAECRecallFilter(UBYTE channel, bool safe) {
  ++mAECFilterCalls;
  if (channel < AEC_CHANNELS) mAECFilters[channel] = safe;
}

void cAECController::SetFBARecallFilter(UBYTE channel, bool safe) {
  if (channel < FBA_CHANNELS) mFBAFilters[channel] = safe;
}

/*
 * Links each analogue socket's gain compensation to the digital attenuator of the same number at
 * construction, and afterwards only records what callers ask for. Source lookups consult a table
 * of overrides first and fall back to the fixed socket-to-input mapping. Trim and monitor routing
 * requests are appended to two logs that share one mutex. The driver at the end creates one mapper
 * and deletes it again.
 */
#include "ChannelMapperStandIn.h"

#include <QMutexLocker>
#include <cstdio>

#include "Channels/ObjectMessages.h"

namespace {
const UBYTE SOCKETS_LARGE_UNIT = 12;
const UBYTE SOCKETS_SMALL_UNIT = 8;
const VX_NET_DATA_SCALE ANALOGUE_INPUT_DELTA = 4101;
const VX_NET_DATA_SCALE ATTENUATOR_COMPENSATION = 256;
}  // namespace

cChannelMapperStandIn::cChannelMapperStandIn(cNonVolatileStorageManager&, cMixerConfigurationBase&, cAudioCoreDM*,
                                             UBYTE inputs, UBYTE mixes, bool, eExpansionModuleType, bool, eAEC16Mode)
    : mInputs(inputs), mMixes(mixes), mSockets(inputs <= 16 ? SOCKETS_SMALL_UNIT : SOCKETS_LARGE_UNIT) {
  // The second bound keeps a unit with fewer inputs than sockets from linking attenuators of
  // channels it does not have. Names count from 1, so k = 0 links "Unit Analogue Input, Number 01"
  // to "Digital Attenuator Input Channel 01".
  for (UBYTE k = 0; k < mSockets && k < mInputs; ++k) {
    char socket[MAX_OBJECT_NAME_LENGTH + 1];
    char attenuator[MAX_OBJECT_NAME_LENGTH + 1];
    std::snprintf(socket, sizeof(socket), "Unit Analogue Input, Number %02d", k + 1);
    std::snprintf(attenuator, sizeof(attenuator), "Digital Attenuator Input Channel %02d", k + 1);
    nChannelObjects::QueueLink(socket, ANALOGUE_INPUT_DELTA, attenuator, ATTENUATOR_COMPENSATION, false, false, false);
  }
}

cChannelMapperStandIn::~cChannelMapperStandIn() {}

void cChannelMapperStandIn::SetInputChannelSource(UBYTE input, sInputChannelSource source) {
  if (input >= 64) return;
  mSources[input] = source;
  mSourceSet[input] = true;
}

sInputChannelSource cChannelMapperStandIn::GetInputChannelSource(UBYTE input) {
  // mSourceSet tells an input that was set explicitly from one still holding its initial entry.
  // With 8 sockets, an unset input 3 gives analogue socket 3 and an unset input 9 gives no source.
  if (input < 64 && mSourceSet[input]) return mSources[input];
  if (input < mSockets) return {AUDIO_SOURCE_UNIT_ANALOGUE, input};
  return {AUDIO_SOURCE_NONE, input};
}

void cChannelMapperStandIn::SetUnitInputGain(UBYTE socket, GAIN trim) {
  QMutexLocker locker(&mMutex);
  mInputTrims.push_back({socket, trim});
}

void cChannelMapperStandIn::MonitorInputsFromSilence() { AddRouting(MONITOR_ROUTING_SILENCE); }

void cChannelMapperStandIn::MonitorInputsFromInputProcListens() { AddRouting(MONITOR_ROUTING_INPUT_PROC); }

void cChannelMapperStandIn::MonitorInputsFromMixProcListens(bool mixProcessor2) {
  AddRouting(mixProcessor2 ? MONITOR_ROUTING_MIX_PROC_2 : MONITOR_ROUTING_MIX_PROC_1);
}

void cChannelMapperStandIn::AddRouting(eMonitorRouting routing) {
  QMutexLocker locker(&mMutex);
  mRoutings.push_back(routing);
}

std::vector<cChannelMapperStandIn::sInputTrim> cChannelMapperStandIn::GetInputTrims() {
  QMutexLocker locker(&mMutex);
  // The copy is made while the lock is held, so the caller can walk it while other threads append.
  return mInputTrims;
}

std::vector<cChannelMapperStandIn::eMonitorRouting> cChannelMapperStandIn::GetMonitorRoutings() {
  QMutexLocker locker(&mMutex);
  return mRoutings;
}

void cChannelMapperStandIn::ClearLogs() {
  QMutexLocker locker(&mMutex);
  mInputTrims.clear();
  mRoutings.clear();
}

cChannelMapperDriverStandIn::cChannelMapperDriverStandIn(cNonVolatileStorageManager& storage,
                                                         cMixerConfigurationBase& configuration,
                                                         cAudioCoreDM* audioCore, UBYTE inputs, UBYTE mixes,
                                                         eExpansionModuleType module, eAEC16Mode mode) {
  mChannelMapper =
      new cChannelMapperStandIn(storage, configuration, audioCore, inputs, mixes, false, module, false, mode);
}

cChannelMapperDriverStandIn::~cChannelMapperDriverStandIn() {
  delete mChannelMapper;
  // The base class destructor runs after this one and must not find a dangling pointer.
  mChannelMapper = nullptr;
}

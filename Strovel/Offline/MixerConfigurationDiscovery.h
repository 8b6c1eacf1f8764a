#pragma once
// A plain copy of a unit's mixer configuration, kept by following its "Mixer
// Configuration" object (its zone record and its input stereo pairs). It only listens; each change is reported once through the four virtual
// operations, after the new value is stored. Nothing in the application makes one: the
// unit manager's mirror is cStrovelMixerConfigurationDiscovery.
#include "MixerConfiguration/MixerConfiguration.h"
#include "MixerConfigurationRows.h"
#include "NetObject.h"

class cMixerConfigurationDiscovery : public cMixerConfigurationBase, public cNetObject {
 public:
  static constexpr const char* UNIT_OBJECT_NAME = sMixerConfigurationRows::OBJECT_NAME;
  static const VX_NET_DATA_SCALE ZONES = sMixerConfigurationRows::METHOD_ZONE_CONFIG;
  static const VX_NET_DATA_SCALE INPUT_PAIRS = sMixerConfigurationRows::METHOD_INPUT_STEREO_PAIRS;

  // Registers under localName and queues the two links (sync, both ways) to
  // "<host>/Mixer Configuration": create it under the registry lock.
  cMixerConfigurationDiscovery(const char* host, const char* localName, UBYTE inputs, UBYTE mixes);
  ~cMixerConfigurationDiscovery() override;

  void EntrypointMessage(cVIDurMessage& message) override;

  // The two payload readers (syscall thread).
  void ZoneUpdate(const UBYTE* payload, VX_NET_DATA_SCALE length);
  void InputStereoUpdate(const UBYTE* payload, VX_NET_DATA_SCALE length);

 protected:
  virtual void ZoneCountChanged(UBYTE previous, UBYTE now);
  virtual void InputStereoPairChanged(UBYTE pair);
  virtual void ZoneStereoPairChanged(UBYTE pair);
  virtual void XOverWaysChanged();
};

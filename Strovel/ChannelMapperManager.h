#pragma once
// The one place the PC changes a patch of a unit: checks the source against the unit's
// limits, updates the mirror, sends the patch type's table and announces the change.
// Changes reported by the unit are announced the same way.
#include <QObject>

#include "ChannelMapperDiscovery.h"
#include "QObjectCppOwned.h"

class cStrovelMixerConfigurationDiscovery;
class cUnitManager;

class cChannelMapperManager : public cQObjectCppOwned, public cChannelMapperDiscovery {
  Q_OBJECT
 public:
  static const char* const LOCAL_NAME;   // "SV Channel Mapper Manager"
  static const char* const UNIT_OBJECT;  // "Channel Mapper"
  static const int COMBINE_MS = 500;

  // The unit's counts at the time of a manager made without a unit manager.
  struct sUnitCounts {
    int mInputs;
    int mMixes;
    int mMicPres;
  };

  // Parent and counts from the unit manager; named and linked for that unit.
  explicit cChannelMapperManager(cUnitManager* unitManager);
  // A manager of its own (no unit manager): the stereo pairs come from configuration,
  // which may be null.
  cChannelMapperManager(const char* localName, const char* remotePath, const sUnitCounts& counts,
                        cStrovelMixerConfigurationDiscovery* configuration);

  void SetSourceForPatch(cChannelMapperDiscovery::ePatchType type, UWORD index, sAudioSource source);
  // Unregisters the network object and deletes the manager later.
  void Release();

 signals:
  void PatchSourceChanged(int PatchType, int IndexNumber, int SourceType, int SourceNumber, int PriorSourceType,
                          int PriorSourceNumber);
  void SourceChangedSignal(int PatchType, int Channel, int SourceType, int SourceChannel, int PriorSourceType,
                           int PriorSourceChannel);
  void combinedChanged();
  // The outputs of a zone (the left-hand zone of a stereo pair) have changed: the zone
  // channel backends take it as their OutputsChanged.
  void zoneOutputsChanged(int Zone);

 public slots:
  void SourceChangedSlot(int PatchType, int Channel, int SourceType, int SourceChannel, int PriorSourceType,
                         int PriorSourceChannel);
  void anyChangesSlot();
  void anyChangesTimeoutSlot();

 protected:
  void SourceChanged(ePatchType type, UWORD index, sAudioSource source, sAudioSource prior) override;

 private:
  void MakeConnections();
  // Strictly below this for a source type; -1 unchecked, 0 for an unknown type.
  int SourceNumberLimit(int sourceType) const;
  bool InputIsStereoLeft(int input) const;
  bool ZoneIsStereoRight(int zone) const;
  // The zone a source names (zone output or crossover way), -1 for none.
  static int ZoneOfSource(int sourceType, int sourceNumber);

  cUnitManager* mUnitManager;
  cStrovelMixerConfigurationDiscovery* mConfiguration;
  int mMicPres;
  bool mCombinedChangePending;
};

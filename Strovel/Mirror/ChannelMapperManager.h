#pragma once
// The one place the PC changes a patch of a unit: checks the source against the unit's
// limits, updates the mirror, sends the patch type's table and announces the change.
// Changes reported by the unit are announced the same way.
#include <QObject>
#include <QString>

#include "ChannelMapperDiscovery.h"
#include "QObjectCppOwned.h"

class cStrovelMixerConfigurationDiscovery;
class cUnitMirror;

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
  explicit cChannelMapperManager(cUnitMirror* unitManager);
  // A manager of its own (no unit manager): the stereo pairs come from configuration,
  // which may be null.
  cChannelMapperManager(const char* localName, const char* remotePath, const sUnitCounts& counts,
                        cStrovelMixerConfigurationDiscovery* configuration);

  void SetSourceForPatch(cChannelMapperDiscovery::ePatchType type, UWORD index, sAudioSource source);

  // The display name of the source feeding a patch point; empty for none, for a zone
  // beyond the current zones and for the first way of a right-hand zone with a mono sub.
  // Names need the unit manager: a manager of its own names nothing.
  QString SourceNameForPatch(int patchType, int index) const;
  // The names of up to `most` patch points the source feeds, joined by the separator,
  // then "+ N more" for the rest. Echo-canceller and suppressor inputs are not searched.
  QString PatchesUsingSource(const sAudioSource& source, int most, const QString& separator) const;
  // Where a patch point or source is assigned, as shown on its popup.
  static QString AssignmentText(bool available, const QString& list);
  // Patch type 10 stands for no patch point.
  QString PatchAssignmentText(int patchType, int index, bool available) const;
  QString SourceAssignmentText(const sAudioSource& source, bool available) const;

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
  const cStrovelMixerConfigurationDiscovery* Configuration() const;
  bool InputIsStereoLeft(int input) const;
  bool ZoneIsStereoRight(int zone) const;
  // The zone a source names (zone output or crossover way), -1 for none.
  static int ZoneOfSource(int sourceType, int sourceNumber);

  cUnitMirror* mUnitManager;
  cStrovelMixerConfigurationDiscovery* mConfiguration;
  int mMicPres;
  bool mCombinedChangePending;
};

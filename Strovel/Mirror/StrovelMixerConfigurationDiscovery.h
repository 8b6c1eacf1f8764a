#pragma once
// The PC's mirror of a unit's "Mixer Configuration": zone count, crossover ways, zone and
// input stereo pairs and mono subs, with the mix channel each zone way uses.
#include <QList>
#include <QString>

#include "OwnedLater.h"
#include "QObjectCppOwned.h"
#include "VIDurTypes.h"

class cParamHub;
class cParamHubMultiValDriver;

// Told of what the unit settled: a zone layout (with the zone count before it) and input
// pairs; and that a layout change was sent and is not settled yet.
class cMixerConfigurationListener {
 public:
  virtual ~cMixerConfigurationListener() = default;
  virtual void ApplyZoneConfiguration(int previousZoneCount) = 0;
  virtual void InputStereoChanged(int pair, bool stereo) = 0;
  virtual void ZoneLayoutSent() {}
};

class cStrovelMixerConfigurationDiscovery : public cQObjectCppOwned {
  Q_OBJECT
 public:
  static const char* const HUB_NAME;
  static const char* const UNIT_OBJECT_NAME;

  // listener may be null; localName is the hub's name, remotePath the unit object's.
  cStrovelMixerConfigurationDiscovery(cMixerConfigurationListener* listener, const char* localName,
                                      const QString& remotePath, int inputs, int mixes);
  ~cStrovelMixerConfigurationDiscovery() override;

  int NumberOfZones() const { return mZoneCount; }
  int ZoneXOverWays(int zone) const { return mXOverWays.value(zone); }
  bool ZoneXOverMonoSub(int zone) const { return mMonoSubs.value(zone / 2); }
  bool ZonePairIsStereo(int pair) const { return mZoneStereoPairs.value(pair); }
  bool ZoneIsStereoLeft(int zone) const { return zone % 2 == 0 && mZoneStereoPairs.value(zone / 2); }
  bool ZoneIsStereoRight(int zone) const { return zone % 2 == 1 && mZoneStereoPairs.value(zone / 2); }
  bool InputIsStereoLeft(int input) const { return input % 2 == 0 && mInputStereoPairs.value(input / 2); }
  bool InputIsStereoRight(int input) const { return input % 2 == 1 && mInputStereoPairs.value(input / 2); }
  QList<int> ZoneXOverWaysList() const { return mXOverWays; }
  QList<bool> ZoneXOverMonoSubList() const { return mMonoSubs; }
  QList<bool> ZoneStereoPairList() const { return mZoneStereoPairs; }
  QList<bool> InputStereoPairList() const { return mInputStereoPairs; }
  // M (no mix channel) unless the zone has that way and the channel is below M.
  int MixChannelForZoneWay(int zone, int way) const;
  bool ZoneAndWayForMixChannel(int mix, int* zone, int* way) const;
  static int MixChannelsUsed(int zoneCount, const QList<int>& ways);
  int SpareMixChannels() const { return mMixes - MixChannelsUsed(mZoneCount, mXOverWays); }

  // False when nothing differs from the stored configuration (nothing sent).
  bool SetZonesConfig(int zoneCount, QList<bool> stereoPairs, QList<int> ways, QList<bool> monoSubs, bool storeNow);
  void SetInputStereoPairs(const QList<bool>& pairs);
  bool CheckXOverChange(int newWays, bool newMonoSub, const QList<int>& zones, bool* changed, int* shortfall) const;

  // "MixerConfigV2" text file of the stored configuration; nothing written when it cannot
  // be opened.
  void SaveConfig(const QString& path) const;
  // Reads such a file, fits it to this unit and sends it to be adopted at once.
  bool RestoreConfig(const QString& path, bool* changed);

  cParamHub* Hub() const { return mHub.get(); }

 public slots:
  void InputStereoPairChangedSlot(int pair);
  void InputStereoPairsChangedSlot();
  void ZoneConfigAndStatusChangedSlot();

 private:
  cMixerConfigurationListener* mListener;
  int mInputs;
  int mMixes;
  tOwnedLater<cParamHub> mHub;
  int mZoneCount;
  QList<int> mXOverWays;
  QList<bool> mMonoSubs;
  QList<bool> mZoneStereoPairs;
  QList<bool> mInputStereoPairs;
  QList<int> mMixBasePerZone;
  QList<int> mZonePerMixChannel;
  QList<int> mWayPerMixChannel;
  cParamHubMultiValDriver* mInputPairsSetDriver;
  cParamHubMultiValDriver* mInputPairsDriver;
  cParamHubMultiValDriver* mStatusDriver;
  cParamHubMultiValDriver* mSetDriver;
};

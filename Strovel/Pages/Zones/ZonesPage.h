#pragma once
// The zones page of a unit: its zone backends, the zones of the configured layout without
// right halves, the expander returns into each zone, and the zone layout's counts.
#include <QtQml/qqmlregistration.h>
#include <QList>
#include <QObject>
#include <QStringList>

#include "QObjectCppOwned.h"
#include "QQmlObjectListModel.h"

class cUnitMirror;
class cZoneChannelBackend;
class cZoneExpanderCrossBackend;
class cZoneInputCrossBackend;
class cZoneZoneCrossBackend;

class cZonesPage : public cQObjectCppOwned {
  Q_OBJECT
  QML_NAMED_ELEMENT(ZonesPage)
  QML_UNCREATABLE("Made by the program")
  Q_PROPERTY(QQmlObjectListModel<cZoneChannelBackend>* zoneChannelBackends READ zoneChannelBackends CONSTANT)
  Q_PROPERTY(QList<QObject*> zoneChannelBackendsNoRHS READ zoneChannelBackendsNoRHS NOTIFY
                 zoneChannelBackendsNoRHSChanged)
  Q_PROPERTY(int numberOfZones READ numberOfZones NOTIFY numberOfZonesChanged)
  Q_PROPERTY(int numberOfSpareChannels READ numberOfSpareChannels NOTIFY numberOfSpareChannelsChanged)
  // The unit's echo-canceller card is fitted: the expander returns feed its zones.
  Q_PROPERTY(bool hasExpanderReturns READ hasExpanderReturns NOTIFY hasExpanderReturnsChanged)

 public:
  explicit cZonesPage(cUnitMirror* mirror);

  QQmlObjectListModel<cZoneChannelBackend>* zoneChannelBackends() const { return mZones; }
  // While connected: the zones of the layout without right halves.
  QList<QObject*> zoneChannelBackendsNoRHS() const;
  int numberOfZones() const;
  int numberOfSpareChannels() const;
  bool hasExpanderReturns() const;
  // Null out of range. Control groups come with their editors.
  Q_INVOKABLE QObject* zoneChannelBackend(int ZoneChannel) const;
  // Input InputChannel into zone ZoneChannel; null out of range.
  Q_INVOKABLE QObject* zoneInputCrossBackend(int ZoneChannel, int InputChannel) const;
  // Zone ZoneFromChannel into zone ZoneToChannel; null out of range.
  Q_INVOKABLE QObject* zoneZoneCrossBackend(int ZoneToChannel, int ZoneFromChannel) const;
  cZoneInputCrossBackend* InputCross(int zone, int input) const;
  cZoneZoneCrossBackend* ZoneCross(int to, int from) const;
  // Expander return ExpanderChannel into zone ZoneChannel; null out of range.
  Q_INVOKABLE QObject* zoneExpanderCrossBackend(int ZoneChannel, int ExpanderChannel) const;
  // The expander returns into zone ZoneChannel in return order; empty out of range.
  Q_INVOKABLE QList<QObject*> crosspointsOfZone(int ZoneChannel) const;
  Q_INVOKABLE QObject* groupBackend(int WhichGroup) const;
  // The unit's settled zone layout (empty without a mixer configuration).
  Q_INVOKABLE QList<bool> zonesStereoConfig() const;
  Q_INVOKABLE QList<int> zonesXOverWaysConfig() const;
  Q_INVOKABLE QList<bool> zonesXOverMonoSubsConfig() const;
  Q_INVOKABLE int mixChannelsUsed(int NumberOfZones, const QList<int>& XOverWays) const;
  // Sends a new layout; the lists are fitted to the unit's pairs and zones first. A change
  // of zone count, ways or mono subs keeps the session busy until the unit settles it.
  Q_INVOKABLE void setZonesConfig(int NumberOfZones, QList<bool> StereoPairs, QList<int> XOverWays,
                                  QList<bool> XOverMonoSubs);
  cZoneChannelBackend* At(int zone) const;
  // A zone's output labels ("Full Range", then one per crossover way); empty without it.
  QStringList ZoneOutputLabels(int zone) const;

  // The mirror's rows: the zones, then their crosspoints (input to zone zone-major,
  // zone to zone destination-major, expander returns zone-major), and the lists emptied
  // before they go.
  void SetZones(const QList<cZoneChannelBackend*>& zones);
  void SetCrosspoints(const QList<cZoneInputCrossBackend*>& inputs, const QList<cZoneZoneCrossBackend*>& zones,
                      const QList<cZoneExpanderCrossBackend*>& expanders);
  void Clear();
  // A settled layout: every zone and crosspoint takes its part; true when a pair changed.
  bool ApplyLayout(int previousZoneCount);
  // Inputs 2 pair and 2 pair + 1 joined or left a pair: their crosspoints in every zone follow.
  void InputStereoChanged(int pair, bool stereo);
  // Assigned crosspoints of one kind make their level and mute (the assign grid's modes).
  void UpdateZoneInputCrossBackends();
  void UpdateZoneZoneCrossBackends();
  void UpdateZoneExpanderCrossBackends();
  // The control-group list of crosspoint (input, zone) changed.
  void NotifyZoneInputCrossChanged(int input, int zone);
  void ZoneConfigurationRemoved();

 signals:
  void zoneChannelBackendsNoRHSChanged();
  void numberOfZonesChanged();
  void numberOfSpareChannelsChanged();
  void zoneStereosChanged();
  void hasExpanderReturnsChanged();

 private:
  cUnitMirror* mMirror;
  QQmlObjectListModel<cZoneChannelBackend>* mZones;
  // Entry z * inputs + i, entry t * mixes + f, entry z * returns + r.
  QList<cZoneInputCrossBackend*> mInputCrosspoints;
  QList<cZoneZoneCrossBackend*> mZoneCrosspoints;
  QList<cZoneExpanderCrossBackend*> mCrosspoints;
};

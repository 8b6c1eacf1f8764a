/*
 * Keeps a unit's zone and crosspoint backends in flat lists, finds them by zone and channel, and
 * reads layout facts afresh from the mirror's mixer configuration. SetZones and SetCrosspoints
 * fill the lists; ApplyLayout then carries the settled stereo pairs into each zone and its
 * crosspoints. The lookups compute positions from the mirror's present input, mix and return
 * counts, so the lists must have been built with those same counts. setZonesConfig only hands a
 * layout to the configuration and updates no backend itself; that is ApplyLayout's work.
 */
#include "ZonesPage.h"

#include "StrovelMixerConfigurationDiscovery.h"
#include "Trace.h"
#include "UnitMirror.h"
#include "ZoneChannelBackend.h"
#include "ZoneExpanderCrossBackend.h"
#include "ZoneInputCrossBackend.h"
#include "ZoneZoneCrossBackend.h"

namespace {
const int NUMBER_OF_GROUPS = 32;
}

cZonesPage::cZonesPage(cUnitMirror* mirror)
    : cQObjectCppOwned(mirror), mMirror(mirror), mZones(new QQmlObjectListModel<cZoneChannelBackend>(this)) {
  // hasExpanderReturns is worked out from the mirror on each read, so QML learns of a change only
  // through this forwarded signal.
  connect(mirror, &cUnitMirror::shapeChanged, this, &cZonesPage::hasExpanderReturnsChanged);
}

int cZonesPage::numberOfZones() const {
  const cStrovelMixerConfigurationDiscovery* configuration = mMirror->MixerConfiguration();
  return configuration ? configuration->NumberOfZones() : 0;
}

int cZonesPage::numberOfSpareChannels() const {
  const cStrovelMixerConfigurationDiscovery* configuration = mMirror->MixerConfiguration();
  return configuration ? configuration->SpareMixChannels() : 0;
}

bool cZonesPage::hasExpanderReturns() const { return mMirror->hasAEC(); }

cZoneChannelBackend* cZonesPage::At(int zone) const {
  return zone >= 0 && zone < mZones->count() ? mZones->at(zone) : nullptr;
}

QObject* cZonesPage::zoneChannelBackend(int ZoneChannel) const { return At(ZoneChannel); }

QObject* cZonesPage::zoneExpanderCrossBackend(int ZoneChannel, int ExpanderChannel) const {
  const int returns = mMirror->unitNumberOfExpanderReturns();
  // The return is checked against the row width because an excess would land in the next zone's
  // row: with 8 returns, zone 1 and return 8 would give entry 16, which is zone 2's return 0.
  if (ZoneChannel < 0 || ExpanderChannel < 0 || ExpanderChannel >= returns) return nullptr;
  const int index = ZoneChannel * returns + ExpanderChannel;
  // The size check stands in for an upper limit on the zone, and also covers the emptied list
  // after Clear.
  return index < mCrosspoints.size() ? mCrosspoints.at(index) : nullptr;
}

cZoneInputCrossBackend* cZonesPage::InputCross(int zone, int input) const {
  const int inputs = mMirror->unitNumberOfInputs();
  if (zone < 0 || input < 0 || input >= inputs) return nullptr;
  // With 16 inputs, zone 2 and input 5 give entry 37.
  const int index = zone * inputs + input;
  return index < mInputCrosspoints.size() ? mInputCrosspoints.at(index) : nullptr;
}

cZoneZoneCrossBackend* cZonesPage::ZoneCross(int to, int from) const {
  const int mixes = mMirror->unitNumberOfMixes();
  if (to < 0 || from < 0 || from >= mixes) return nullptr;
  // The destination picks the row: with 16 mixes, zone 1 into zone 3 is entry 49, while zone 3
  // into zone 1 is entry 19.
  const int index = to * mixes + from;
  return index < mZoneCrosspoints.size() ? mZoneCrosspoints.at(index) : nullptr;
}

QObject* cZonesPage::zoneInputCrossBackend(int ZoneChannel, int InputChannel) const {
  return InputCross(ZoneChannel, InputChannel);
}

QObject* cZonesPage::zoneZoneCrossBackend(int ZoneToChannel, int ZoneFromChannel) const {
  return ZoneCross(ZoneToChannel, ZoneFromChannel);
}

QList<QObject*> cZonesPage::crosspointsOfZone(int ZoneChannel) const {
  QList<QObject*> crosspoints;
  for (int e = 0; e < mMirror->unitNumberOfExpanderReturns(); ++e)
    if (QObject* crosspoint = zoneExpanderCrossBackend(ZoneChannel, e)) crosspoints.append(crosspoint);
  return crosspoints;
}

QObject* cZonesPage::groupBackend(int WhichGroup) const {
  Q_UNUSED(WhichGroup);
  static_assert(NUMBER_OF_GROUPS == 32, "groups of a unit");
  return nullptr;
}

QStringList cZonesPage::ZoneOutputLabels(int zone) const {
  const cZoneChannelBackend* backend = At(zone);
  return backend ? backend->zoneOutputs() : QStringList();
}

QList<QObject*> cZonesPage::zoneChannelBackendsNoRHS() const {
  QList<QObject*> list;
  const int zones = numberOfZones();
  // A configuration with more zones than there are backends gives an empty list, so the loop below
  // cannot read past the model.
  if (!mMirror->Connected() || mMirror->MixerConfiguration() == nullptr || zones > mZones->count()) return list;
  for (int z = 0; z < zones; ++z) {
    cZoneChannelBackend* backend = mZones->at(z);
    if (!backend->isStereoRHS()) list.append(backend);
  }
  return list;
}

void cZonesPage::SetZones(const QList<cZoneChannelBackend*>& zones) {
  // Appends and does not replace, so Clear has to come first when the zones are made again.
  mZones->append(zones);
  for (cZoneChannelBackend* backend : zones)
    connect(backend, &cZoneChannelBackend::nameChanged, mMirror, &cUnitMirror::ChannelRenamed);
}

void cZonesPage::SetCrosspoints(const QList<cZoneInputCrossBackend*>& inputs,
                                const QList<cZoneZoneCrossBackend*>& zones,
                                const QList<cZoneExpanderCrossBackend*>& expanders) {
  // Each list must hold complete rows in the order the lookups compute; one missing entry would
  // shift all that follow it.
  mInputCrosspoints = inputs;
  mZoneCrosspoints = zones;
  mCrosspoints = expanders;
}

void cZonesPage::Clear() {
  mInputCrosspoints.clear();
  mZoneCrosspoints.clear();
  mCrosspoints.clear();
  // The row owns the zones and deletes them after the page has gone: the list lets go only.
  for (cZoneChannelBackend* zone : mZones->toList())
    if (zone->parent() == mZones) zone->setParent(nullptr);
  mZones->clear();
  // Sent once the model is empty, so a reader that answers at once gets an empty list and no old
  // zones.
  emit zoneChannelBackendsNoRHSChanged();
}

// Returns true when a pair within the layout changed or the zone count differs from
// previousZoneCount; a change of ways or mono subs alone does not count. The caller supplies the
// old count because the configuration already holds the new one.
bool cZonesPage::ApplyLayout(int previousZoneCount) {
  const cStrovelMixerConfigurationDiscovery* configuration = mMirror->MixerConfiguration();
  if (configuration == nullptr) return false;
  const int zones = configuration->NumberOfZones();
  const QList<int> ways = configuration->ZoneXOverWaysList();
  const QList<bool> monoSubs = configuration->ZoneXOverMonoSubList();
  bool stereoChanged = false;
  const QList<cZoneChannelBackend*> backends = mZones->toList();
  // Backends beyond the configured count are visited too, with false as their first status
  // argument.
  for (int z = 0; z < backends.size(); ++z) {
    cZoneChannelBackend* zone = backends.at(z);
    // Both halves ask about the same pair: zones 4 and 5 both read pair 2.
    const bool stereo = configuration->ZonePairIsStereo(z / 2);
    // The old state must be read before SetStereoStatus is given the new one. Only left halves
    // inside the layout are compared, so unused zones never raise the flag.
    if (z < zones && z % 2 == 0 && stereo != zone->isStereoLHS()) stereoChanged = true;
    // QList's value() gives 0 or false past the end, so lists shorter than the backends are
    // accepted.
    zone->SetStereoStatus(z < zones, ways.value(z), monoSubs.value(z / 2), stereo);
    for (int e = 0; e < mMirror->unitNumberOfExpanderReturns(); ++e)
      if (auto* crosspoint = qobject_cast<cZoneExpanderCrossBackend*>(zoneExpanderCrossBackend(z, e))) {
        if (z % 2 == 0)
          crosspoint->SetZoneStereoLHS(stereo);
        else
          crosspoint->SetZoneStereoRHS(stereo);
      }
    for (int i = 0; i < mMirror->unitNumberOfInputs(); ++i)
      if (cZoneInputCrossBackend* crosspoint = InputCross(z, i)) {
        if (z % 2 == 0)
          crosspoint->SetZoneStereoLHS(stereo);
        else
          crosspoint->SetZoneStereoRHS(stereo);
      }
    const int mixes = mMirror->unitNumberOfMixes();
    // Here the zone is the destination, and in the next loop the source. Crosspoint (to 2, from 5)
    // thus gets its destination state when z is 2 and its source state when z is 5.
    for (int j = 0; j < mixes; ++j)
      if (cZoneZoneCrossBackend* crosspoint = ZoneCross(z, j)) {
        if (z % 2 == 0)
          crosspoint->SetDestZoneStereoLHS(stereo);
        else
          crosspoint->SetDestZoneStereoRHS(stereo);
      }
    for (int j = 0; j < mixes; ++j)
      if (cZoneZoneCrossBackend* crosspoint = ZoneCross(j, z)) {
        if (z % 2 == 0)
          crosspoint->SetSourceZoneStereoLHS(stereo);
        else
          crosspoint->SetSourceZoneStereoRHS(stereo);
      }
  }
  const bool zoneCountChanged = previousZoneCount != zones;
  // The signals wait until the whole loop is done, so listeners do not see half the zones in the
  // old layout.
  if (stereoChanged) emit zoneStereosChanged();
  if (zoneCountChanged) emit numberOfZonesChanged();
  emit numberOfSpareChannelsChanged();
  if (stereoChanged || zoneCountChanged) emit zoneChannelBackendsNoRHSChanged();
  return stereoChanged || zoneCountChanged;
}

// Pair 3 means inputs 6 and 7. The loop covers the unit's mixes and not just the configured zones,
// so crosspoints of unused zones are kept in step too.
void cZonesPage::InputStereoChanged(int pair, bool stereo) {
  for (int z = 0; z < mMirror->unitNumberOfMixes(); ++z) {
    if (cZoneInputCrossBackend* left = InputCross(z, 2 * pair)) left->SetInputStereoLHS(stereo);
    if (cZoneInputCrossBackend* right = InputCross(z, 2 * pair + 1)) right->SetInputStereoRHS(stereo);
  }
}

void cZonesPage::UpdateZoneInputCrossBackends() {
  for (cZoneInputCrossBackend* crosspoint : mInputCrosspoints) crosspoint->CreateAdditionalDriversIfAssigned();
}

void cZonesPage::UpdateZoneZoneCrossBackends() {
  for (cZoneZoneCrossBackend* crosspoint : mZoneCrosspoints) crosspoint->CreateAdditionalDriversIfAssigned();
}

void cZonesPage::UpdateZoneExpanderCrossBackends() {
  for (cZoneExpanderCrossBackend* crosspoint : mCrosspoints) crosspoint->CreateAdditionalDriversIfAssigned();
}

// The input comes first here, but InputCross takes the zone first, hence the swapped arguments.
void cZonesPage::NotifyZoneInputCrossChanged(int input, int zone) {
  if (cZoneInputCrossBackend* crosspoint = InputCross(zone, input)) emit crosspoint->groupGainSummaryChanged();
}

// Both counts read 0 without a configuration, so QML picks up 0 only if the mirror has let go of
// it before this call.
void cZonesPage::ZoneConfigurationRemoved() {
  emit numberOfZonesChanged();
  emit numberOfSpareChannelsChanged();
}

QList<bool> cZonesPage::zonesStereoConfig() const {
  const cStrovelMixerConfigurationDiscovery* configuration = mMirror->MixerConfiguration();
  return configuration ? configuration->ZoneStereoPairList() : QList<bool>();
}

QList<int> cZonesPage::zonesXOverWaysConfig() const {
  const cStrovelMixerConfigurationDiscovery* configuration = mMirror->MixerConfiguration();
  return configuration ? configuration->ZoneXOverWaysList() : QList<int>();
}

QList<bool> cZonesPage::zonesXOverMonoSubsConfig() const {
  const cStrovelMixerConfigurationDiscovery* configuration = mMirror->MixerConfiguration();
  return configuration ? configuration->ZoneXOverMonoSubList() : QList<bool>();
}

// The calculation is static and needs no configuration, so a layout can be tried out before it is
// sent.
int cZonesPage::mixChannelsUsed(int NumberOfZones, const QList<int>& XOverWays) const {
  return cStrovelMixerConfigurationDiscovery::MixChannelsUsed(NumberOfZones, XOverWays);
}

void cZonesPage::setZonesConfig(int NumberOfZones, QList<bool> StereoPairs, QList<int> XOverWays,
                                QList<bool> XOverMonoSubs) {
  cStrovelMixerConfigurationDiscovery* configuration = mMirror->MixerConfiguration();
  if (!configuration) return;
  const int mixes = mMirror->unitNumberOfMixes();
  if (NumberOfZones < 0 || NumberOfZones > mixes) {
    ERR_TRACE("Zone layout not sent: %d zones on a unit of %d", NumberOfZones, mixes);
    return;
  }
  // QML's lists may be of any length: cut or pad them to the unit's pairs and zones.
  auto fit = [](auto& list, int size, auto pad) {
    while (list.size() > size) list.removeLast();
    while (list.size() < size) list.append(pad);
  };
  // The lists came by value, so fitting them leaves the caller's own alone. On a unit of 16 mixes,
  // 3 stereo pairs are padded with false to 8, and 20 way counts are cut to 16.
  fit(StereoPairs, mixes / 2, false);
  fit(XOverWays, mixes, 0);
  fit(XOverMonoSubs, mixes / 2, false);
  configuration->SetZonesConfig(NumberOfZones, StereoPairs, XOverWays, XOverMonoSubs, false);
}

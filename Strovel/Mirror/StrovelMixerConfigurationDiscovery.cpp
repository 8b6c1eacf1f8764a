/*
 * Mirrors a unit's zone layout and input pairing through one hub: a value change on a read driver
 * rebuilds the fields and the mix channel tables, and the listener is told afterwards. Requests go
 * the other way: SetZonesConfig and SetInputStereoPairs normalise their arguments and write to the
 * set drivers, leaving the fields alone until the slots receive the unit's values.
 * CheckXOverChange tries a crossover change against the available mix channels without sending it.
 * SaveConfig writes the fields as text, and RestoreConfig parses such a text, trims it to fit and
 * sends it through the same two setters.
 */
#include "StrovelMixerConfigurationDiscovery.h"

#include <QFile>
#include <QIODevice>
#include <QTextStream>

#include "Conversions.h"
#include "ObjectNames.h"
#include "KeyedHandles.h"
#include "MixerConfigurationRows.h"
#include "ParamHub.h"
#include "Syscall.h"
#include "Trace.h"

const char* const cStrovelMixerConfigurationDiscovery::HUB_NAME = "SV MixerConfig Hub";
const char* const cStrovelMixerConfigurationDiscovery::UNIT_OBJECT_NAME = nObjectNames::MIXER_CONFIGURATION;

namespace {
const sObjectContract& CONFIGURATION = nMixerConfigurationRows::CONTRACT;
typedef sMixerConfigurationRows C;
}  // namespace

cStrovelMixerConfigurationDiscovery::cStrovelMixerConfigurationDiscovery(cMixerConfigurationListener* listener,
                                                                         const char* localName,
                                                                         const QString& remotePath, int inputs,
                                                                         int mixes)
    : cQObjectCppOwned(nullptr), mListener(listener), mInputs(inputs), mMixes(mixes), mZoneCount(0) {
  {
    // The braces end the registry lock as soon as the hub exists; the drivers below are made
    // without it.
    cSyscallLocker lock;
    mHub.reset(new cParamHub(localName, remotePath.toLatin1().constData(), int(C::NUMBER_OF_PARAMETERS)));
  }
  // Pairs are written through "inputPairs" and read through "inputPairsCopy", so writing does not
  // by itself change mInputStereoPairs.
  mInputPairsSetDriver = nKeyedHandles::DriverOn<cParamHubMultiValDriver>(*mHub, CONFIGURATION, "inputPairs", 0,
                                                                          mInputs / 2);
  mInputPairsDriver = nKeyedHandles::DriverOn<cParamHubMultiValDriver>(*mHub, CONFIGURATION, "inputPairsCopy", 0,
                                                                       mInputs / 2);
  connect(mInputPairsDriver, &cParamHubMultiValDriver::valueChanged, this,
          &cStrovelMixerConfigurationDiscovery::InputStereoPairsChangedSlot);
  // The lists get their full size here because the slots assign by index and the setters compare
  // whole lists. The three mix channel tables stay empty until the first settled status.
  for (int i = 0; i < mMixes; ++i) mXOverWays.append(0);
  for (int i = 0; i < mMixes / 2; ++i) {
    mMonoSubs.append(false);
    mZoneStereoPairs.append(false);
  }
  for (int i = 0; i < mInputs / 2; ++i) mInputStereoPairs.append(false);
  mStatusDriver = nKeyedHandles::DriverOn<cParamHubMultiValDriver>(*mHub, CONFIGURATION, "zoneConfigAndStatus", 0,
                                                                   C::ZoneStatusBytes(mMixes));
  connect(mStatusDriver, &cParamHubMultiValDriver::valueChanged, this,
          &cStrovelMixerConfigurationDiscovery::ZoneConfigAndStatusChangedSlot);
  mSetDriver = nKeyedHandles::DriverOn<cParamHubMultiValDriver>(*mHub, CONFIGURATION, "zoneConfig", 0,
                                                                C::ZoneRecordBytes(mMixes));
}

cStrovelMixerConfigurationDiscovery::~cStrovelMixerConfigurationDiscovery() = default;

// The answer mMixes is one past the last channel, so callers must compare with it before indexing.
// With 8 mixes, a base of 6 and 3 ways, ways 0 and 1 give 6 and 7, and way 2 gives 8, which means
// none.
int cStrovelMixerConfigurationDiscovery::MixChannelForZoneWay(int zone, int way) const {
  if (zone < 0 || zone >= mMixBasePerZone.size() || way < 0) return mMixes;
  const int ways = mXOverWays.value(zone);
  if (ways == 0 || way >= ways) return mMixes;
  const int mix = mMixBasePerZone.at(zone) + way;
  return mix < mMixes ? mix : mMixes;
}

// Inverse of MixChannelForZoneWay, read from the tables. The first mZoneCount channels carry no
// way and give false too; on false, zone and way are left untouched.
bool cStrovelMixerConfigurationDiscovery::ZoneAndWayForMixChannel(int mix, int* zone, int* way) const {
  if (mix < 0 || mix >= mZonePerMixChannel.size() || mZonePerMixChannel.at(mix) < 0) return false;
  if (zone) *zone = mZonePerMixChannel.at(mix);
  if (way) *way = mWayPerMixChannel.at(mix);
  return true;
}

// A zone takes one channel for itself and one per way: 4 zones with ways 2, 2, 0, 3 use 4 + 7 =
// 11. Entries past zoneCount are not counted.
int cStrovelMixerConfigurationDiscovery::MixChannelsUsed(int zoneCount, const QList<int>& ways) {
  int used = zoneCount;
  for (int i = 0; i < zoneCount && i < ways.size(); ++i) used += ways.at(i);
  return used;
}

void cStrovelMixerConfigurationDiscovery::ZoneConfigAndStatusChangedSlot() {
  if (mStatusDriver == nullptr) return;
  const QList<int> status = mStatusDriver->value();
  // With 8 mixes the record has 19 bytes: zone count at 0, ways at 1 to 8, stereo pairs at 9 to
  // 12, mono subs at 13 to 16 and the settled flag at 18.
  const int expected = 2 * mMixes + 3;
  if (status.size() < expected) {
    ERR_TRACE("Mixer configuration status of %d bytes ignored, %d expected", int(status.size()), expected);
    return;
  }
  // No field has been touched yet, so leaving here keeps the last settled layout whole.
  if (!UBYTEToBool(UBYTE(status.at(expected - 1)))) return;  // a change is in progress
  const int half = mMixes / 2;
  const int previousZoneCount = mZoneCount;
  mZoneCount = status.at(0);
  QList<bool> stereo;
  for (int p = 0; p < half; ++p) stereo.append(UBYTEToBool(UBYTE(status.at(mMixes + 1 + p))));
  for (int z = 0; z < mMixes; ++z) mXOverWays[z] = status.at(1 + z);

  mMixBasePerZone.clear();
  mZonePerMixChannel.clear();
  mWayPerMixChannel.clear();
  // Ways are laid out after the zones' own channels, zone by zone. A count of 4 with ways 2, 2, 0,
  // 3 gives the bases 4, 6, 8 and 8; zone 2 has no ways, so zone 3 starts at the same base.
  int counter = mZoneCount;
  for (int z = 0; z < mMixes; ++z) {
    mMixBasePerZone.append(counter);
    mZonePerMixChannel.append(-1);
    mWayPerMixChannel.append(-1);
    // The right zone of a stereo pair takes the ways of its left zone.
    counter += (z % 2 == 1 && stereo.at(z / 2)) ? mXOverWays.at(z - 1) : mXOverWays.at(z);
  }
  for (int z = 0; z < mZoneCount && z < mMixes; ++z)
    for (int w = 0; w < mXOverWays.at(z); ++w) {
      // This reads mXOverWays and mMixBasePerZone, so both must be complete before the loop. A way
      // without a channel comes back as mMixes and would index past the tables.
      const int m = MixChannelForZoneWay(z, w);
      if (m < mMixes) {
        mZonePerMixChannel[m] = z;
        mWayPerMixChannel[m] = w;
      }
    }
  for (int p = 0; p < half; ++p) {
    mZoneStereoPairs[p] = stereo.at(p);
    mMonoSubs[p] = UBYTEToBool(UBYTE(status.at(3 * half + 1 + p)));
  }
  // Told last, so that a listener querying this object finds count, ways, pairs and tables from
  // the same status. Only the old zone count is gone by then, hence the argument.
  if (mListener) mListener->ApplyZoneConfiguration(previousZoneCount);
}

void cStrovelMixerConfigurationDiscovery::InputStereoPairsChangedSlot() {
  if (mInputPairsDriver == nullptr) return;
  const QList<int> pairs = mInputPairsDriver->value();
  // Changed pairs are collected first and reported after the loop, so a listener asking about
  // another pair sees its new state already.
  QList<int> changed;
  for (int p = 0; p < mInputs / 2 && p < pairs.size(); ++p) {
    const bool flag = UBYTEToBool(UBYTE(pairs.at(p)));
    if (flag == mInputStereoPairs.at(p)) continue;
    mInputStereoPairs[p] = flag;
    changed.append(p);
  }
  if (mListener)
    for (int p : changed) mListener->InputStereoChanged(p, mInputStereoPairs.at(p));
}

// Reports the stored flag of one pair again, whether or not it changed.
void cStrovelMixerConfigurationDiscovery::InputStereoPairChangedSlot(int pair) {
  if (mListener && pair >= 0 && pair < mInputStereoPairs.size())
    mListener->InputStereoChanged(pair, mInputStereoPairs.at(pair));
}

// Missing entries count as mono and extra ones are ignored, so the record always has one byte per
// pair.
void cStrovelMixerConfigurationDiscovery::SetInputStereoPairs(const QList<bool>& pairs) {
  QList<int> bytes;
  for (int p = 0; p < mInputs / 2; ++p) bytes.append(p < pairs.size() && pairs.at(p) ? 1 : 0);
  if (mInputPairsSetDriver) mInputPairsSetDriver->setValue(bytes);
}

// Brings the arguments to one fixed form before comparing, so that two ways of asking for the same
// layout are equal and are not sent twice.
bool cStrovelMixerConfigurationDiscovery::SetZonesConfig(int zoneCount, QList<bool> stereoPairs, QList<int> ways,
                                                         QList<bool> monoSubs, bool storeNow) {
  const int half = mMixes / 2;
  while (stereoPairs.size() < half) stereoPairs.append(false);
  while (monoSubs.size() < half) monoSubs.append(false);
  while (ways.size() < mMixes) ways.append(0);
  for (int p = 0; p < half; ++p) {
    // Only pairs wholly beyond the zone count are cleared. With 3 zones, pair 1 (zones 2 and 3)
    // stays because 2 < 3, and pair 2 goes.
    if (2 * p >= zoneCount) {
      stereoPairs[p] = false;
      monoSubs[p] = false;
      ways[2 * p] = 0;
      ways[2 * p + 1] = 0;
    }
    // A stereo pair follows its left zone's crossover, and only a stereo pair can keep a mono sub.
    // CheckXOverChange applies the same rule.
    if (stereoPairs.at(p))
      ways[2 * p + 1] = ways.at(2 * p);
    else
      monoSubs[p] = false;
  }
  stereoPairs = stereoPairs.mid(0, half);
  monoSubs = monoSubs.mid(0, half);
  ways = ways.mid(0, mMixes);
  // A new count, new ways or new mono subs are announced to the listener before sending, unless
  // storeNow is set. A change of stereo pairs alone is sent unannounced.
  if (zoneCount != mZoneCount || ways != mXOverWays || monoSubs != mMonoSubs) {
    if (!storeNow && mListener) mListener->ZoneLayoutSent();
  } else if (stereoPairs == mZoneStereoPairs) {
    return false;
  }
  // Same order as the status record up to the mono subs, then the storeNow byte: 18 bytes for 8
  // mixes.
  QList<int> payload;
  payload.append(zoneCount);
  for (int w : ways) payload.append(w);
  for (bool s : stereoPairs) payload.append(s ? 1 : 0);
  for (bool b : monoSubs) payload.append(b ? 1 : 0);
  payload.append(storeNow ? 1 : 0);
  if (mSetDriver) mSetDriver->setValue(payload);
  return true;
}

// Works on copies. True means that the change fits or that nothing differs; changed tells the two
// apart. With 8 mixes and 4 zones without ways, asking 3 ways for zones 0 and 1 needs 4 + 6 = 10,
// so the shortfall is 2 and the result false.
bool cStrovelMixerConfigurationDiscovery::CheckXOverChange(int newWays, bool newMonoSub, const QList<int>& zones,
                                                           bool* changed, int* shortfall) const {
  QList<int> ways = mXOverWays;
  QList<bool> monoSubs = mMonoSubs;
  for (int z : zones) {
    if (z < 0 || z >= ways.size()) continue;
    ways[z] = newWays;
    monoSubs[z / 2] = newMonoSub;
  }
  // The left zone decides for a stereo pair, so new ways asked for the right zone alone are
  // overwritten here.
  for (int p = 0; p < mZoneStereoPairs.size(); ++p) {
    if (mZoneStereoPairs.at(p))
      ways[2 * p + 1] = ways.at(2 * p);
    else
      monoSubs[p] = false;
  }
  if (changed) *changed = false;
  if (shortfall) *shortfall = 0;
  if (ways == mXOverWays && monoSubs == mMonoSubs) return true;
  if (changed) *changed = true;
  const int needed = MixChannelsUsed(mZoneCount, ways);
  if (needed > mMixes) {
    if (shortfall) *shortfall = needed - mMixes;
    return false;
  }
  return true;
}

void cStrovelMixerConfigurationDiscovery::SaveConfig(const QString& path) const {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::Truncate)) return;
  QByteArray text("MixerConfigV2\n");
  for (bool stereo : mInputStereoPairs) text.append(stereo ? 'S' : 'm');
  text.append('\n');
  for (bool stereo : mZoneStereoPairs) text.append(stereo ? 'S' : 'm');
  text.append('\n');
  text.append(QByteArray::number(mZoneCount)).append('\n');
  // RestoreConfig takes the position in this line as the zone number, so each zone must fill
  // exactly one character; a value outside 0 to 9 is written as 0.
  for (int ways : mXOverWays) text.append(char('0' + (ways >= 0 && ways <= 9 ? ways : 0)));
  text.append('\n');
  for (bool sub : mMonoSubs) text.append(sub ? 'Y' : 'N');
  text.append('\n');
  file.write(text);
}

// True means the file was read, even when the zones already matched. The input pairs are sent
// either way and do not count towards changed.
bool cStrovelMixerConfigurationDiscovery::RestoreConfig(const QString& path, bool* changed) {
  if (changed) *changed = false;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
    ERR_TRACE("Unable to open path for config restore %s", path.toUtf8().constData());
    return false;
  }
  // Small by nature: anything beyond a few kilobytes is not a configuration.
  const QByteArray text = file.read(64 * 1024);
  file.close();
  int at = int(text.indexOf('\n'));
  at = at < 0 ? int(text.size()) : at + 1;
  // Past the end this gives NUL, which no loop below accepts, so a text cut short leaves the
  // remaining lists empty.
  auto next = [&]() -> char { return at < text.size() ? text.at(at++) : '\0'; };
  QList<bool> inputPairs, zonePairs, monoSubs;
  QList<int> ways;
  char c = next();
  while (c == 'm' || c == 'S') {
    inputPairs.append(c == 'S');
    c = next();
  }
  // The loop above ended by consuming the line break, so this reads the first character of the
  // next line.
  c = next();
  while (c == 'm' || c == 'S') {
    zonePairs.append(c == 'S');
    c = next();
  }
  // The zone count: a decimal number from the character after the zone pairs' line break.
  int zoneCount = 0;
  // Nine digits give at most 999999999, which still fits an int.
  int digits = 0;
  while (at < text.size() && text.at(at) >= '0' && text.at(at) <= '9' && digits < 9) {
    zoneCount = zoneCount * 10 + (text.at(at++) - '0');
    ++digits;
  }
  next();  // the line break
  c = next();
  while (c >= '0' && c <= '4') {
    ways.append(c - '0');
    c = next();
  }
  c = next();
  while (c == 'N' || c == 'Y') {
    monoSubs.append(c == 'Y');
    c = next();
  }
  SetInputStereoPairs(inputPairs);

  for (int p = 0; p < zonePairs.size(); ++p) {
    // A stereo left zone whose right zone has no entry gets one, so the fit below counts it.
    if (zonePairs.at(p) && 2 * p + 1 == ways.size()) ways.append(ways.at(2 * p));
    if (zonePairs.at(p) && 2 * p + 1 < ways.size()) ways[2 * p + 1] = ways.at(2 * p);
    if (!zonePairs.at(p) && p < monoSubs.size()) monoSubs[p] = false;
  }
  // When the zones alone fill every mix channel, none is left for ways.
  if (zoneCount > mMixes) {
    zoneCount = mMixes;
    ways.clear();
  } else {
    // Drops ways from the last zone backwards until the rest fits, taking both zones of a stereo
    // pair together. With 8 mixes, 4 zones and ways 1, 1, 2, 2 the need is 10: if zones 2 and 3
    // are stereo both entries go, leaving 6; if not, only the last goes, leaving 8. An empty list
    // needs only zoneCount, so the loop ends.
    while (!ways.isEmpty() && MixChannelsUsed(zoneCount, ways) > mMixes) {
      ways.removeLast();
      const int last = int(ways.size()) - 1;
      if (ways.size() % 2 == 1 && zonePairs.value(last / 2)) {
        if (last / 2 < monoSubs.size()) monoSubs[last / 2] = false;
        ways.removeLast();
      }
    }
  }
  const int half = mMixes / 2;
  zonePairs = zonePairs.mid(0, half);
  while (zonePairs.size() < half) zonePairs.append(false);
  ways = ways.mid(0, mMixes);
  while (ways.size() < mMixes) ways.append(0);
  monoSubs = monoSubs.mid(0, half);
  while (monoSubs.size() < half) monoSubs.append(false);
  // storeNow is true, so the listener gets no ZoneLayoutSent for a restore.
  const bool sent = SetZonesConfig(zoneCount, zonePairs, ways, monoSubs, true);
  if (changed) *changed = sent;
  return true;
}

/*
 * Mirrors a unit's zone count, crossover ways, stereo pairs and mono-sub flags into the lists of
 * the mixer configuration. The constructor allocates the lists and then links two parameters;
 * their messages arrive in EntrypointMessage, which hands each payload to its update method. An
 * update stores what differs and then calls the matching change hook.
 */
#include "MixerConfigurationDiscovery.h"

#include <QByteArray>

#include "Conversions.h"
#include "SystemBuilder.h"
#include "Trace.h"

cMixerConfigurationDiscovery::cMixerConfigurationDiscovery(const char* host, const char* localName, UBYTE inputs,
                                                           UBYTE mixes)
    : cMixerConfigurationBase(inputs, mixes), cNetObject(localName, 4, false, false) {
  // The lists must exist before the links below are queued, as the updates write to them. The
  // extra element keeps each list non-empty even for a count of 0.
  mZonesInUse = new UBYTE(0);
  mInputStereo = new bool[inputs / 2 + 1]();
  mZoneStereo = new bool[mixes / 2 + 1]();
  mXOverWays = new UBYTE[mixes + 1]();
  mMonoSub = new bool[mixes / 2 + 1]();
  const QByteArray path = QByteArray(host ? host : "") + '/' + UNIT_OBJECT_NAME;
  // The same number serves as the unit's parameter and as the local method, which is how
  // EntrypointMessage tells the two payloads apart.
  for (VX_NET_DATA_SCALE parameter : {ZONES, INPUT_PAIRS})
    QueueParameterLink(path.constData(), parameter, GetName(), parameter, true, true, false, false);
}

// Unregistered before the lists go, so no message reaches them.
cMixerConfigurationDiscovery::~cMixerConfigurationDiscovery() {
  {
    cSyscallLocker lock;
    Unregister();
  }
  delete mZonesInUse;
  delete[] mInputStereo;
  delete[] mZoneStereo;
  delete[] mXOverWays;
  delete[] mMonoSub;
  mZonesInUse = nullptr;
  mInputStereo = mZoneStereo = mMonoSub = nullptr;
  mXOverWays = nullptr;
}

void cMixerConfigurationDiscovery::EntrypointMessage(cVIDurMessage& message) {
  if (message.mMethod == ZONES) {
    ZoneUpdate(message.GetDataBuffer(), message.GetLength());
  } else if (message.mMethod == INPUT_PAIRS) {
    InputStereoUpdate(message.GetDataBuffer(), message.GetLength());
  } else {
    cNetObject::EntrypointMessage(message);
  }
}

// A short payload is read as far as it goes; the values beyond it stay as they were.
void cMixerConfigurationDiscovery::ZoneUpdate(const UBYTE* payload, VX_NET_DATA_SCALE length) {
  const int m = mMaxZones;
  const int pairs = m / 2;
  // Layout: the zone count, one way count per zone, then a stereo and a mono-sub byte per pair.
  // For 8 zones that is 1 + 8 + 4 + 4 = 17 bytes.
  const VX_NET_DATA_SCALE whole = VX_NET_DATA_SCALE(1 + m + 2 * pairs);
  if (!payload) length = 0;
  if (length < whole) ERR_TRACE("%s: zone layout of %u bytes, %u expected", GetName(), unsigned(length), unsigned(whole));
  if (length == 0) return;

  // The count comes first because the loops below judge zones and pairs by the new value.
  if (payload[0] != *mZonesInUse) {
    const UBYTE previous = *mZonesInUse;
    *mZonesInUse = payload[0];
    ZoneCountChanged(previous, payload[0]);
  }
  const int n = *mZonesInUse;

  bool waysChanged = false;
  for (int z = 0; z < m && VX_NET_DATA_SCALE(1 + z) < length; ++z) {
    // Zones past the count in use get 0 ways, whatever the payload says.
    const UBYTE w = z < n ? payload[1 + z] : 0;
    if (w == mXOverWays[z]) continue;
    mXOverWays[z] = w;
    waysChanged = true;
  }
  // One call covers all zones, made after the last way count is stored.
  if (waysChanged) XOverWaysChanged();

  for (int p = 0; p < pairs && VX_NET_DATA_SCALE(1 + m + p) < length; ++p) {
    bool s = UBYTEToBool(payload[1 + m + p]);
    if (p > n / 2) s = false;
    if (s == mZoneStereo[p]) continue;
    // Stored before the hook runs, so the hook can read the new state.
    mZoneStereo[p] = s;
    ZoneStereoPairChanged(UBYTE(p));
  }

  // Must follow the stereo loop: a pair that is not stereo cannot keep a mono sub.
  for (int p = 0; p < pairs && VX_NET_DATA_SCALE(1 + m + pairs + p) < length; ++p) {
    bool f = UBYTEToBool(payload[1 + m + pairs + p]);
    if (p > n / 2 || !mZoneStereo[p]) f = false;
    mMonoSub[p] = f;
  }
}

void cMixerConfigurationDiscovery::InputStereoUpdate(const UBYTE* payload, VX_NET_DATA_SCALE length) {
  const int pairs = mMaxInputs / 2;
  if (!payload) length = 0;
  if (length < VX_NET_DATA_SCALE(pairs))
    ERR_TRACE("%s: input pairs of %u bytes, %d expected", GetName(), unsigned(length), pairs);
  // One byte per input pair, so 16 inputs take 8 bytes; a shorter payload updates only the leading
  // pairs.
  for (int p = 0; p < pairs && VX_NET_DATA_SCALE(p) < length; ++p) {
    const bool s = UBYTEToBool(payload[p]);
    if (s == mInputStereo[p]) continue;
    mInputStereo[p] = s;
    InputStereoPairChanged(UBYTE(p));
  }
}

// The hooks do nothing here; the new values are already stored when they are called.
void cMixerConfigurationDiscovery::ZoneCountChanged(UBYTE, UBYTE) {}
void cMixerConfigurationDiscovery::InputStereoPairChanged(UBYTE) {}
void cMixerConfigurationDiscovery::ZoneStereoPairChanged(UBYTE) {}
void cMixerConfigurationDiscovery::XOverWaysChanged() {}

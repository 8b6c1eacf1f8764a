/*
 * Stores a mixer configuration behind five pointers that the base class uses but does not
 * allocate, so the same logic works on arrays owned by cMixerConfiguration or on memory a
 * different derived class supplies. While a pointer is null, its getter answers 0 or false and its
 * setter does nothing. The way counts and the zones in use together decide which mix channels are
 * occupied, and both IsConfigValid and GetMixNumberForXOver work from them.
 */
#include "MixerConfiguration.h"

#include <cstring>

cMixerConfigurationBase::cMixerConfigurationBase(UBYTE maxInputs, UBYTE maxZones)
    : mMaxInputs(maxInputs),
      mMaxZones(maxZones),
      mZonesInUse(nullptr),
      mInputStereo(nullptr),
      mZoneStereo(nullptr),
      mXOverWays(nullptr),
      mMonoSub(nullptr) {}

// The pointers stay null here instead of being copied, because two objects would otherwise write
// to the same arrays.
cMixerConfigurationBase::cMixerConfigurationBase(const cMixerConfigurationBase& other)
    : cMixerConfigurationBase(other.mMaxInputs, other.mMaxZones) {}

cMixerConfigurationBase::~cMixerConfigurationBase() {}

cMixerConfigurationBase& cMixerConfigurationBase::operator=(const cMixerConfigurationBase& other) {
  if (this == &other) return *this;
  if (mZonesInUse) *mZonesInUse = other.GetZonesInUse();
  // The loops run over this object's sizes but read through the other's getters, so entries beyond
  // a smaller source become false or 0.
  for (int p = 0; p < mMaxInputs / 2; ++p)
    if (mInputStereo) mInputStereo[p] = other.IsInputPairStereo(UBYTE(p));
  for (int p = 0; p < mMaxZones / 2; ++p) {
    if (mZoneStereo) mZoneStereo[p] = other.IsZonePairStereo(UBYTE(p));
    if (mMonoSub) mMonoSub[p] = other.IsMonoSub(UBYTE(p));
  }
  for (int z = 0; z < mMaxZones; ++z)
    if (mXOverWays) mXOverWays[z] = other.GetXOverWays(UBYTE(z));
  return *this;
}

bool cMixerConfigurationBase::IsConfigValid() const {
  const int zones = GetZonesInUse();
  if (zones > mMaxZones) return false;
  if (zones == 0) return true;
  int ways = 0;
  for (int z = 0; z < zones; ++z) {
    const int w = GetXOverWays(UBYTE(z));
    if (w > MAX_XOVER_WAYS) return false;
    ways += w;
  }
  // Crossover ways must fit in the mixes the zones leave free: with 16 mixes and 12 zones, the
  // ways may add up to 4 at most.
  return ways <= mMaxZones - zones;
}

// With 4 zones in use and way counts 2, 0, 3, 0, way 1 of zone 2 is mix 4 + 2 + 0 + 1 = 7.
UBYTE cMixerConfigurationBase::GetMixNumberForXOver(UBYTE zone, UBYTE way) const {
  const int zones = GetZonesInUse();
  int mix = zones;
  for (int z = 0; z < zone && z < zones; ++z) mix += GetXOverWays(UBYTE(z));
  return UBYTE(mix + way);
}

// Stores the count unchecked; IsConfigValid is what compares it with the maximum.
void cMixerConfigurationBase::SetZonesInUse(UBYTE zones) {
  if (mZonesInUse) *mZonesInUse = zones;
}

void cMixerConfigurationBase::SetInputPairStereo(UBYTE pair, bool stereo) {
  if (mInputStereo && pair < mMaxInputs / 2) mInputStereo[pair] = stereo;
}

void cMixerConfigurationBase::SetZonePairStereo(UBYTE pair, bool stereo) {
  if (mZoneStereo && pair < mMaxZones / 2) mZoneStereo[pair] = stereo;
}

void cMixerConfigurationBase::SetXOverWays(UBYTE zone, UBYTE ways) {
  if (mXOverWays && zone < mMaxZones) mXOverWays[zone] = ways;
}

void cMixerConfigurationBase::SetMonoSub(UBYTE pair, bool monoSub) {
  if (mMonoSub && pair < mMaxZones / 2) mMonoSub[pair] = monoSub;
}

// ---------------------------------------------------------------- cMixerConfiguration

cMixerConfiguration::cMixerConfiguration(UBYTE maxInputs, UBYTE maxZones)
    : cMixerConfigurationBase(maxInputs, maxZones) {
  AllocateMemory();
}

cMixerConfiguration::cMixerConfiguration(const cMixerConfiguration& other) : cMixerConfigurationBase(other) {
  AllocateMemory();
  // Allocation has to come first, since the base assignment skips null pointers and would copy
  // nothing.
  cMixerConfigurationBase::operator=(other);
}

cMixerConfiguration::~cMixerConfiguration() = default;

cMixerConfiguration& cMixerConfiguration::operator=(const cMixerConfigurationBase& other) {
  cMixerConfigurationBase::operator=(other);
  return *this;
}

// Needed beside the base overload: the unique_ptr members would make the implicit copy assignment
// deleted.
cMixerConfiguration& cMixerConfiguration::operator=(const cMixerConfiguration& other) {
  cMixerConfigurationBase::operator=(other);
  return *this;
}

void cMixerConfiguration::AllocateMemory() {
  // One element at least, so every pointer is valid.
  mOwnZonesInUse.reset(new UBYTE(0));
  mOwnInputStereo.reset(new bool[mMaxInputs / 2 + 1]());
  mOwnZoneStereo.reset(new bool[mMaxZones / 2 + 1]());
  mOwnXOverWays.reset(new UBYTE[mMaxZones + 1]());
  mOwnMonoSub.reset(new bool[mMaxZones / 2 + 1]());
  mZonesInUse = mOwnZonesInUse.get();
  mInputStereo = mOwnInputStereo.get();
  mZoneStereo = mOwnZoneStereo.get();
  mXOverWays = mOwnXOverWays.get();
  mMonoSub = mOwnMonoSub.get();
}

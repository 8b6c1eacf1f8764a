#pragma once
// How a unit's mix channels are used: zones in use, stereo input and zone pairs,
// crossover ways per zone and the mono-sub flag of each stereo zone pair.
//
// Mix numbering: mixes 0 .. zones in use - 1 are the zones; the crossover ways follow,
// zone by zone (left side of a stereo pair before its right side), way by way; the rest
// are unused. Every loop over a zone's ways uses that zone's own way count; a stereo
// pair always carries the left zone's count on both sides.
#include <memory>
#include "VIDurTypes.h"

class cMixerConfigurationBase {
public:
  static constexpr UBYTE MAX_XOVER_WAYS = 4;

  cMixerConfigurationBase(UBYTE maxInputs, UBYTE maxZones);
  // Copies the two sizes only; the derived class allocates and assigns.
  cMixerConfigurationBase(const cMixerConfigurationBase& other);
  virtual ~cMixerConfigurationBase();
  // Copies the values; both sides are expected to have the same sizes.
  cMixerConfigurationBase& operator=(const cMixerConfigurationBase& other);

  bool IsConfigValid() const;
  // Mix channel of one crossover way (way counted from 0).
  UBYTE GetMixNumberForXOver(UBYTE zone, UBYTE way) const;
  void Trace() {}

  UBYTE GetMaxInputs() const { return mMaxInputs; }
  UBYTE GetMaxZones() const { return mMaxZones; }
  UBYTE GetZonesInUse() const { return mZonesInUse ? *mZonesInUse : 0; }
  bool IsInputPairStereo(UBYTE pair) const { return pair < mMaxInputs / 2 && mInputStereo && mInputStereo[pair]; }
  bool IsZonePairStereo(UBYTE pair) const { return pair < mMaxZones / 2 && mZoneStereo && mZoneStereo[pair]; }
  bool IsInputStereo(UBYTE input) const { return IsInputPairStereo(UBYTE(input / 2)); }
  bool IsZoneStereo(UBYTE zone) const { return IsZonePairStereo(UBYTE(zone / 2)); }
  UBYTE GetXOverWays(UBYTE zone) const { return zone < mMaxZones && mXOverWays ? mXOverWays[zone] : 0; }
  bool IsMonoSub(UBYTE pair) const { return pair < mMaxZones / 2 && mMonoSub && mMonoSub[pair]; }

  // Direct setters (configurations kept as copies, tests). Out-of-range indices are ignored.
  void SetZonesInUse(UBYTE zones);
  void SetInputPairStereo(UBYTE pair, bool stereo);
  void SetZonePairStereo(UBYTE pair, bool stereo);
  void SetXOverWays(UBYTE zone, UBYTE ways);
  void SetMonoSub(UBYTE pair, bool monoSub);

protected:
  UBYTE mMaxInputs;
  UBYTE mMaxZones;
  UBYTE* mZonesInUse;
  bool* mInputStereo;  // maxInputs / 2
  bool* mZoneStereo;   // maxZones / 2
  UBYTE* mXOverWays;   // maxZones
  bool* mMonoSub;      // maxZones / 2
};

// A configuration with arrays of its own.
class cMixerConfiguration : public cMixerConfigurationBase {
public:
  cMixerConfiguration(UBYTE maxInputs, UBYTE maxZones);
  cMixerConfiguration(const cMixerConfiguration& other);
  ~cMixerConfiguration() override;
  cMixerConfiguration& operator=(const cMixerConfigurationBase& other);
  cMixerConfiguration& operator=(const cMixerConfiguration& other);

private:
  void AllocateMemory();

  // What the base's pointers point into.
  std::unique_ptr<UBYTE> mOwnZonesInUse;
  std::unique_ptr<bool[]> mOwnInputStereo;
  std::unique_ptr<bool[]> mOwnZoneStereo;
  std::unique_ptr<UBYTE[]> mOwnXOverWays;
  std::unique_ptr<bool[]> mOwnMonoSub;
};

/*
 * Keeps the level, polarity and link flag of a zone's crossover ways in non-volatile storage and
 * feeds levels and polarities to the mixer through object links. Parameters, status messages and
 * defaults all end in the Store methods, followed by an announcement that carries the value along
 * the links. The mixer targets are worked out from mConfiguration, a copy of the mixer
 * configuration, so links have to be removed while that copy still describes the layout they were
 * made for. The configuration hooks below keep to that order.
 */
#include "XOverLevelControl.h"

#include "Channels/ObjectMessages.h"
#include "Conversions.h"
#include "StatusCodec.h"
#include "Trace.h"
#include "ObjectNames.h"

using namespace nChannelObjects;

namespace {

const char* const MIXER = nObjectNames::MIXER;

const UBYTE RECALLABLE = PARAMETER_SETTABLE | PARAMETER_RECALLABLE;
const sParameterRow LEVEL_PARAMETERS[] = {
    {cXOverLevelControl::METHOD_LEVEL, cXOverLevelControl::WAYS, cXOverLevelControl::METHOD_LEVEL, 0, 0, 0, 2,
     PARAMETER_UWORD, RECALLABLE},
    {cXOverLevelControl::METHOD_POLARITY, cXOverLevelControl::WAYS, cXOverLevelControl::METHOD_POLARITY, 0, 0, 0, 1,
     PARAMETER_BOOL, RECALLABLE},
    {cXOverLevelControl::METHOD_LINKED, cXOverLevelControl::WAYS, cXOverLevelControl::METHOD_LINKED, 0, 0, 0, 1,
     PARAMETER_BOOL, RECALLABLE},
};
const cParameterTable LEVEL_TABLE(LEVEL_PARAMETERS);

}  // namespace

// One layout serves reading and writing. Version 1 holds levels, version 2 adds polarities and
// version 3 link flags; what an older message lacks keeps the value sStatus starts with.
void cXOverLevelControl::StatusLayout(cStatusCodec& codec, sStatus& status) {
  if (!codec.Version(status.mVersion, {VERSION1, VERSION2, VERSION3}, "Mismatched version numbers")) return;
  for (sWay& way : status.mWay) {
    codec.Word(way.mLevel);
    if (status.mVersion >= VERSION2) codec.Flag(way.mPolarity);
    if (status.mVersion >= VERSION3) codec.Flag(way.mLinked);
  }
}

cXOverLevelControl::cXOverLevelControl(const char* name, cNonVolatileStorageManager& storage,
                                       cMixerConfigurationBase& configuration, UBYTE zone)
    : cProcessingBlock(name, NUMBER_OF_PARAMETERS, LEVEL_TABLE, storage, START_SENTINEL, END_SENTINEL, true),
      mZone(zone),
      mConfiguration(configuration.GetMaxInputs(), configuration.GetMaxZones()),
      mDefaultsPending(false) {
  mConfiguration = configuration;
  // The order of these calls fixes where the values lie in storage, and they must come before
  // StartFromStorage.
  mLevels = Reserve(sizeof(UWORD) * WAYS);
  mPolarities = Reserve(WAYS);
  mLinked = Reserve(WAYS);
  StartFromStorage(false);
  // Their sync hands the stored levels and polarities to "Mixer".
  CreateAssignments(false);
}

cXOverLevelControl::sWay cXOverLevelControl::GetWay(int way) const {
  sWay out;
  // An index out of range yields the initial values of sWay and reads no storage.
  if (way < 0 || way >= WAYS) return out;
  out.mLevel = ReadStored<UWORD>(mLevels + way * sizeof(UWORD));
  out.mPolarity = ReadStoredFlag(mPolarities + way);
  out.mLinked = ReadStoredFlag(mLinked + way);
  return out;
}

void cXOverLevelControl::StoreLevel(int way, UWORD level) { WriteStored<UWORD>(mLevels + way * sizeof(UWORD), level); }
void cXOverLevelControl::StorePolarity(int way, bool polarity) { WriteStoredFlag(mPolarities + way, polarity); }
void cXOverLevelControl::StoreLinked(int point, bool linked) { WriteStoredFlag(mLinked + point, linked); }

bool cXOverLevelControl::HasMixerLinks() const {
  const UBYTE zones = mConfiguration.GetZonesInUse();
  if (mZone >= zones || mConfiguration.GetXOverWays(mZone) == 0) return false;
  // The second zone of a stereo pair has an odd index and makes no links, because the first zone's
  // control drives the mixes of both.
  return !((mZone % 2) == 1 && mConfiguration.IsZoneStereo(mZone));
}

// Creating and removing run through the same code, so a removal matches the links made earlier
// only if mConfiguration has not changed in between.
void cXOverLevelControl::CreateAssignments(bool remove) {
  if (!HasMixerLinks()) return;
  const UBYTE ways = mConfiguration.GetXOverWays(mZone);
  const bool pair = mConfiguration.IsZoneStereo(mZone) && mZone + 1 < mConfiguration.GetZonesInUse();
  for (UBYTE w = 0; w < ways && w < WAYS; ++w) {
    const VX_NET_DATA_SCALE m = mConfiguration.GetMixNumberForXOver(mZone, w);
    QueueLink(GetName(), METHOD_LEVEL + w, MIXER, MIXER_GAIN + m, true, false, remove);
    QueueLink(GetName(), METHOD_POLARITY + w, MIXER, MIXER_POLARITY + m, true, false, remove);
    if (pair) {
      // The second zone's mixes lie one way count further on: with three ways, a way on mix 4 also
      // drives mix 7.
      QueueLink(GetName(), METHOD_LEVEL + w, MIXER, MIXER_GAIN + m + ways, true, false, remove);
      QueueLink(GetName(), METHOD_POLARITY + w, MIXER, MIXER_POLARITY + m + ways, true, false, remove);
    }
  }
}

// --- Configuration hooks

void cXOverLevelControl::ZoneConfigAboutToChange() { CreateAssignments(true); }

void cXOverLevelControl::ZoneConfigChanged(cMixerConfigurationBase& configuration) {
  // Has to be compared before the copy is overwritten. The flag is set and never cleared here, so
  // going from two ways to three and back still ends in the defaults.
  if (configuration.GetXOverWays(mZone) != mConfiguration.GetXOverWays(mZone)) mDefaultsPending = true;
  mConfiguration = configuration;
  CreateAssignments(false);
}

void cXOverLevelControl::ZoneStereoChanged(cMixerConfigurationBase& configuration) {
  // Unlike ZoneConfigChanged, which relies on ZoneConfigAboutToChange, this hook removes the old
  // links itself, before the new configuration is copied.
  CreateAssignments(true);
  const bool wasPair = mConfiguration.IsZoneStereo(mZone);
  mConfiguration = configuration;
  CreateAssignments(false);
  // When a pair is split the polarities of this zone go back to normal. This comes after the new
  // links are queued, so the announcement is made for the new layout.
  if (wasPair && !mConfiguration.IsZoneStereo(mZone)) {
    for (int w = 0; w < WAYS; ++w) {
      StorePolarity(w, false);
      InformParameter(METHOD_POLARITY + VX_NET_DATA_SCALE(w));
    }
  }
}

void cXOverLevelControl::CurrentSettingsRestoredAfterZoneConfigChanged() {
  if (!mDefaultsPending) return;
  // Cleared first, so one change of the way count loads the defaults once.
  mDefaultsPending = false;
  LoadDefaults();
}

void cXOverLevelControl::LoadDefaults() {
  for (int w = 0; w < WAYS; ++w) {
    StoreLevel(w, DEFAULT_LEVEL);
    StorePolarity(w, false);
    StoreLinked(w, true);
  }
  // Counts through the levels, polarities and link flags in one run, which requires their methods
  // to follow METHOD_LEVEL without a gap.
  for (VX_NET_DATA_SCALE p = 0; p < NUMBER_OF_PARAMETERS; ++p) InformParameter(METHOD_LEVEL + p);
}

// --- Parameters

cParameterObject::eSetResult cXOverLevelControl::SetParameter(const sParameter& parameter,
                                                              const sParameterValue& value, cVIDurMessage&,
                                                              eParameterOrigin) {
  switch (parameter.Kind()) {
    case METHOD_LEVEL:
      StoreLevel(parameter.mFirst, value.Word());
      break;
    case METHOD_POLARITY:
      StorePolarity(parameter.mFirst, UBYTEToBool(value.Byte()));
      break;
    default:
      StoreLinked(parameter.mFirst, UBYTEToBool(value.Byte()));
      break;
  }
  return PARAMETER_INFORM;
}

bool cXOverLevelControl::GetParameter(const sParameter& parameter, cVIDurMessage& value) const {
  const sWay way = GetWay(parameter.mFirst);
  switch (parameter.Kind()) {
    case METHOD_LEVEL:
      nParameterValue::SetUWORD(value, way.mLevel);
      return true;
    case METHOD_POLARITY:
      nParameterValue::SetFlag(value, way.mPolarity);
      return true;
    default:
      nParameterValue::SetFlag(value, way.mLinked);
      return true;
  }
}

// --- Status

void cXOverLevelControl::SetStatus(const cVIDurMessage& message) {
  sStatus status;
  // A message that cannot be read leaves the stored values as they are.
  if (!cStatusCodec::Read(message, GetName(), StatusLayout, status)) return;
  for (int w = 0; w < WAYS; ++w) {
    const sWay now = GetWay(w);
    const sWay& in = status.mWay[w];
    const VX_NET_DATA_SCALE offset = VX_NET_DATA_SCALE(w);
    // Values are compared one by one, so a status equal to the stored state writes and announces
    // nothing.
    if (in.mLevel != now.mLevel) {
      StoreLevel(w, in.mLevel);
      InformParameter(METHOD_LEVEL + offset);
    }
    if (in.mPolarity != now.mPolarity) {
      StorePolarity(w, in.mPolarity);
      InformParameter(METHOD_POLARITY + offset);
    }
    if (in.mLinked != now.mLinked) {
      StoreLinked(w, in.mLinked);
      InformParameter(METHOD_LINKED + offset);
    }
  }
}

void cXOverLevelControl::WriteStatus(cVIDurMessage& message) {
  sStatus status;
  for (int w = 0; w < WAYS; ++w) status.mWay[w] = GetWay(w);
  cStatusCodec::Write(message, StatusLayout, status, STATUS_LENGTH);
}

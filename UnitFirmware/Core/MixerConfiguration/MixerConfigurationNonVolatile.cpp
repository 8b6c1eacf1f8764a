/*
 * Keeps the unit's configuration in memory from the storage manager, to which the base class
 * pointers are set, so writing a value writes the stored one. A zone request is first collected in
 * the pending members. If it changes the zone count, a way count or a mono-sub flag, the unit
 * object is told and later calls CurrentSettingsStored to adopt the values, then
 * CurrentSettingsRestoredAfterMixerConfigChanged to settle the change. A request that changes only
 * stereo pairs is applied at once, as input pairs are. The save file uses its own byte layout,
 * which SaveToFile and LoadFromFile must keep in step.
 */
#include "MixerConfigurationNonVolatile.h"

#include <QFile>
#include <cstring>

#include "AtomicFile.h"
#include "Conversions.h"
#include "FileLocations.h"
#include "NonVolatileStorage.h"
#include "ObjectNames.h"
#include "StatusCodec.h"
#include "Syscall.h"
#include "Trace.h"
#include "UnitSettingsHost.h"

const char* const cMixerConfigurationNonVolatile::OBJECT_NAME = nObjectNames::MIXER_CONFIGURATION;

namespace {

// The pending arrays and the message record have room for MAX_ZONES zones, so a larger size would
// run past their ends.
UBYTE ClampSize(UBYTE size, int maximum) { return size > maximum ? UBYTE(maximum) : size; }

// The records' lengths follow the unit's sizes: checked where they are read.
const sParameterRow CONFIGURATION_PARAMETERS[] = {
    ParameterRow(cMixerConfigurationNonVolatile::M_ZONE_CONFIG, 0, PARAMETER_BYTES, PARAMETER_SETTABLE),
    ParameterRow(cMixerConfigurationNonVolatile::M_ZONE_CONFIG_AND_STATUS, 0, PARAMETER_BYTES, 0),
    ParameterRow(cMixerConfigurationNonVolatile::M_INPUT_STEREO_PAIRS, 0, PARAMETER_BYTES, PARAMETER_SETTABLE),
    ParameterRow(cMixerConfigurationNonVolatile::M_INPUT_STEREO_PAIRS_COPY, 0, PARAMETER_BYTES, 0),
};
const cParameterTable CONFIGURATION_TABLE(CONFIGURATION_PARAMETERS);

}  // namespace

cMixerConfigurationNonVolatile::cMixerConfigurationNonVolatile(cNonVolatileStorageManager& storage, cUnitSettingsHost* unit,
                                                               UBYTE maxInputs, UBYTE maxZones,
                                                               UBYTE defaultZonesInUse)
    : cMixerConfigurationBase(ClampSize(maxInputs, MAX_ZONES), ClampSize(maxZones, MAX_ZONES)),
      cParameterObject(OBJECT_NAME, NUMBER_OF_PARAMETERS, CONFIGURATION_TABLE),
      mUnit(unit),
      mStartSentinel(nullptr),
      mEndSentinel(nullptr),
      mPendingZonesInUse(0),
      mChangePending(false) {
  std::memset(mPendingXOverWays, 0, sizeof(mPendingXOverWays));
  std::memset(mPendingZoneStereo, 0, sizeof(mPendingZoneStereo));

  // The values are allocated between two sentinel words, which LoadSentinelBlock receives together
  // with a callback that fills in the defaults.
  mStartSentinel = storage.AllocateBBSRAM(sizeof(UWORD));
  mZonesInUse = storage.AllocateBBSRAM(1);
  mInputStereo = reinterpret_cast<bool*>(storage.AllocateBBSRAM(mMaxInputs / 2));
  mZoneStereo = reinterpret_cast<bool*>(storage.AllocateBBSRAM(mMaxZones / 2));
  mXOverWays = storage.AllocateBBSRAM(mMaxZones);
  mMonoSub = reinterpret_cast<bool*>(storage.AllocateBBSRAM(mMaxZones / 2));
  mEndSentinel = storage.AllocateBBSRAM(sizeof(UWORD));
  storage.LoadSentinelBlock(mStartSentinel, START_SENTINEL, mEndSentinel, END_SENTINEL, OBJECT_NAME, [&] {
    Reset(defaultZonesInUse);
  });

  // A file found here replaces the values loaded from storage. It is removed even when
  // LoadFromFile refuses it, so that it is not applied again at a later start.
  const QString file = cFileLocations::FirmwareUpdateMixerConfigFile();
  if (QFile::exists(file)) {
    LoadFromFile(file);
    QFile::remove(file);
  }
  // Checked after both sources, because neither loading the block nor reading the file tests
  // whether zones and ways fit together.
  if (!IsConfigValid()) Reset(defaultZonesInUse);
}

// Writes the stored values directly; the pending values and the change flag stay as they are, and
// neither the unit object nor subscribers are told.
void cMixerConfigurationNonVolatile::Reset(UBYTE zonesInUse) {
  *mZonesInUse = zonesInUse;
  if (mMaxInputs / 2 > 0) std::memset(mInputStereo, 0, mMaxInputs / 2);
  if (mMaxZones / 2 > 0) {
    std::memset(mZoneStereo, 0, mMaxZones / 2);
    std::memset(mMonoSub, 0, mMaxZones / 2);
  }
  if (mMaxZones > 0) std::memset(mXOverWays, 0, mMaxZones);
}

// Pair 1 covers zones 2 and 3, so ways[3] takes the value of ways[2]. The arrays are parameters
// because both the pending and the stored counts need this.
void cMixerConfigurationNonVolatile::ForceStereoWayCounts(UBYTE* ways, const bool* stereo) const {
  for (int p = 0; p < mMaxZones / 2; ++p)
    if (stereo[p]) ways[2 * p + 1] = ways[2 * p];
}

// ---------------------------------------------------------------- messages

// [zones in use, m ways, m/2 stereo flags, m/2 mono-sub flags, store flag], m the maximum zones.
struct cMixerConfigurationNonVolatile::sZoneConfig {
  // The arrays have the largest size, but Layout transfers just the part that mMaxZones covers.
  UBYTE mZones = 0;
  UBYTE mWays[MAX_ZONES] = {};
  bool mStereo[MAX_ZONES / 2] = {};
  bool mMonoSub[MAX_ZONES / 2] = {};
  bool mStore = false;
};

// The order of these calls is the message format for reading and writing alike. With 16 zones it
// is 1 + 16 + 8 + 8 + 1 = 34 bytes, which must agree with GetZoneConfigRecordLength.
void cMixerConfigurationNonVolatile::Layout(cStatusCodec& codec, sZoneConfig& record) const {
  codec.Byte(record.mZones);
  codec.Raw(record.mWays, mMaxZones);
  for (int p = 0; p < mMaxZones / 2; ++p) codec.Flag(record.mStereo[p]);
  for (int p = 0; p < mMaxZones / 2; ++p) codec.Flag(record.mMonoSub[p]);
  codec.Flag(record.mStore);
}

bool cMixerConfigurationNonVolatile::HandleMethod(cVIDurMessage& message) {
  if (message.mMethod != M_ZONE_CONFIG_AND_STATUS) return false;
  ERR_TRACE("M_ZONE_CONFIG_AND_STATUS should be outgoing only");
  return true;
}

cParameterObject::eSetResult cMixerConfigurationNonVolatile::SetParameter(const sParameter& parameter,
                                                                          const sParameterValue&,
                                                                          cVIDurMessage& message, eParameterOrigin) {
  // The table marks two parameters as settable, so what is not the zone record is the input stereo
  // pairs. Their lengths depend on the unit's sizes, which is why each branch checks the payload
  // itself.
  if (parameter.Kind() == M_ZONE_CONFIG) {
    SetNumberOfZonesZoneStereoPairsAndXOverWays(message);
    return PARAMETER_HANDLED;
  }
  if (!HasPayload(message, VX_NET_DATA_SCALE(mMaxInputs / 2))) return PARAMETER_HANDLED;
  SetInputStereoPairs(message);
  InformOtherObjects(message);
  // The copy confirms the pairs to every subscriber, the sender too.
  cVIDurMessage copy(message);
  copy.mMethod = M_INPUT_STEREO_PAIRS_COPY;
  // The copy goes out under this object's own handle and the local connection, so it no longer
  // carries the sender's identity.
  copy.mSource = GetHandle();
  copy.mConnectionId = LOCAL_CONNECTION_ID;
  InformOtherObjects(copy);
  return PARAMETER_HANDLED;
}

bool cMixerConfigurationNonVolatile::GetParameter(const sParameter& parameter, cVIDurMessage& value) const {
  switch (parameter.Kind()) {
    case M_ZONE_CONFIG:
    case M_ZONE_CONFIG_AND_STATUS:
      WriteZoneConfigRecord(value, false, parameter.Kind() == M_ZONE_CONFIG_AND_STATUS);
      return true;
    case M_INPUT_STEREO_PAIRS:
    case M_INPUT_STEREO_PAIRS_COPY:
      WriteInputStereoPairs(value);
      return true;
  }
  return false;
}

// Works out the requested values, compares them with the stored ones and picks one of four routes:
// store, full change sequence, stereo only, or nothing to do. A payload that is too short leaves
// the pending values untouched.
void cMixerConfigurationNonVolatile::SetNumberOfZonesZoneStereoPairsAndXOverWays(const cVIDurMessage& message) {
  const int m = mMaxZones;
  if (!HasPayload(message, GetZoneConfigRecordLength())) return;
  sZoneConfig record;
  cStatusCodec codec = cStatusCodec::Reader(message, GetName());
  Layout(codec, record);
  mChangePending = true;

  mPendingZonesInUse = record.mZones;
  bool changed = mPendingZonesInUse != *mZonesInUse;

  // Zones not in use get 0 ways, so leftover counts in the request neither take up mixes nor
  // register as a change.
  for (int z = 0; z < m; ++z) mPendingXOverWays[z] = z < mPendingZonesInUse ? record.mWays[z] : 0;

  bool stereoChanged = false;
  for (int p = 0; p < m / 2; ++p) {
    // Both zones of a pair must be in use: with 5 zones, 5 / 2 = 2 keeps pairs 0 and 1 and drops
    // pair 2, whose right zone would be zone 5.
    const bool stereo = record.mStereo[p] && p < mPendingZonesInUse / 2;
    mPendingZoneStereo[p] = stereo;
    if (stereo != mZoneStereo[p]) stereoChanged = true;
  }

  // A stereo pair carries the left zone's way count on both sides; a request whose
  // forcing changes a count takes the full change sequence.
  ForceStereoWayCounts(mPendingXOverWays, mPendingZoneStereo);
  for (int z = 0; z < m; ++z)
    if (mPendingXOverWays[z] != mXOverWays[z]) changed = true;

  for (int p = 0; p < m / 2; ++p) {
    // Mono-sub needs a stereo pair, so this must follow the stereo loop. Unlike the other values
    // the flag is stored immediately, yet a difference still leads to the full sequence.
    const bool monoSub = record.mMonoSub[p] && mPendingZoneStereo[p];
    if (monoSub != mMonoSub[p]) {
      mMonoSub[p] = monoSub;
      changed = true;
    }
  }

  const bool storeFlag = record.mStore;

  // The store flag takes precedence over the comparisons, so the unit object is called even when
  // nothing differs. Here and in the next branch the change stays pending until the unit object
  // settles it.
  if (storeFlag) {
    if (mUnit) mUnit->CurrentSettingsStored(true);
  } else if (changed) {
    // The pending values must be complete before this call, as they are what CurrentSettingsStored
    // adopts.
    if (mUnit) mUnit->MixerConfigAboutToChange();
  } else if (stereoChanged) {
    // Each pair is stored before the unit object hears of it, so reading the configuration from
    // that call gives the new state.
    for (int p = 0; p < m / 2; ++p) {
      if (mPendingZoneStereo[p] == mZoneStereo[p]) continue;
      mZoneStereo[p] = mPendingZoneStereo[p];
      if (mUnit) mUnit->ZoneStereoChanged(UBYTE(p));
    }
    if (mUnit) mUnit->StereosChanged();
    mChangePending = false;
  } else {
    mChangePending = false;
  }

  // The record is built from the stored values, not the requested ones. While a change waits,
  // subscribers therefore see the old zone count and ways, with status 0.
  InformOfNewNumberOfZonesZoneStereoPairsAndXOverWays(storeFlag);
}

// Input pairs use no mix channels and skip the pending sequence. StereosChanged comes once, after
// the last changed pair, and not at all if every pair already matched.
void cMixerConfigurationNonVolatile::SetInputStereoPairs(const cVIDurMessage& message) {
  if (mMaxInputs < 2) return;
  bool any = false;
  for (int p = 0; p < mMaxInputs / 2; ++p) {
    const bool stereo = UBYTEToBool(message.GetDataBufferUBYTE(VX_NET_DATA_SCALE(p)));
    if (stereo == mInputStereo[p]) continue;
    mInputStereo[p] = stereo;
    any = true;
    if (mUnit) mUnit->InputStereoChanged(UBYTE(p));
  }
  if (any && mUnit) mUnit->StereosChanged();
}

// Needs a zone request to have filled the pending values, which start at zero. The change flag
// stays set here, so the record sent at the end still reports a pending change.
void cMixerConfigurationNonVolatile::CurrentSettingsStored(bool settingsNotKept) {
  *mZonesInUse = mPendingZonesInUse;
  for (int z = 0; z < mMaxZones; ++z) mXOverWays[z] = mPendingXOverWays[z];
  for (int p = 0; p < mMaxZones / 2; ++p) mZoneStereo[p] = mPendingZoneStereo[p];
  ForceStereoWayCounts(mXOverWays, mZoneStereo);
  // A request is not checked for fit on arrival, so one with too many ways is caught here.
  // Resetting to the maximum zones gives a valid configuration, since it has no ways at all.
  if (!IsConfigValid()) {
    ERR_TRACE("Invalid Mixer Config!");
    Reset(mMaxZones);
  }
  // Called after the check, so the unit object works from the final values even if they were
  // reset.
  if (mUnit) mUnit->MixerConfigChanged(settingsNotKept);
  InformOfNewNumberOfZonesZoneStereoPairsAndXOverWays(settingsNotKept);
}

void cMixerConfigurationNonVolatile::CurrentSettingsRestoredAfterMixerConfigChanged(bool settingsNotKept) {
  // Cleared before informing, so that the status byte goes out as 1.
  mChangePending = false;
  InformOfNewNumberOfZonesZoneStereoPairsAndXOverWays(settingsNotKept);
}

void cMixerConfigurationNonVolatile::WriteZoneConfigRecord(cVIDurMessage& message, bool storeFlag,
                                                           bool withStatus) const {
  sZoneConfig record;
  record.mZones = *mZonesInUse;
  for (int z = 0; z < mMaxZones; ++z) record.mWays[z] = mXOverWays[z];
  for (int p = 0; p < mMaxZones / 2; ++p) {
    record.mStereo[p] = mZoneStereo[p];
    record.mMonoSub[p] = mMonoSub[p];
  }
  record.mStore = storeFlag;
  // The extra byte leaves room for the status that follows the record in 4097.
  cStatusCodec codec = cStatusCodec::Writer(message, GetZoneConfigRecordLength() + 1);
  Layout(codec, record);
  // 4097 adds 1 when no change is pending.
  UBYTE settled = mChangePending ? 0 : 1;
  if (withStatus) codec.Byte(settled);
  codec.Finish();
}

void cMixerConfigurationNonVolatile::WriteInputStereoPairs(cVIDurMessage& message) const {
  message.SetLength(VX_NET_DATA_SCALE(mMaxInputs / 2));
  for (int p = 0; p < mMaxInputs / 2; ++p)
    message.SetDataBufferUBYTE(BoolToUBYTE(mInputStereo[p]), VX_NET_DATA_SCALE(p));
}

// Both messages go out on each call, so subscribers to either one stay current. They share
// mValueMessage, so the first must be sent before the second is written.
void cMixerConfigurationNonVolatile::InformOfNewNumberOfZonesZoneStereoPairsAndXOverWays(bool storeFlag) {
  WriteZoneConfigRecord(mValueMessage, storeFlag, false);
  InformOwnValue(mValueMessage, M_ZONE_CONFIG);
  WriteZoneConfigRecord(mValueMessage, storeFlag, true);
  InformOwnValue(mValueMessage, M_ZONE_CONFIG_AND_STATUS);
}

// ---------------------------------------------------------------- file

bool cMixerConfigurationNonVolatile::SaveToFile(const QString& path) const {
  // Saves the stored values, not a pending change. With 16 inputs and 16 zones the sections are 4
  // header bytes, 8 input pairs, 8 zone pairs, 16 way counts and 8 mono-sub flags, 44 bytes in
  // all. A change of order here needs the same change to the offsets in LoadFromFile.
  QByteArray bytes;
  bytes.append(char(FILE_VERSION));
  bytes.append(char(mMaxInputs));
  bytes.append(char(mMaxZones));
  bytes.append(char(*mZonesInUse));
  for (int p = 0; p < mMaxInputs / 2; ++p) bytes.append(char(BoolToUBYTE(mInputStereo[p])));
  for (int p = 0; p < mMaxZones / 2; ++p) bytes.append(char(BoolToUBYTE(mZoneStereo[p])));
  for (int z = 0; z < mMaxZones; ++z) bytes.append(char(mXOverWays[z]));
  for (int p = 0; p < mMaxZones / 2; ++p) bytes.append(char(BoolToUBYTE(mMonoSub[p])));

  if (cAtomicFile::Write(path, bytes)) return true;
  ERR_TRACE("Could not write the mixer configuration file %s", path.toUtf8().constData());
  return false;
}

bool cMixerConfigurationNonVolatile::LoadFromFile(const QString& path) {
  QByteArray bytes;
  QFile file(path);
  if (file.open(QIODevice::ReadOnly)) {
    bytes = file.readAll();
    file.close();
  }
  // Reading past the end gives 0, so a file that is empty or could not be opened shows version 0
  // and is refused below.
  auto byteAt = [&bytes](int offset) -> UBYTE {
    return offset < bytes.size() ? UBYTE(bytes.at(offset)) : UBYTE(0);
  };

  const UBYTE version = byteAt(0);
  if (version != 1 && version != 2) {
    ERR_TRACE("Unknown mixer configuration file version %d", int(version));
    Reset(mMaxZones);
    return false;
  }
  // Offsets follow the counts in the file, not this unit's, so a file from a unit of another size
  // can still be read. With 8 inputs and 8 zones, zone pairs start at 4 + 4 = 8, ways at 12 and
  // mono-sub at 20; version 2 then ends at 24, while version 1, having no mono-sub section, ends
  // at 20.
  const int fileInputs = byteAt(1);
  const int fileZones = byteAt(2);
  const int inputStereoAt = 4;
  const int zoneStereoAt = inputStereoAt + fileInputs / 2;
  const int waysAt = zoneStereoAt + fileZones / 2;
  const int monoSubAt = waysAt + fileZones;
  // A file shorter than its own counts say was cut short: taken as no file at all.
  const int end = version == 2 ? monoSubAt + fileZones / 2 : monoSubAt;
  if (bytes.size() < end) {
    ERR_TRACE("Mixer configuration file %s is cut short: %d of %d bytes", path.toUtf8().constData(),
              int(bytes.size()), end);
    Reset(mMaxZones);
    return false;
  }

  // Taken as it stands; the constructor runs IsConfigValid after loading, and another caller would
  // have to do the same.
  const UBYTE zones = byteAt(3);
  *mZonesInUse = zones;
  for (int p = 0; p < mMaxInputs / 2; ++p)
    mInputStereo[p] = p < fileInputs / 2 && UBYTEToBool(byteAt(inputStereoAt + p));
  for (int p = 0; p < mMaxZones / 2; ++p) {
    // A stereo pair lies wholly within the zones in use.
    mZoneStereo[p] = p < fileZones / 2 && p < zones / 2 && UBYTEToBool(byteAt(zoneStereoAt + p));
  }
  for (int z = 0; z < mMaxZones; ++z) mXOverWays[z] = z < fileZones && z < zones ? byteAt(waysAt + z) : 0;
  ForceStereoWayCounts(mXOverWays, mZoneStereo);
  for (int p = 0; p < mMaxZones / 2; ++p) {
    // Reads the stereo flags set above, so this loop must come after them. Version 1 files give no
    // mono-sub anywhere.
    mMonoSub[p] = version == 2 && p < fileZones / 2 && mZoneStereo[p] && UBYTEToBool(byteAt(monoSubAt + p));
  }
  return true;
}

#include "MixerConfigurationNonVolatile.h"

#include <QFile>
#include <cstring>

#include "Conversions.h"
#include "FileLocations.h"
#include "JTBox.h"
#include "NonVolatileStorage.h"
#include "Syscall.h"
#include "Trace.h"

const char* const cMixerConfigurationNonVolatile::OBJECT_NAME = "Mixer Configuration";

namespace {

UBYTE ClampSize(UBYTE size, int maximum) { return size > maximum ? UBYTE(maximum) : size; }

}  // namespace

cMixerConfigurationNonVolatile::cMixerConfigurationNonVolatile(cNonVolatileStorageManager& storage, cJTBox* unit,
                                                               UBYTE maxInputs, UBYTE maxZones,
                                                               UBYTE defaultZonesInUse)
    : cMixerConfigurationBase(ClampSize(maxInputs, MAX_ZONES), ClampSize(maxZones, MAX_ZONES)),
      cNetObject(OBJECT_NAME, NUMBER_OF_PARAMETERS),
      mUnit(unit),
      mStartSentinel(nullptr),
      mEndSentinel(nullptr),
      mPendingZonesInUse(0),
      mChangePending(false) {
  std::memset(mPendingXOverWays, 0, sizeof(mPendingXOverWays));
  std::memset(mPendingZoneStereo, 0, sizeof(mPendingZoneStereo));

  mStartSentinel = storage.AllocateBBSRAM(sizeof(UWORD));
  mZonesInUse = storage.AllocateBBSRAM(1);
  mInputStereo = reinterpret_cast<bool*>(storage.AllocateBBSRAM(mMaxInputs / 2));
  mZoneStereo = reinterpret_cast<bool*>(storage.AllocateBBSRAM(mMaxZones / 2));
  mXOverWays = storage.AllocateBBSRAM(mMaxZones);
  mMonoSub = reinterpret_cast<bool*>(storage.AllocateBBSRAM(mMaxZones / 2));
  mEndSentinel = storage.AllocateBBSRAM(sizeof(UWORD));
  if (!storage.AreSentinelsCorrect(mStartSentinel, START_SENTINEL, mEndSentinel, END_SENTINEL, OBJECT_NAME)) {
    Reset(defaultZonesInUse);
    cNonVolatileStorageManager::WriteSentinel(mStartSentinel, START_SENTINEL);
    cNonVolatileStorageManager::WriteSentinel(mEndSentinel, END_SENTINEL);
  }

  const QString file = cFileLocations::FirmwareUpdateMixerConfigFile();
  if (QFile::exists(file)) {
    LoadFromFile(file);
    QFile::remove(file);
  }
  if (!IsConfigValid()) Reset(defaultZonesInUse);
}

void cMixerConfigurationNonVolatile::Reset(UBYTE zonesInUse) {
  *mZonesInUse = zonesInUse;
  if (mMaxInputs / 2 > 0) std::memset(mInputStereo, 0, mMaxInputs / 2);
  if (mMaxZones / 2 > 0) {
    std::memset(mZoneStereo, 0, mMaxZones / 2);
    std::memset(mMonoSub, 0, mMaxZones / 2);
  }
  if (mMaxZones > 0) std::memset(mXOverWays, 0, mMaxZones);
}

void cMixerConfigurationNonVolatile::ForceStereoWayCounts(UBYTE* ways, const bool* stereo) const {
  for (int p = 0; p < mMaxZones / 2; ++p)
    if (stereo[p]) ways[2 * p + 1] = ways[2 * p];
}

// ---------------------------------------------------------------- messages

void cMixerConfigurationNonVolatile::EntrypointMessage(cVIDurMessage& message) {
  switch (message.mMethod) {
    case M_ZONE_CONFIG:
      SetNumberOfZonesZoneStereoPairsAndXOverWays(message);
      return;
    case M_ZONE_CONFIG_AND_STATUS:
      ERR_TRACE("M_ZONE_CONFIG_AND_STATUS should be outgoing only");
      return;
    case M_INPUT_STEREO_PAIRS: {
      if (message.GetLength() < VX_NET_DATA_SCALE(mMaxInputs / 2)) {
        ERR_TRACE("Input stereo pairs message of %u bytes, %d expected", unsigned(message.GetLength()),
                  mMaxInputs / 2);
        return;
      }
      SetInputStereoPairs(message);
      InformOtherObjects(message);
      cVIDurMessage copy(message);
      copy.mMethod = M_INPUT_STEREO_PAIRS_COPY;
      InformOtherObjects(copy);
      return;
    }
    default:
      cNetObject::EntrypointMessage(message);
      return;
  }
}

void cMixerConfigurationNonVolatile::SetNumberOfZonesZoneStereoPairsAndXOverWays(const cVIDurMessage& message) {
  const int m = mMaxZones;
  if (message.GetLength() < GetZoneConfigRecordLength()) {
    ERR_TRACE("Zone configuration message of %u bytes, %u expected", unsigned(message.GetLength()),
              unsigned(GetZoneConfigRecordLength()));
    return;
  }
  mChangePending = true;

  mPendingZonesInUse = message.GetDataBufferUBYTE(0);
  bool changed = mPendingZonesInUse != *mZonesInUse;

  for (int z = 0; z < m; ++z) {
    mPendingXOverWays[z] = z < mPendingZonesInUse ? message.GetDataBufferUBYTE(VX_NET_DATA_SCALE(1 + z)) : 0;
  }

  bool stereoChanged = false;
  for (int p = 0; p < m / 2; ++p) {
    bool stereo = UBYTEToBool(message.GetDataBufferUBYTE(VX_NET_DATA_SCALE(1 + m + p)));
    if (p >= mPendingZonesInUse / 2) stereo = false;
    mPendingZoneStereo[p] = stereo;
    if (stereo != mZoneStereo[p]) stereoChanged = true;
  }

  // A stereo pair carries the left zone's way count on both sides; a request whose
  // forcing changes a count takes the full change sequence.
  ForceStereoWayCounts(mPendingXOverWays, mPendingZoneStereo);
  for (int z = 0; z < m; ++z)
    if (mPendingXOverWays[z] != mXOverWays[z]) changed = true;

  for (int p = 0; p < m / 2; ++p) {
    const bool monoSub =
        UBYTEToBool(message.GetDataBufferUBYTE(VX_NET_DATA_SCALE(1 + m + m / 2 + p))) && mPendingZoneStereo[p];
    if (monoSub != mMonoSub[p]) {
      mMonoSub[p] = monoSub;
      changed = true;
    }
  }

  const bool storeFlag = UBYTEToBool(message.GetDataBufferUBYTE(VX_NET_DATA_SCALE(1 + 2 * m)));

  if (storeFlag) {
    if (mUnit) mUnit->CurrentSettingsStored(true);
  } else if (changed) {
    if (mUnit) mUnit->MixerConfigAboutToChange();
  } else if (stereoChanged) {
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

  InformOfNewNumberOfZonesZoneStereoPairsAndXOverWays(storeFlag);
}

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

void cMixerConfigurationNonVolatile::CurrentSettingsStored(bool settingsNotKept) {
  *mZonesInUse = mPendingZonesInUse;
  for (int z = 0; z < mMaxZones; ++z) mXOverWays[z] = mPendingXOverWays[z];
  for (int p = 0; p < mMaxZones / 2; ++p) mZoneStereo[p] = mPendingZoneStereo[p];
  ForceStereoWayCounts(mXOverWays, mZoneStereo);
  if (!IsConfigValid()) {
    ERR_TRACE("Invalid Mixer Config!");
    Reset(mMaxZones);
  }
  if (mUnit) mUnit->MixerConfigChanged(settingsNotKept);
  InformOfNewNumberOfZonesZoneStereoPairsAndXOverWays(settingsNotKept);
}

void cMixerConfigurationNonVolatile::CurrentSettingsRestoredAfterMixerConfigChanged(bool settingsNotKept) {
  mChangePending = false;
  InformOfNewNumberOfZonesZoneStereoPairsAndXOverWays(settingsNotKept);
}

void cMixerConfigurationNonVolatile::WriteZoneConfigRecord(cVIDurMessage& message, bool storeFlag,
                                                           bool withStatus) const {
  const int m = mMaxZones;
  message.SetLength(GetZoneConfigRecordLength() + (withStatus ? 1 : 0));
  message.SetDataBufferUBYTE(*mZonesInUse, 0);
  for (int z = 0; z < m; ++z) message.SetDataBufferUBYTE(mXOverWays[z], VX_NET_DATA_SCALE(1 + z));
  for (int p = 0; p < m / 2; ++p) {
    message.SetDataBufferUBYTE(BoolToUBYTE(mZoneStereo[p]), VX_NET_DATA_SCALE(1 + m + p));
    message.SetDataBufferUBYTE(BoolToUBYTE(mMonoSub[p]), VX_NET_DATA_SCALE(1 + m + m / 2 + p));
  }
  message.SetDataBufferUBYTE(BoolToUBYTE(storeFlag), VX_NET_DATA_SCALE(1 + 2 * m));
  if (withStatus) message.SetDataBufferUBYTE(mChangePending ? 0 : 1, VX_NET_DATA_SCALE(2 + 2 * m));
}

void cMixerConfigurationNonVolatile::WriteInputStereoPairs(cVIDurMessage& message) const {
  message.SetLength(VX_NET_DATA_SCALE(mMaxInputs / 2));
  for (int p = 0; p < mMaxInputs / 2; ++p)
    message.SetDataBufferUBYTE(BoolToUBYTE(mInputStereo[p]), VX_NET_DATA_SCALE(p));
}

void cMixerConfigurationNonVolatile::InformOfNewNumberOfZonesZoneStereoPairsAndXOverWays(bool storeFlag) {
  WriteZoneConfigRecord(mValueMessage, storeFlag, false);
  InformOwnValue(mValueMessage, M_ZONE_CONFIG);
  WriteZoneConfigRecord(mValueMessage, storeFlag, true);
  InformOwnValue(mValueMessage, M_ZONE_CONFIG_AND_STATUS);
}

void cMixerConfigurationNonVolatile::UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle,
                                                     VX_NET_DATA_SCALE method, VX_NET_DATA_SCALE sourceMethod) {
  cVIDurMessage reply;
  switch (sourceMethod) {
    case M_ZONE_CONFIG:
    case M_ZONE_CONFIG_AND_STATUS:
      WriteZoneConfigRecord(reply, false, sourceMethod == M_ZONE_CONFIG_AND_STATUS);
      break;
    case M_INPUT_STEREO_PAIRS:
    case M_INPUT_STEREO_PAIRS_COPY:
      WriteInputStereoPairs(reply);
      break;
    default:
      cNetObject::UpdateNewObject(connectionId, handle, method, sourceMethod);
      return;
  }
  reply.mConnectionId = connectionId;
  reply.mDestination = handle;
  reply.mSource = mHandle;
  reply.mMethod = method;
  SyscallSendMessage(reply);
}

// ---------------------------------------------------------------- file

bool cMixerConfigurationNonVolatile::SaveToFile(const QString& path) const {
  QByteArray bytes;
  bytes.append(char(FILE_VERSION));
  bytes.append(char(mMaxInputs));
  bytes.append(char(mMaxZones));
  bytes.append(char(*mZonesInUse));
  for (int p = 0; p < mMaxInputs / 2; ++p) bytes.append(char(BoolToUBYTE(mInputStereo[p])));
  for (int p = 0; p < mMaxZones / 2; ++p) bytes.append(char(BoolToUBYTE(mZoneStereo[p])));
  for (int z = 0; z < mMaxZones; ++z) bytes.append(char(mXOverWays[z]));
  for (int p = 0; p < mMaxZones / 2; ++p) bytes.append(char(BoolToUBYTE(mMonoSub[p])));

  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    ERR_TRACE("Could not write the mixer configuration file %s", path.toUtf8().constData());
    return false;
  }
  const bool written = file.write(bytes) == bytes.size();
  file.close();
  return written;
}

bool cMixerConfigurationNonVolatile::LoadFromFile(const QString& path) {
  QByteArray bytes;
  QFile file(path);
  if (file.open(QIODevice::ReadOnly)) {
    bytes = file.readAll();
    file.close();
  }
  // A byte beyond the end of the file reads as 0.
  auto byteAt = [&bytes](int offset) -> UBYTE {
    return offset < bytes.size() ? UBYTE(bytes.at(offset)) : UBYTE(0);
  };

  const UBYTE version = byteAt(0);
  if (version != 1 && version != 2) {
    ERR_TRACE("Unknown mixer configuration file version %d", int(version));
    Reset(mMaxZones);
    return false;
  }
  const int fileInputs = byteAt(1);
  const int fileZones = byteAt(2);
  const int inputStereoAt = 4;
  const int zoneStereoAt = inputStereoAt + fileInputs / 2;
  const int waysAt = zoneStereoAt + fileZones / 2;
  const int monoSubAt = waysAt + fileZones;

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
    mMonoSub[p] = version == 2 && p < fileZones / 2 && mZoneStereo[p] && UBYTEToBool(byteAt(monoSubAt + p));
  }
  return true;
}

#pragma once
// The unit's own mixer configuration: kept in non-volatile storage, published as
// "Mixer Configuration", changed through a sequence the unit object runs, and saved to
// a file before a firmware update (read back and deleted at the next construction).
//
// Parameters (method = 4096 + index):
//   4096 zone configuration record [zones in use, m ways, m/2 stereo, m/2 mono-sub, store]
//   4097 the record plus a status byte (1 = no change pending), outgoing only
//   4098 input stereo pairs, one byte per pair
//   4099 copy of 4098, outgoing only
#include <QString>

#include "MixerConfiguration.h"
#include "MixerConfigurationRows.h"
#include "ParameterObject.h"

class cUnitSettingsHost;
class cNonVolatileStorageManager;
class cStatusCodec;

class cMixerConfigurationNonVolatile : public cMixerConfigurationBase, public cParameterObject {
public:
  static const char* const OBJECT_NAME;  // "Mixer Configuration"
  static constexpr UWORD START_SENTINEL = 0xBF11;
  static constexpr UWORD END_SENTINEL = 0x76AD;
  static constexpr UBYTE FILE_VERSION = 2;
  static constexpr int MAX_ZONES = 64;

  enum eParameter : VX_NET_DATA_SCALE {
    M_ZONE_CONFIG = sMixerConfigurationRows::METHOD_ZONE_CONFIG,
    M_ZONE_CONFIG_AND_STATUS = sMixerConfigurationRows::METHOD_ZONE_CONFIG_AND_STATUS,
    M_INPUT_STEREO_PAIRS = sMixerConfigurationRows::METHOD_INPUT_STEREO_PAIRS,
    M_INPUT_STEREO_PAIRS_COPY = sMixerConfigurationRows::METHOD_INPUT_STEREO_PAIRS_COPY,
    NUMBER_OF_PARAMETERS = sMixerConfigurationRows::NUMBER_OF_PARAMETERS,
  };

  cMixerConfigurationNonVolatile(cNonVolatileStorageManager& storage, cUnitSettingsHost* unit, UBYTE maxInputs, UBYTE maxZones,
                                 UBYTE defaultZonesInUse);

  // Every zone in use = zonesInUse; no stereo, no mono-sub, no crossovers.
  void Reset(UBYTE zonesInUse);
  // Adopts the pending change (the unit object calls it once the current settings are stored).
  void CurrentSettingsStored(bool settingsNotKept);
  // The change is settled.
  void CurrentSettingsRestoredAfterMixerConfigChanged(bool settingsNotKept);

  bool SaveToFile(const QString& path) const;
  // Unknown version (also an empty or unreadable file) or a file shorter than its counts:
  // Reset(maximum zones), false.
  bool LoadFromFile(const QString& path);

  bool IsChangePending() const { return mChangePending; }
  // Length of the zone configuration record (store flag included).
  VX_NET_DATA_SCALE GetZoneConfigRecordLength() const { return VX_NET_DATA_SCALE(2 + 2 * mMaxZones); }

protected:
  bool HandleMethod(cVIDurMessage& message) override;
  eSetResult SetParameter(const sParameter& parameter, const sParameterValue& value, cVIDurMessage& message,
                          eParameterOrigin origin) override;
  bool GetParameter(const sParameter& parameter, cVIDurMessage& value) const override;

private:
  struct sZoneConfig;
  // The zone configuration record, both directions.
  void Layout(cStatusCodec& codec, sZoneConfig& record) const;
  void SetNumberOfZonesZoneStereoPairsAndXOverWays(const cVIDurMessage& message);
  void SetInputStereoPairs(const cVIDurMessage& message);
  void InformOfNewNumberOfZonesZoneStereoPairsAndXOverWays(bool storeFlag);
  // The record of the current values into message (payload replaced).
  void WriteZoneConfigRecord(cVIDurMessage& message, bool storeFlag, bool withStatus) const;
  void WriteInputStereoPairs(cVIDurMessage& message) const;
  // A stereo pair carries its left zone's way count on both sides.
  void ForceStereoWayCounts(UBYTE* ways, const bool* stereo) const;

  cUnitSettingsHost* mUnit;
  UBYTE* mStartSentinel;
  UBYTE* mEndSentinel;
  UBYTE mPendingZonesInUse;
  UBYTE mPendingXOverWays[MAX_ZONES];
  bool mPendingZoneStereo[MAX_ZONES / 2];
  bool mChangePending;
  cVIDurMessage mValueMessage;
};

#pragma once
// "XOver Levels %02d", one per mix: the output level and polarity of each crossover way
// of a zone, which it pushes into "Mixer" (0x7100 + mix output gain, 0x7140 + mix output
// polarity), and the stored form of the crossover's edge links (linked to the zone's
// crossover intermediate).
//
//   4096 + w level of way w (UWORD gain code)   4100 + w polarity of way w (1 byte)
//   4104 + k frequency-linked flag k (1 byte)
//   status: version 3, 17 bytes: version, then per way level (2), polarity (1), linked (1);
//   versions 1 (level only) and 2 (level and polarity) are read too.
// Links to "Mixer" exist only while the zone is in use, has crossover ways and is not the
// second zone of a stereo pair; a pair's levels reach both zones' ways.
#include "MixerConfiguration/MixerConfiguration.h"
#include "ProcessingBlock.h"
#include "ZoneChainRows.h"

class cStatusCodec;

class cXOverLevelControl : public cProcessingBlock {
public:
  static constexpr int WAYS = sXOverLevelsRows::WAYS;
  enum eMethod : VX_NET_DATA_SCALE {
    METHOD_LEVEL = sXOverLevelsRows::METHOD_LEVEL,        // + way
    METHOD_POLARITY = sXOverLevelsRows::METHOD_POLARITY,  // + way
    METHOD_LINKED = sXOverLevelsRows::METHOD_LINK,        // + point
  };
  static constexpr VX_NET_DATA_SCALE NUMBER_OF_PARAMETERS = sXOverLevelsRows::NUMBER_OF_PARAMETERS;
  static constexpr UWORD START_SENTINEL = 0x132C;
  static constexpr UWORD END_SENTINEL = 0xC210;
  static constexpr UBYTE VERSION1 = 1;
  static constexpr UBYTE VERSION2 = 2;
  static constexpr UBYTE VERSION3 = 3;
  static constexpr UBYTE CURRENT_VERSION = VERSION3;
  static constexpr VX_NET_DATA_SCALE STATUS_LENGTH = 17;
  static constexpr UWORD DEFAULT_LEVEL = 0x8000;  // 0 dB
  static constexpr VX_NET_DATA_SCALE MIXER_GAIN = 0x7100;
  static constexpr VX_NET_DATA_SCALE MIXER_POLARITY = 0x7140;

  struct sWay {
    UWORD mLevel = DEFAULT_LEVEL;
    bool mPolarity = false;
    bool mLinked = true;
  };
  struct sStatus {
    UBYTE mVersion = CURRENT_VERSION;
    sWay mWay[WAYS];
  };
  static void StatusLayout(cStatusCodec& codec, sStatus& status);

  // zone: from 0.
  cXOverLevelControl(const char* name, cNonVolatileStorageManager& storage, cMixerConfigurationBase& configuration,
                     UBYTE zone);

  // Configuration hooks of the audio core.
  void ZoneConfigAboutToChange();
  void ZoneConfigChanged(cMixerConfigurationBase& configuration);
  void ZoneStereoChanged(cMixerConfigurationBase& configuration);
  void CurrentSettingsRestoredAfterZoneConfigChanged();
  // Levels 0 dB, polarities off, links on; every parameter informed.
  void LoadDefaults() override;

  UBYTE GetZone() const { return mZone; }
  sWay GetWay(int way) const;
  bool IsDefaultsPending() const { return mDefaultsPending; }
  // True when the zone's links to "Mixer" are made.
  bool HasMixerLinks() const;

protected:
  void SetStatus(const cVIDurMessage& status) override;
  void WriteStatus(cVIDurMessage& status) override;
  void ApplyStoredState() override {}
  eSetResult SetParameter(const sParameter& parameter, const sParameterValue& value, cVIDurMessage& message,
                          eParameterOrigin origin) override;
  bool GetParameter(const sParameter& parameter, cVIDurMessage& value) const override;

private:
  // Queues the links to "Mixer" (or their removal) for the configuration held.
  void CreateAssignments(bool remove);
  void StoreLevel(int way, UWORD level);
  void StorePolarity(int way, bool polarity);
  void StoreLinked(int point, bool linked);

  UBYTE mZone;
  cMixerConfiguration mConfiguration;
  bool mDefaultsPending;
  // Stored state, in this order between the sentinels.
  UBYTE* mLevels;      // UWORD per way
  UBYTE* mPolarities;  // 1 byte per way
  UBYTE* mLinked;      // 1 byte per point
};

#pragma once
// "Source Select Controller %02d": a zone's list of up to 20 sources (an input's send
// into the zone, a control group's gain, or a scene), one selected at a time. Selecting
// fades the selected source up to its on level and every other one off, through links
// with the zone's crosspoints and group gains in "Mixer"; a scene source has the scene
// recalled instead.
//
//   4096 20 x [UBYTE enabled, UBYTE type (0 input, 1 group, 2 scene), UWORD number]
//   4097 + s on level (gain code)   4117 + s name (17 bytes)   4137 + s colour
//   4157 fade-in time   4158 fade-out time   4159 number in use (sent only)
//   4160 selected source   4161 scene number (with "Unit Scene Manager" 4096)
//   4162 + s current level (gain code, with "Mixer")
//   status (486 bytes): version 1, sources, on levels (GAIN), fade-in, fade-out,
//   selected, 20 names of 17 bytes, 20 colours
#include "Conversions.h"
#include "DSP/GainXFade.h"
#include "MixerConfiguration/MixerConfiguration.h"
#include "ParameterObject.h"
#include "SourceSelectorRows.h"

class cNonVolatileStorageManager;
class cStatusCodec;
class cUnitMIDIOutput;

class cSourceSelectorController : public cParameterObject {
public:
  static const int NUMBER_OF_SOURCES = sSourceSelectorRows::SOURCES;
  static const int NAME_LENGTH = sSourceSelectorRows::NAME_LENGTH;
  static const int NAME_FIELD = NAME_LENGTH + 1;
  static const VX_NET_DATA_SCALE NUMBER_OF_PARAMETERS = sSourceSelectorRows::NUMBER_OF_PARAMETERS;
  static const UWORD START_SENTINEL = 49069;
  static const UWORD END_SENTINEL = 19373;
  static const UBYTE STATUS_VERSION = 1;
  static const VX_NET_DATA_SCALE STATUS_LENGTH = 486;
  static const VX_NET_DATA_SCALE SOURCES_LENGTH = 80;
  static const UWORD NO_NUMBER = 0xFFFF;
  static const UBYTE RAMP_DIVIDER = 4;
  static const int NUMBER_OF_GROUPS = 32;

  enum eSourceType : ULONG { SOURCE_INPUT = 0, SOURCE_GROUP = 1, SOURCE_SCENE = 2 };

  enum eParameter : VX_NET_DATA_SCALE {
    SOURCES = sSourceSelectorRows::METHOD_SOURCES,
    ON_LEVEL = sSourceSelectorRows::METHOD_ON_LEVEL,
    NAME = sSourceSelectorRows::METHOD_NAME,
    COLOUR = sSourceSelectorRows::METHOD_COLOUR,
    FADE_IN = sSourceSelectorRows::METHOD_FADE_IN,
    FADE_OUT = sSourceSelectorRows::METHOD_FADE_OUT,
    NUMBER_IN_USE = sSourceSelectorRows::METHOD_NUMBER_IN_USE,
    SELECTED = sSourceSelectorRows::METHOD_SELECTED,
    SCENE = sSourceSelectorRows::METHOD_SCENE,
    CURRENT_LEVEL = sSourceSelectorRows::METHOD_CURRENT_LEVEL,
    LAST_PARAMETER = sSourceSelectorRows::METHOD_LAST,
  };

  static const VX_NET_DATA_SCALE MIXER_SEND_LEVEL = 8192;  // + 64 input + zone
  static const VX_NET_DATA_SCALE MIXER_GROUP_GAIN = 29312;  // + group
  static const VX_NET_DATA_SCALE SCENE_MANAGER_SCENE = 4096;

  cSourceSelectorController(const char* name, cNonVolatileStorageManager& storage, UBYTE zone,
                            cMixerConfigurationBase& configuration);

  void ActionTick() override;

  void CreateAssignments(UBYTE remove);
  void CreateAssignmentToSceneManager();
  void SetSource(UBYTE source);
  void MIDISetSource(UBYTE source);
  void MIDIGetSourceSelectorSettings();
  void NewMixerConfiguration(cMixerConfigurationBase& configuration);
  void StoreChannelName(UBYTE source, const char* name);
  void StoreChannelColour(UBYTE source, UBYTE colour);
  void SendLevel(UBYTE source);
  void UpdateNumberOfSources();
  void InformObjectsOfNewSettings(bool sources, bool names, bool colours);
  void LoadDefaults();

  void SetUnitMIDIManager(cUnitMIDIOutput* manager) { mMIDIManager = manager; }
  void SetSceneSafe(UBYTE safe) { mSceneSafe = safe; }
  UBYTE GetSceneSafe() const { return mSceneSafe; }

  UBYTE GetZone() const { return mZone; }
  UBYTE GetNumberOfSources() const { return mNumberOfSources; }
  UBYTE GetSelectedSource() const { return *mSelected; }
  bool IsSourceEnabled(UBYTE s) const { return s < NUMBER_OF_SOURCES && mEnabled[s] != 0; }
  ULONG GetSourceType(UBYTE s) const;
  UWORD GetSourceNumber(UBYTE s) const;
  GAIN GetOnLevel(UBYTE s) const;
  const char* GetSourceName(UBYTE s) const;
  UBYTE GetSourceColour(UBYTE s) const;
  UWORD GetFadeInTime() const;
  UWORD GetFadeOutTime() const;
  const sGainXFade& GetCrossfade(UBYTE s) const { return mXFade[s < NUMBER_OF_SOURCES ? s : 0]; }
  bool IsCrossfading() const { return mCrossfading; }
  const cMixerConfigurationBase& GetConfiguration() const { return mConfiguration; }

protected:
  bool HandleMethod(cVIDurMessage& message) override;
  UBYTE StatusMethods() const override { return STATUS_ALL; }
  void SetStoredStatus(const cVIDurMessage& message, bool recall) override;
  void GetStoredStatus(const cVIDurMessage& request) override;
  void LoadStatusDefaults() override { LoadDefaults(); }
  bool IsRecallSafe() const override { return mSceneSafe != 0; }
  eSetResult SetParameter(const sParameter& parameter, const sParameterValue& value, cVIDurMessage& message,
                          eParameterOrigin origin) override;
  bool GetParameter(const sParameter& parameter, cVIDurMessage& value) const override;

private:
  // The table of sources as parameter 4096 and the status carry it.
  struct sSources {
    UBYTE mEnabled[NUMBER_OF_SOURCES] = {};
    UBYTE mType[NUMBER_OF_SOURCES] = {};
    UWORD mNumber[NUMBER_OF_SOURCES] = {};
  };
  struct sStatus;
  static void SourcesLayout(cStatusCodec& codec, sSources& sources);
  static void Layout(cStatusCodec& codec, sStatus& status);

  void SetSourceType(UBYTE s, ULONG type);
  void SetSourceNumber(UBYTE s, UWORD number);
  void SetOnLevel(UBYTE s, GAIN level);
  void SetFadeInTime(UWORD time);
  void SetFadeOutTime(UWORD time);
  char* NameAt(UBYTE s) { return reinterpret_cast<char*>(mNamesAndColours + (NAME_FIELD + 1) * s); }
  UBYTE* ColourAt(UBYTE s) { return mNamesAndColours + (NAME_FIELD + 1) * s + NAME_FIELD; }
  void CopyName(UBYTE s, const char* text, int length);
  bool IsValidSource(UBYTE s) const;
  bool CheckForAndRemoveInvalidChannels();
  void RemoveSource(UBYTE s);
  void GetSources(sSources& sources) const;
  // Stores a table of sources; true when it differs from the stored one.
  bool StoreSources(const sSources& sources);
  void SceneRecalled(UWORD scene);
  void QueueMixerLink(UBYTE source, bool remove);
  bool SecondZoneOfStereoPair() const;

  UBYTE mZone;
  cMixerConfiguration mConfiguration;
  cUnitMIDIOutput* mMIDIManager;
  UBYTE mSceneSafe;
  UBYTE mNumberOfSources;
  sGainXFade mXFade[NUMBER_OF_SOURCES];
  bool mCrossfading;
  UBYTE mDivider;

  UBYTE* mStartSentinel;
  UBYTE* mEnabled;
  UBYTE* mTypes;
  UBYTE* mNumbers;
  UBYTE* mOnLevels;
  UBYTE* mFadeIn;
  UBYTE* mFadeOut;
  UBYTE* mSelected;
  UBYTE* mNamesAndColours;
  UBYTE* mEndSentinel;
};

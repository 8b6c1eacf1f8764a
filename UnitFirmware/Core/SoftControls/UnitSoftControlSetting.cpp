/*
 * Turns a stored soft-control record into the live object that carries it out: a switch control or
 * the LED that goes with it. Both factories branch on the function code and read the record
 * through the getter that matches that code, so the code decides how the remaining bytes are
 * understood. Channel numbers are checked against the mixer configuration before a mute, level or
 * paging control is built. Controls that need a front-panel screen come from the current panel
 * provider instead of being built here. The caller owns whatever is returned and must be ready for
 * null.
 */
#include "UnitSoftControlSetting.h"

#include "CustomMIDISoftControl.h"
#include "DeviceControlSoftControls.h"
#include "Expansion/FBAChannel.h"
#include "MixerConfiguration/MixerConfiguration.h"
#include "ProcessingBlocks/LevelSensingSoftLED.h"
#include "ProcessingBlocks/RoomDividerControls.h"
#include "SoftControlFamily.h"
#include "PanelSoftControls.h"
#include "PlaybackSoftControls.h"
#include "SourceSelectionSoftControls.h"
#include "Trace.h"

namespace {
// Stereo inputs are addressed by the even channel of the pair. With inputs 4 and 5 paired, 4 is
// accepted and 5 is refused; unpaired, both pass. The range test comes first so that IsInputStereo
// is asked only about inputs that exist.
bool AcceptableInput(const cMixerConfigurationBase& configuration, UBYTE input) {
  if (input >= configuration.GetMaxInputs()) return false;
  return !(configuration.IsInputStereo(input) && (input & 1));
}
// The same rule as for inputs, but the limit is the number of zones in use, so a zone beyond that
// count is refused.
bool AcceptableZone(const cMixerConfigurationBase& configuration, UBYTE zone) {
  if (zone >= configuration.GetZonesInUse()) return false;
  return !(configuration.IsZoneStereo(zone) && (zone & 1));
}
// The provider of the panel's screen controls; a unit without a panel has none, and
// its owners get no control for these functions.
const cPanelSoftControls* PanelControls(ULONG function, const cFrontPanel* panel) {
  // The provider is looked up again on each call, so a control gets whichever provider is current
  // when it is created.
  const cPanelSoftControls* provider = cPanelSoftControls::Current();
  if (provider) return provider;
  // With a panel present, a lacking provider is traced as an error; with none it is only a
  // diagnostic, since a unit without a panel is expected to get here.
  if (panel)
    ERR_TRACE("No front-panel control for Soft Control Function = %d", int(function));
  else
    DIAG_TRACE("No front-panel control for Soft Control Function = %d", int(function));
  return nullptr;
}
}  // namespace

// Which channels are looked at depends on the function: second matters only for crosspoints and is
// ignored otherwise, so callers may pass 0 for it. The meaning of first changes too: input, zone,
// group or room.
bool cUnitSoftControlSetting::ValidateSoftControl(const cMixerConfigurationBase& configuration, UBYTE first,
                                                  UBYTE second) const {
  switch (GetFunction()) {
    case NO_FUNCTION:
    case INPUT_MUTE:
    case INPUT_LEVEL_UP:
    case INPUT_LEVEL_DOWN:
    case INPUT_LEVEL:
    case UNUSED: return AcceptableInput(configuration, first);
    case ZONE_MUTE:
    case ZONE_LEVEL_UP:
    case ZONE_LEVEL_DOWN:
    case ZONE_LEVEL: return AcceptableZone(configuration, first);
    // An input crosspoint runs from an input to a zone, so first is held to the input rule and
    // second to the zone rule.
    case INPUT_CROSSPOINT_MUTE:
    case INPUT_CROSSPOINT_LEVEL_UP:
    case INPUT_CROSSPOINT_LEVEL_DOWN:
    case INPUT_CROSSPOINT_LEVEL: return AcceptableInput(configuration, first) && AcceptableZone(configuration, second);
    // A zone crosspoint has a zone at both ends, and each must pass on its own.
    case ZONE_CROSSPOINT_MUTE:
    case ZONE_CROSSPOINT_LEVEL_UP:
    case ZONE_CROSSPOINT_LEVEL_DOWN:
    case ZONE_CROSSPOINT_LEVEL: return AcceptableZone(configuration, first) && AcceptableZone(configuration, second);
    // A group or room beyond the last would address the next parameters of its object.
    case GROUP_MUTE:
    case GROUP_LEVEL_UP:
    case GROUP_LEVEL_DOWN:
    case GROUP_LEVEL: return first < MAX_GROUPS;
    case ROOM_LEVEL_UP:
    case ROOM_LEVEL_DOWN:
    case ROOM_LEVEL: return first < MAX_ROOMS;
    case PAGING: return AcceptableInput(configuration, first);
    // Functions not named above are not checked here and pass. ZONE_CONTROL_SOURCE is among them,
    // which is why CreateSoftControl tests its zone itself.
    default: return true;
  }
}

// Null is a normal result: for functions that have no switch, for channels the configuration does
// not accept, and for screen controls when there is no provider. Each getter is called only under
// its own function codes, because the record holds one kind of data at a time; a new function
// needs a case with the right getter.
tOwned<cSoftSwitchControl> cUnitSoftControlSetting::CreateSoftControl(const char* name, bool isPress,
                                                                      const char* ownerPath,
                                                                      cMixerConfigurationBase& configuration,
                                                                      cFrontPanel* panel,
                                                                      cVeltroSceneHeaderGetter* sceneNames,
                                                                      UBYTE panelKeyIndex) const {
  const ULONG function = GetFunction();
  switch (function) {
    case NO_FUNCTION:
    case STATIC_LED:
    case UNUSED: return nullptr;
    case INPUT_MUTE:
    case ZONE_MUTE:
    case GROUP_MUTE:
    case INPUT_CROSSPOINT_MUTE:
    case ZONE_CROSSPOINT_MUTE: {
      // One data layout serves all five mute functions. The function code is passed on as well, so
      // that the control can tell an input mute from a zone, group or crosspoint mute.
      const sMuteData data = GetMuteData();
      if (!ValidateSoftControl(configuration, data.mChannel, data.mSecondChannel)) return nullptr;
      return MakeOwned<cMuteSoftControl>(name, isPress, function, data.mMuteType, data.mChannel, data.mSecondChannel);
    }
    case SCENE_RECALL: return MakeOwned<cSceneRecallSoftControl>(name, isPress, GetSceneRecallData().mScene);
    case CUSTOM_MIDI_STRING: {
      const sSoftSwitchMIDIStringData data = GetSoftSwitchMIDIStringData();
      return MakeOwned<cCustomMIDISoftControl>(name, isPress, data.mLength, data.mData);
    }
    case LAYER: return MakeOwned<cLayerSoftControl>(name, isPress, ownerPath, GetLayerData().mLayer);
    case AUDIO_PLAYBACK: {
      const sAudioPlaybackData data = GetAudioPlaybackData();
      return MakeOwned<cPlaybackSoftControl>(name, data.mTrack, data.mChannel, data.mControlType, data.mTrackMode,
                                             isPress);
    }
    case INPUT_LEVEL_UP:
    case INPUT_LEVEL_DOWN:
    case ZONE_LEVEL_UP:
    case ZONE_LEVEL_DOWN:
    case GROUP_LEVEL_UP:
    case GROUP_LEVEL_DOWN:
    case INPUT_CROSSPOINT_LEVEL_UP:
    case INPUT_CROSSPOINT_LEVEL_DOWN:
    case ZONE_CROSSPOINT_LEVEL_UP:
    case ZONE_CROSSPOINT_LEVEL_DOWN:
    case INPUT_LEVEL:
    case ZONE_LEVEL:
    case GROUP_LEVEL:
    case INPUT_CROSSPOINT_LEVEL:
    case ZONE_CROSSPOINT_LEVEL:
    case ROOM_LEVEL_UP:
    case ROOM_LEVEL_DOWN:
    case ROOM_LEVEL: {
      // Up, down and absolute level functions share one layout and one path. The channels are
      // checked before the panel is considered, so a bad channel gives null for panel keys and
      // other owners alike.
      const sLevelData data = GetLevelData();
      if (!ValidateSoftControl(configuration, data.mChannel, data.mSecondChannel)) return nullptr;
      // A panel key gets the provider's version of the control, which also receives the key index
      // and the configuration. Without a panel the plain level control below is built and needs no
      // provider.
      if (panel) {
        const cPanelSoftControls* provider = PanelControls(function, panel);
        return provider ? provider->NewLevelControl(name, isPress, function, data, panel, panelKeyIndex, configuration)
                        : nullptr;
      }
      return MakeOwned<cLevelSoftControl>(name, isPress, function, data.mChannel, data.mSecondChannel, data.mMinimum,
                                          data.mMaximum, data.mMinusInfAtMinimum, 1);
    }
    case PAGING: {
      const sPagingData data = GetPagingData();
      // Paging has a single input to check, so 0 stands in for the second channel, which
      // ValidateSoftControl does not read for this function.
      if (!ValidateSoftControl(configuration, data.mInput, 0)) return nullptr;
      return MakeOwned<cPagingSoftControl>(name, isPress, data.mInput, data.mZones, configuration.GetZonesInUse());
    }
    case CUSTOM_IP: return MakeOwned<cCustomIPMessageSoftSwitch>(name, isPress, GetCustomIPMessage());
    // Source and scene selection are the panel's screen controls, made for any owner (the
    // panel is null but for the panel's own keys).
    case ZONE_CONTROL_SOURCE:
    case ROOM_CONTROL_SOURCE: {
      const sZoneControlSourceData data = GetZoneControlSourceData();
      // Only the zone function is tested here, as mChannel is a room number for the room function
      // and the zone limits do not apply to it.
      if (function == ZONE_CONTROL_SOURCE && !AcceptableZone(configuration, data.mChannel)) return nullptr;
      const cPanelSoftControls* provider = PanelControls(function, panel);
      return provider ? provider->NewSourceSelectControl(name, isPress, function, data, panel,
                                                         configuration.IsZoneStereo(data.mChannel))
                      : nullptr;
    }
    case SCENE_SELECT: {
      // The switch is given the first and last scene of the range and the getter for scene names,
      // not one fixed scene as SCENE_RECALL is.
      const sSceneSelectData range = GetSceneSelectData();
      const cPanelSoftControls* provider = PanelControls(function, panel);
      return provider ? provider->NewSceneSelectSwitch(name, isPress, range.mFirstScene, range.mLastScene, panel,
                                                       sceneNames)
                      : nullptr;
    }
    case ZONE_CONTROL_SOURCE_SELECTION:
    case ROOM_CONTROL_SOURCE_SELECTION: {
      const sZoneControlSourceSelectionData data = GetZoneControlSourceSelectionData();
      return MakeOwned<cSourceSelectSelectionSoftControl>(name, isPress, function, data.mChannel, data.mSource);
    }
    case RESET_FBA: return MakeOwned<cResetFBASoftControl>(name, isPress, GetResetFBAData().mFBAChannel);
    case DEVICE_CONTROL: {
      const sDeviceControlBoolData data = GetDeviceControlBoolData();
      return MakeOwned<cDeviceControlBoolSoftControl>(name, isPress, data.mDeviceId, data.mVariableId, data.mMode);
    }
    case ROOM_DIVIDER: {
      const sRoomDividerData data = GetRoomDividerData();
      return MakeOwned<cRoomDividerControl>(name, isPress, data.mRoom1, data.mRoom2, data.mLatching,
                                            data.mDividedScene, data.mCombinedScene);
    }
    // LEVEL_SENSING ends here too: it has an LED in CreateSoftLED but no switch.
    default: ERR_TRACE("Invalid Soft Control Function = %d", int(function)); return nullptr;
  }
}

// Unlike the switch factory, this one answers a function without a light, or a mute with bad
// channels, with a cUnusedSoftLED for the same output, not with null. Null is left for function
// codes it has no case for.
tOwned<cSoftLEDControl> cUnitSoftControlSetting::CreateSoftLED(const char* name, const char* switchName,
                                                               const char* outputPath, UWORD outputMethod,
                                                               cMixerConfigurationBase& configuration) const {
  const ULONG function = GetFunction();
  switch (function) {
    case NO_FUNCTION:
    case CUSTOM_MIDI_STRING:
    case CUSTOM_IP:
    case UNUSED:
    case RESET_FBA: return MakeOwned<cUnusedSoftLED>(name, outputPath, outputMethod);
    case INPUT_MUTE:
    case ZONE_MUTE:
    case GROUP_MUTE:
    case INPUT_CROSSPOINT_MUTE:
    case ZONE_CROSSPOINT_MUTE: {
      const sMuteData data = GetMuteData();
      if (!ValidateSoftControl(configuration, data.mChannel, data.mSecondChannel))
        return MakeOwned<cUnusedSoftLED>(name, outputPath, outputMethod);
      // Inverting swaps which mute state is lit as well as the colour. Normally the pair is
      // LED_OFF and LED_RED; with mInvertMute set it is LED_GREEN and LED_OFF.
      const eRGBLEDColours off = data.mInvertMute ? LED_GREEN : LED_OFF;
      const eRGBLEDColours on = data.mInvertMute ? LED_OFF : LED_RED;
      return MakeOwned<cMuteSoftLED>(name, outputPath, outputMethod, off, on, function, data.mChannel,
                                     data.mSecondChannel);
    }
    case SCENE_RECALL:
      return MakeOwned<cSceneSoftLED>(name, outputPath, outputMethod, GetSceneRecallData().mScene, LED_OFF, LED_GREEN);
    // outputPath is passed twice: first as the output to drive, then in the role that ownerPath
    // has for the layer switch.
    case LAYER: return MakeOwned<cLayerSoftLED>(name, outputPath, outputMethod, outputPath, GetLayerData().mLayer);
    case LEVEL_SENSING: {
      const sLevelSensingData data = GetLevelSensingData();
      // The zone and input counts go along with the channel and meter type, so they are fixed at
      // the values in force when the LED is created.
      return MakeOwned<cLevelSensingSoftLED>(name, outputPath, outputMethod, data.mMeterType, data.mChannel,
                                             data.mOnLevel, data.mOffLevel, data.mHoldTime,
                                             configuration.GetZonesInUse(), configuration.GetMaxInputs());
    }
    case ROOM_DIVIDER: {
      const sRoomDividerData data = GetRoomDividerData();
      return MakeOwned<cRoomDividerLED>(name, outputPath, outputMethod, data.mRoom1, data.mRoom2, data.mInvertDivider);
    }
    case AUDIO_PLAYBACK: {
      const sAudioPlaybackData data = GetAudioPlaybackData();
      return MakeOwned<cPlaybackSoftLED>(name, outputPath, outputMethod, data.mTrack, data.mChannel, data.mControlType);
    }
    case ZONE_CONTROL_SOURCE_SELECTION:
    case ROOM_CONTROL_SOURCE_SELECTION: {
      const sZoneControlSourceSelectionData data = GetZoneControlSourceSelectionData();
      return MakeOwned<cSourceSelectSelectionSoftLED>(name, outputPath, outputMethod, function, data.mChannel,
                                                      data.mSource);
    }
    case DEVICE_CONTROL: {
      const sDeviceControlBoolData data = GetDeviceControlBoolData();
      return MakeOwned<cDeviceControlBoolSoftLED>(name, outputPath, outputMethod, data.mDeviceId, data.mVariableId,
                                                  data.mOnColour, data.mOffColour, data.mNotHealthyColour);
    }
    // The one LED that is given switchName, the name of the switch it belongs to.
    case PAGING: return MakeOwned<cPagingSoftLED>(name, switchName, outputPath, outputMethod);
    case STATIC_LED: return MakeOwned<cStaticSoftLED>(name, outputPath, outputMethod, GetStaticLEDData().mColour);
    // Level, scene-select and source-control functions reach this error because they have no LED
    // case above.
    default: ERR_TRACE("Invalid Soft LED Function = %d", int(function)); return nullptr;
  }
}

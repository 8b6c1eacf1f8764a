/*
 * Runs one continuous controller of a wall controller according to a setting that names its
 * function. NewSetting links the matching mixer, room or scene parameters to this object's own;
 * values that arrive through them move the controller and update the screen, while movements by
 * the user are sent out the same way. Selection functions work in two steps: turning changes a
 * tentative choice, and releasing the switch applies or drops it. Controllers of the first and
 * second row find each other through the owner and share what the screen shows. ActionTick runs
 * the timeouts. Values from either side are ignored until a valid setting is configured.
 */
#include "IPControllers/IPCtlrSoftCCSettingManager.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Conversions.h"
#include "IPControllers/IPCtlrLCDScreenManager.h"
#include "MixerConfiguration/MixerConfiguration.h"
#include "Scenes/VeltroSceneHeaderGetter.h"
#include "SystemBuilder.h"
#include "Trace.h"
#include "ObjectNames.h"

namespace {

typedef cIPCtlrSoftCCSettingManager M;

const char* const MIXER = nObjectNames::MIXER;
const char* const MIX_MIXER = nObjectNames::MIX_MIXER;
const char* const METERS = "Metering Repeater";
const char* const ROOMS = "Room Combiner";
const char* const SCENES = "Unit Scene Manager";
const char* const MIC_PRE = "Zero dB Mic-Pre";
const char* const INPUT_NAMES = "Input Channel Name Colour Manager";
const char* const ZONE_NAMES = "Zone Channel Name Colour Manager";
const char* const GROUP_NAMES = "Group Channel Name Colour Manager";

// Parameter numbers at the far end of the links. Most are the base of a run to which a channel,
// room or source number is added, so input 5 has its level at 0x7005.
enum : VX_NET_DATA_SCALE {
  MIXER_INPUT_LEVEL = 0x7000,
  MIXER_INPUT_MUTE = 0x7080,
  MIXER_ZONE_LEVEL = 0x7100,
  MIXER_ZONE_MUTE = 0x71C0,
  MIXER_GROUP_LEVEL = 0x7280,
  MIXER_GROUP_MUTE = 0x72C0,
  // From 3 to 7 gives 8192 + 192 + 7 = 8391. The same numbering is used for the mixer and the mix
  // mixer.
  CROSSPOINT_LEVEL = 8192,  // + 64 × from + to
  CROSSPOINT_MUTE = 0x4000,
  INPUT_METER = 4680,
  ZONE_METER = 5064,
  NAME = 4096,
  INPUT_COLOUR = 4160,
  ZONE_COLOUR = 4160,
  GROUP_COLOUR = 4128,
  SELECTOR_NUMBER_OF_SOURCES = 4159,
  SELECTOR_SELECTED = 4160,
  SELECTOR_NAME = 4117,
  SELECTOR_COLOUR = 4137,
  ROOM_LEVEL_VALUE = 4113,
  ROOM_METER = 4129,
  ROOM_NAME = 4161,
  ROOM_COLOUR = 4177,
  ROOM_NUMBER_OF_SOURCES = 4193,
  // Each room has 20 entries, so source 3 of room 2 has its name at 4225 + 40 + 3 = 4268.
  ROOM_SOURCE_NAME = 4225,
  ROOM_SOURCE_COLOUR = 4545,
  ROOM_SELECTED = 4865,
  SCENE_RECALL = 4096,
  MIC_PRE_VALUE = 4100,
};

enum : int { EAST_LEVEL = 2, EAST_LEVEL_METER = 3 };
const eTextHAlign SOUTH_ALIGN = eTextHAlign(1);

// SetParameter and GetParameter use these in one switch with the PARAMETER_ numbers, so the values
// of the two sets must not meet.
enum eKind : int { KIND_SOURCE_NAME = 1, KIND_SOURCE_COLOUR, KIND_CHANNEL_NAME, KIND_CHANNEL_COLOUR };

const sParameterRow CC_PARAMETERS[] = {
    ParameterRow(M::PARAMETER_VALUE, 2, PARAMETER_UWORD, PARAMETER_SETTABLE),
    ParameterRow(M::PARAMETER_CURRENT_SOURCE, 1, PARAMETER_UBYTE, PARAMETER_SETTABLE),
    {M::PARAMETER_SOURCE_NAME, M::NUMBER_OF_SOURCES, KIND_SOURCE_NAME, 0, 0, 0, 1, PARAMETER_TEXT, PARAMETER_SETTABLE},
    {M::PARAMETER_SOURCE_COLOUR, M::NUMBER_OF_SOURCES, KIND_SOURCE_COLOUR, 0, 0, 0, 1, PARAMETER_UBYTE,
     PARAMETER_SETTABLE},
    ParameterRow(M::PARAMETER_SCENE, 2, PARAMETER_UWORD, PARAMETER_SETTABLE),
    {M::PARAMETER_CHANNEL_NAME, M::NUMBER_OF_CHANNELS, KIND_CHANNEL_NAME, 0, 0, 0, 1, PARAMETER_TEXT,
     PARAMETER_SETTABLE},
    {M::PARAMETER_CHANNEL_COLOUR, M::NUMBER_OF_CHANNELS, KIND_CHANNEL_COLOUR, 0, 0, 0, 1, PARAMETER_UBYTE,
     PARAMETER_SETTABLE},
    ParameterRow(M::PARAMETER_METER, 2, PARAMETER_SWORD, PARAMETER_SETTABLE),
    ParameterRow(M::PARAMETER_MUTE, 1, PARAMETER_BOOL, PARAMETER_SETTABLE),
};
const cParameterTable CC_TABLE(CC_PARAMETERS);

// For links whose other end is not found: nothing is done about it here.
sParameterLinkingCommand::tNotFoundCallback NoLink() {
  return [](const sParameterLinkingCommand&) {};
}

// A paired channel is addressed by its even member only.
bool InputValid(const cMixerConfigurationBase& c, int input) {
  // With inputs 4 and 5 paired, 4 is valid and 5 is not. The range is tested first, so the pairing
  // is looked up just for inputs that exist.
  return input < c.GetMaxInputs() && !(c.IsInputStereo(UBYTE(input)) && (input & 1));
}
bool ZoneValid(const cMixerConfigurationBase& c, int zone) {
  return zone < c.GetZonesInUse() && !(c.IsZoneStereo(UBYTE(zone)) && (zone & 1));
}

// Valid on its own, without the partner a function-11 controller needs.
bool SettingValid(const cIPCtlrContinuousControllerSetting& s, const cMixerConfigurationBase& c) {
  switch (s.mFunction) {
    case M::INPUT_LEVEL: return InputValid(c, s.mChannel);
    case M::ZONE_LEVEL: return ZoneValid(c, s.mChannel);
    case M::ZONE_SOURCE_SELECT: return ZoneValid(c, s.mSelector);
    case M::INPUT_CROSSPOINT_LEVEL: return InputValid(c, s.mChannel) && ZoneValid(c, s.mSecondChannel);
    case M::ZONE_CROSSPOINT_LEVEL: return ZoneValid(c, s.mChannel) && ZoneValid(c, s.mSecondChannel);
    case M::CROSSPOINT_INPUT_SELECT: {
      // Minimum and maximum hold input numbers times 100: 300 to 1150 covers inputs 3 to 11. Both
      // ends must be valid themselves, so a range may not end on the odd half of a pair.
      const int first = s.mMinimum / 100, last = s.mMaximum / 100;
      return first <= last && InputValid(c, first) && InputValid(c, last) && ZoneValid(c, s.mSecondChannel);
    }
    // The input is not checked here, since it is chosen by the selector on the second row.
    case M::CROSSPOINT_SELECT_LEVEL: return ZoneValid(c, s.mSecondChannel);
    // Functions not listed, such as group and room levels and the preset selection, are accepted
    // without a look at the configuration.
    default: return true;
  }
}

}  // namespace

cIPCtlrSoftCCSettingManager::cIPCtlrSoftCCSettingManager(const char* name,
                                                         const cIPCtlrContinuousControllerSetting& setting,
                                                         cIPCtlrSoftCCOwner* owner, int position,
                                                         cIPCtlrLCDScreenManager* screen,
                                                         cVeltroSceneHeaderGetter* sceneHeaders,
                                                         cMixerConfigurationBase& configuration, bool secondRow)
    : cParameterObject(name, NUMBER_OF_PARAMETERS, CC_TABLE, true),
      mSetting(setting),
      mConfiguration(&configuration),
      mOwner(owner),
      mPosition(position),
      mSecondRow(secondRow),
      mScreen(screen),
      mSceneHeaders(sceneHeaders),
      mNumberOfSources(0),
      mCurrentSource(0),
      mTentativeSource(0),
      mTentativeScene(0),
      mCrosspointInput(0),
      mPushed(false),
      mMute(false),
      mSelectionTimeout(0),
      mValueDisplayCountdown(0),
      mConfigured(false),
      mFirstConfiguration(true),
      mSkipSourceNumbers(0),
      mValue(0),
      mMeter(0) {
  // Names must be terminated strings from the start, because the screen may be drawn before the
  // links deliver any.
  std::memset(mSourceNames, 0, sizeof(mSourceNames));
  std::memset(mSourceColours, 0, sizeof(mSourceColours));
  std::memset(mChannelNames, 0, sizeof(mChannelNames));
  std::memset(mChannelColours, 0, sizeof(mChannelColours));
}

cIPCtlrSoftCCSettingManager::~cIPCtlrSoftCCSettingManager() = default;

// --- Conversions

UBYTE cIPCtlrSoftCCSettingManager::EastFaderValue(UWORD value) {
  if (value < 17665) return 0;
  return UBYTE(std::min(255L, (long(value) - 0x4500) * 255 / 17664));
}

// Maps -20480 to 0 onto 0 to 255: -10240 gives 127, and a positive meter value stays at 255.
UBYTE cIPCtlrSoftCCSettingManager::MeterValue(SWORD meter) {
  if (meter < -20480) return 0;
  return UBYTE(std::min(255L, (long(meter) + 20480) * 255 / 20480));
}

std::string cIPCtlrSoftCCSettingManager::ValueText(UWORD value) {
  // Zero stands for minus infinity and never reaches the conversion. The text is five characters
  // wide, like the padded numbers below.
  if (value == 0) return "-Inf ";
  const long gain = UWORDToGain(value);  // 1/256 dB
  // Tenths of a dB, cut towards zero; (-0.2, 0.1] shows as 0.0.
  long tenths = gain * 10 / 256;
  // A gain of -30 would cut to -1 and show as -0.1, but -300 lies above -512 and shows as 0.0. At
  // -52 the product is -520, so -0.2 is shown.
  if (gain * 10 > -2 * 256 && gain * 10 <= 256) tenths = 0;
  char text[16];
  std::snprintf(text, sizeof(text), "%5.1f", double(tenths) / 10.0);
  return text;
}

// --- Partners and helpers

bool cIPCtlrSoftCCSettingManager::HasPushSwitches() const {
  return mOwner && mOwner->GetDimensions().mPushSwitches > 0;
}

// The partner is looked up at each use and not stored, so no pointer to it can go stale. Callers
// have to expect null.
cIPCtlrSoftCCSettingManager* cIPCtlrSoftCCSettingManager::Shifted() const {
  return mOwner ? mOwner->GetShiftedControl(mPosition) : nullptr;
}

cIPCtlrSoftCCSettingManager* cIPCtlrSoftCCSettingManager::NonShifted() const {
  return mOwner ? mOwner->GetNonShiftedControl(mPosition) : nullptr;
}

// When the first-row controller uses its switch to mute, a press no longer opens the second row,
// so the partner on that row must not react or draw.
bool cIPCtlrSoftCCSettingManager::IsOverridden() const {
  if (!mSecondRow) return false;
  const cIPCtlrSoftCCSettingManager* partner = NonShifted();
  return partner && partner->GetSetting().mShiftToMute;
}

// While the switch is pushed, these functions make ActionTick count the selection timeout and hold
// the value display countdown.
bool cIPCtlrSoftCCSettingManager::IsSelectFunction() const {
  switch (mSetting.mFunction) {
    case ZONE_SOURCE_SELECT:
    case PRESET_SELECT:
    case ROOM_SOURCE_SELECT:
    case CROSSPOINT_INPUT_SELECT:
    case CROSSPOINT_SELECT_LEVEL: return true;
    default: return false;
  }
}

// Limits an input to the setting's range, to the number of names held and to the inputs of the
// configuration. With minimum 400, maximum 1100 and 10 inputs, the first two bounds permitting, 12
// becomes 9 and 2 becomes 4. If nothing is left of the range the first input is returned, so the
// count derived from it is at least 1.
UBYTE cIPCtlrSoftCCSettingManager::ClampCrosspointInput(int input) const {
  const int first = mSetting.mMinimum / 100;
  int last = std::min(mSetting.mMaximum / 100, first + NUMBER_OF_CHANNELS - 1);
  last = std::min(last, int(mConfiguration->GetMaxInputs()) - 1);
  if (last < first) last = first;
  return UBYTE(std::max(first, std::min(input, last)));
}

// With inputs 4 and 5 paired, 5 becomes 4; a mono input is returned unchanged.
UBYTE cIPCtlrSoftCCSettingManager::EvenInput(UBYTE input) const {
  return mConfiguration->IsInputStereo(input) ? UBYTE(input & ~1) : input;
}

// Names are stored from the first input of the range on: with a minimum of 400, input 6 is entry
// 2. An input outside the stored names gives an empty text.
const char* cIPCtlrSoftCCSettingManager::InputName(UBYTE input) const {
  const int k = int(input) - mSetting.mMinimum / 100;
  return k >= 0 && k < NUMBER_OF_CHANNELS ? mChannelNames[k] : "";
}

// Expects a zone or room level, as anything but ZONE_LEVEL is treated as a room. Without sources
// the answer is false, and the level then draws its own channel.
bool cIPCtlrSoftCCSettingManager::IsSourceSelectorFor(const cIPCtlrSoftCCSettingManager& level) const {
  const UBYTE select = level.mSetting.mFunction == ZONE_LEVEL ? ZONE_SOURCE_SELECT : ROOM_SOURCE_SELECT;
  return !IsOverridden() && mSetting.mFunction == select && mSetting.mSelector == level.mSetting.mChannel &&
         mNumberOfSources > 0;
}

// --- Setting and links

bool cIPCtlrSoftCCSettingManager::IsValid(const cMixerConfigurationBase& configuration) const {
  if (!SettingValid(mSetting, configuration)) return false;
  if (mSetting.mFunction != CROSSPOINT_SELECT_LEVEL) return true;
  // The level of a crosspoint needs its input selector on the second row.
  if (!mOwner || !HasPushSwitches() || mSecondRow) return false;
  // The second row follows the first in the owner's numbering: with 12 controllers, position 2 has
  // its partner at 8. The owner's setting is read, not the partner object, so the result does not
  // depend on which of the two was configured first.
  const int partner = mPosition + mOwner->GetDimensions().mContinuous / 2;
  const cIPCtlrContinuousControllerSetting& select = mOwner->GetControllerSetting(mOwner->GetCurrentLayer(), partner);
  return select.mFunction == CROSSPOINT_INPUT_SELECT && SettingValid(select, configuration);
}

void cIPCtlrSoftCCSettingManager::NewSetting(const cIPCtlrContinuousControllerSetting& setting,
                                             cMixerConfigurationBase& configuration) {
  // The same setting still valid (a new mixer configuration, a layer with the same
  // setting) keeps its links: only what the owner reset is given again. The crosspoint
  // pair's links follow the input count and are always made anew.
  const UBYTE f = setting.mFunction;
  if (mConfigured && setting == mSetting && f < CROSSPOINT_INPUT_SELECT) {
    // Stored before the check, so that the code run by Reapply sees the new configuration.
    mConfiguration = &configuration;
    if (IsValid(configuration)) {
      Reapply();
      return;
    }
  }
  // The old links must go while mSetting still describes them, because the removal works out the
  // same parameter numbers again.
  if (mConfigured) ConfigureFromSetting(true);
  mSetting = setting;
  mConfiguration = &configuration;
  mCurrentSource = 0;
  mTentativeSource = 0;
  mTentativeScene = 0;
  mCrosspointInput = 0;
  mConfigured = false;
  mValueDisplayCountdown = 0;
  if (IsValid(configuration)) {
    ConfigureFromSetting(false);
    // Set after the links are requested; until then SoftCCParameter and RefreshLCDScreen return at
    // once.
    mConfigured = true;
    if (HasPushSwitches() && mOwner) mOwner->SetCCSwitchState(mPosition, false);
    RefreshLCDScreen();
  } else if (!mSecondRow && mScreen) {
    // A second-row controller with an invalid setting shows nothing, which leaves the screen to
    // its first-row partner.
    mScreen->SetLCDChannelColour(eIPCtlrLCDBacklightColours(0));
    mScreen->SetEastWidgetType(eLCDEastWidgetType(0));
    mScreen->SetMidAreaText1("SETTING");
    mScreen->SetMidAreaText2("INVALID");
    if (mOwner) mOwner->ShowWidgets(mPosition);
  }
}

// Gives the owner and screen their state back without touching a link: range, position, widget,
// switch and text.
void cIPCtlrSoftCCSettingManager::Reapply() {
  const bool select = mSetting.mFunction == ZONE_SOURCE_SELECT || mSetting.mFunction == ROOM_SOURCE_SELECT;
  mValueDisplayCountdown = 0;
  if (select && mOwner) {
    // Each source covers 256 steps. Five sources give 0 to 1279, and 1279 / 256 = 4, so the end of
    // the range still falls on the last source.
    mOwner->SetContinuousControllerRange(mPosition, 0, UWORD(mNumberOfSources ? mNumberOfSources * 256 - 1 : 0),
                                         false);
    mOwner->SetContinuousControllerValue(mPosition, UWORD(mCurrentSource * 256));
  } else if (!select) {
    SetRange();
    // Goes through the same path as a value from the link, so fader widget and controller position
    // are both restored.
    if (mSetting.mFunction != PRESET_SELECT) SoftCCParameter(mValue);
  }
  SetEastWidget();
  if (HasPushSwitches() && mOwner) mOwner->SetCCSwitchState(mPosition, false);
  RefreshLCDScreen();
}

// Making and removing use the same call, so a removal must be given the arguments the link was
// made with.
void cIPCtlrSoftCCSettingManager::Link(const char* path, VX_NET_DATA_SCALE parameter, VX_NET_DATA_SCALE own,
                                       bool sync, bool remove) const {
  QueueParameterLink(path, parameter, GetName(), own, sync, false, false, remove, NoLink());
}

// For values the controller both receives and sends, such as level, mute and current source.
void cIPCtlrSoftCCSettingManager::LinkBoth(const char* path, VX_NET_DATA_SCALE parameter, VX_NET_DATA_SCALE own,
                                           bool remove) const {
  QueueParameterLink(path, parameter, GetName(), own, true, true, false, remove, NoLink());
}

void cIPCtlrSoftCCSettingManager::LinkNames(const char* path, int name, int colour, bool remove) const {
  // The second row holds no channel names of its own this way; its selection displays read those
  // of the first-row partner.
  if (mSecondRow) return;
  Link(path, VX_NET_DATA_SCALE(name), PARAMETER_CHANNEL_NAME, true, remove);
  Link(path, VX_NET_DATA_SCALE(colour), PARAMETER_CHANNEL_COLOUR, true, remove);
}

// Covers the levels that have a mute parameter. A room level has none here, so it ends in the
// trace.
void cIPCtlrSoftCCSettingManager::LinkShiftToMute(bool remove) const {
  const int a = mSetting.mChannel, b = mSetting.mSecondChannel;
  switch (mSetting.mFunction) {
    case INPUT_LEVEL: LinkBoth(MIXER, VX_NET_DATA_SCALE(MIXER_INPUT_MUTE + a), PARAMETER_MUTE, remove); break;
    case ZONE_LEVEL: LinkBoth(MIXER, VX_NET_DATA_SCALE(MIXER_ZONE_MUTE + a), PARAMETER_MUTE, remove); break;
    case GROUP_LEVEL: LinkBoth(MIXER, VX_NET_DATA_SCALE(MIXER_GROUP_MUTE + a), PARAMETER_MUTE, remove); break;
    case INPUT_CROSSPOINT_LEVEL:
      LinkBoth(MIXER, VX_NET_DATA_SCALE(CROSSPOINT_MUTE + a * 64 + b), PARAMETER_MUTE, remove);
      break;
    case ZONE_CROSSPOINT_LEVEL:
      LinkBoth(MIX_MIXER, VX_NET_DATA_SCALE(CROSSPOINT_MUTE + a * 64 + b), PARAMETER_MUTE, remove);
      break;
    default:
      ERR_TRACE("%s :: IP Controller function %d does not support ShiftToMute", "LinkShiftToMute",
                int(mSetting.mFunction));
      break;
  }
}

// Kept apart from the other links because SetCrosspointInputNumber moves this one alone when
// another input is chosen.
void cIPCtlrSoftCCSettingManager::LinkToCrosspoint(bool remove) const {
  LinkBoth(MIXER, VX_NET_DATA_SCALE(CROSSPOINT_LEVEL + mSetting.mChannel * 64 + mSetting.mSecondChannel),
           PARAMETER_VALUE, remove);
}

// Handles as many links as mNumberOfSources says, so links have to be removed before that count
// changes. Selector objects are numbered from 1, hence the + 1, whereas rooms share one object and
// differ by an offset of 20.
void cIPCtlrSoftCCSettingManager::LinkSourceNamesAndColours(bool remove) const {
  char selector[MAX_OBJECT_NAME_LENGTH + 1];
  std::snprintf(selector, sizeof(selector), nObjectNames::SOURCE_SELECT_CONTROLLER, mSetting.mSelector + 1);
  const int room = mSetting.mSelector;
  for (int i = 0; i < mNumberOfSources; ++i) {
    const VX_NET_DATA_SCALE name = PARAMETER_SOURCE_NAME + VX_NET_DATA_SCALE(i);
    const VX_NET_DATA_SCALE colour = PARAMETER_SOURCE_COLOUR + VX_NET_DATA_SCALE(i);
    if (mSetting.mFunction == ZONE_SOURCE_SELECT) {
      Link(selector, VX_NET_DATA_SCALE(SELECTOR_NAME + i), name, true, remove);
      Link(selector, VX_NET_DATA_SCALE(SELECTOR_COLOUR + i), colour, true, remove);
    } else {
      Link(ROOMS, VX_NET_DATA_SCALE(ROOM_SOURCE_NAME + room * 20 + i), name, true, remove);
      Link(ROOMS, VX_NET_DATA_SCALE(ROOM_SOURCE_COLOUR + room * 20 + i), colour, true, remove);
    }
  }
}

void cIPCtlrSoftCCSettingManager::SetRange() {
  if (!mOwner) return;
  // With an audio taper the controller moves over the 256 entries of the lookup table, and the
  // setting's minimum and maximum are not used.
  if (mSetting.mAudioTaper)
    mOwner->SetContinuousControllerRange(mPosition, 0, 255, false);
  else
    mOwner->SetContinuousControllerRange(mPosition, mSetting.mMinimum, mSetting.mMaximum, mSetting.mMinusInfAtMinimum);
}

void cIPCtlrSoftCCSettingManager::SetEastWidget() {
  if (mSecondRow || !mScreen) return;
  int type = 0;
  switch (mSetting.mFunction) {
    case INPUT_LEVEL:
    case ZONE_LEVEL:
    case ROOM_LEVEL: type = EAST_LEVEL_METER; break;
    case GROUP_LEVEL:
    case INPUT_CROSSPOINT_LEVEL:
    case ZONE_CROSSPOINT_LEVEL:
    case CROSSPOINT_SELECT_LEVEL: type = EAST_LEVEL; break;
    case UNUSED: type = 0; break;
    // Selection functions leave the widget type as it is.
    default: return;
  }
  mScreen->SetEastWidgetType(eLCDEastWidgetType(type));
}

// One switch makes and removes the links, so a link added to a case is also taken away by it. For
// removal, mSetting and mNumberOfSources must still be those the links were made with.
void cIPCtlrSoftCCSettingManager::ConfigureFromSetting(bool remove) {
  const UBYTE f = mSetting.mFunction;
  if (f > CROSSPOINT_SELECT_LEVEL) return;
  const int a = mSetting.mChannel, b = mSetting.mSecondChannel;
  // The source selections get their range later, in ZoneNumberOfSources, once the count is known.
  if (!remove && f != ZONE_SOURCE_SELECT && f != ROOM_SOURCE_SELECT) SetRange();
  switch (f) {
    case UNUSED: Link(MIC_PRE, MIC_PRE_VALUE, PARAMETER_VALUE, true, remove); break;
    case INPUT_LEVEL:
      LinkBoth(MIXER, VX_NET_DATA_SCALE(MIXER_INPUT_LEVEL + a), PARAMETER_VALUE, remove);
      LinkNames(INPUT_NAMES, NAME + a, INPUT_COLOUR + a, remove);
      Link(METERS, VX_NET_DATA_SCALE(INPUT_METER + a), PARAMETER_METER, false, remove);
      break;
    case ZONE_LEVEL:
      LinkBoth(MIXER, VX_NET_DATA_SCALE(MIXER_ZONE_LEVEL + a), PARAMETER_VALUE, remove);
      LinkNames(ZONE_NAMES, NAME + a, ZONE_COLOUR + a, remove);
      Link(METERS, VX_NET_DATA_SCALE(ZONE_METER + a), PARAMETER_METER, false, remove);
      break;
    case ZONE_SOURCE_SELECT:
    case ROOM_SOURCE_SELECT: {
      char selector[MAX_OBJECT_NAME_LENGTH + 1];
      std::snprintf(selector, sizeof(selector), nObjectNames::SOURCE_SELECT_CONTROLLER, mSetting.mSelector + 1);
      const bool zone = f == ZONE_SOURCE_SELECT;
      const char* path = zone ? selector : ROOMS;
      const int room = mSetting.mSelector;
      if (remove) {
        // Before the count is cleared below, as the count decides how many links are removed.
        LinkSourceNamesAndColours(true);
        std::memset(mSourceNames, 0, sizeof(mSourceNames));
        std::memset(mSourceColours, 0, sizeof(mSourceColours));
        mNumberOfSources = 0;
      } else {
        // A source count still on its way from an earlier link arrives twice.
        if (!mFirstConfiguration) ++mSkipSourceNumbers;
        // True again once a count has been accepted. A configuration that finds it false knows
        // that an earlier count is still due.
        mFirstConfiguration = false;
      }
      // A zone has a selector object to itself, so its number is fixed; rooms share one object and
      // need the room added.
      Link(path, VX_NET_DATA_SCALE(zone ? SELECTOR_NUMBER_OF_SOURCES : ROOM_NUMBER_OF_SOURCES + room),
           METHOD_NUMBER_OF_SOURCES, true, remove);
      LinkBoth(path, VX_NET_DATA_SCALE(zone ? SELECTOR_SELECTED : ROOM_SELECTED + room), PARAMETER_CURRENT_SOURCE,
               remove);
      break;
    }
    case PRESET_SELECT:
      // The selection starts at the first scene of the range: a minimum of 1200 gives scene 12.
      if (!remove) mTentativeScene = UWORD(mSetting.mMinimum / 100);
      // The one link that starts here and leads outwards: sending PARAMETER_SCENE on release
      // recalls the scene.
      QueueParameterLink(GetName(), PARAMETER_SCENE, SCENES, SCENE_RECALL, false, false, false, remove, NoLink());
      break;
    case GROUP_LEVEL:
      LinkBoth(MIXER, VX_NET_DATA_SCALE(MIXER_GROUP_LEVEL + a), PARAMETER_VALUE, remove);
      LinkNames(GROUP_NAMES, NAME + a, GROUP_COLOUR + a, remove);
      break;
    case INPUT_CROSSPOINT_LEVEL:
      LinkBoth(MIXER, VX_NET_DATA_SCALE(CROSSPOINT_LEVEL + a * 64 + b), PARAMETER_VALUE, remove);
      LinkNames(INPUT_NAMES, NAME + a, INPUT_COLOUR + a, remove);
      break;
    case ZONE_CROSSPOINT_LEVEL:
      LinkBoth(MIX_MIXER, VX_NET_DATA_SCALE(CROSSPOINT_LEVEL + a * 64 + b), PARAMETER_VALUE, remove);
      LinkNames(ZONE_NAMES, NAME + a, ZONE_COLOUR + a, remove);
      break;
    case ROOM_LEVEL:
      LinkBoth(ROOMS, VX_NET_DATA_SCALE(ROOM_LEVEL_VALUE + a), PARAMETER_VALUE, remove);
      LinkNames(ROOMS, ROOM_NAME + a, ROOM_COLOUR + a, remove);
      Link(ROOMS, VX_NET_DATA_SCALE(ROOM_METER + a), PARAMETER_METER, false, remove);
      break;
    case CROSSPOINT_INPUT_SELECT: {
      const int first = mSetting.mMinimum / 100;
      // Clamping the last input also bounds the links to the names held. A range of 400 to 700
      // gives 4 links, for entries 0 to 3, if the configuration has those inputs.
      const int count = ClampCrosspointInput(mSetting.mMaximum / 100) - first + 1;
      if (!remove) mCrosspointInput = UBYTE(first);
      for (int k = 0; k < count; ++k) {
        Link(INPUT_NAMES, VX_NET_DATA_SCALE(NAME + first + k), PARAMETER_CHANNEL_NAME + VX_NET_DATA_SCALE(k), true,
             remove);
        Link(INPUT_NAMES, VX_NET_DATA_SCALE(INPUT_COLOUR + first + k),
             PARAMETER_CHANNEL_COLOUR + VX_NET_DATA_SCALE(k), true, remove);
      }
      break;
    }
    case CROSSPOINT_SELECT_LEVEL:
      LinkToCrosspoint(remove);
      LinkNames(ZONE_NAMES, NAME + b, ZONE_COLOUR + b, remove);
      if (!remove) {
        mCrosspointInput = UBYTE(a);
        // Passes the input of this level to the selector on the second row, which moves its
        // controller there and redraws.
        if (cIPCtlrSoftCCSettingManager* select = Shifted()) select->SetCrosspointInputNumber(UBYTE(a));
      }
      break;
    default: break;
  }
  if (mSetting.mShiftToMute) LinkShiftToMute(remove);
  if (!remove) SetEastWidget();
}

// --- Messages

bool cIPCtlrSoftCCSettingManager::HandleMethod(cVIDurMessage& message) {
  if (message.mMethod != METHOD_NUMBER_OF_SOURCES) return false;
  if (HasPayload(message, 1)) ZoneNumberOfSources(message.GetDataBufferUBYTE(0));
  return true;
}

cParameterObject::eSetResult cIPCtlrSoftCCSettingManager::SetParameter(const sParameter& parameter,
                                                                       const sParameterValue& value,
                                                                       cVIDurMessage& message, eParameterOrigin) {
  const int i = parameter.mFirst;
  switch (parameter.Kind()) {
    case PARAMETER_VALUE: SoftCCParameter(value.Word()); break;
    case PARAMETER_CURRENT_SOURCE: ZoneCurrentSource(value.Byte()); break;
    case KIND_SOURCE_NAME:
      // Names and colours beyond the current count are dropped, for instance those still arriving
      // after the count went down.
      if (i < mNumberOfSources) {
        StoreName(mSourceNames[i], message);
        RefreshLCDScreen();
      }
      break;
    case KIND_SOURCE_COLOUR:
      if (i < mNumberOfSources) {
        mSourceColours[i] = value.Byte();
        RefreshLCDScreen();
      }
      break;
    case KIND_CHANNEL_NAME:
      // Takes the message and not the value, because StoreName limits the copy by the payload
      // length.
      StoreName(mChannelNames[i], message);
      RefreshLCDScreen();
      break;
    case KIND_CHANNEL_COLOUR:
      mChannelColours[i] = value.Byte();
      RefreshLCDScreen();
      break;
    case PARAMETER_METER: ChannelMeter(value.SignedWord()); break;
    case PARAMETER_MUTE: ChannelMute(value.Flag()); break;
    default: break;  // 4138 is only sent
  }
  return PARAMETER_HANDLED;
}

bool cIPCtlrSoftCCSettingManager::GetParameter(const sParameter& parameter, cVIDurMessage& value) const {
  const int i = parameter.mFirst;
  const auto text = [&value](const char* name) {
    nParameterValue::SetBytes(value, reinterpret_cast<const UBYTE*>(name),
                              VX_NET_DATA_SCALE(std::strlen(name) + 1));
  };
  switch (parameter.Kind()) {
    case PARAMETER_VALUE: nParameterValue::SetUWORD(value, mValue); return true;
    case PARAMETER_CURRENT_SOURCE: nParameterValue::SetUBYTE(value, mCurrentSource); return true;
    case KIND_SOURCE_NAME: text(mSourceNames[i]); return true;
    case KIND_SOURCE_COLOUR: nParameterValue::SetUBYTE(value, mSourceColours[i]); return true;
    case PARAMETER_SCENE: nParameterValue::SetUWORD(value, mTentativeScene); return true;
    case KIND_CHANNEL_NAME: text(mChannelNames[i]); return true;
    case KIND_CHANNEL_COLOUR: nParameterValue::SetUBYTE(value, mChannelColours[i]); return true;
    case PARAMETER_METER: nParameterValue::SetSWORD(value, mMeter); return true;
    case PARAMETER_MUTE: nParameterValue::SetFlag(value, mMute); return true;
    default: return false;
  }
}

void cIPCtlrSoftCCSettingManager::StoreName(char* name, const cVIDurMessage& message) const {
  // At most 16 bytes of the payload, up to its first NUL.
  const size_t available = std::min<size_t>(size_t(message.GetLength()), NAME_LENGTH);
  const char* text = reinterpret_cast<const char*>(message.GetDataBuffer());
  const size_t used = available ? strnlen(text, available) : 0;
  // The whole field is cleared first, so a short name leaves no tail of a longer one and a name of
  // 16 bytes still ends in a NUL.
  std::memset(name, 0, NAME_LENGTH + 1);
  if (used) std::memcpy(name, text, used);
}

// --- The addressed parameter and the controller

void cIPCtlrSoftCCSettingManager::SoftCCParameter(UWORD value) {
  if (!mConfigured) return;
  mValue = value;
  if (!mSecondRow && mScreen) mScreen->SetEastWidgetFaderValue(EastFaderValue(value));
  // The controller stands at a table index when tapered, so the level is looked up in reverse
  // here; ContinuousControllerValueChanged does the opposite.
  const UWORD position = mSetting.mAudioTaper ? UWORD(NON_LINEAR_LEVEL_FADER_LOOKUP.GetIndex(value)) : value;
  if (mOwner) mOwner->SetContinuousControllerValue(mPosition, position);
}

void cIPCtlrSoftCCSettingManager::ContinuousControllerValueChanged(UWORD value) {
  // An overridden second-row controller must neither send nor display.
  if (!mConfigured || IsOverridden()) return;
  switch (mSetting.mFunction) {
    case ZONE_SOURCE_SELECT:
    case ROOM_SOURCE_SELECT:
      // A position of 700 gives source 2. The choice stays tentative until the switch is released,
      // and each movement starts the timeout afresh.
      mTentativeSource = UBYTE(value / 256);
      if (mTentativeSource < mNumberOfSources) DisplaySourceSelection(mTentativeSource);
      mSelectionTimeout = SELECTION_TICKS;
      return;
    case PRESET_SELECT:
      // Scenes are 100 steps apart: 1250 gives scene 12.
      mTentativeScene = UWORD(value / 100);
      if (mTentativeScene < MAX_SCENES) DisplaySceneSelection(mTentativeScene);
      mSelectionTimeout = SELECTION_TICKS;
      return;
    case CROSSPOINT_INPUT_SELECT:
      // The selection works from the second row; on the first row the position is handled as a
      // plain value below.
      if (!mSecondRow) break;
      mCrosspointInput = ClampCrosspointInput(value / 100);
      DisplayInputSelection(mCrosspointInput);
      mSelectionTimeout = SELECTION_TICKS;
      return;
    default: break;
  }
  // The remainder keeps the index inside the table's 256 positions.
  if (mSetting.mAudioTaper) value = LEVEL_FADER_LOOKUP[value % 256];
  mValue = value;
  InformOwnUWORD(PARAMETER_VALUE, value);
  // Overwrites the lower text for a while; ActionTick brings the usual text back.
  if (mSetting.mShowValueOnDisplay) ShowValueOnScreen(value);
  if (!mSecondRow && mScreen) mScreen->SetEastWidgetFaderValue(EastFaderValue(value));
}

void cIPCtlrSoftCCSettingManager::ShowValueOnScreen(UWORD value) {
  if (mScreen) mScreen->SetMidAreaText2(ValueText(value).c_str());
  mValueDisplayCountdown = VALUE_DISPLAY_TICKS;
}

void cIPCtlrSoftCCSettingManager::ChannelMeter(SWORD meter) {
  // The raw value is kept for GetParameter, while the screen gets it scaled.
  mMeter = meter;
  if (mScreen) mScreen->SetEastWidgetMeterUpdate(MeterValue(meter));
}

void cIPCtlrSoftCCSettingManager::ShowMuteButton() {
  // The on-screen button is drawn for KP1 alone; other models still mute, without it.
  if (mScreen && mOwner && mOwner->GetManagerType() == IPCTLR_KP1)
    mScreen->SetSouthWidget(LCD_SOUTH_BUTTON, TEXT_ALIGN_LEFT, "Mute", LCD_IMAGE_RED, mMute);
}

// For a mute arriving over the link: it is stored and shown but not sent on, unlike in
// ToggleChannelMute.
void cIPCtlrSoftCCSettingManager::ChannelMute(bool mute) {
  if (!mSetting.mShiftToMute) return;
  mMute = mute;
  ShowMuteButton();
}

void cIPCtlrSoftCCSettingManager::ToggleChannelMute() {
  mMute = !mMute;
  ShowMuteButton();
  InformOwnUBYTE(PARAMETER_MUTE, mMute ? 1 : 0);
}

void cIPCtlrSoftCCSettingManager::RotarySwitchStateChanged(bool pushed, bool fromUnit) {
  // A repeated state is ignored, so a mute toggles once per press and a selection is applied once
  // per release.
  if (!mConfigured || pushed == mPushed) return;
  // Recorded before the override test, so a silenced second-row controller still knows the true
  // switch state.
  mPushed = pushed;
  if (IsOverridden()) return;
  // The mute toggles on the press. The release falls through to the switch below, which does
  // nothing for level functions.
  if (mSetting.mShiftToMute && pushed) {
    ToggleChannelMute();
  } else {
    switch (mSetting.mFunction) {
      case ZONE_SOURCE_SELECT:
      case ROOM_SOURCE_SELECT:
        if (pushed) {
          // A new selection starts from the source in use, not from a choice dropped earlier.
          mTentativeSource = mCurrentSource;
          mSelectionTimeout = SELECTION_TICKS;
        } else if (fromUnit) {
          // Not applied: back to the current source.
          mTentativeSource = mCurrentSource;
          // Moves the controller back as well, since it was left at the position of the dropped
          // choice.
          if (mOwner) mOwner->SetContinuousControllerValue(mPosition, UWORD(mCurrentSource * 256));
        } else {
          // Released by the user: the tentative source becomes current and is sent.
          mCurrentSource = mTentativeSource;
          InformOwnUBYTE(PARAMETER_CURRENT_SOURCE, mCurrentSource);
        }
        break;
      case PRESET_SELECT:
        if (pushed)
          mSelectionTimeout = SELECTION_TICKS;
        else if (!fromUnit)
          InformOwnUWORD(PARAMETER_SCENE, mTentativeScene);
        break;
      case CROSSPOINT_INPUT_SELECT: {
        if (!mSecondRow) break;
        cIPCtlrSoftCCSettingManager* level = NonShifted();
        if (pushed) {
          mSelectionTimeout = SELECTION_TICKS;
        } else if (fromUnit) {
          // The level's setting holds the input last applied, because SetCrosspointInputNumber
          // writes it there.
          if (level) mCrosspointInput = level->GetSetting().mChannel;
          if (mOwner) mOwner->SetContinuousControllerValue(mPosition, UWORD(mCrosspointInput * 100));
        } else {
          // The odd half of a pair cannot be addressed, so the choice is moved to the even input
          // before the level links to it.
          mCrosspointInput = EvenInput(mCrosspointInput);
          if (level) level->SetCrosspointInputNumber(mCrosspointInput);
        }
        break;
      }
      default: break;
    }
  }
  // Comes last because the displays depend on mPushed and on the choices settled above.
  RefreshLCDScreen();
}

void cIPCtlrSoftCCSettingManager::SetCrosspointInputNumber(UBYTE input) {
  // On the selector this just follows the level: controller and display are updated, no link
  // changes.
  if (mSecondRow) {
    mCrosspointInput = input;
    if (mOwner) mOwner->SetContinuousControllerValue(mPosition, UWORD(input * 100));
    DisplayInputSelection(input);
    return;
  }
  if (mSetting.mFunction != CROSSPOINT_SELECT_LEVEL) return;
  // The old link has to go before mChannel changes, as its number is worked out from it. Going
  // from input 4 to 6 at zone 2 removes 8450 and links 8578.
  LinkToCrosspoint(true);
  mSetting.mChannel = input;
  mCrosspointInput = input;
  LinkToCrosspoint(false);
}

void cIPCtlrSoftCCSettingManager::ZoneCurrentSource(UBYTE source) {
  // A source reported from outside also replaces the tentative one, so a release right after it
  // confirms that source.
  mCurrentSource = source;
  mTentativeSource = source;
  DisplaySourceSelection(source);
  if (mOwner) mOwner->SetContinuousControllerValue(mPosition, UWORD(source * 256));
}

void cIPCtlrSoftCCSettingManager::ZoneNumberOfSources(UBYTE count) {
  if (!mConfigured || (mSetting.mFunction != ZONE_SOURCE_SELECT && mSetting.mFunction != ROOM_SOURCE_SELECT)) {
    ERR_TRACE("%s: source count dropped, the controller selects no sources", GetName());
    return;
  }
  // Configured twice before a count arrives, mSkipSourceNumbers is 1: the first count is dropped
  // here and the second is used.
  if (mSkipSourceNumbers) {
    --mSkipSourceNumbers;
    return;
  }
  // Only 20 names and colours are held; more would link past them.
  LinkSourceNamesAndColours(true);
  mNumberOfSources = UBYTE(std::min<int>(count, NUMBER_OF_SOURCES));
  // Linked for the new count. The old links had to be removed first, while the count still told
  // how many there were.
  LinkSourceNamesAndColours(false);
  // The range is about to change under an open selection, so the switch is released.
  if (mPushed && mOwner) mOwner->SetCCSwitchState(mPosition, false);
  if (mOwner)
    mOwner->SetContinuousControllerRange(mPosition, 0, UWORD(mNumberOfSources ? mNumberOfSources * 256 - 1 : 0),
                                         false);
  // With sources, the arriving names and colours redraw the screen; with none nothing would, so it
  // is done here.
  if (mNumberOfSources == 0 && !mPushed) RefreshLCDScreen();
  mFirstConfiguration = true;
}

void cIPCtlrSoftCCSettingManager::ActionTick() {
  if (mPushed && IsSelectFunction()) {
    // Acts once, on the step from 1 to 0, and a timeout already at 0 stays there. Releasing the
    // switch ends the selection.
    if (mSelectionTimeout > 0 && --mSelectionTimeout == 0 && mOwner) mOwner->SetCCSwitchState(mPosition, false);
    return;
  }
  // If the switch is pushed when the countdown ends, the usual text waits for the redraw that
  // follows the release.
  if (mValueDisplayCountdown > 0 && --mValueDisplayCountdown == 0 && !mPushed) RefreshLCDScreen();
}

// --- Screen

void cIPCtlrSoftCCSettingManager::ShowChannel() {
  if (!mScreen) return;
  // Cleared because a selection may have left the previous entry's name there.
  mScreen->SetMidAreaText1("");
  mScreen->SetMidAreaText2(mChannelNames[0]);
  mScreen->SetLCDChannelColour(eIPCtlrLCDBacklightColours(mChannelColours[0]));
}

// Does not test mScreen, so callers must have done so. It has to run before the owner's
// ShowWidgets, or it would wipe what that puts up.
void cIPCtlrSoftCCSettingManager::ClearWidgets() {
  mScreen->SetNorthWidget(LCD_NORTH_TEXT, "", LCD_IMAGE_GREY, false);
  mScreen->SetSouthWidget(LCD_SOUTH_TEXT, SOUTH_ALIGN, "", LCD_IMAGE_GREY, false);
}

void cIPCtlrSoftCCSettingManager::RefreshLCDScreen() {
  if (!mConfigured || !mScreen) return;
  // The first row owns the screen while the switch is up, the second row while it is pushed.
  const bool shown = mPushed == mSecondRow;
  switch (mSetting.mFunction) {
    case UNUSED:
      if (shown) {
        mScreen->SetMidAreaText1("");
        mScreen->SetMidAreaText2(mSetting.mDisplayText);
        mScreen->SetLCDChannelColour(eIPCtlrLCDBacklightColours(0));
      }
      break;
    case ZONE_LEVEL:
    case ROOM_LEVEL: {
      cIPCtlrSoftCCSettingManager* select = Shifted();
      // A matching selector draws for both, with channel and source name together. It never calls
      // back here, so the two cannot loop.
      if (select && select->IsSourceSelectorFor(*this))
        select->RefreshLCDScreen();
      else if (shown)
        ShowChannel();
      break;
    }
    case ZONE_SOURCE_SELECT:
    case ROOM_SOURCE_SELECT:
      if (!IsOverridden()) DisplaySourceSelection(mTentativeSource);
      break;
    case PRESET_SELECT: DisplaySceneSelection(mTentativeScene); break;
    case CROSSPOINT_INPUT_SELECT: DisplayInputSelection(mCrosspointInput); break;
    case CROSSPOINT_SELECT_LEVEL:
      // The selector shows the level's channel name next to the input, so the level draws nothing
      // itself.
      if (cIPCtlrSoftCCSettingManager* select = Shifted()) select->RefreshLCDScreen();
      break;
    default:
      if (mSetting.mFunction <= CROSSPOINT_SELECT_LEVEL && shown) ShowChannel();
      break;
  }
}

void cIPCtlrSoftCCSettingManager::DisplaySourceSelection(UBYTE source) {
  // A count of 0 is let through, because the part below can then still show the channel of the
  // level.
  if (mNumberOfSources != 0 && source >= mNumberOfSources) {
    ERR_TRACE("%s - Invalid Source, Source = %d, mNumberOfSources = %d", GetName(), int(source),
              int(mNumberOfSources));
    return;
  }
  if (!mScreen) return;
  // Gives an empty text for neighbours that do not exist, such as the one before source 0 or after
  // the last.
  const auto name = [this](int i) { return i >= 0 && i < mNumberOfSources ? mSourceNames[i] : ""; };
  const UBYTE colour = source < mNumberOfSources ? mSourceColours[source] : 0;
  // During a selection three entries show at once: the previous one above, the chosen one in the
  // middle and the next in the south widget.
  if (mPushed) {
    mScreen->SetNorthWidget(LCD_NORTH_TEXT, "Source Sel", LCD_IMAGE_GREY, false);
    mScreen->SetMidAreaText1(name(source - 1));
    mScreen->SetSouthWidget(LCD_SOUTH_TEXT, SOUTH_ALIGN, name(source + 1), LCD_IMAGE_GREY, false);
    mScreen->SetMidAreaText2(name(source));
    mScreen->SetLCDChannelColour(eIPCtlrLCDBacklightColours(colour));
    return;
  }
  if (IsOverridden()) return;
  ClearWidgets();
  if (mOwner) mOwner->ShowWidgets(mPosition);
  const cIPCtlrSoftCCSettingManager* level = NonShifted();
  const UBYTE levelFunction = mSetting.mFunction == ZONE_SOURCE_SELECT ? ZONE_LEVEL : ROOM_LEVEL;
  // The text is drawn just when the first-row partner is the level of this same zone or room;
  // otherwise the names would belong to another channel.
  if (!level || level->mSetting.mFunction != levelFunction || level->mSetting.mChannel != mSetting.mSelector) return;
  // Without sources the channel name stands alone in its own colour; with them the source name
  // goes below it and sets the colour.
  if (mNumberOfSources == 0) {
    mScreen->SetMidAreaText1("");
    mScreen->SetMidAreaText2(level->mChannelNames[0]);
    mScreen->SetLCDChannelColour(eIPCtlrLCDBacklightColours(level->mChannelColours[0]));
  } else {
    mScreen->SetMidAreaText1(level->mChannelNames[0]);
    mScreen->SetMidAreaText2(name(source));
    mScreen->SetLCDChannelColour(eIPCtlrLCDBacklightColours(colour));
  }
}

void cIPCtlrSoftCCSettingManager::DisplaySceneSelection(UWORD scene) {
  if (!mScreen) return;
  if (!mPushed) {
    ClearWidgets();
    mScreen->SetMidAreaText1("");
    if (mOwner) mOwner->ShowWidgets(mPosition);
    return;
  }
  const auto header = [this](int s) -> std::string {
    // A scene without a header, or a missing getter, gives an empty text. The length is bounded
    // because the name may fill its field without a NUL.
    const cSceneHeader* h = mSceneHeaders && s >= 0 ? mSceneHeaders->GetSceneHeader(UWORD(s)) : nullptr;
    return h ? std::string(h->name, strnlen(h->name, sizeof(h->name))) : std::string();
  };
  const int first = mSetting.mMinimum / 100;
  const int last = std::min(mSetting.mMaximum / 100, MAX_SCENES - 1);
  mScreen->SetNorthWidget(LCD_NORTH_TEXT, "Preset Sel", LCD_IMAGE_GREY, false);
  // Neighbours stop at the setting's range and not at the scene list: with 500 to 800, scene 5 has
  // nothing above it and scene 6 below.
  mScreen->SetMidAreaText1(scene > first ? header(scene - 1).c_str() : "");
  mScreen->SetSouthWidget(LCD_SOUTH_TEXT, SOUTH_ALIGN, scene < last ? header(scene + 1).c_str() : "", LCD_IMAGE_GREY,
                          false);
  mScreen->SetMidAreaText2(header(scene).c_str());
}

void cIPCtlrSoftCCSettingManager::DisplayInputSelection(UBYTE input) {
  if (!mScreen) return;
  // Names and colours are looked up by the even input, also while the controller stands on the odd
  // half of a pair.
  input = EvenInput(input);
  const int k = int(input) - mSetting.mMinimum / 100;
  const UBYTE colour = k >= 0 && k < NUMBER_OF_CHANNELS ? mChannelColours[k] : 0;
  if (mPushed) {
    const int first = mSetting.mMinimum / 100;
    const int last = ClampCrosspointInput(mSetting.mMaximum / 100);
    // Neighbours step over whole pairs: with 4 and 5 paired, the input before 6 is 4, and the one
    // after 4 is 6.
    const int previous = input > first ? EvenInput(UBYTE(input - 1)) : -1;
    const int next = input + (mConfiguration->IsInputStereo(input) ? 2 : 1);
    mScreen->SetNorthWidget(LCD_NORTH_TEXT, "Input Sel", LCD_IMAGE_GREY, false);
    mScreen->SetMidAreaText1(previous >= first ? InputName(UBYTE(previous)) : "");
    mScreen->SetSouthWidget(LCD_SOUTH_TEXT, SOUTH_ALIGN, next <= last ? InputName(UBYTE(next)) : "",
                            LCD_IMAGE_GREY, false);
    mScreen->SetMidAreaText2(InputName(input));
    mScreen->SetLCDChannelColour(eIPCtlrLCDBacklightColours(colour));
    return;
  }
  ClearWidgets();
  const cIPCtlrSoftCCSettingManager* level = NonShifted();
  // Once the switch is up, the partner's channel name stands above the chosen input, so both ends
  // of the crosspoint can be read.
  mScreen->SetMidAreaText1(level ? level->mChannelNames[0] : "");
  mScreen->SetMidAreaText2(InputName(input));
  mScreen->SetLCDChannelColour(eIPCtlrLCDBacklightColours(colour));
  if (mOwner) mOwner->ShowWidgets(mPosition);
}

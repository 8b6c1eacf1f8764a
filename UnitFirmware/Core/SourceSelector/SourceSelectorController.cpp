/*
 * Lets one zone choose between a fixed number of sources, each an input, a group or a scene, and
 * fades between them. The settings live in non-volatile storage, while the running gains are kept
 * in mXFade. Selecting a source sets a target gain for each source in use, ActionTick ramps
 * towards the targets, and each step goes out as a CURRENT_LEVEL parameter that is linked to a
 * mixer parameter. A scene source sends its scene number instead. The links are worked out from
 * the stored sources and the mixer configuration, so they must be removed before either changes
 * and made again afterwards.
 */
#include "SourceSelectorController.h"

#include <cstdio>
#include <cstring>

#include "MIDI/UnitMIDIOutput.h"
#include "NonVolatileStorage.h"
#include "StatusCodec.h"
#include "Syscall.h"
#include "SystemBuilder.h"
#include "ObjectNames.h"

namespace {
const char* const MIXER_NAME = nObjectNames::MIXER;
const char* const SCENE_MANAGER_NAME = "Unit Scene Manager";

using cSelector = cSourceSelectorController;
const UBYTE RECALLABLE = PARAMETER_SETTABLE | PARAMETER_RECALLABLE;
// Rows with NUMBER_OF_SOURCES cover one parameter per source: ON_LEVEL + 3 is the on level of
// source 3. SCENE and CURRENT_LEVEL can be set but are not recallable, and NUMBER_IN_USE is
// neither, as it is always counted from the enabled flags.
const sParameterRow SELECTOR_PARAMETERS[] = {
    ParameterRow(cSelector::SOURCES, cSelector::SOURCES_LENGTH, PARAMETER_BYTES, RECALLABLE),
    {cSelector::ON_LEVEL, cSelector::NUMBER_OF_SOURCES, cSelector::ON_LEVEL, 0, 0, 0, 2, PARAMETER_UWORD, RECALLABLE},
    // A name is taken as far as its payload goes, up to 16 characters.
    {cSelector::NAME, cSelector::NUMBER_OF_SOURCES, cSelector::NAME, 0, 0, 0, 0, PARAMETER_BYTES, RECALLABLE},
    {cSelector::COLOUR, cSelector::NUMBER_OF_SOURCES, cSelector::COLOUR, 0, 0, 0, 1, PARAMETER_UBYTE, RECALLABLE},
    ParameterRow(cSelector::FADE_IN, 2, PARAMETER_UWORD, RECALLABLE),
    ParameterRow(cSelector::FADE_OUT, 2, PARAMETER_UWORD, RECALLABLE),
    ParameterRow(cSelector::NUMBER_IN_USE, 1, PARAMETER_UBYTE, 0),
    ParameterRow(cSelector::SELECTED, 1, PARAMETER_UBYTE, RECALLABLE),
    ParameterRow(cSelector::SCENE, 2, PARAMETER_UWORD, PARAMETER_SETTABLE),
    {cSelector::CURRENT_LEVEL, cSelector::NUMBER_OF_SOURCES, cSelector::CURRENT_LEVEL, 0, 0, 0, 2, PARAMETER_UWORD,
     PARAMETER_SETTABLE},
};
const cParameterTable SELECTOR_TABLE(SELECTOR_PARAMETERS);

// Stored values are reached through byte pointers. Copying the bytes avoids any demand on the
// alignment of the address, which a cast to T would make.
template <class T>
T Read(const UBYTE* address) {
  T value;
  memcpy(&value, address, sizeof(value));
  return value;
}
template <class T>
void Write(UBYTE* address, T value) {
  memcpy(address, &value, sizeof(value));
}

// Stops at limit without reading text[limit], so text may lack a terminator, as a name payload
// can.
int BoundedLength(const char* text, int limit) {
  int n = 0;
  while (n < limit && text[n] != '\0') ++n;
  return n;
}

}  // namespace

cSourceSelectorController::cSourceSelectorController(const char* name, cNonVolatileStorageManager& storage, UBYTE zone,
                                                     cMixerConfigurationBase& configuration)
    : cParameterObject(name, NUMBER_OF_PARAMETERS, SELECTOR_TABLE, true),
      mZone(zone),
      mConfiguration(configuration.GetMaxInputs(), configuration.GetMaxZones()),
      mMIDIManager(nullptr),
      mSceneSafe(1),
      mNumberOfSources(0),
      mCrossfading(false),
      mDivider(RAMP_DIVIDER) {
  // A private copy, already sized by the initialiser. NewMixerConfiguration relies on it still
  // describing the old configuration while the old links are removed.
  mConfiguration = configuration;
  memset(static_cast<void*>(mXFade), 0, sizeof(mXFade));
  // The sentinels are allocated first and last so that they enclose all the stored values. A new
  // stored field belongs between them, and the order and sizes here describe the stored block.
  mStartSentinel = storage.AllocateBBSRAM(2);
  mEnabled = storage.AllocateBBSRAM(NUMBER_OF_SOURCES);
  mTypes = storage.AllocateBBSRAM(4 * NUMBER_OF_SOURCES);
  mNumbers = storage.AllocateBBSRAM(2 * NUMBER_OF_SOURCES);
  mOnLevels = storage.AllocateBBSRAM(2 * NUMBER_OF_SOURCES);
  mFadeIn = storage.AllocateBBSRAM(2);
  mFadeOut = storage.AllocateBBSRAM(2);
  mSelected = storage.AllocateBBSRAM(1);
  mNamesAndColours = storage.AllocateBBSRAM((NAME_FIELD + 1) * NUMBER_OF_SOURCES);
  mEndSentinel = storage.AllocateBBSRAM(2);
  if (storage.LoadSentinelBlock(mStartSentinel, START_SENTINEL, mEndSentinel, END_SENTINEL, GetName(),
                                [this] { LoadDefaults(); })) {
    // GetSourceName hands these bytes out as a C string, so each stored name is given an end
    // whatever the storage held.
    for (UBYTE s = 0; s < NUMBER_OF_SOURCES; ++s) NameAt(s)[NAME_LENGTH] = '\0';
  }
  // Must come before the gains are set and the links are made: it may move the selection back to
  // 0, and CreateAssignments loops up to the count it works out.
  UpdateNumberOfSources();
  for (UBYTE s = 0; s < NUMBER_OF_SOURCES; ++s) {
    // Current and target start out equal, so nothing fades at start-up: the selected source stands
    // at its on level and the others at GAIN_OFF.
    const GAIN level = s == *mSelected ? GetOnLevel(s) : GAIN_OFF;
    mXFade[s].mCurrentGain = level;
    mXFade[s].mTargetGain = level;
  }
  CreateAssignments(0);
  CreateAssignmentToSceneManager();
}

// --- Stored values

ULONG cSourceSelectorController::GetSourceType(UBYTE s) const {
  // The getters answer an index out of range with a neutral value: type 0, NO_NUMBER, GAIN_OFF, an
  // empty name or colour 0.
  return s < NUMBER_OF_SOURCES ? Read<ULONG>(mTypes + 4 * s) : 0;
}
UWORD cSourceSelectorController::GetSourceNumber(UBYTE s) const {
  return s < NUMBER_OF_SOURCES ? Read<UWORD>(mNumbers + 2 * s) : NO_NUMBER;
}
GAIN cSourceSelectorController::GetOnLevel(UBYTE s) const {
  return s < NUMBER_OF_SOURCES ? Read<GAIN>(mOnLevels + 2 * s) : GAIN_OFF;
}
const char* cSourceSelectorController::GetSourceName(UBYTE s) const {
  // Names and colours share one block. Each source takes NAME_FIELD bytes of name followed by one
  // byte of colour, so source 2 starts at 2 * (NAME_FIELD + 1).
  return s < NUMBER_OF_SOURCES ? reinterpret_cast<const char*>(mNamesAndColours + (NAME_FIELD + 1) * s) : "";
}
UBYTE cSourceSelectorController::GetSourceColour(UBYTE s) const {
  return s < NUMBER_OF_SOURCES ? mNamesAndColours[(NAME_FIELD + 1) * s + NAME_FIELD] : 0;
}
UWORD cSourceSelectorController::GetFadeInTime() const { return Read<UWORD>(mFadeIn); }
UWORD cSourceSelectorController::GetFadeOutTime() const { return Read<UWORD>(mFadeOut); }
// The setters do no range check, unlike the getters; s must be below NUMBER_OF_SOURCES.
void cSourceSelectorController::SetSourceType(UBYTE s, ULONG type) { Write<ULONG>(mTypes + 4 * s, type); }
void cSourceSelectorController::SetSourceNumber(UBYTE s, UWORD number) { Write<UWORD>(mNumbers + 2 * s, number); }
void cSourceSelectorController::SetOnLevel(UBYTE s, GAIN level) { Write<GAIN>(mOnLevels + 2 * s, level); }
void cSourceSelectorController::SetFadeInTime(UWORD time) { Write<UWORD>(mFadeIn, time); }
void cSourceSelectorController::SetFadeOutTime(UWORD time) { Write<UWORD>(mFadeOut, time); }

// Copies at most NAME_LENGTH characters, fewer if length is smaller or a terminator comes first.
// The whole field is cleared beforehand, so no tail of a longer old name is left behind; this
// matters because the full field is sent in replies.
void cSourceSelectorController::CopyName(UBYTE s, const char* text, int length) {
  char* name = NameAt(s);
  const int n = BoundedLength(text, length < NAME_LENGTH ? length : NAME_LENGTH);
  memset(name, 0, NAME_FIELD);
  memcpy(name, text, size_t(n));
}

void cSourceSelectorController::StoreChannelName(UBYTE source, const char* name) {
  if (source < NUMBER_OF_SOURCES && name) CopyName(source, name, NAME_LENGTH);
}

void cSourceSelectorController::StoreChannelColour(UBYTE source, UBYTE colour) {
  if (source < NUMBER_OF_SOURCES) *ColourAt(source) = colour;
}

// --- Links

bool cSourceSelectorController::SecondZoneOfStereoPair() const {
  return (mZone % 2) == 1 && mConfiguration.IsZoneStereo(mZone);
}

// Queues the link between a source's CURRENT_LEVEL and the mixer parameter it drives, or its
// removal. Removal works out the same address again, so type, number and configuration must still
// be those the link was made with.
void cSourceSelectorController::QueueMixerLink(UBYTE s, bool remove) {
  const UWORD number = GetSourceNumber(s);
  VX_NET_DATA_SCALE mixerParameter;
  switch (GetSourceType(s)) {
    case SOURCE_INPUT:
      // The odd input of a stereo pair gets no link.
      if ((number % 2) == 1 && mConfiguration.IsInputStereo(UBYTE(number))) return;
      // Send levels are laid out as 64 zones per input. Input 3 to zone 2 is MIXER_SEND_LEVEL + 64
      // * 3 + 2, an offset of 194.
      mixerParameter = MIXER_SEND_LEVEL + 64 * VX_NET_DATA_SCALE(number) + mZone;
      break;
    case SOURCE_GROUP:
      mixerParameter = MIXER_GROUP_GAIN + number;
      break;
    default:
      // Scene sources end here: they act through SCENE and have no mixer level to link.
      return;
  }
  QueueParameterLink(MIXER_NAME, mixerParameter, GetName(), CURRENT_LEVEL + s, true, true, false, remove);
}

// A non-zero remove takes the links away, 0 makes them. The odd zone of a stereo pair has none.
// Since the loop is bounded by mNumberOfSources, removal has to run before UpdateNumberOfSources
// and creation after it.
void cSourceSelectorController::CreateAssignments(UBYTE remove) {
  if (SecondZoneOfStereoPair()) return;
  for (UBYTE s = 0; s < mNumberOfSources && s < NUMBER_OF_SOURCES; ++s) {
    if (!mEnabled[s] || GetSourceNumber(s) == NO_NUMBER) continue;
    QueueMixerLink(s, remove != 0);
  }
}

// Ties SCENE to the scene manager. SetSource sends a scene number on it, and a number received on
// it reaches SceneRecalled. It does not depend on the sources or the mixer, so it is made once and
// left alone.
void cSourceSelectorController::CreateAssignmentToSceneManager() {
  QueueParameterLink(SCENE_MANAGER_NAME, SCENE_MANAGER_SCENE, GetName(), SCENE, true, true, false, false);
}

// --- Validity

bool cSourceSelectorController::IsValidSource(UBYTE s) const {
  // A disabled slot counts as valid whatever it holds, otherwise the clean-up would remove empty
  // slots for ever.
  if (!mEnabled[s]) return true;
  const ULONG type = GetSourceType(s);
  const UWORD number = GetSourceNumber(s);
  if (type > SOURCE_SCENE) return false;
  // An enabled source with no number yet is kept, and CreateAssignments skips it. The test must
  // precede the range checks, which are meant for real channel numbers.
  if (number == NO_NUMBER) return true;
  if (type == SOURCE_INPUT) {
    if (number >= mConfiguration.GetMaxInputs()) return false;
    if ((number % 2) == 1 && mConfiguration.IsInputStereo(UBYTE(number))) return false;
  } else if (type == SOURCE_GROUP) {
    if (number >= NUMBER_OF_GROUPS) return false;
  }
  return true;
}

// Closes the gap by moving every later source down one slot with all its settings. The last slot
// is then disabled; its name, colour, type and level stay as they were.
void cSourceSelectorController::RemoveSource(UBYTE s) {
  for (UBYTE k = s; k + 1 < NUMBER_OF_SOURCES; ++k) {
    mEnabled[k] = mEnabled[k + 1];
    SetSourceType(k, GetSourceType(k + 1));
    SetSourceNumber(k, GetSourceNumber(k + 1));
    memcpy(NameAt(k), NameAt(k + 1), NAME_FIELD);
    *ColourAt(k) = *ColourAt(k + 1);
    SetOnLevel(k, GetOnLevel(k + 1));
  }
  mEnabled[NUMBER_OF_SOURCES - 1] = 0;
  SetSourceNumber(NUMBER_OF_SOURCES - 1, 0);
}

bool cSourceSelectorController::CheckForAndRemoveInvalidChannels() {
  bool removed = false;
  UBYTE s = 0;
  int guard = 0;
  while (s < NUMBER_OF_SOURCES && guard++ < NUMBER_OF_SOURCES * NUMBER_OF_SOURCES) {
    if (IsValidSource(s)) {
      ++s;
      continue;
    }
    // s is not advanced, because the next source has just moved into this slot. If sources 1 and 2
    // are both invalid, slot 1 is removed twice before the loop moves on.
    RemoveSource(s);
    removed = true;
  }
  return removed;
}

// --- Sends

void cSourceSelectorController::SendLevel(UBYTE source) {
  if (source < NUMBER_OF_SOURCES) InformParameter(CURRENT_LEVEL + source);
}

// On levels, fade times and the selection are sent on every call; the flags choose only the larger
// groups. NUMBER_IN_USE is absent because UpdateNumberOfSources sends it.
void cSourceSelectorController::InformObjectsOfNewSettings(bool sources, bool names, bool colours) {
  if (sources) InformParameter(SOURCES);
  for (UBYTE s = 0; s < NUMBER_OF_SOURCES; ++s) InformParameter(ON_LEVEL + s);
  InformParameter(FADE_IN);
  InformParameter(FADE_OUT);
  InformParameter(SELECTED);
  if (names)
    for (UBYTE s = 0; s < NUMBER_OF_SOURCES; ++s) InformParameter(NAME + s);
  if (colours)
    for (UBYTE s = 0; s < NUMBER_OF_SOURCES; ++s) InformParameter(COLOUR + s);
}

// Call after any change to the enabled flags. A selection at or beyond the new count falls back to
// 0: with three sources in use, a selection of 3 becomes 0. A selection already at 0 is not sent
// again, even when the count is 0.
void cSourceSelectorController::UpdateNumberOfSources() {
  UBYTE count = 0;
  for (UBYTE s = 0; s < NUMBER_OF_SOURCES; ++s)
    if (mEnabled[s]) ++count;
  mNumberOfSources = count;
  if (*mSelected >= count && *mSelected != 0) {
    *mSelected = 0;
    InformParameter(SELECTED);
  }
  InformParameter(NUMBER_IN_USE);
}

// --- Selection

void cSourceSelectorController::SetSource(UBYTE source) {
  if (source >= NUMBER_OF_SOURCES) return;
  *mSelected = source;
  if (mMIDIManager) mMIDIManager->NewSource(mZone, source, GetSourceColour(source), GetSourceName(source));
  // A scene source only passes on its scene number; the gains of the other sources are not touched
  // here.
  if (GetSourceType(source) == SOURCE_SCENE) {
    InformOwnUWORD(SCENE, GetSourceNumber(source));
    return;
  }
  for (UBYTE s = 0; s < mNumberOfSources && s < NUMBER_OF_SOURCES; ++s) {
    const bool selected = s == source;
    sGainXFade& fade = mXFade[s];
    fade.mTargetGain = selected ? GetOnLevel(s) : GAIN_OFF;
    const UWORD time = selected ? GetFadeInTime() : GetFadeOutTime();
    // The new source uses the fade-in time and the rest use the fade-out time. A time of 0 jumps
    // to the target and sends it at once, so with fade-in 0 and a longer fade-out the new source
    // is at full level while the old one still ramps down.
    if (time != 0) {
      fade.mCrossfadeTime = time;
      mCrossfading = true;
      fade.CalculateFrameDelta();
    } else {
      fade.mCurrentGain = fade.mTargetGain;
      SendLevel(s);
    }
  }
}

void cSourceSelectorController::MIDISetSource(UBYTE source) {
  // Tighter than the check in SetSource: only sources in use can be chosen over MIDI.
  if (source >= mNumberOfSources) return;
  SetSource(source);
  InformParameter(SELECTED);
}

void cSourceSelectorController::MIDIGetSourceSelectorSettings() {
  if (mMIDIManager) mMIDIManager->SourceSelectorSettings(*this);
}

// Does nothing unless a fade is running, and then ramps on one tick in RAMP_DIVIDER. A source is
// finished when its current gain equals its target exactly. mCrossfading is cleared by the first
// pass that finds nothing left to ramp, which is one pass after the last step.
void cSourceSelectorController::ActionTick() {
  if (!mCrossfading) return;
  if (--mDivider != 0) return;
  mDivider = RAMP_DIVIDER;
  bool ramped = false;
  for (UBYTE s = 0; s < NUMBER_OF_SOURCES; ++s) {
    sGainXFade& fade = mXFade[s];
    if (fade.mCurrentGain == fade.mTargetGain) continue;
    fade.RampGain();
    SendLevel(s);
    ramped = true;
  }
  mCrossfading = ramped;
}

// Follows a recall made elsewhere by marking the matching scene source as selected. It writes
// mSelected directly, because SetSource would send the scene number out again. If several sources
// name the same scene, the last one wins; if none does, the selection stays.
void cSourceSelectorController::SceneRecalled(UWORD scene) {
  bool found = false;
  for (UBYTE s = 0; s < mNumberOfSources && s < NUMBER_OF_SOURCES; ++s) {
    if (mEnabled[s] && GetSourceType(s) == SOURCE_SCENE && GetSourceNumber(s) == scene) {
      *mSelected = s;
      found = true;
    }
  }
  if (found) InformParameter(SELECTED);
}

// --- Configuration

void cSourceSelectorController::NewMixerConfiguration(cMixerConfigurationBase& configuration) {
  // Removal has to see the old configuration. If inputs 4 and 5 were mono and become a pair,
  // QueueMixerLink would skip input 5 under the new one and leave its old link in place.
  CreateAssignments(1);
  mConfiguration = configuration;
  if (CheckForAndRemoveInvalidChannels()) {
    UpdateNumberOfSources();
    InformObjectsOfNewSettings(true, true, true);
  }
  CreateAssignments(0);
}

// Leaves every slot disabled, as input 0 with no fade times, and named from Source0 upwards. The
// count therefore becomes 0, and all settings are sent out.
void cSourceSelectorController::LoadDefaults() {
  for (UBYTE s = 0; s < NUMBER_OF_SOURCES; ++s) {
    mEnabled[s] = 0;
    SetSourceType(s, SOURCE_INPUT);
    SetSourceNumber(s, 0);
    SetOnLevel(s, 0);
    char name[NAME_FIELD + 8];
    std::snprintf(name, sizeof(name), "Source%d", int(s));
    CopyName(s, name, NAME_LENGTH);
    *ColourAt(s) = 0;
  }
  *mSelected = 0;
  SetFadeInTime(0);
  SetFadeOutTime(0);
  UpdateNumberOfSources();
  InformObjectsOfNewSettings(true, true, true);
}

void cSourceSelectorController::GetSources(sSources& sources) const {
  for (UBYTE s = 0; s < NUMBER_OF_SOURCES; ++s) {
    sources.mEnabled[s] = mEnabled[s];
    // One byte is enough: types are stored either from this same byte-wide field or as
    // SOURCE_INPUT by the defaults.
    sources.mType[s] = UBYTE(GetSourceType(s));
    sources.mNumber[s] = GetSourceNumber(s);
  }
}

// Stores all the sources unchecked and tells whether any differed. Callers remove the links first,
// then run CheckForAndRemoveInvalidChannels, recount and link again.
bool cSourceSelectorController::StoreSources(const sSources& sources) {
  bool changed = false;
  for (UBYTE s = 0; s < NUMBER_OF_SOURCES; ++s) {
    if (sources.mEnabled[s] != mEnabled[s] || sources.mType[s] != GetSourceType(s) ||
        sources.mNumber[s] != GetSourceNumber(s))
      changed = true;
    mEnabled[s] = sources.mEnabled[s];
    SetSourceType(s, sources.mType[s]);
    SetSourceNumber(s, sources.mNumber[s]);
  }
  return changed;
}

// One routine describes the payload for both reading and writing, as the codec sets the direction.
// The order of the calls is the order of the bytes: enabled, type, then number for each source.
void cSourceSelectorController::SourcesLayout(cStatusCodec& codec, sSources& sources) {
  for (int s = 0; s < NUMBER_OF_SOURCES; ++s) {
    codec.Byte(sources.mEnabled[s]);
    codec.Byte(sources.mType[s]);
    codec.Word(sources.mNumber[s]);
  }
}

struct cSourceSelectorController::sStatus {
  UBYTE mVersion = STATUS_VERSION;
  sSources mSources;
  SWORD mOnLevels[NUMBER_OF_SOURCES] = {};
  UWORD mFadeIn = 0;
  UWORD mFadeOut = 0;
  UBYTE mSelected = 0;
  // One byte more than the codec's NAME_FIELD and zeroed, so a name that fills the field still
  // ends in a terminator.
  char mNames[NUMBER_OF_SOURCES][NAME_FIELD + 1] = {};
  UBYTE mColours[NUMBER_OF_SOURCES] = {};
};

// The order here is the message format of the stored status. The version comes first, so a
// mismatch can be noticed before the rest is interpreted; a change of fields also affects
// STATUS_LENGTH.
void cSourceSelectorController::Layout(cStatusCodec& codec, sStatus& status) {
  codec.Version(status.mVersion, {STATUS_VERSION}, "Mismatch version numbers");
  SourcesLayout(codec, status.mSources);
  for (SWORD& level : status.mOnLevels) codec.SWord(level);
  codec.Word(status.mFadeIn);
  codec.Word(status.mFadeOut);
  codec.Byte(status.mSelected);
  for (char* name : status.mNames) codec.Name(name, NAME_FIELD);
  for (UBYTE& colour : status.mColours) codec.Byte(colour);
}

void cSourceSelectorController::SetStoredStatus(const cVIDurMessage& message, bool) {
  sStatus status;
  // The message is decoded into a local copy first, so one that cannot be read changes nothing and
  // leaves the links in place.
  if (!cStatusCodec::Read(message, GetName(), Layout, status)) return;
  CreateAssignments(1);
  const bool sourcesChanged = StoreSources(status.mSources);
  for (UBYTE s = 0; s < NUMBER_OF_SOURCES; ++s) SetOnLevel(s, status.mOnLevels[s]);
  SetFadeInTime(status.mFadeIn);
  SetFadeOutTime(status.mFadeOut);
  *mSelected = status.mSelected;
  bool namesChanged = false;
  for (UBYTE s = 0; s < NUMBER_OF_SOURCES; ++s) {
    const char* text = status.mNames[s];
    // Once one name differs, all the later ones are copied without comparing; the result is the
    // same, as copying an equal name changes nothing.
    if (!namesChanged && strncmp(GetSourceName(s), text, NAME_LENGTH) == 0) continue;
    namesChanged = true;
    CopyName(s, text, NAME_LENGTH);
  }
  bool coloursChanged = false;
  for (UBYTE s = 0; s < NUMBER_OF_SOURCES; ++s) {
    if (status.mColours[s] != *ColourAt(s)) coloursChanged = true;
    *ColourAt(s) = status.mColours[s];
  }
  const bool removed = CheckForAndRemoveInvalidChannels();
  UpdateNumberOfSources();
  CreateAssignments(0);
  // A removal shifts names and colours as well as sources, so it forces all three groups to be
  // sent even if the message itself matched what was stored.
  InformObjectsOfNewSettings(sourcesChanged || removed, namesChanged || removed, coloursChanged || removed);
}

void cSourceSelectorController::GetStoredStatus(const cVIDurMessage& request) {
  sStatus status;
  GetSources(status.mSources);
  for (UBYTE s = 0; s < NUMBER_OF_SOURCES; ++s) {
    status.mOnLevels[s] = GetOnLevel(s);
    memcpy(status.mNames[s], GetSourceName(s), NAME_FIELD);
    status.mColours[s] = GetSourceColour(s);
  }
  status.mFadeIn = GetFadeInTime();
  status.mFadeOut = GetFadeOutTime();
  status.mSelected = *mSelected;
  cStatusCodec::Reply(*this, request, Layout, status, STATUS_LENGTH);
}

// --- Messages

bool cSourceSelectorController::HandleMethod(cVIDurMessage& message) {
  switch (message.mMethod) {
    case NUMBER_IN_USE:
      // Sent only: a value received is ignored.
      return true;
    default:
      return false;
  }
}

// PARAMETER_INFORM is returned where other objects should hear of the new value, PARAMETER_HANDLED
// where the case has done its own informing, refused the value or has nothing to pass on.
cParameterObject::eSetResult cSourceSelectorController::SetParameter(const sParameter& parameter,
                                                                     const sParameterValue& value,
                                                                     cVIDurMessage& message, eParameterOrigin) {
  const UBYTE s = UBYTE(parameter.mFirst);
  switch (parameter.Kind()) {
    case SOURCES: {
      sSources sources;
      if (!cStatusCodec::Read(message, GetName(), SourcesLayout, sources)) return PARAMETER_HANDLED;
      CreateAssignments(1);
      StoreSources(sources);
      // Sources that name nothing in this unit are dropped before any link is made.
      const bool removed = CheckForAndRemoveInvalidChannels();
      UpdateNumberOfSources();
      CreateAssignments(0);
      InformOtherObjects(message);
      // Others have just been given the message as received. If sources were dropped, what is
      // stored no longer matches it, so the true settings follow.
      if (removed) InformObjectsOfNewSettings(true, true, true);
      return PARAMETER_HANDLED;
    }
    case ON_LEVEL:
      SetOnLevel(s, UWORDToGain(value.Word()));
      if (s == *mSelected) {
        mXFade[s].mCurrentGain = GetOnLevel(s);
        SendLevel(s);
      }
      return PARAMETER_INFORM;
    case NAME: {
      const int available = int(value.Length());
      CopyName(s, reinterpret_cast<const char*>(value.Bytes()), available < NAME_LENGTH ? available : NAME_LENGTH);
      return PARAMETER_INFORM;
    }
    case COLOUR:
      *ColourAt(s) = value.Byte();
      return PARAMETER_INFORM;
    case FADE_IN:
      SetFadeInTime(value.Word());
      return PARAMETER_INFORM;
    case FADE_OUT:
      SetFadeOutTime(value.Word());
      return PARAMETER_INFORM;
    case SELECTED:
      // With no sources in use every selection is refused, and nothing is sent.
      if (value.Byte() >= mNumberOfSources) return PARAMETER_HANDLED;
      SetSource(value.Byte());
      return PARAMETER_INFORM;
    case SCENE:
      SceneRecalled(value.Word());
      return PARAMETER_HANDLED;
    case CURRENT_LEVEL:
      // The mixer side reports a level through the link. Taking it as the current gain lets the
      // next fade start from it, and it is not sent back.
      mXFade[s].mCurrentGain = UWORDToGain(value.Word());
      return PARAMETER_HANDLED;
  }
  return PARAMETER_HANDLED;
}

// Answers with the stored or running value. SCENE has no case because no scene number is kept, so
// asking for it returns false.
bool cSourceSelectorController::GetParameter(const sParameter& parameter, cVIDurMessage& value) const {
  const UBYTE s = UBYTE(parameter.mFirst);
  switch (parameter.Kind()) {
    case SOURCES: {
      sSources sources;
      GetSources(sources);
      cStatusCodec codec = cStatusCodec::Writer(value, SOURCES_LENGTH);
      SourcesLayout(codec, sources);
      return codec.Finish();
    }
    case ON_LEVEL:
      // Gains are converted for parameters, here and in SetParameter, whereas the stored status
      // carries them unconverted as signed words.
      nParameterValue::SetUWORD(value, GainToUWORD(GetOnLevel(s)));
      return true;
    case NAME:
      nParameterValue::SetBytes(value, reinterpret_cast<const UBYTE*>(GetSourceName(s)), NAME_FIELD);
      return true;
    case COLOUR:
      nParameterValue::SetUBYTE(value, GetSourceColour(s));
      return true;
    case FADE_IN:
      nParameterValue::SetUWORD(value, GetFadeInTime());
      return true;
    case FADE_OUT:
      nParameterValue::SetUWORD(value, GetFadeOutTime());
      return true;
    case NUMBER_IN_USE:
      nParameterValue::SetUBYTE(value, mNumberOfSources);
      return true;
    case SELECTED:
      nParameterValue::SetUBYTE(value, *mSelected);
      return true;
    case CURRENT_LEVEL:
      nParameterValue::SetUWORD(value, GainToUWORD(mXFade[s].mCurrentGain));
      return true;
  }
  return false;
}

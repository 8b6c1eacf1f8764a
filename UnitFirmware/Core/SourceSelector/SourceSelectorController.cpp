#include "SourceSelectorController.h"

#include <cstdio>
#include <cstring>

#include "MIDI/UnitMIDIManager.h"
#include "NonVolatileStorage.h"
#include "Syscall.h"
#include "SystemBuilder.h"
#include "Trace.h"

namespace {
const char* const MIXER_NAME = "Mixer";
const char* const SCENE_MANAGER_NAME = "Unit Scene Manager";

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

int BoundedLength(const char* text, int limit) {
  int n = 0;
  while (n < limit && text[n] != '\0') ++n;
  return n;
}

}  // namespace

cSourceSelectorController::cSourceSelectorController(const char* name, cNonVolatileStorageManager& storage, UBYTE zone,
                                                     cMixerConfigurationBase& configuration)
    : cNetObject(name, NUMBER_OF_PARAMETERS, true),
      mZone(zone),
      mConfiguration(configuration.GetMaxInputs(), configuration.GetMaxZones()),
      mMIDIManager(nullptr),
      mSceneSafe(1),
      mNumberOfSources(0),
      mCrossfading(false),
      mDivider(RAMP_DIVIDER) {
  mConfiguration = configuration;
  memset(static_cast<void*>(mXFade), 0, sizeof(mXFade));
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
  const bool correct = cNonVolatileStorageManager::ReadSentinel(mStartSentinel) == START_SENTINEL &&
                       cNonVolatileStorageManager::ReadSentinel(mEndSentinel) == END_SENTINEL;
  if (!correct) {
    LoadDefaults();
    cNonVolatileStorageManager::WriteSentinel(mStartSentinel, START_SENTINEL);
    cNonVolatileStorageManager::WriteSentinel(mEndSentinel, END_SENTINEL);
  } else {
    for (UBYTE s = 0; s < NUMBER_OF_SOURCES; ++s) NameAt(s)[NAME_LENGTH] = '\0';
  }
  UpdateNumberOfSources();
  for (UBYTE s = 0; s < NUMBER_OF_SOURCES; ++s) {
    const GAIN level = s == *mSelected ? GetOnLevel(s) : GAIN_OFF;
    mXFade[s].mCurrentGain = level;
    mXFade[s].mTargetGain = level;
  }
  CreateAssignments(0);
  CreateAssignmentToSceneManager();
}

// --- Stored values

ULONG cSourceSelectorController::GetSourceType(UBYTE s) const {
  return s < NUMBER_OF_SOURCES ? Read<ULONG>(mTypes + 4 * s) : 0;
}
UWORD cSourceSelectorController::GetSourceNumber(UBYTE s) const {
  return s < NUMBER_OF_SOURCES ? Read<UWORD>(mNumbers + 2 * s) : NO_NUMBER;
}
GAIN cSourceSelectorController::GetOnLevel(UBYTE s) const {
  return s < NUMBER_OF_SOURCES ? Read<GAIN>(mOnLevels + 2 * s) : GAIN_OFF;
}
const char* cSourceSelectorController::GetSourceName(UBYTE s) const {
  return s < NUMBER_OF_SOURCES ? reinterpret_cast<const char*>(mNamesAndColours + (NAME_FIELD + 1) * s) : "";
}
UBYTE cSourceSelectorController::GetSourceColour(UBYTE s) const {
  return s < NUMBER_OF_SOURCES ? mNamesAndColours[(NAME_FIELD + 1) * s + NAME_FIELD] : 0;
}
UWORD cSourceSelectorController::GetFadeInTime() const { return Read<UWORD>(mFadeIn); }
UWORD cSourceSelectorController::GetFadeOutTime() const { return Read<UWORD>(mFadeOut); }
void cSourceSelectorController::SetSourceType(UBYTE s, ULONG type) { Write<ULONG>(mTypes + 4 * s, type); }
void cSourceSelectorController::SetSourceNumber(UBYTE s, UWORD number) { Write<UWORD>(mNumbers + 2 * s, number); }
void cSourceSelectorController::SetOnLevel(UBYTE s, GAIN level) { Write<GAIN>(mOnLevels + 2 * s, level); }
void cSourceSelectorController::SetFadeInTime(UWORD time) { Write<UWORD>(mFadeIn, time); }
void cSourceSelectorController::SetFadeOutTime(UWORD time) { Write<UWORD>(mFadeOut, time); }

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

void cSourceSelectorController::QueueMixerLink(UBYTE s, bool remove) {
  const UWORD number = GetSourceNumber(s);
  VX_NET_DATA_SCALE mixerParameter;
  switch (GetSourceType(s)) {
    case SOURCE_INPUT:
      if ((number % 2) == 1 && mConfiguration.IsInputStereo(UBYTE(number))) return;
      mixerParameter = MIXER_SEND_LEVEL + 64 * VX_NET_DATA_SCALE(number) + mZone;
      break;
    case SOURCE_GROUP:
      mixerParameter = MIXER_GROUP_GAIN + number;
      break;
    default:
      return;
  }
  QueueParameterLink(MIXER_NAME, mixerParameter, GetName(), CURRENT_LEVEL + s, true, true, false, remove);
}

void cSourceSelectorController::CreateAssignments(UBYTE remove) {
  if (SecondZoneOfStereoPair()) return;
  for (UBYTE s = 0; s < mNumberOfSources && s < NUMBER_OF_SOURCES; ++s) {
    if (!mEnabled[s] || GetSourceNumber(s) == NO_NUMBER) continue;
    QueueMixerLink(s, remove != 0);
  }
}

void cSourceSelectorController::CreateAssignmentToSceneManager() {
  QueueParameterLink(SCENE_MANAGER_NAME, SCENE_MANAGER_SCENE, GetName(), SCENE, true, true, false, false);
}

// --- Validity

bool cSourceSelectorController::IsValidSource(UBYTE s) const {
  if (!mEnabled[s]) return true;
  const ULONG type = GetSourceType(s);
  const UWORD number = GetSourceNumber(s);
  if (type > SOURCE_SCENE) return false;
  if (number == NO_NUMBER) return true;
  if (type == SOURCE_INPUT) {
    if (number >= mConfiguration.GetMaxInputs()) return false;
    if ((number % 2) == 1 && mConfiguration.IsInputStereo(UBYTE(number))) return false;
  } else if (type == SOURCE_GROUP) {
    if (number >= NUMBER_OF_GROUPS) return false;
  }
  return true;
}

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
    RemoveSource(s);
    removed = true;
  }
  return removed;
}

// --- Sends

void cSourceSelectorController::Inform(VX_NET_DATA_SCALE parameter, const UBYTE* bytes, VX_NET_DATA_SCALE length) {
  if (!GetInformList(parameter - PARAMETER_BASE)) return;
  mSendMessage.SetLength(length);
  if (length > 0) memcpy(mSendMessage.GetDataBuffer(), bytes, length);
  InformOwnValue(mSendMessage, parameter);
}

void cSourceSelectorController::InformUWORD(VX_NET_DATA_SCALE parameter, UWORD value) {
  const UBYTE bytes[2] = {UBYTE(value >> 8), UBYTE(value)};
  Inform(parameter, bytes, 2);
}

void cSourceSelectorController::SendLevel(UBYTE source) {
  if (source >= NUMBER_OF_SOURCES) return;
  InformUWORD(CURRENT_LEVEL + source, GainToUWORD(mXFade[source].mCurrentGain));
}

bool cSourceSelectorController::CurrentValue(VX_NET_DATA_SCALE parameter, cVIDurMessage& out) {
  if (parameter == SOURCES) {
    out.SetLength(SOURCES_LENGTH);
    for (UBYTE s = 0; s < NUMBER_OF_SOURCES; ++s) {
      out.SetDataBufferUBYTE(mEnabled[s], 4 * s);
      out.SetDataBufferUBYTE(UBYTE(GetSourceType(s)), 4 * s + 1);
      out.SetDataBufferUWORD(GetSourceNumber(s), 4 * s + 2);
    }
  } else if (parameter >= ON_LEVEL && parameter < ON_LEVEL + NUMBER_OF_SOURCES) {
    out.SetLength(2);
    out.SetDataBufferUWORD(GainToUWORD(GetOnLevel(UBYTE(parameter - ON_LEVEL))), 0);
  } else if (parameter >= NAME && parameter < NAME + NUMBER_OF_SOURCES) {
    out.SetLength(NAME_FIELD);
    memcpy(out.GetDataBuffer(), GetSourceName(UBYTE(parameter - NAME)), NAME_FIELD);
  } else if (parameter >= COLOUR && parameter < COLOUR + NUMBER_OF_SOURCES) {
    out.SetLength(1);
    out.SetDataBufferUBYTE(GetSourceColour(UBYTE(parameter - COLOUR)), 0);
  } else if (parameter == FADE_IN || parameter == FADE_OUT) {
    out.SetLength(2);
    out.SetDataBufferUWORD(parameter == FADE_IN ? GetFadeInTime() : GetFadeOutTime(), 0);
  } else if (parameter == NUMBER_IN_USE || parameter == SELECTED) {
    out.SetLength(1);
    out.SetDataBufferUBYTE(parameter == NUMBER_IN_USE ? mNumberOfSources : *mSelected, 0);
  } else if (parameter >= CURRENT_LEVEL && parameter <= LAST_PARAMETER) {
    out.SetLength(2);
    out.SetDataBufferUWORD(GainToUWORD(mXFade[parameter - CURRENT_LEVEL].mCurrentGain), 0);
  } else {
    return false;
  }
  return true;
}

void cSourceSelectorController::InformObjectsOfNewSettings(bool sources, bool names, bool colours) {
  cVIDurMessage value;
  auto send = [&](VX_NET_DATA_SCALE parameter) {
    if (!GetInformList(parameter - PARAMETER_BASE)) return;
    if (CurrentValue(parameter, value)) Inform(parameter, value.GetDataBuffer(), value.GetLength());
  };
  if (sources) send(SOURCES);
  for (UBYTE s = 0; s < NUMBER_OF_SOURCES; ++s) send(ON_LEVEL + s);
  send(FADE_IN);
  send(FADE_OUT);
  send(SELECTED);
  if (names)
    for (UBYTE s = 0; s < NUMBER_OF_SOURCES; ++s) send(NAME + s);
  if (colours)
    for (UBYTE s = 0; s < NUMBER_OF_SOURCES; ++s) send(COLOUR + s);
}

void cSourceSelectorController::UpdateNumberOfSources() {
  UBYTE count = 0;
  for (UBYTE s = 0; s < NUMBER_OF_SOURCES; ++s)
    if (mEnabled[s]) ++count;
  mNumberOfSources = count;
  if (*mSelected >= count && *mSelected != 0) {
    *mSelected = 0;
    InformUBYTE(SELECTED, 0);
  }
  InformUBYTE(NUMBER_IN_USE, count);
}

// --- Selection

void cSourceSelectorController::SetSource(UBYTE source) {
  if (source >= NUMBER_OF_SOURCES) return;
  *mSelected = source;
  if (mMIDIManager) mMIDIManager->NewSource(mZone, source, GetSourceColour(source), GetSourceName(source));
  if (GetSourceType(source) == SOURCE_SCENE) {
    InformUWORD(SCENE, GetSourceNumber(source));
    return;
  }
  for (UBYTE s = 0; s < mNumberOfSources && s < NUMBER_OF_SOURCES; ++s) {
    const bool selected = s == source;
    sGainXFade& fade = mXFade[s];
    fade.mTargetGain = selected ? GetOnLevel(s) : GAIN_OFF;
    const UWORD time = selected ? GetFadeInTime() : GetFadeOutTime();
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
  if (source >= mNumberOfSources) return;
  SetSource(source);
  InformUBYTE(SELECTED, *mSelected);
}

void cSourceSelectorController::MIDIGetSourceSelectorSettings() {
  if (mMIDIManager) mMIDIManager->SourceSelectorSettings(*this);
}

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

void cSourceSelectorController::SceneRecalled(const cVIDurMessage& message) {
  if (!HasLength(message, 2)) return;
  const UWORD scene = message.GetDataBufferUWORD(0);
  bool found = false;
  for (UBYTE s = 0; s < mNumberOfSources && s < NUMBER_OF_SOURCES; ++s) {
    if (mEnabled[s] && GetSourceType(s) == SOURCE_SCENE && GetSourceNumber(s) == scene) {
      *mSelected = s;
      found = true;
    }
  }
  if (found) InformUBYTE(SELECTED, *mSelected);
}

// --- Configuration

void cSourceSelectorController::NewMixerConfiguration(cMixerConfigurationBase& configuration) {
  CreateAssignments(1);
  mConfiguration = configuration;
  if (CheckForAndRemoveInvalidChannels()) {
    UpdateNumberOfSources();
    InformObjectsOfNewSettings(true, true, true);
  }
  CreateAssignments(0);
}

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

void cSourceSelectorController::ReadSourcesTable(const UBYTE* bytes, bool& changed) {
  changed = false;
  for (UBYTE s = 0; s < NUMBER_OF_SOURCES; ++s) {
    const UBYTE enabled = bytes[4 * s];
    const ULONG type = bytes[4 * s + 1];
    const UWORD number = UWORD((bytes[4 * s + 2] << 8) | bytes[4 * s + 3]);
    if (enabled != mEnabled[s] || type != GetSourceType(s) || number != GetSourceNumber(s)) changed = true;
    mEnabled[s] = enabled;
    SetSourceType(s, type);
    SetSourceNumber(s, number);
  }
}

void cSourceSelectorController::SetStatus(const cVIDurMessage& message) {
  if (!HasLength(message, 1)) return;
  if (message.GetDataBufferUBYTE(0) != STATUS_VERSION) {
    ERR_TRACE("Mismatch version numbers");
    return;
  }
  if (!HasLength(message, STATUS_LENGTH)) return;
  const UBYTE* in = message.GetDataBuffer();
  CreateAssignments(1);
  bool sourcesChanged = false;
  ReadSourcesTable(in + 1, sourcesChanged);
  for (UBYTE s = 0; s < NUMBER_OF_SOURCES; ++s) SetOnLevel(s, GAIN(message.GetDataBufferSWORD(81 + 2 * s)));
  SetFadeInTime(message.GetDataBufferUWORD(121));
  SetFadeOutTime(message.GetDataBufferUWORD(123));
  *mSelected = message.GetDataBufferUBYTE(125);
  bool namesChanged = false;
  for (UBYTE s = 0; s < NUMBER_OF_SOURCES; ++s) {
    const char* text = reinterpret_cast<const char*>(in + 126 + NAME_FIELD * s);
    if (!namesChanged && strncmp(GetSourceName(s), text, NAME_LENGTH) == 0) continue;
    namesChanged = true;
    CopyName(s, text, NAME_LENGTH);
  }
  bool coloursChanged = false;
  for (UBYTE s = 0; s < NUMBER_OF_SOURCES; ++s) {
    const UBYTE colour = in[466 + s];
    if (colour != *ColourAt(s)) coloursChanged = true;
    *ColourAt(s) = colour;
  }
  const bool removed = CheckForAndRemoveInvalidChannels();
  UpdateNumberOfSources();
  CreateAssignments(0);
  InformObjectsOfNewSettings(sourcesChanged || removed, namesChanged || removed, coloursChanged || removed);
}

void cSourceSelectorController::GetStatus(const cVIDurMessage& message) {
  cVIDurMessage reply(STATUS_LENGTH);
  reply.mConnectionId = message.mConnectionId;
  reply.mDestination = message.mSource;
  reply.mSource = mHandle;
  reply.mMethod = M_REPLY_OK;
  UBYTE* out = reply.GetDataBuffer();
  memset(out, 0, STATUS_LENGTH);
  out[0] = STATUS_VERSION;
  for (UBYTE s = 0; s < NUMBER_OF_SOURCES; ++s) {
    reply.SetDataBufferUBYTE(mEnabled[s], 1 + 4 * s);
    reply.SetDataBufferUBYTE(UBYTE(GetSourceType(s)), 2 + 4 * s);
    reply.SetDataBufferUWORD(GetSourceNumber(s), 3 + 4 * s);
    reply.SetDataBufferSWORD(GetOnLevel(s), 81 + 2 * s);
    memcpy(out + 126 + NAME_FIELD * s, GetSourceName(s), NAME_FIELD);
    out[466 + s] = GetSourceColour(s);
  }
  reply.SetDataBufferUWORD(GetFadeInTime(), 121);
  reply.SetDataBufferUWORD(GetFadeOutTime(), 123);
  reply.SetDataBufferUBYTE(*mSelected, 125);
  SyscallSendMessage(reply);
}

// --- Messages

bool cSourceSelectorController::HasLength(const cVIDurMessage& message, VX_NET_DATA_SCALE needed) const {
  if (message.GetLength() >= needed) return true;
  ERR_TRACE("%s: message %u dropped, %u bytes where %u are needed", GetName(), unsigned(message.mMethod),
            unsigned(message.GetLength()), unsigned(needed));
  return false;
}

void cSourceSelectorController::EntrypointMessage(cVIDurMessage& message) {
  const VX_NET_DATA_SCALE method = message.mMethod;
  if (method == SOURCES) {
    if (!HasLength(message, SOURCES_LENGTH)) return;
    CreateAssignments(1);
    bool changed = false;
    ReadSourcesTable(message.GetDataBuffer(), changed);
    // Sources that name nothing in this unit are dropped before any link is made.
    const bool removed = CheckForAndRemoveInvalidChannels();
    UpdateNumberOfSources();
    CreateAssignments(0);
    InformOtherObjects(message);
    if (removed) InformObjectsOfNewSettings(true, true, true);
    return;
  }
  if (method >= ON_LEVEL && method < ON_LEVEL + NUMBER_OF_SOURCES) {
    if (!HasLength(message, 2)) return;
    const UBYTE s = UBYTE(method - ON_LEVEL);
    SetOnLevel(s, UWORDToGain(message.GetDataBufferUWORD(0)));
    if (s == *mSelected) {
      mXFade[s].mCurrentGain = GetOnLevel(s);
      SendLevel(s);
    }
    InformOtherObjects(message);
    return;
  }
  if (method >= NAME && method < NAME + NUMBER_OF_SOURCES) {
    const int available = int(message.GetLength());
    CopyName(UBYTE(method - NAME), reinterpret_cast<const char*>(message.GetDataBuffer()),
             available < NAME_LENGTH ? available : NAME_LENGTH);
    InformOtherObjects(message);
    return;
  }
  if (method >= COLOUR && method < COLOUR + NUMBER_OF_SOURCES) {
    if (!HasLength(message, 1)) return;
    *ColourAt(UBYTE(method - COLOUR)) = message.GetDataBufferUBYTE(0);
    InformOtherObjects(message);
    return;
  }
  if (method >= CURRENT_LEVEL && method <= LAST_PARAMETER) {
    if (!HasLength(message, 2)) return;
    mXFade[method - CURRENT_LEVEL].mCurrentGain = UWORDToGain(message.GetDataBufferUWORD(0));
    return;
  }
  switch (method) {
    case FADE_IN:
    case FADE_OUT:
      if (!HasLength(message, 2)) return;
      if (method == FADE_IN)
        SetFadeInTime(message.GetDataBufferUWORD(0));
      else
        SetFadeOutTime(message.GetDataBufferUWORD(0));
      InformOtherObjects(message);
      return;
    case NUMBER_IN_USE:
      return;
    case SELECTED: {
      if (!HasLength(message, 1)) return;
      const UBYTE source = message.GetDataBufferUBYTE(0);
      if (source >= mNumberOfSources) return;
      SetSource(source);
      InformOtherObjects(message);
      return;
    }
    case SCENE:
      SceneRecalled(message);
      return;
    case M_ALL_SET_CURRENT_STORE:
      SetStatus(message);
      return;
    case M_ALL_GET_CURRENT_STORE:
      GetStatus(message);
      return;
    case M_ALL_COPY_DEFAULT_TO_CURRENT_STORE:
      LoadDefaults();
      return;
    case M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED:
      if (mSceneSafe == 0) SetStatus(message);
      return;
    default:
      cNetObject::EntrypointMessage(message);
      return;
  }
}

void cSourceSelectorController::UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle,
                                                VX_NET_DATA_SCALE method, VX_NET_DATA_SCALE sourceMethod) {
  cVIDurMessage reply;
  if (sourceMethod == SCENE || !CurrentValue(sourceMethod, reply)) {
    cNetObject::UpdateNewObject(connectionId, handle, method, sourceMethod);
    return;
  }
  reply.mConnectionId = connectionId;
  reply.mDestination = handle;
  reply.mSource = mHandle;
  reply.mMethod = method;
  SyscallSendMessage(reply);
}

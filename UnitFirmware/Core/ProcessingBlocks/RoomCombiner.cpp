/*
 * Joins rooms whose dividers are open into groups and makes each group act as one room. A divider
 * change, by parameter, MIDI or recall, is stored first and then reported to the combiner, which
 * relabels every room with the lowest room number in its group. The gain, source list and
 * selection of that lowest room then stand for the whole group, and mixers and subscribers are
 * told about the rooms that changed. Links tie each room to the mixer, meter, name and selector
 * objects of its zone, so old links must be removed before the zone table changes and new ones
 * made afterwards.
 */
#include "RoomCombiner.h"

#include <cstdio>
#include <cstring>

#include "Channels/ObjectMessages.h"
#include "Conversions.h"
#include "MIDI/UnitMIDIOutput.h"
#include "Mixers/ExpanderReturnMixer.h"
#include "Mixers/MixMixer.h"
#include "Mixers/Mixer.h"
#include "MixerConfiguration/MixerConfiguration.h"
#include "NonVolatileStorage.h"
#include "StatusCodec.h"
#include "Trace.h"
#include "ObjectNames.h"

using namespace nChannelObjects;

namespace {

const char* const MIXER = nObjectNames::MIXER;
const char* const METERING_REPEATER = "Metering Repeater";
const char* const ZONE_NAMES = "Zone Channel Name Colour Manager";
// The first method number in the peer object; the zone index is added to it, so zone 3 has its
// gain at 28928 + 3 = 28931.
const VX_NET_DATA_SCALE MIXER_ZONE_GAIN = 28928;
const VX_NET_DATA_SCALE REPEATER_ZONE_METER = 5064;
// Names and colours lie 64 apart, which fits the cap of 64 zones: zone 63 has its name at 4159,
// just below the first colour.
const VX_NET_DATA_SCALE NAMES_ZONE_NAME = 4096;
const VX_NET_DATA_SCALE NAMES_ZONE_COLOUR = 4160;
// There are 20 numbers between here and the colours: source index 19 has its name at 4136, and
// index 20 would already hit the first colour at 4137.
const VX_NET_DATA_SCALE SELECTOR_SOURCE_NAME = 4117;
const VX_NET_DATA_SCALE SELECTOR_SOURCE_COLOUR = 4137;
const VX_NET_DATA_SCALE SELECTOR_SOURCE_COUNT = 4159;
const VX_NET_DATA_SCALE SELECTOR_SELECTION = 4160;

typedef cRoomCombinerController C;
// These values go into the parameter table and come back from Kind(), where SetParameter() and
// GetParameter() switch on them. A new kind needs a table row and a case in whichever of the two
// should support it.
enum eKind {
  KIND_ZONES,
  KIND_GAIN_SLOT,
  KIND_GAIN,
  KIND_METER,
  KIND_NAME,
  KIND_COLOUR,
  KIND_SOURCE_COUNT,
  KIND_SELECTION_SLOT,
  KIND_SOURCE_NAME,
  KIND_SOURCE_COLOUR,
  KIND_SELECTION,
  KIND_COMBINED,
};
const UBYTE SET = PARAMETER_SETTABLE;
// The source rows carry SOURCES as an inner dimension, so a parameter arrives with the room in
// mFirst and the source in mSecond. The meter row covers twice the rooms, so its mFirst can exceed
// the last room number. The combined rooms are not settable, which is why SetParameter() has no
// case for them.
const sParameterRow COMBINER_PARAMETERS[] = {
    {C::ASSIGNED_ZONES, 1, KIND_ZONES, 0, 0, 0, C::ZONES_LENGTH, PARAMETER_BYTES, SET},
    {C::GAIN_SLOT, C::ROOMS, KIND_GAIN_SLOT, 0, 0, 0, 2, PARAMETER_UWORD, SET},
    {C::ROOM_GAIN, C::ROOMS, KIND_GAIN, 0, 0, 0, 2, PARAMETER_UWORD, SET},
    {C::METER_LEFT, 2 * C::ROOMS, KIND_METER, 0, 0, 0, 2, PARAMETER_BYTES, SET | PARAMETER_NO_SYNC},
    {C::ROOM_NAME, C::ROOMS, KIND_NAME, 0, 0, 0, 1, PARAMETER_TEXT, SET},
    {C::ROOM_COLOUR, C::ROOMS, KIND_COLOUR, 0, 0, 0, 1, PARAMETER_UBYTE, SET},
    {C::SOURCE_COUNT, C::ROOMS, KIND_SOURCE_COUNT, 0, 0, 0, 1, PARAMETER_UBYTE, SET},
    {C::SELECTION_SLOT, C::ROOMS, KIND_SELECTION_SLOT, 0, 0, 0, 1, PARAMETER_UBYTE, SET},
    {C::SOURCE_NAME, C::ROOMS * C::SOURCES, KIND_SOURCE_NAME, C::SOURCES, 0, 0, 1, PARAMETER_TEXT, SET},
    {C::SOURCE_COLOUR, C::ROOMS * C::SOURCES, KIND_SOURCE_COLOUR, C::SOURCES, 0, 0, 1, PARAMETER_UBYTE, SET},
    {C::SELECTED_SOURCE, C::ROOMS, KIND_SELECTION, 0, 0, 0, 1, PARAMETER_UBYTE, SET},
    {C::COMBINED_ROOMS, 1, KIND_COMBINED, 0, 0, 0, C::ROOMS, PARAMETER_BYTES, 0},
};
const cParameterTable COMBINER_TABLE(COMBINER_PARAMETERS);

const sParameterRow DIVIDER_PARAMETERS[] = {
    {4096, cRoomDividers::NUMBER_OF_PARAMETERS, 0, 0, 0, 0, 1, PARAMETER_BOOL, PARAMETER_SETTABLE},
};
const cParameterTable DIVIDER_TABLE(DIVIDER_PARAMETERS);

// Rooms 2 and 5 give 4096 + 32 + 5 = 4133. SetParameter() splits the index with ROOMS, so the 16
// here has to equal ROOMS.
VX_NET_DATA_SCALE DividerMethod(int roomA, int roomB) { return VX_NET_DATA_SCALE(4096 + 16 * roomA + roomB); }

// A text of at most NAME_LENGTH characters from a terminated payload.
void TakeName(char* to, const cVIDurMessage& message) {
  const VX_NET_DATA_SCALE length = message.GetLength();
  int k = 0;
  // Stops at the length limit, the end of the payload or a zero byte, whichever comes first, so a
  // payload without a terminator isn't read past its end. An empty payload gives an empty text.
  for (; k < C::NAME_LENGTH && VX_NET_DATA_SCALE(k) < length; ++k) {
    const char c = char(message.GetDataBufferUBYTE(VX_NET_DATA_SCALE(k)));
    if (c == 0) break;
    to[k] = c;
  }
  // k can equal NAME_LENGTH here, so the target needs room for NAME_LENGTH + 1 characters.
  to[k] = 0;
}
void SetText(cVIDurMessage& message, const char* text) {
  // The terminator is sent too, so an empty text still travels as one byte.
  nParameterValue::SetBytes(message, reinterpret_cast<const UBYTE*>(text), VX_NET_DATA_SCALE(strlen(text) + 1));
}

}  // namespace

// --- Dividers

const char* const cRoomDividers::OBJECT_NAME = "Room Dividers";

// One flag per pair of different rooms: 16 rooms give 16 * 15 / 2 = 120. The default version is
// what GetStoredStatus() writes.
struct cRoomDividers::sStatus {
  UBYTE mVersion = STATUS_VERSION;
  bool mClosed[120] = {};
};

// Used for both reading and writing, so the two formats stay the same. The order of the calls is
// the order in the stored data.
void cRoomDividers::Layout(cStatusCodec& codec, sStatus& status) {
  codec.Version(status.mVersion, {STATUS_VERSION}, "Version number mismatch, Version  = %d");
  for (bool& closed : status.mClosed) codec.Flag(closed);
}

cRoomDividers::cRoomDividers(const char* name, cRoomCombinerController* combiner,
                             cNonVolatileStorageManager& storage)
    : cParameterObject(name, NUMBER_OF_PARAMETERS, DIVIDER_TABLE), mCombiner(combiner), mMIDI(nullptr),
      mSceneSafe(false) {
  UBYTE* startSentinel = storage.AllocateBBSRAM(sizeof(UWORD));
  mClosed = storage.AllocateBBSRAM(ROOMS * ROOMS);
  UBYTE* endSentinel = storage.AllocateBBSRAM(sizeof(UWORD));
  storage.LoadSentinelBlock(startSentinel, START_SENTINEL, endSentinel, END_SENTINEL, name, [&] {
    // Initial contents are all closed, including the entries where the first room isn't the lower
    // one. Those are refused by SetParameter() and MIDINewDivider(), so they keep this value.
    std::memset(mClosed, 1, ROOMS * ROOMS);
  });
}

// The matrix is addressed by row roomA and column roomB; rooms 2 and 5 use byte 2 * 16 + 5 = 37.
// Nothing is announced, so each caller has to inform subscribers and the combiner itself.
void cRoomDividers::Store(int roomA, int roomB, bool closed) { mClosed[roomA * ROOMS + roomB] = closed ? 1 : 0; }

cParameterObject::eSetResult cRoomDividers::SetParameter(const sParameter& parameter, const sParameterValue& value,
                                                         cVIDurMessage&, eParameterOrigin) {
  const int roomA = parameter.mFirst / ROOMS;
  const int roomB = parameter.mFirst % ROOMS;
  // Each divider has one valid index, with the lower room first. Index 37 is rooms 2 and 5 and is
  // accepted; index 85 is rooms 5 and 2 and is traced, leaving the stored state untouched.
  if (roomA >= roomB) {
    ERR_TRACE("Invalid room divider, RoomNumber1 = %d, RoomNumber2 = %d", roomA, roomB);
    return PARAMETER_HANDLED;
  }
  const bool closed = UBYTEToBool(value.Byte());
  // Repeating the current state triggers neither a regrouping nor a MIDI message, though the
  // result is still PARAMETER_INFORM.
  if (closed != IsClosed(roomA, roomB)) {
    // Must come before RoomDividerChanged(), which reads the flags back through IsClosed().
    Store(roomA, roomB, closed);
    if (mCombiner) mCombiner->RoomDividerChanged();
    // The flag is inverted for MIDI: true there means the divider is open.
    if (mMIDI) mMIDI->SendRoomDivider(UBYTE(roomA), UBYTE(roomB), !closed);
  }
  return PARAMETER_INFORM;
}

bool cRoomDividers::GetParameter(const sParameter& parameter, cVIDurMessage& value) const {
  nParameterValue::SetFlag(value, mClosed[parameter.mFirst] != 0);
  return true;
}

// Unlike SetParameter(), this has no message to relay, so it informs subscribers itself, and it
// sends nothing back to MIDI. Requiring roomA < roomB < ROOMS bounds both indexes, and a repeated
// state is ignored.
void cRoomDividers::MIDINewDivider(UBYTE roomA, UBYTE roomB, bool closed) {
  if (roomA >= roomB || roomB >= ROOMS || closed == IsClosed(roomA, roomB)) return;
  Store(roomA, roomB, closed);
  InformOwnUBYTE(DividerMethod(roomA, roomB), closed ? 1 : 0);
  if (mCombiner) mCombiner->RoomDividerChanged();
}

// Closes every open divider and informs subscribers, but doesn't regroup the rooms. The caller
// must follow it with RoomDividerChanged(), as the zone assignment does.
void cRoomDividers::ResetRoomDividers() {
  for (int a = 0; a < ROOMS; ++a)
    for (int b = 0; b < ROOMS; ++b)
      if (!IsClosed(a, b)) {
        Store(a, b, true);
        InformOwnUBYTE(DividerMethod(a, b), 1);
      }
}

// A status that can't be read leaves the dividers as they are. Otherwise only the differing ones
// are stored and announced.
void cRoomDividers::SetStoredStatus(const cVIDurMessage& message, bool) {
  sStatus status;
  if (!cStatusCodec::Read(message, GetName(), Layout, status)) return;
  bool changed = false;
  int k = 0;
  // The pairs run (0,1), (0,2), (1,2), (0,3) and so on, so a pair sits at b * (b - 1) / 2 + a:
  // rooms 2 and 5 at 10 + 2 = 12, and the last pair, 14 and 15, at 119. GetStoredStatus() has to
  // use the same order.
  for (int b = 1; b < ROOMS; ++b)
    for (int a = 0; a < b; ++a, ++k)
      if (status.mClosed[k] != IsClosed(a, b)) {
        Store(a, b, status.mClosed[k]);
        InformOwnUBYTE(DividerMethod(a, b), status.mClosed[k] ? 1 : 0);
        changed = true;
      }
  // Called once after all flags are in place, so the combiner never acts on a half-recalled set of
  // dividers.
  if (changed && mCombiner) mCombiner->RoomDividerChanged();
}

void cRoomDividers::GetStoredStatus(const cVIDurMessage& request) {
  sStatus status;
  int k = 0;
  for (int b = 1; b < ROOMS; ++b)
    for (int a = 0; a < b; ++a) status.mClosed[k++] = IsClosed(a, b);
  cStatusCodec::Reply(*this, request, Layout, status, STATUS_LENGTH);
}

// --- Combiner

const char* const cRoomCombinerController::OBJECT_NAME = "Room Combiner";

struct cRoomCombinerController::sStatus {
  UBYTE mVersion = STATUS_VERSION;
  UBYTE mZones[ROOMS] = {};
  UBYTE mLayout[ROOMS * ROOMS] = {};
};

// The zones come before the layout matrix, both as raw bytes; the order and sizes define the
// stored format.
void cRoomCombinerController::Layout(cStatusCodec& codec, sStatus& status) {
  codec.Version(status.mVersion, {STATUS_VERSION}, "Version number mismatch, Version  = %d");
  codec.Raw(status.mZones, ROOMS);
  codec.Raw(status.mLayout, ROOMS * ROOMS);
}

cRoomCombinerController::cRoomCombinerController(const char* name, cNonVolatileStorageManager& storage,
                                                 cMixerConfigurationBase& configuration, cMixerDriver* mixer,
                                                 cMixMixerDriver* mixMixer,
                                                 cExpanderReturnMixerDriver* expanderReturnMixer)
    : cParameterObject(name, NUMBER_OF_PARAMETERS, COMBINER_TABLE),
      mMixer(mixer),
      mMixMixer(mixMixer),
      mExpanderReturnMixer(expanderReturnMixer),
      mMIDI(nullptr),
      mNumberOfZones(0),
      mSceneSafe(false) {
  // Comes first because the stored zones are checked against mNumberOfZones further down.
  TakeConfiguration(configuration);
  UBYTE* startSentinel = storage.AllocateBBSRAM(sizeof(UWORD));
  mZones = storage.AllocateBBSRAM(ROOMS);
  mLayout = storage.AllocateBBSRAM(ROOMS * ROOMS);
  UBYTE* endSentinel = storage.AllocateBBSRAM(sizeof(UWORD));
  storage.LoadSentinelBlock(startSentinel, START_SENTINEL, endSentinel, END_SENTINEL, name, [&] {
    std::memset(mZones, NO_ZONE, ROOMS);
    std::memset(mLayout, NO_ZONE, ROOMS * ROOMS);
  });
  // Stored zones beyond this configuration are none.
  for (int r = 0; r < ROOMS; ++r)
    if (mZones[r] != NO_ZONE && mZones[r] >= mNumberOfZones) mZones[r] = NO_ZONE;
  std::memset(mSourceCount, 0, sizeof(mSourceCount));
  std::memset(mSourceName, 0, sizeof(mSourceName));
  std::memset(mSourceColour, 0, sizeof(mSourceColour));
  std::memset(mSelection, 0, sizeof(mSelection));
  std::memset(mGain, 0, sizeof(mGain));
  std::memset(mRoomColour, 0, sizeof(mRoomColour));
  for (int r = 0; r < ROOMS; ++r) {
    // Each room starts as a group of its own. RoomDividerChanged() compares against these labels,
    // so they must be set before its first call.
    mCombined[r] = UBYTE(r);
    snprintf(mRoomName[r], sizeof(mRoomName[r]), "Unknown");
  }
  // Created once the zones are loaded and the labels set. The divider constructor only keeps the
  // pointer to this object and doesn't call back through it.
  mDividers.reset(new cRoomDividers(cRoomDividers::OBJECT_NAME, this, storage));
  CreateRoomAssignments(false);
  // Applies the dividers kept in storage: rooms that were left joined differ from their initial
  // labels and are reported now.
  RoomDividerChanged();
}

void cRoomCombinerController::TakeConfiguration(cMixerConfigurationBase& configuration) {
  mNumberOfZones = configuration.GetZonesInUse();
  // The stereo table filled below has 64 entries, so a larger count would index past it.
  if (mNumberOfZones > 64) mNumberOfZones = 64;
  // The configuration is asked only about zones in use; the remaining entries become false, which
  // clears flags left by an earlier, larger configuration.
  for (int z = 0; z < 64; ++z) mZoneStereo[z] = z < mNumberOfZones && configuration.IsZoneStereo(UBYTE(z));
}

void cRoomCombinerController::SetUnitMIDIManager(cUnitMIDIOutput* manager) {
  mMIDI = manager;
  mDividers->SetUnitMIDIManager(manager);
}

// Spreads the lowest room number across open dividers until a full pass changes nothing. With 1-2,
// 0-3 and 2-3 open, the first pass takes rooms 2 and 3 to label 0 but leaves room 1 at 1; the
// second corrects room 1, and the third finds nothing to do. Labels only ever fall, so the loop
// ends, and a room that keeps its own number is the lowest of its group.
void cRoomCombinerController::CalculateConnectedRooms(UBYTE labels[ROOMS]) const {
  for (int r = 0; r < ROOMS; ++r) labels[r] = UBYTE(r);
  for (bool changed = true; changed;) {
    changed = false;
    for (int b = 1; b < ROOMS; ++b)
      for (int a = 0; a < b; ++a) {
        if (mDividers->IsClosed(a, b) || labels[a] == labels[b]) continue;
        const UBYTE lowest = labels[a] < labels[b] ? labels[a] : labels[b];
        labels[a] = labels[b] = lowest;
        changed = true;
      }
  }
}

// Handles only the rooms whose label differs from the last run, so calling it without a real
// change has no effect.
void cRoomCombinerController::RoomDividerChanged() {
  if (!mDividers) return;
  UBYTE labels[ROOMS];
  CalculateConnectedRooms(labels);
  bool any = false;
  for (int r = 0; r < ROOMS; ++r) {
    if (labels[r] == mCombined[r]) continue;
    any = true;
    // Must be updated before the two update calls below, as both look up the group through
    // mCombined.
    mCombined[r] = labels[r];
    UpdateSourceSelector(UBYTE(r));
    const UBYTE zone = mZones[r];
    if (zone != NO_ZONE) {
      // True for every member except the lowest room, which keeps its own number. A room that
      // leaves a group and stands alone is reported as false.
      const bool combined = labels[r] != r;
      if (mMixer) mMixer->ZoneIsCombined(combined, zone);
      // This mixer also gets the zone of the group's lowest room, which can be NO_ZONE when that
      // room has none.
      if (mMixMixer) mMixMixer->ZoneIsCombined(combined, zone, mZones[labels[r]]);
      if (mExpanderReturnMixer) mExpanderReturnMixer->ZoneIsCombined(combined, zone);
    }
    UpdateOutputLevel(UBYTE(r));
  }
  if (any) InformOtherObjectsOfCombinedRooms();
}

// Republishes the source list and selection under this room's numbers, taken from the group's
// lowest room. The room's own tables aren't overwritten and apply again once it is separated.
void cRoomCombinerController::UpdateSourceSelector(UBYTE room) {
  const UBYTE group = mCombined[room];
  InformOwnUBYTE(VX_NET_DATA_SCALE(SOURCE_COUNT + room), mSourceCount[group]);
  InformOwnUBYTE(VX_NET_DATA_SCALE(SELECTED_SOURCE + room), mSelection[group]);
  for (int k = 0; k < mSourceCount[group] && k < SOURCES; ++k) {
    const char* text = mSourceName[group][k];
    InformOwnBytes(VX_NET_DATA_SCALE(SOURCE_NAME + SOURCES * room + k), reinterpret_cast<const UBYTE*>(text),
                   VX_NET_DATA_SCALE(strlen(text) + 1));
    InformOwnUBYTE(VX_NET_DATA_SCALE(SOURCE_COLOUR + SOURCES * room + k), mSourceColour[group][k]);
  }
}

// The visible gain of every member is the group's, but only the lowest room's slot carries it. If
// room 3 joins room 1, ROOM_GAIN of room 3 shows the gain of room 1, while its GAIN_SLOT is set to
// UNITY_GAIN.
void cRoomCombinerController::UpdateOutputLevel(UBYTE room) {
  const UBYTE group = mCombined[room];
  InformOwnUWORD(VX_NET_DATA_SCALE(ROOM_GAIN + room), mGain[group]);
  InformOwnUWORD(VX_NET_DATA_SCALE(GAIN_SLOT + room), room == group ? mGain[group] : UNITY_GAIN);
}

void cRoomCombinerController::InformOtherObjectsOfNewZones() {
  UBYTE bytes[ZONES_LENGTH];
  ZonesAndLayout(bytes);
  InformOwnBytes(ASSIGNED_ZONES, bytes, ZONES_LENGTH);
}

void cRoomCombinerController::InformOtherObjectsOfCombinedRooms() { InformOwnBytes(COMBINED_ROOMS, mCombined, ROOMS); }

// The zones fill the first ROOMS bytes and the layout matrix follows. SetParameter() takes an
// incoming assignment apart at the same offset.
void cRoomCombinerController::ZonesAndLayout(UBYTE bytes[ZONES_LENGTH]) const {
  std::memcpy(bytes, mZones, ROOMS);
  std::memcpy(bytes + ROOMS, mLayout, ROOMS * ROOMS);
}

// Makes or removes the links of every room that has a zone. Removal works out the links from the
// current mZones and mZoneStereo, so it must run before either changes, or it would name links
// other than those made.
void cRoomCombinerController::CreateRoomAssignments(bool remove) {
  for (int r = 0; r < ROOMS; ++r) {
    const UBYTE zone = mZones[r];
    if (zone == NO_ZONE) continue;
    const VX_NET_DATA_SCALE room = VX_NET_DATA_SCALE(r);
    QueueLink(MIXER, MIXER_ZONE_GAIN + zone, GetName(), GAIN_SLOT + room, true, true, remove);
    QueueLink(METERING_REPEATER, REPEATER_ZONE_METER + zone, GetName(), METER_LEFT + room, false, false, remove);
    // The lower, even zone of a stereo pair also feeds the right meter. For stereo zone 4 the left
    // meter comes from 5064 + 4 = 5068 and the right one from 5069.
    if (mZoneStereo[zone] && (zone & 1) == 0)
      QueueLink(METERING_REPEATER, REPEATER_ZONE_METER + zone + 1, GetName(), METER_RIGHT + room, false, false,
                remove);
    QueueLink(ZONE_NAMES, NAMES_ZONE_NAME + zone, GetName(), ROOM_NAME + room, true, false, remove);
    QueueLink(ZONE_NAMES, NAMES_ZONE_COLOUR + zone, GetName(), ROOM_COLOUR + room, true, false, remove);
    char selector[40];
    // Selector names count from one, zones from zero, so zone 0 belongs to the selector numbered
    // 1.
    snprintf(selector, sizeof(selector), nObjectNames::SOURCE_SELECT_CONTROLLER, zone + 1);
    QueueLink(selector, SELECTOR_SOURCE_COUNT, GetName(), SOURCE_COUNT + room, true, false, remove);
  }
}

// Works on the room's own zone and source count, not those of its group, so joined rooms stay
// linked to their own selectors. As with the other links, removal needs the zone they were made
// with.
void cRoomCombinerController::LinkSourceSelectorSourceNamesAndColours(bool remove, UBYTE room) {
  const UBYTE zone = mZones[room];
  if (zone == NO_ZONE) return;
  char selector[40];
  snprintf(selector, sizeof(selector), nObjectNames::SOURCE_SELECT_CONTROLLER, zone + 1);
  for (int k = 0; k < mSourceCount[room] && k < SOURCES; ++k) {
    const VX_NET_DATA_SCALE index = VX_NET_DATA_SCALE(SOURCES * room + k);
    QueueLink(selector, SELECTOR_SOURCE_NAME + VX_NET_DATA_SCALE(k), GetName(), SOURCE_NAME + index, true, false,
              remove);
    QueueLink(selector, SELECTOR_SOURCE_COLOUR + VX_NET_DATA_SCALE(k), GetName(), SOURCE_COLOUR + index, true, false,
              remove);
  }
  // Made for any room with a zone, even when its source count is still zero.
  QueueLink(selector, SELECTOR_SELECTION, GetName(), SELECTION_SLOT + room, true, true, remove);
}

bool cRoomCombinerController::ValidateZones() {
  bool changed = false;
  for (int r = 0; r < ROOMS; ++r) {
    const UBYTE zone = mZones[r];
    if (zone == NO_ZONE) continue;
    // An odd zone that is part of a stereo pair can't be assigned by itself. If zones 4 and 5
    // become stereo, a room on 5 loses its zone while a room on 4 keeps it.
    if (zone >= mNumberOfZones || (mZoneStereo[zone] && (zone & 1))) {
      mZones[r] = NO_ZONE;
      changed = true;
    }
  }
  return changed;
}

// The old links are removed while the old zones and stereo flags still describe them. Only then is
// the new configuration taken, the assignment checked against it and the links made again from the
// result.
void cRoomCombinerController::MixerConfigChanged(cMixerConfigurationBase& configuration) {
  for (int r = 0; r < ROOMS; ++r) LinkSourceSelectorSourceNamesAndColours(true, UBYTE(r));
  CreateRoomAssignments(true);
  TakeConfiguration(configuration);
  if (ValidateZones()) InformOtherObjectsOfNewZones();
  CreateRoomAssignments(false);
  for (int r = 0; r < ROOMS; ++r) LinkSourceSelectorSourceNamesAndColours(false, UBYTE(r));
}

// Does only half the job: it removes the links of the old zones and copies the new table. The
// caller must then call CreateRoomAssignments(false), after any validation. The links for source
// names aren't made there but when a source count arrives.
void cRoomCombinerController::NewZones(const UBYTE zones[ROOMS]) {
  for (int r = 0; r < ROOMS; ++r) LinkSourceSelectorSourceNamesAndColours(true, UBYTE(r));
  CreateRoomAssignments(true);
  std::memcpy(mZones, zones, ROOMS);
}

// Stores the gain at the group's lowest room and announces it for the other members. With rooms 1,
// 3 and 4 joined and a gain set on 3, mGain[1] and slot 1 take the value and rooms 1 and 4 are
// informed here; room 3 is covered by the PARAMETER_INFORM its caller returns.
void cRoomCombinerController::SetGroupGain(UBYTE room, UWORD gain, bool toMIDI) {
  const UBYTE group = mCombined[room];
  mGain[group] = gain;
  InformOwnUWORD(VX_NET_DATA_SCALE(GAIN_SLOT + group), gain);
  if (toMIDI && mMIDI) mMIDI->SendRoomGain(room, gain);
  for (int i = 0; i < ROOMS; ++i) {
    if (i == room || mCombined[i] != group) continue;
    InformOwnUWORD(VX_NET_DATA_SCALE(ROOM_GAIN + i), gain);
    if (toMIDI && mMIDI) mMIDI->SendRoomGain(UBYTE(i), gain);
  }
}

// Follows the pattern of SetGroupGain(). The source must be below SOURCES, which the caller
// checks, because it indexes the tables directly. MIDI gets the name and colour from the table of
// the room that was addressed, for every member.
void cRoomCombinerController::SetGroupSource(UBYTE room, UBYTE source, bool toMIDI) {
  const UBYTE group = mCombined[room];
  mSelection[group] = source;
  InformOwnUBYTE(VX_NET_DATA_SCALE(SELECTION_SLOT + group), source);
  const UBYTE colour = mSourceColour[room][source];
  const char* name = mSourceName[room][source];
  if (toMIDI && mMIDI) mMIDI->NewRoomSource(room, source, colour, name);
  for (int i = 0; i < ROOMS; ++i) {
    if (i == room || mCombined[i] != group) continue;
    InformOwnUBYTE(VX_NET_DATA_SCALE(SELECTED_SOURCE + i), source);
    if (toMIDI && mMIDI) mMIDI->NewRoomSource(UBYTE(i), source, colour, name);
  }
}

// Takes the same path as a network change, so grouping and informing work alike. The origin keeps
// the gain from being sent back to MIDI.
void cRoomCombinerController::MIDISetRoomGain(UBYTE room, UWORD gain) {
  if (room >= ROOMS) return;
  SetParameterUWORD(VX_NET_DATA_SCALE(ROOM_GAIN + room), gain, PARAMETER_FROM_MIDI);
}

void cRoomCombinerController::MIDINewSourceSelectorSource(UBYTE room, UBYTE source) {
  // The count checked is that of the group's lowest room, whose source list the whole group shows.
  // Testing the room first keeps the lookup in mCombined within bounds.
  if (room >= ROOMS || source >= mSourceCount[mCombined[room]] || source >= SOURCES) return;
  SetParameterUBYTE(VX_NET_DATA_SCALE(SELECTED_SOURCE + room), source, PARAMETER_FROM_MIDI);
}

cParameterObject::eSetResult cRoomCombinerController::SetParameter(const sParameter& parameter,
                                                                   const sParameterValue& value,
                                                                   cVIDurMessage& message, eParameterOrigin origin) {
  const bool toMIDI = origin != PARAMETER_FROM_MIDI;
  const UBYTE room = UBYTE(parameter.mFirst);
  // The second half of the meter row has indexes beyond the last room; these fall back to entry 0
  // instead of reading past mCombined. The meter case doesn't use the result.
  const UBYTE group = mCombined[room < ROOMS ? room : 0];
  switch (parameter.Kind()) {
    case KIND_ZONES: {
      UBYTE zones[ROOMS];
      bool corrected = false;
      for (int r = 0; r < ROOMS; ++r) {
        zones[r] = value.Bytes()[r];
        if (zones[r] != NO_ZONE && zones[r] >= mNumberOfZones) {
          zones[r] = NO_ZONE;
          corrected = true;
        }
      }
      // The layout is taken even when the zones are unchanged, whereas the dividers and links are
      // disturbed only by a real change of zones.
      std::memcpy(mLayout, value.Bytes() + ROOMS, ROOMS * ROOMS);
      if (std::memcmp(zones, mZones, ROOMS) != 0) {
        // Dividers are closed and rooms separated while mZones still holds the old zones, so the
        // mixers hear that those zones are no longer combined. After NewZones() the old numbers
        // would be lost.
        mDividers->ResetRoomDividers();
        RoomDividerChanged();
        NewZones(zones);
        CreateRoomAssignments(false);
      }
      // Zones beyond the unit's are taken as none: everyone, the sender too, hears that.
      return corrected ? InformHeldValue(parameter, message) : PARAMETER_INFORM;
    }
    case KIND_GAIN_SLOT:
      mGain[room] = value.Word();
      // Only a group's lowest room finds members here. For any other room the value is kept in
      // mGain but not shown until the room stands alone again.
      for (int i = 0; i < ROOMS; ++i)
        if (mCombined[i] == room) InformOwnUWORD(VX_NET_DATA_SCALE(ROOM_GAIN + i), value.Word());
      return PARAMETER_HANDLED;
    case KIND_GAIN:
      SetGroupGain(room, value.Word(), toMIDI);
      return PARAMETER_INFORM;
    // Meter values are passed on and not stored.
    case KIND_METER:
      return PARAMETER_INFORM;
    case KIND_NAME:
      TakeName(mRoomName[room], message);
      return PARAMETER_INFORM;
    case KIND_COLOUR:
      mRoomColour[room] = value.Byte();
      return PARAMETER_INFORM;
    case KIND_SOURCE_COUNT:
      // Capped to the size of the source tables, and stored before the links are made because the
      // linking loop reads this count.
      mSourceCount[room] = value.Byte() > SOURCES ? UBYTE(SOURCES) : value.Byte();
      LinkSourceSelectorSourceNamesAndColours(false, room);
      // The payload is replaced before it is relayed: if room 3 is joined to room 1, subscribers
      // to room 3 get the count of room 1, while room 3's own count stays stored.
      if (group != room) nParameterValue::SetUBYTE(message, mSourceCount[group]);
      return PARAMETER_INFORM;
    case KIND_SELECTION_SLOT:
      mSelection[room] = value.Byte();
      // Like the gain slot: members are informed when the room is their lowest, otherwise the
      // selection is just kept.
      for (int i = 0; i < ROOMS; ++i)
        if (mCombined[i] == room) InformOwnUBYTE(VX_NET_DATA_SCALE(SELECTED_SOURCE + i), value.Byte());
      return PARAMETER_HANDLED;
    case KIND_SOURCE_NAME: {
      const UBYTE sourceRoom = UBYTE(parameter.mFirst);
      const int source = parameter.mSecond;
      // The room's own name must be read from the message first, because SetText() below may
      // overwrite the payload with the name held by the group's lowest room.
      TakeName(mSourceName[sourceRoom][source], message);
      const UBYTE lowest = mCombined[sourceRoom];
      if (lowest != sourceRoom) SetText(message, mSourceName[lowest][source]);
      return PARAMETER_INFORM;
    }
    case KIND_SOURCE_COLOUR: {
      const UBYTE sourceRoom = UBYTE(parameter.mFirst);
      const int source = parameter.mSecond;
      mSourceColour[sourceRoom][source] = value.Byte();
      const UBYTE lowest = mCombined[sourceRoom];
      // The relayed colour is that of the group's lowest room; the one received has already been
      // stored for this room.
      if (lowest != sourceRoom) nParameterValue::SetUBYTE(message, mSourceColour[lowest][source]);
      return PARAMETER_INFORM;
    }
    case KIND_SELECTION:
      // Beyond the source tables: refused, everyone (the sender too) hears the value held.
      if (value.Byte() >= SOURCES) return InformHeldValue(parameter, message);
      SetGroupSource(room, value.Byte(), toMIDI);
      return PARAMETER_INFORM;
  }
  return PARAMETER_HANDLED;
}

// Gain, source list and selection are read through mCombined and so show the group's values, while
// a room's name and colour are always its own.
bool cRoomCombinerController::GetParameter(const sParameter& parameter, cVIDurMessage& value) const {
  const UBYTE room = UBYTE(parameter.mFirst);
  switch (parameter.Kind()) {
    case KIND_ZONES: {
      UBYTE bytes[ZONES_LENGTH];
      ZonesAndLayout(bytes);
      nParameterValue::SetBytes(value, bytes, ZONES_LENGTH);
      return true;
    }
    case KIND_COMBINED:
      nParameterValue::SetBytes(value, mCombined, ROOMS);
      return true;
    case KIND_GAIN_SLOT:
    case KIND_GAIN:
      nParameterValue::SetUWORD(value, mGain[mCombined[room]]);
      return true;
    case KIND_NAME:
      SetText(value, mRoomName[room]);
      return true;
    case KIND_COLOUR:
      nParameterValue::SetUBYTE(value, mRoomColour[room]);
      return true;
    case KIND_SOURCE_COUNT:
      nParameterValue::SetUBYTE(value, mSourceCount[mCombined[room]]);
      return true;
    case KIND_SELECTION_SLOT:
    case KIND_SELECTION:
      nParameterValue::SetUBYTE(value, mSelection[mCombined[room]]);
      return true;
    case KIND_SOURCE_NAME:
      SetText(value, mSourceName[mCombined[room]][parameter.mSecond]);
      return true;
    case KIND_SOURCE_COLOUR:
      nParameterValue::SetUBYTE(value, mSourceColour[mCombined[room]][parameter.mSecond]);
      return true;
    // Includes the meters, for which no value is held.
    default:
      return false;
  }
}

void cRoomCombinerController::SetStoredStatus(const cVIDurMessage& message, bool) {
  sStatus status;
  if (!cStatusCodec::Read(message, GetName(), Layout, status)) return;
  std::memcpy(mLayout, status.mLayout, ROOMS * ROOMS);
  if (std::memcmp(status.mZones, mZones, ROOMS) == 0) return;
  // The new zones must be in place before ValidateZones(), which works on mZones, and links are
  // made only after it, so none is made for a zone it has dropped. Subscribers are informed last
  // and get the checked table.
  NewZones(status.mZones);
  ValidateZones();
  CreateRoomAssignments(false);
  InformOtherObjectsOfNewZones();
}

void cRoomCombinerController::GetStoredStatus(const cVIDurMessage& request) {
  sStatus status;
  std::memcpy(status.mZones, mZones, ROOMS);
  std::memcpy(status.mLayout, mLayout, ROOMS * ROOMS);
  cStatusCodec::Reply(*this, request, Layout, status, STATUS_LENGTH);
}

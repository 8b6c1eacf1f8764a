/*
 * Translates between MIDI bytes and the mixers, room combiner and audio core. Incoming mutes,
 * levels and preamp values are not applied on arrival: Record stores each in a per-channel table,
 * and UpdateSettingsFromMIDI, run from ActionTick, hands the changed ones to their owners.
 * Queries, scene requests, playback, soft controls, source selection and room dividers act
 * straight away. In the other direction the owners call the Send methods, which convert to MIDI
 * bytes and go out through Send. Those methods and the Sync ones also refresh the gain bytes in
 * the table, because increment and decrement commands step from the byte held there.
 */
#include "MIDI/UnitMIDIManager.h"

#include <cstring>
#include <vector>

#include "MIDI/UnitMIDIAudioCore.h"
#include "MIDI/MIDISoftControlManager.h"
#include "MixerConfiguration/MixerConfiguration.h"
#include "Mixers/MixMixer.h"
#include "Mixers/Mixer.h"
#include "Playback/PlaybackManager.h"
#include "ProcessingBlocks/RoomCombiner.h"
#include "SourceSelector/SourceSelectorController.h"
#include "SystemBuilder.h"
#include "Trace.h"

const char* const cUnitMIDIManager::OBJECT_NAME = "MIDI Manager";
// Both arrays are passed or copied by address elsewhere in class code such as memcmp, and before
// C++17 a static constexpr member used that way needs this definition outside the class to link.
constexpr UBYTE cUnitMIDIManager::SYSEX_MANUFACTURER[3];
constexpr UBYTE cUnitMIDIManager::SYSEX_HEADERSTART[6];

namespace {
const UBYTE CC_BANK_SELECT = 0;
const UBYTE CC_DATA_ENTRY = 6;
const UBYTE CC_DATA_ENTRY_LSB = 38;
// The NRPN number is split in two: its LSB carries the parameter type and its MSB the channel
// index, not one 14-bit number.
const UBYTE CC_NRPN_LSB = 98;
const UBYTE CC_NRPN_MSB = 99;
// The two values an increment/decrement command may carry. Callers reject others before StepValue
// sees them.
const UBYTE STEP_UP = 127;
const UBYTE STEP_DOWN = 63;
// Offset from the scene manager's PARAMETER_BASE, so it must follow that object's parameter order.
const UBYTE SCENE_MANAGER_LAST_SCENE_PARAMETER = 5;
// Highest player index accepted, not a count: 0, 1 and 2 are valid.
const UBYTE MAX_PLAYER = 2;
const UBYTE NUMBER_OF_SELECTORS = 64;

// Data bytes each command needs before the F7.
int CommandDataLength(UBYTE command) {
  // GET_VALUE has no entry because its length depends on the query; ProcessSysex sends it to
  // GetValue, which checks lengths itself. A new command needs both an entry here and a case in
  // ProcessSysex, or it is refused.
  switch (command) {
    case cUnitMIDIManager::SET_SEND_LEVEL:
    case cUnitMIDIManager::SET_SEND_MUTE:
    case cUnitMIDIManager::SET_SEND_LEVEL_INC_DEC:
      return 4;
    case cUnitMIDIManager::TRACK_PLAYBACK:
    case cUnitMIDIManager::SOURCE_SELECT:
    case cUnitMIDIManager::ROOM_SOURCE_SELECT:
      return 2;
    case cUnitMIDIManager::SOFT_CONTROL:
    case cUnitMIDIManager::GET_NAME_OF_CHANNEL:
    case cUnitMIDIManager::GET_COLOUR_OF_CHANNEL:
      return 1;
    case cUnitMIDIManager::ROOM_DIVIDERS:
      return 3;
    default:
      // Negative marks an unknown command, distinct from a command that needs no data.
      return -1;
  }
}

// Moves one MIDI step and stops at the ends, so 127 stepped up stays 127 and 0 stepped down stays
// 0. Anything other than STEP_UP counts as down, so the caller must have checked the step value
// first.
UBYTE StepValue(UBYTE value, UBYTE step) {
  if (step == STEP_UP) return value < 127 ? UBYTE(value + 1) : value;
  return value > 0 ? UBYTE(value - 1) : value;
}
}  // namespace

// The pointers may be null, and each use is guarded. The dividers come from the combiner, so
// without a combiner there are none. The input count is cut to MAX_INPUTS because IndexFits relies
// on it to keep indexes inside the tables. The scene starts at 0xFFFF, meaning none known yet, so
// SendSceneNumber stays silent until a scene is reported.
cUnitMIDIManager::cUnitMIDIManager(const char* name, cMixer* mixer, cMixMixer* mixMixer, cPlaybackManager* playback,
                                   cRoomCombinerController* roomCombiner, cMIDISoftControlManager* softControls,
                                   cMixerConfigurationBase& configuration, cUnitMIDIAudioCore* audioCore,
                                   UBYTE inputCount)
    : cMIDIManager(name, nullptr, NUMBER_OF_PARAMETERS),
      mMixer(mixer),
      mMixMixer(mixMixer),
      mPlayback(playback),
      mRoomCombiner(roomCombiner),
      mRoomDividers(roomCombiner ? roomCombiner->GetDividers() : nullptr),
      mSoftControls(softControls),
      mConfiguration(configuration),
      mAudioCore(audioCore),
      mInputCount(inputCount > MAX_INPUTS ? UBYTE(MAX_INPUTS) : inputCount),
      mPending(false),
      mBank(0),
      mCurrentScene(0xFFFF) {
  // Registered in the body, once the members are initialised, since from here on the mixers hold a
  // pointer to this object.
  SetAsMainMIDIManager(true);
  CreateAssignments("Unit Scene Manager");
}

// Takes the pointer back from every object that was given it, so none is left calling a destroyed
// manager. Those objects must therefore still exist when this runs.
cUnitMIDIManager::~cUnitMIDIManager() { SetAsMainMIDIManager(false); }

void cUnitMIDIManager::SetAsMainMIDIManager(bool set) {
  cUnitMIDIManager* manager = set ? this : nullptr;
  if (mMixer) mMixer->SetUnitMIDIManager(manager);
  if (mMixMixer) mMixMixer->SetUnitMIDIManager(manager);
  if (mRoomCombiner) mRoomCombiner->SetUnitMIDIManager(manager);
  if (mRoomDividers) mRoomDividers->SetUnitMIDIManager(manager);
}

// Links the two directions of scene control: SCENE_REQUEST drives the scene manager's first
// parameter, and its last-scene parameter comes back as CURRENT_SCENE. Objects are matched by
// name, so the string passed in must be the scene manager's object name.
void cUnitMIDIManager::CreateAssignments(const char* sceneManager) {
  QueueParameterLink(GetName(), SCENE_REQUEST, sceneManager, PARAMETER_BASE, true, true, false, false,
                     [](const sParameterLinkingCommand&) {});
  QueueParameterLink(sceneManager, PARAMETER_BASE + SCENE_MANAGER_LAST_SCENE_PARAMETER, GetName(), CURRENT_SCENE,
                     true, false, false, false, [](const sParameterLinkingCommand&) {});
}

void cUnitMIDIManager::EntrypointMessage(cVIDurMessage& message) {
  switch (message.mMethod) {
    // This parameter only carries requests outwards through its link, so a message arriving on it
    // needs no action and is kept from the base class.
    case SCENE_REQUEST:
      return;
    case CURRENT_SCENE:
      // The scene number is a UWORD, so a shorter message would be read past its end.
      if (message.GetLength() < 2) {
        ERR_TRACE("%s: current scene of %u bytes dropped", GetName(), unsigned(message.GetLength()));
        return;
      }
      LastSceneNumber(message.GetDataBufferUWORD(0));
      return;
    default:
      cMIDIManager::EntrypointMessage(message);
  }
}

// The scene request carries no value of its own; the raw MIDI parameters have none.
void cUnitMIDIManager::UpdateNewObject(UWORD, VX_NET_DATA_SCALE, VX_NET_DATA_SCALE, VX_NET_DATA_SCALE) {}

void cUnitMIDIManager::ActionTick() {
  // The base class goes first, so whatever its tick records is applied in the same call.
  cMIDIManager::ActionTick();
  UpdateSettingsFromMIDI();
}

bool cUnitMIDIManager::MIDIChannelIsValid(UBYTE status) {
  const UBYTE channel = GetMIDIChannel(status);
  // The unit occupies consecutive MIDI channels from mBaseChannel: inputs, zones, groups and rooms
  // by their CHANNEL_ offsets, with CHANNEL_ROOM the last.
  return channel >= mBaseChannel && channel <= mBaseChannel + CHANNEL_ROOM;
}

// ---------------------------------------------------------------- conversions

UWORD cUnitMIDIManager::MIDIByteToCCValue(UBYTE b) {
  if (b == 0) return 0;
  // Pinned because the straight line misses this point by a little: 105 * 14848 / 127 + 0x5000 is
  // 0x7FF3, not 0x8000.
  if (b == 105) return 0x8000;
  // A line from 0x5000 up to 0x8A00 at byte 127; byte 1 gives 116 + 0x5000 = 0x5074. The product
  // can reach 1885696, too wide for 16 bits, hence ULONG.
  return UWORD(ULONG(b) * 14848 / 127 + 0x5000);
}

UBYTE cUnitMIDIManager::CCValueToMIDIByte(UWORD v) {
  if (v == 0) return 0;
  // Byte 0 is reserved for a gain of exactly 0, so low but non-zero gains report 1.
  if (v <= 0x5000) return 1;
  if (v >= 0x8A00) return 127;
  // Dividing by 116, slightly less than the true slope of 14848 / 127 (about 116.9), makes
  // truncation return the byte that went in. Byte 100 becomes 0x5000 + 11691, and 11691 / 116
  // gives 100 again, where the exact slope would fall just short and give 99. 0x8000 likewise
  // returns 105.
  return UBYTE((v - 0x5000) / 116);
}

UWORD cUnitMIDIManager::MIDIByteToTrim(UBYTE b) {
  // The centre is pinned for the same reason as in the gain conversion: the line gives 0x7FCF at
  // 63. Byte 0 is a real trim here, 0x6800, not a special case.
  if (b == 63) return 0x8000;
  return UWORD(ULONG(b) * 12288 / 127 + 0x6800);
}

UBYTE cUnitMIDIManager::CCTrimValueToMIDIByte(UWORD v) {
  if (v <= 0x6800) return 0;
  if (v >= 0x9800) return 127;
  // The centre survives the way back: 0x8000 lies 6144 above the bottom, half of 12288, which
  // gives 63.5 and truncates to 63.
  return UBYTE(double(v - 0x6800) / 12288.0 * 127.0);
}

// Spans 1280 at byte 0 to 15360 at byte 127, which fits a signed 16-bit value; byte 64 gives 7095
// + 1280 = 8375.
SWORD cUnitMIDIManager::MIDIByteToMicPreGain(UBYTE b) { return SWORD(long(b) * 14080 / 127 + 1280); }

UBYTE cUnitMIDIManager::MicPreGainToMIDIByte(SWORD g) {
  // Gains outside the range that MIDI can express are held at its ends, so the cast below cannot
  // overflow.
  if (g <= 1280) return 0;
  if (g >= 1280 + 14080) return 127;
  return UBYTE(double(g - 1280) / 14080.0 * 127.0);
}

// ---------------------------------------------------------------- incoming

UBYTE cUnitMIDIManager::ZoneCount() const {
  // Read from the configuration on each call, so a changed zone count takes effect at once, and
  // capped so that it can bound the table indexes.
  const UBYTE zones = mConfiguration.GetZonesInUse();
  return zones > MAX_ZONES ? UBYTE(MAX_ZONES) : zones;
}

// The bounds check that the table accesses for incoming messages depend on. The channel must
// already be relative to mBaseChannel; an unknown channel fits nothing.
bool cUnitMIDIManager::IndexFits(UBYTE channel, UBYTE index) const {
  switch (channel) {
    case CHANNEL_INPUT:
      return index < mInputCount;
    case CHANNEL_ZONE:
      return index < ZoneCount();
    case CHANNEL_GROUP:
      return index < NUMBER_OF_GROUPS;
    case CHANNEL_ROOM:
      return index < NUMBER_OF_ROOMS;
    default:
      return false;
  }
}

// Maps the right half of a stereo pair to the left: input 5 becomes 4 if it is stereo and stays 5
// if mono, while an even index is already the left one. Stepping uses this so that both halves
// move one shared value. Groups and rooms come back unchanged.
UBYTE cUnitMIDIManager::LeftOfPair(UBYTE channel, UBYTE index) const {
  if (!(index & 1)) return index;
  if (channel == CHANNEL_INPUT && mConfiguration.IsInputStereo(index)) return UBYTE(index - 1);
  if (channel == CHANNEL_ZONE && mConfiguration.IsZoneStereo(index)) return UBYTE(index - 1);
  return index;
}

// Keeps only the newest value, so a burst of fader moves between two ticks reaches the mixer as
// one change. mPending lets the tick skip the whole scan when nothing has arrived.
void cUnitMIDIManager::Record(sValue& target, UBYTE value) {
  target.mValue = value;
  target.mChanged = true;
  mPending = true;
}

bool cUnitMIDIManager::ProcessNoteOn(UBYTE channel, UBYTE note, UBYTE velocity) {
  // A channel below the base wraps to a large unsigned number, so the single upper-bound test
  // rejects it as well: base 2 and channel 1 give 255.
  channel = UBYTE(channel - mBaseChannel);
  if (channel > CHANNEL_GROUP || !IndexFits(channel, note)) return false;
  // Velocity 0 is the release half of a key press and must not alter the mute. It still counts as
  // handled. SendNotePair produces such pairs itself.
  if (velocity == 0) return true;
  const bool mute = MIDIByteToBool(velocity);
  if (channel == CHANNEL_INPUT)
    Record(mInputs[note].mMute, mute);
  else if (channel == CHANNEL_ZONE)
    Record(mZones[note].mMute, mute);
  else
    Record(mGroups[note].mMute, mute);
  return true;
}

bool cUnitMIDIManager::ProcessControlChange(UBYTE channel, UBYTE controller, UBYTE value, bool fromNetwork) {
  channel = UBYTE(channel - mBaseChannel);
  if (channel > CHANNEL_ROOM) return false;
  // Local MIDI and the network each have their own NRPN state, so interleaved sequences cannot
  // pair one source's index with the other's value. The bank, in contrast, is shared.
  sNRPN& nrpn = mNRPN[fromNetwork ? 1 : 0];
  switch (controller) {
    case CC_BANK_SELECT:
      if (value >= MAX_NUMBER_BANK_SELECTS) return false;
      // Only remembered here; it takes effect at the next program change.
      mBank = value;
      return true;
    case CC_NRPN_MSB:
      nrpn.mNumberMSB = value;
      return true;
    case CC_NRPN_LSB:
      nrpn.mNumberLSB = value;
      return true;
    case CC_DATA_ENTRY:
      // This is the message that acts, using the number selected before it. On the zone channel,
      // 99 = 3, 98 = NRPN_GAIN, 6 = 105 sets zone 3 to 0x8000. The number stays selected, so a
      // sender can repeat controller 6 alone.
      return DataEntry(channel, nrpn.mNumberLSB, nrpn.mNumberMSB, value);
    case CC_DATA_ENTRY_LSB:
      // Values have 7-bit resolution, so the fine byte is dropped. The return value only reports
      // whether it belongs to a parameter this unit handles.
      if (nrpn.mNumberLSB >= NRPN_TRIM && nrpn.mNumberLSB <= NRPN_PHANTOM) return true;
      if (nrpn.mNumberLSB == NRPN_GAIN) return IndexFits(channel, nrpn.mNumberMSB);
      if (nrpn.mNumberLSB == NRPN_INCREMENT) return channel <= CHANNEL_GROUP && IndexFits(channel, nrpn.mNumberMSB);
      return false;
    default:
      return false;
  }
}

bool cUnitMIDIManager::DataEntry(UBYTE channel, UBYTE type, UBYTE index, UBYTE value) {
  switch (type) {
    case NRPN_GAIN:
      if (!IndexFits(channel, index)) return false;
      if (channel == CHANNEL_INPUT)
        Record(mInputs[index].mGain, value);
      else if (channel == CHANNEL_ZONE)
        Record(mZones[index].mGain, value);
      else if (channel == CHANNEL_GROUP)
        Record(mGroups[index].mGain, value);
      else
        Record(mRooms[index], value);
      return true;
    case NRPN_TRIM:
    case NRPN_MIC_GAIN:
    case NRPN_PAD:
    case NRPN_PHANTOM: {
      // These four exist only for inputs, so the other channels are refused.
      if (channel != CHANNEL_INPUT || !IndexFits(channel, index)) return false;
      sInput& input = mInputs[index];
      if (type == NRPN_TRIM)
        Record(input.mTrim, value);
      else if (type == NRPN_MIC_GAIN)
        Record(input.mMicGain, value);
      else
        Record(type == NRPN_PAD ? input.mPad : input.mPhantom, MIDIByteToBool(value));
      return true;
    }
    case NRPN_INCREMENT: {
      if (channel > CHANNEL_GROUP || !IndexFits(channel, index)) return false;
      if (value != STEP_UP && value != STEP_DOWN) return false;
      index = LeftOfPair(channel, index);
      // The step starts from the stored byte, and Record writes the result back at once, so three
      // steps up before one tick take 100 to 103. This is why the table has to follow gain changes
      // made elsewhere.
      sValue& gain = channel == CHANNEL_INPUT  ? mInputs[index].mGain
                     : channel == CHANNEL_ZONE ? mZones[index].mGain
                                               : mGroups[index].mGain;
      Record(gain, StepValue(gain.mValue, value));
      return true;
    }
    default:
      return false;
  }
}

bool cUnitMIDIManager::ProcessProgramChange(UBYTE program) {
  // The selected bank supplies the upper part of the number: bank 2 with program 5 is scene 2 *
  // MAX_SCENES_PER_BANK + 5.
  const UWORD scene = UWORD(program + MAX_SCENES_PER_BANK * mBank);
  // A scene beyond the range is swallowed as handled and requests nothing.
  if (scene >= NUMBER_OF_SCENES) return true;
  InformOwnUWORD(SCENE_REQUEST, scene);
  return true;
}

bool cUnitMIDIManager::ProcessSysex() {
  const UBYTE* sysex = GetSysex();
  const int length = GetSysexLength();
  // Header, versions, channel, command and the closing F7.
  if (length < SYSEX_DATA + 1 || sysex[length - 1] != 0xF7) return false;
  // The two version bytes that follow this header are not compared, so a sender with different
  // versions is accepted.
  if (memcmp(sysex, SYSEX_HEADERSTART, sizeof(SYSEX_HEADERSTART)) != 0) return false;
  if (!MIDIChannelIsValid(sysex[8])) return false;
  const UBYTE channel = UBYTE(GetMIDIChannel(sysex[8]) - mBaseChannel);
  const UBYTE command = sysex[9];
  const UBYTE* data = sysex + SYSEX_DATA;
  // Counts the data bytes without the F7. A SET_SEND_LEVEL message of SYSEX_DATA + 5 bytes leaves
  // 4, exactly what it needs; surplus bytes are ignored.
  const int available = length - 1 - SYSEX_DATA;
  if (command == GET_VALUE) return GetValue(channel, data, available);
  const int needed = CommandDataLength(command);
  if (needed < 0 || available < needed) return false;
  switch (command) {
    case SET_SEND_LEVEL:
    case SET_SEND_MUTE:
    case SET_SEND_LEVEL_INC_DEC:
      return SendCommand(channel, command, data);
    case TRACK_PLAYBACK:
      // The player number is an offset from MonoLeft, and tracks are numbered from 0 in MIDI but
      // from 1 in playback, so data byte 0 starts track 1. An unknown player is ignored yet counts
      // as handled.
      if (data[0] <= MAX_PLAYER && mPlayback)
        mPlayback->StartPlaying(cPlayback::eChannel(data[0] + cPlayback::MonoLeft), UWORD(data[1] + 1),
                                cPlayback::SingleTrackOnce, UWORD(data[1] + 1));
      return true;
    case SOFT_CONTROL:
      if (mSoftControls) mSoftControls->MIDISoftControlRxed(data[0]);
      return true;
    case SOURCE_SELECT:
      if (mAudioCore) mAudioCore->MIDINewSourceSelectorSource(data[0], data[1]);
      return true;
    case GET_NAME_OF_CHANNEL:
    case GET_COLOUR_OF_CHANNEL:
      return NameOrColour(channel, command, data[0]);
    case ROOM_SOURCE_SELECT:
      if (data[0] >= NUMBER_OF_ROOMS) return false;
      if (mRoomCombiner) mRoomCombiner->MIDINewSourceSelectorSource(data[0], data[1]);
      return true;
    case ROOM_DIVIDERS:
      if (data[0] >= NUMBER_OF_ROOMS || data[1] >= NUMBER_OF_ROOMS) return false;
      if (mRoomDividers) mRoomDividers->MIDINewDivider(data[0], data[1], !MIDIByteToBool(data[2]));
      return true;
    default:
      return false;
  }
}

// The four data bytes are source, destination channel, destination and value. Sends start at an
// input or a zone and end at a zone, so other combinations are refused before either table is
// indexed.
bool cUnitMIDIManager::SendCommand(UBYTE channel, UBYTE command, const UBYTE* data) {
  UBYTE source = data[0];
  const UBYTE destinationChannel = data[1];
  UBYTE destination = data[2];
  const UBYTE value = data[3];
  if (channel > CHANNEL_ZONE || !IndexFits(channel, source)) return false;
  if (destinationChannel != CHANNEL_ZONE || destination >= ZoneCount()) return false;
  if (command == SET_SEND_LEVEL_INC_DEC) {
    if (value != STEP_UP && value != STEP_DOWN) return false;
    // Both ends are reduced to their left halves, so a stereo source feeding a stereo zone steps a
    // single stored level.
    source = LeftOfPair(channel, source);
    destination = LeftOfPair(CHANNEL_ZONE, destination);
  }
  sPair& send = channel == CHANNEL_INPUT ? mInputSends[source][destination] : mZoneSends[source][destination];
  if (command == SET_SEND_LEVEL)
    Record(send.mGain, value);
  else if (command == SET_SEND_MUTE)
    Record(send.mMute, MIDIByteToBool(value));
  else
    Record(send.mGain, StepValue(send.mGain.mValue, value));
  return true;
}

bool cUnitMIDIManager::GetValue(UBYTE channel, const UBYTE* data, int length) {
  if (length < 1) return false;
  // The low nibble names the kind of value wanted, using the upper nibble of the matching MIDI
  // status: 9 for notes, B for controllers, C for program, F for SysEx.
  switch (data[0] & 0x0F) {
    case 0x9: {  // main mute
      if (length < 2 || channel > CHANNEL_GROUP || !IndexFits(channel, data[1])) return false;
      // With no mixer the request is still valid, so it counts as handled although nothing is
      // asked.
      if (!mMixer) return true;
      if (channel == CHANNEL_INPUT)
        mMixer->MIDIGetInputMute(data[1]);
      else if (channel == CHANNEL_ZONE)
        mMixer->MIDIGetOutputMute(data[1]);
      else
        mMixer->MIDIGetGroupMute(data[1]);
      return true;
    }
    case 0xB: {  // control change: type, index
      if (length < 3) return false;
      const UBYTE type = data[1];
      const UBYTE index = data[2];
      if (type == NRPN_GAIN) {
        if (channel > CHANNEL_GROUP || !IndexFits(channel, index)) return false;
        if (!mMixer) return true;
        if (channel == CHANNEL_INPUT)
          mMixer->MIDIGetInputGain(index);
        else if (channel == CHANNEL_ZONE)
          mMixer->MIDIGetOutputGain(index);
        else
          mMixer->MIDIGetGroupGain(index);
        return true;
      }
      // The range test depends on trim, mic gain, pad and phantom having neighbouring numbers. A
      // new type placed between them would end up in the last branch below.
      if (type < NRPN_TRIM || type > NRPN_PHANTOM || channel != CHANNEL_INPUT || !IndexFits(channel, index))
        return false;
      if (!mAudioCore) return true;
      if (type == NRPN_TRIM)
        mAudioCore->MIDISendInputTrim(index);
      else if (type == NRPN_MIC_GAIN)
        mAudioCore->MIDIGetMicPreGain(index);
      else if (type == NRPN_PAD)
        mAudioCore->MIDIGetMicPrePad(index);
      else
        mAudioCore->MIDIGetMicPrePP(index);
      return true;
    }
    case 0xC:
      SendSceneNumber();
      return true;
    case 0xF: {  // SysEx query: subcommand, then its data
      if (length < 2) return false;
      const UBYTE sub = data[1];
      if (sub == SOURCE_SELECT) {
        if (length < 3 || data[2] >= NUMBER_OF_SELECTORS) return false;
        if (mAudioCore) mAudioCore->MIDIGetSourceSelectorSource(data[2]);
        return true;
      }
      if (sub != SET_SEND_LEVEL && sub != SET_SEND_MUTE) return false;
      // A send query also needs source, destination channel and destination: the order SendCommand
      // uses, two bytes later and without a value.
      if (length < 5) return false;
      const UBYTE source = data[2];
      const UBYTE destination = data[4];
      if (channel > CHANNEL_ZONE || !IndexFits(channel, source)) return false;
      if (data[3] != CHANNEL_ZONE || destination >= ZoneCount()) return false;
      if (channel == CHANNEL_INPUT && mMixer) {
        if (sub == SET_SEND_LEVEL)
          mMixer->MIDIGetInputSendGain(source, destination);
        else
          mMixer->MIDIGetInputSendMute(source, destination);
      } else if (channel == CHANNEL_ZONE && mMixMixer) {
        if (sub == SET_SEND_LEVEL)
          mMixMixer->MIDIGetZoneSendGain(source, destination);
        else
          mMixMixer->MIDIGetZoneSendMute(source, destination);
      }
      return true;
    }
    default:
      return false;
  }
}

bool cUnitMIDIManager::NameOrColour(UBYTE channel, UBYTE command, UBYTE index) {
  if (channel > CHANNEL_GROUP || !IndexFits(channel, index) || !mAudioCore) return false;
  if (command == GET_COLOUR_OF_CHANNEL) {
    // Ten header bytes, the index, the colour and the F7.
    UBYTE reply[13];
    SysexHeader(reply, channel, COLOUR_OF_CHANNEL);
    reply[10] = index;
    reply[11] = channel == CHANNEL_INPUT  ? mAudioCore->GetInputChannelColour(index)
                : channel == CHANNEL_ZONE ? mAudioCore->GetZoneChannelColour(index)
                                          : mAudioCore->GetControlGroupChannelColour(index);
    reply[12] = 0xF7;
    Send(reply, sizeof(reply));
    return true;
  }
  const char* name = channel == CHANNEL_INPUT  ? mAudioCore->GetInputChannelName(index)
                     : channel == CHANNEL_ZONE ? mAudioCore->GetZoneChannelName(index)
                                               : mAudioCore->GetControlGroupChannelName(index);
  if (!name) return false;
  // Fixed length: 10 header bytes, the index, 16 characters and the F7. Zero-filling pads short
  // names, while a name of 16 or more characters fills the field with no terminator, so a reader
  // must go by the length.
  UBYTE reply[28] = {};
  SysexHeader(reply, channel, NAME_OF_CHANNEL);
  reply[10] = index;
  for (int k = 0; k < 16 && name[k]; ++k) reply[11 + k] = SysexText(name[k]);
  reply[27] = 0xF7;
  Send(reply, sizeof(reply));
  return true;
}

// ---------------------------------------------------------------- applying

void cUnitMIDIManager::UpdateSettingsFromMIDI() {
  if (!mPending) return;
  // Cleared before the scan, so a value recorded while the scan runs sets it again and is found
  // next tick. Clearing it afterwards would lose that signal.
  mPending = false;
  const UBYTE zones = ZoneCount();
  // Reads and clears a change flag in one step. It stands first in each condition below so that
  // the flag is cleared even when the target is null; otherwise the change would linger in the
  // table.
  auto take = [](sValue& v) {
    if (!v.mChanged) return false;
    v.mChanged = false;
    return true;
  };
  for (UBYTE i = 0; i < mInputCount; ++i) {
    sInput& in = mInputs[i];
    if (take(in.mMute) && mMixer) mMixer->MIDISetInputMainMute(i, in.mMute.mValue != 0);
    if (take(in.mGain) && mMixer) mMixer->MIDISetInputMainGain(i, MIDIByteToCCValue(in.mGain.mValue));
    if (take(in.mTrim) && mAudioCore) mAudioCore->MIDIInputTrim(i, MIDIByteToTrim(in.mTrim.mValue));
    if (take(in.mMicGain) && mAudioCore) mAudioCore->MIDIInputMicPreGain(i, MIDIByteToMicPreGain(in.mMicGain.mValue));
    if (take(in.mPad) && mAudioCore) mAudioCore->MIDIInputMicPrePad(i, in.mPad.mValue != 0);
    if (take(in.mPhantom) && mAudioCore) mAudioCore->MIDIInputMicPrePP(i, in.mPhantom.mValue != 0);
    for (UBYTE z = 0; z < zones; ++z) {
      sPair& send = mInputSends[i][z];
      if (take(send.mMute) && mMixer) mMixer->MIDISetInputSendMute(i, z, send.mMute.mValue != 0);
      if (take(send.mGain) && mMixer) mMixer->MIDISetInputSendGain(i, z, MIDIByteToCCValue(send.mGain.mValue));
    }
  }
  for (UBYTE z = 0; z < zones; ++z) {
    sPair& zone = mZones[z];
    if (take(zone.mMute) && mMixer) mMixer->MIDISetOutputMainMute(z, zone.mMute.mValue != 0);
    if (take(zone.mGain) && mMixer) mMixer->MIDISetOutputMainGain(z, MIDIByteToCCValue(zone.mGain.mValue));
    for (UBYTE d = 0; d < zones; ++d) {
      sPair& send = mZoneSends[z][d];
      if (take(send.mMute) && mMixMixer) mMixMixer->MIDISetZoneSendMute(z, d, send.mMute.mValue != 0);
      if (take(send.mGain) && mMixMixer) mMixMixer->MIDISetZoneSendGain(z, d, MIDIByteToCCValue(send.mGain.mValue));
    }
  }
  for (UBYTE g = 0; g < NUMBER_OF_GROUPS; ++g) {
    sPair& group = mGroups[g];
    if (take(group.mMute) && mMixer) mMixer->MIDISetGroupMute(g, group.mMute.mValue != 0);
    if (take(group.mGain) && mMixer) mMixer->MIDISetGroupGain(g, MIDIByteToCCValue(group.mGain.mValue));
  }
  for (UBYTE r = 0; r < NUMBER_OF_ROOMS; ++r)
    if (take(mRooms[r]) && mRoomCombiner) mRoomCombiner->MIDISetRoomGain(r, MIDIByteToCCValue(mRooms[r].mValue));
}

// ---------------------------------------------------------------- outgoing

void cUnitMIDIManager::Send(UBYTE* data, UWORD length) {
  // Every outgoing message goes both to the MIDI output and off the node, so peers on either path
  // see the same bytes.
  TxMIDIData(data, length);
  SendOffNodeMessage(data, length);
}

void cUnitMIDIManager::SendNotePair(UBYTE channel, UBYTE index, bool mute) {
  // Two note messages under one status byte, using MIDI running status. The second has velocity 0
  // and releases the note, so the mute state is carried by the first velocity alone.
  UBYTE bytes[5] = {UBYTE(0x90 + mBaseChannel + channel), index, BoolToMIDIByte(mute), index, 0};
  Send(bytes, sizeof(bytes));
}

void cUnitMIDIManager::SendNRPN(UBYTE channel, UBYTE index, UBYTE type, UBYTE value) {
  // One status byte covers three controller pairs. Data entry must come last because it makes the
  // receiver act on the index and type sent before it.
  UBYTE bytes[7] = {UBYTE(0xB0 + mBaseChannel + channel), CC_NRPN_MSB, index, CC_NRPN_LSB, type, CC_DATA_ENTRY,
                    value};
  Send(bytes, sizeof(bytes));
}

// Fills bytes 0 to 9, so the buffer needs at least ten and the caller's data starts at byte 10.
// The caller also adds the closing F7.
void cUnitMIDIManager::SysexHeader(UBYTE* out, UBYTE channel, UBYTE command) {
  memcpy(out, SYSEX_HEADERSTART, sizeof(SYSEX_HEADERSTART));
  out[6] = SYSEX_MAJOR_VERSION;
  out[7] = SYSEX_MINOR_VERSION;
  out[8] = channel;
  out[9] = command;
}

UBYTE cUnitMIDIManager::SysexText(char c) {
  const UBYTE b = UBYTE(c);
  // SysEx data must be 7-bit. A byte with the top bit set would be taken as a status byte and cut
  // the message short.
  return b >= 0x80 ? UBYTE('?') : b;
}

// Lays out the data in the order SendCommand reads it, between the ten header bytes and the F7.
void cUnitMIDIManager::SendSendValue(UBYTE channel, UBYTE command, UBYTE source, UBYTE destination, UBYTE value) {
  UBYTE bytes[15];
  SysexHeader(bytes, channel, command);
  bytes[10] = source;
  bytes[11] = CHANNEL_ZONE;
  bytes[12] = destination;
  bytes[13] = value;
  bytes[14] = 0xF7;
  Send(bytes, sizeof(bytes));
}

// The mute senders leave the table alone: unlike gains, mutes are never stepped, so no later
// command depends on the stored one.
void cUnitMIDIManager::SendInputMute(UBYTE input, bool mute) { SendNotePair(CHANNEL_INPUT, input, mute); }
void cUnitMIDIManager::SendZoneMute(UBYTE zone, bool mute) { SendNotePair(CHANNEL_ZONE, zone, mute); }
void cUnitMIDIManager::SendGroupMute(UBYTE group, bool mute) { SendNotePair(CHANNEL_GROUP, group, mute); }

void cUnitMIDIManager::SendKeptNRPN(sValue& kept, UBYTE channel, UBYTE index, UBYTE type, UBYTE value, UBYTE wire) {
  // Drops a MIDI value still waiting for the tick, so that it is not applied over the newer one
  // being reported. The kept and transmitted bytes are separate because pad and phantom are stored
  // as 0 or 1 but sent as a MIDI on/off byte.
  kept.mChanged = false;
  kept.mValue = value;
  SendNRPN(channel, index, type, wire);
}

void cUnitMIDIManager::SendInputMainGain(UBYTE input, UWORD gain) {
  // Guards the table access below; an index beyond the table sends nothing.
  if (input >= MAX_INPUTS) return;
  SendKeptNRPN(mInputs[input].mGain, CHANNEL_INPUT, input, NRPN_GAIN, CCValueToMIDIByte(gain));
}

void cUnitMIDIManager::SendZoneMainGain(UBYTE zone, UWORD gain) {
  if (zone >= MAX_ZONES) return;
  SendKeptNRPN(mZones[zone].mGain, CHANNEL_ZONE, zone, NRPN_GAIN, CCValueToMIDIByte(gain));
}

void cUnitMIDIManager::SendGroupGain(UBYTE group, UWORD gain) {
  if (group >= NUMBER_OF_GROUPS) return;
  SendKeptNRPN(mGroups[group].mGain, CHANNEL_GROUP, group, NRPN_GAIN, CCValueToMIDIByte(gain));
}

void cUnitMIDIManager::SendRoomGain(UBYTE room, UWORD gain) {
  if (room >= NUMBER_OF_ROOMS) return;
  SendKeptNRPN(mRooms[room], CHANNEL_ROOM, room, NRPN_GAIN, CCValueToMIDIByte(gain));
}

void cUnitMIDIManager::SendInputTrim(UBYTE input, UWORD trim) {
  if (input >= MAX_INPUTS) return;
  SendKeptNRPN(mInputs[input].mTrim, CHANNEL_INPUT, input, NRPN_TRIM, CCTrimValueToMIDIByte(trim));
}

void cUnitMIDIManager::SendMicPreGain(UBYTE input, SWORD gain) {
  if (input >= MAX_INPUTS) return;
  SendKeptNRPN(mInputs[input].mMicGain, CHANNEL_INPUT, input, NRPN_MIC_GAIN, MicPreGainToMIDIByte(gain));
}

void cUnitMIDIManager::SendMicPrePad(UBYTE input, bool on) {
  if (input >= MAX_INPUTS) return;
  SendKeptNRPN(mInputs[input].mPad, CHANNEL_INPUT, input, NRPN_PAD, on, BoolToMIDIByte(on));
}

void cUnitMIDIManager::SendMicPrePP(UBYTE input, bool on) {
  if (input >= MAX_INPUTS) return;
  SendKeptNRPN(mInputs[input].mPhantom, CHANNEL_INPUT, input, NRPN_PHANTOM, on, BoolToMIDIByte(on));
}

void cUnitMIDIManager::SendInputSendMute(UBYTE input, UBYTE zone, bool mute) {
  SendSendValue(CHANNEL_INPUT, SET_SEND_MUTE, input, zone, BoolToMIDIByte(mute));
}

void cUnitMIDIManager::SendInputSendGain(UBYTE input, UBYTE zone, UWORD gain) {
  const UBYTE value = CCValueToMIDIByte(gain);
  // Keeps the level for later increment and decrement commands. The bounds test covers only this
  // store, not the message.
  if (input < MAX_INPUTS && zone < MAX_ZONES) mInputSends[input][zone].mGain.mValue = value;
  SendSendValue(CHANNEL_INPUT, SET_SEND_LEVEL, input, zone, value);
}

void cUnitMIDIManager::SendMixSendMute(UBYTE from, UBYTE to, bool mute) {
  SendSendValue(CHANNEL_ZONE, SET_SEND_MUTE, from, to, BoolToMIDIByte(mute));
}

void cUnitMIDIManager::SendMixSendGain(UBYTE from, UBYTE to, UWORD gain) {
  const UBYTE value = CCValueToMIDIByte(gain);
  if (from < MAX_ZONES && to < MAX_ZONES) mZoneSends[from][to].mGain.mValue = value;
  SendSendValue(CHANNEL_ZONE, SET_SEND_LEVEL, from, to, value);
}

void cUnitMIDIManager::SendOneSource(UBYTE command, UBYTE selector, UBYTE source, UBYTE colour, const char* name) {
  // A null name is sent as an empty one, and a long name is cut to what the buffer holds.
  const size_t nameLength = name ? strnlen(name, cSourceSelectorController::NAME_LENGTH) : 0;
  UBYTE bytes[14 + cSourceSelectorController::NAME_LENGTH];
  SysexHeader(bytes, 0, command);
  bytes[10] = selector;
  bytes[11] = source;
  bytes[12] = colour;
  for (size_t k = 0; k < nameLength; ++k) bytes[13 + k] = SysexText(name[k]);
  bytes[13 + nameLength] = 0xF7;
  // Only the used part is sent: a 5-character name puts the F7 at byte 18 and makes 19 bytes. The
  // name has no terminator, so it ends at the F7.
  Send(bytes, UWORD(14 + nameLength));
}

void cUnitMIDIManager::NewSource(UBYTE selector, UBYTE source, UBYTE colour, const char* name) {
  SendOneSource(SOURCE_SELECT, selector, source, colour, name);
}

void cUnitMIDIManager::NewRoomSource(UBYTE room, UBYTE source, UBYTE colour, const char* name) {
  SendOneSource(ROOM_SOURCE_SELECT, room, source, colour, name);
}

void cUnitMIDIManager::SourceSelectorSettings(const cSourceSelectorController& selector) {
  const int count = selector.GetNumberOfSources() > cSourceSelectorController::NUMBER_OF_SOURCES
                        ? cSourceSelectorController::NUMBER_OF_SOURCES
                        : selector.GetNumberOfSources();
  // Worst case: 14 fixed bytes (header, zone, count, selected source, F7), plus a colour, a
  // full-length name and a terminator for each source. With no sources the message is just those
  // 14.
  const int capacity = 14 + count * (cSourceSelectorController::NAME_LENGTH + 2);
  std::vector<UBYTE> bytes(size_t(capacity), 0);
  SysexHeader(bytes.data(), 0, SOURCE_SELECT);
  int at = 10;
  bytes[at++] = selector.GetZone();
  bytes[at++] = UBYTE(count);
  bytes[at++] = selector.GetSelectedSource();
  for (int s = 0; s < count; ++s) bytes[at++] = selector.GetSourceColour(UBYTE(s));
  for (int s = 0; s < count; ++s) {
    const char* name = selector.GetSourceName(UBYTE(s));
    const size_t length = name ? strnlen(name, cSourceSelectorController::NAME_LENGTH) : 0;
    for (size_t k = 0; k < length; ++k) bytes[size_t(at++)] = SysexText(name[k]);
    // Names vary in length and follow one another, so each needs a zero to mark its end, unlike
    // the single name in SendOneSource.
    bytes[size_t(at++)] = 0;
  }
  bytes[size_t(at++)] = 0xF7;
  // The write position is the real length, usually below the capacity reserved above when names
  // are short.
  Send(bytes.data(), UWORD(at));
}

void cUnitMIDIManager::SendRoomDivider(UBYTE roomA, UBYTE roomB, bool open) {
  UBYTE bytes[14];
  SysexHeader(bytes, 0, ROOM_DIVIDERS);
  bytes[10] = roomA;
  bytes[11] = roomB;
  bytes[12] = BoolToMIDIByte(open);
  bytes[13] = 0xF7;
  Send(bytes, sizeof(bytes));
}

void cUnitMIDIManager::LastSceneNumber(UWORD scene) {
  // Stored even if out of range; SendSceneNumber then sends nothing until a valid scene arrives.
  mCurrentScene = scene;
  SendSceneNumber();
}

void cUnitMIDIManager::SendSceneNumber() {
  if (mCurrentScene >= NUMBER_OF_SCENES) return;
  // Also moves the receiving side to this bank, so a program change that arrives without a bank
  // select is read relative to the current scene.
  mBank = UBYTE(mCurrentScene / MAX_SCENES_PER_BANK);
  UBYTE bank[3] = {UBYTE(0xB0 + mBaseChannel), CC_BANK_SELECT, mBank};
  // The bank must go out before the program, because a receiver combines a program change with the
  // last bank it was given.
  Send(bank, sizeof(bank));
  UBYTE program[2] = {UBYTE(0xC0 + mBaseChannel), UBYTE(mCurrentScene % MAX_SCENES_PER_BANK)};
  Send(program, sizeof(program));
}

// ---------------------------------------------------------------- synchronising

void cUnitMIDIManager::SyncInputMainGain(UBYTE input, UWORD gain) {
  // The Sync methods update the stored byte without sending anything or marking a change. After a
  // sync to 0x8000 the byte is 105, so a step up records 106 and applies 12392 + 0x5000; without
  // the sync the step would start from an outdated level and the gain would jump.
  if (input < MAX_INPUTS) mInputs[input].mGain.mValue = CCValueToMIDIByte(gain);
}
void cUnitMIDIManager::SyncZoneMainGain(UBYTE zone, UWORD gain) {
  if (zone < MAX_ZONES) mZones[zone].mGain.mValue = CCValueToMIDIByte(gain);
}
void cUnitMIDIManager::SyncGroupGain(UBYTE group, UWORD gain) {
  if (group < NUMBER_OF_GROUPS) mGroups[group].mGain.mValue = CCValueToMIDIByte(gain);
}
void cUnitMIDIManager::SyncRoomGain(UBYTE room, UWORD gain) {
  if (room < NUMBER_OF_ROOMS) mRooms[room].mValue = CCValueToMIDIByte(gain);
}
void cUnitMIDIManager::SyncInputSendGain(UBYTE input, UBYTE zone, UWORD gain) {
  if (input < MAX_INPUTS && zone < MAX_ZONES) mInputSends[input][zone].mGain.mValue = CCValueToMIDIByte(gain);
}
void cUnitMIDIManager::SyncMixSendGain(UBYTE from, UBYTE to, UWORD gain) {
  if (from < MAX_ZONES && to < MAX_ZONES) mZoneSends[from][to].mGain.mValue = CCValueToMIDIByte(gain);
}

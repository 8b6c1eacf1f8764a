#pragma once
// "MIDI Manager": the unit's MIDI map. MIDI channels 0-3 (from the base channel) address
// inputs, zones, control groups and rooms; notes set mutes, NRPN sets faders, trims and
// preamps, program change recalls scenes and the unit's SysEx commands reach sends,
// sources, rooms, dividers, playback and soft controls. Values from MIDI are recorded and
// applied on the next tick; a change made elsewhere is sent to the MIDI peers through
// parameter 0. There is no link: MIDI arrives and leaves as parameter messages.
#include "MIDI/MIDIManager.h"
#include "MIDI/UnitMIDIOutput.h"
#include "VIDurTypes.h"

class cMIDISoftControlManager;
class cMixMixer;
class cMixer;
class cMixerConfigurationBase;
class cPlaybackManager;
class cRoomCombinerController;
class cRoomDividers;
class cSourceSelectorController;

class cUnitMIDIAudioCore;

class cUnitMIDIManager : public cMIDIManager, public cUnitMIDIOutput {
public:
  static const char* const OBJECT_NAME;  // "MIDI Manager"
  static const VX_NET_DATA_SCALE NUMBER_OF_PARAMETERS = 4;
  static const VX_NET_DATA_SCALE SCENE_REQUEST = 4098;
  static const VX_NET_DATA_SCALE CURRENT_SCENE = 4099;

  static const UBYTE MAX_NUMBER_BANK_SELECTS = 4;
  static const UWORD MAX_SCENES_PER_BANK = 128;
  static const UWORD NUMBER_OF_SCENES = 500;
  static const UBYTE SYSEX_MAJOR_VERSION = 1;
  static const UBYTE SYSEX_MINOR_VERSION = 0;
  // Manufacturer identifier: 0x7D (non-commercial) filled to three bytes.
  static constexpr UBYTE SYSEX_MANUFACTURER[3] = {0x7D, 0x00, 0x00};
  static constexpr UBYTE SYSEX_HEADERSTART[6] = {0xF0, 0x7D, 0x00, 0x00, 0x50, 0x12};
  static const int SYSEX_DATA = 10;  // first data byte of a command

  static const int MAX_INPUTS = 64;
  static const int MAX_ZONES = 64;
  static const int NUMBER_OF_GROUPS = 32;
  static const int NUMBER_OF_ROOMS = 16;

  enum eChannel : UBYTE { CHANNEL_INPUT = 0, CHANNEL_ZONE = 1, CHANNEL_GROUP = 2, CHANNEL_ROOM = 3 };
  enum eNRPNType : UBYTE {
    NRPN_GAIN = 23,
    NRPN_TRIM = 24,
    NRPN_MIC_GAIN = 25,
    NRPN_PAD = 26,
    NRPN_PHANTOM = 27,
    NRPN_INCREMENT = 32
  };
  enum eCommand : UBYTE {
    GET_VALUE = 1,
    SET_SEND_LEVEL = 2,
    SET_SEND_MUTE = 3,
    SET_SEND_LEVEL_INC_DEC = 4,
    TRACK_PLAYBACK = 6,
    SOFT_CONTROL = 7,
    SOURCE_SELECT = 8,
    GET_NAME_OF_CHANNEL = 9,
    NAME_OF_CHANNEL = 10,
    GET_COLOUR_OF_CHANNEL = 11,
    COLOUR_OF_CHANNEL = 12,
    ROOM_SOURCE_SELECT = 13,
    ROOM_DIVIDERS = 14
  };

  cUnitMIDIManager(const char* name, cMixer* mixer, cMixMixer* mixMixer, cPlaybackManager* playback,
                   cRoomCombinerController* roomCombiner, cMIDISoftControlManager* softControls,
                   cMixerConfigurationBase& configuration, cUnitMIDIAudioCore* audioCore, UBYTE inputCount);
  ~cUnitMIDIManager() override;

  void EntrypointMessage(cVIDurMessage& message) override;
  void ActionTick() override;
  void UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                       VX_NET_DATA_SCALE sourceMethod) override;

  bool ProcessNoteOn(UBYTE channel, UBYTE note, UBYTE velocity) override;
  bool ProcessControlChange(UBYTE channel, UBYTE controller, UBYTE value, bool fromNetwork) override;
  bool ProcessProgramChange(UBYTE program) override;
  bool ProcessSysex() override;
  bool MIDIChannelIsValid(UBYTE status) override;

  // Value conversions between MIDI data bytes and wire values.
  static UWORD MIDIByteToCCValue(UBYTE b);
  static UBYTE CCValueToMIDIByte(UWORD v);
  static UWORD MIDIByteToTrim(UBYTE b);
  static UBYTE CCTrimValueToMIDIByte(UWORD v);
  static SWORD MIDIByteToMicPreGain(UBYTE b);
  static UBYTE MicPreGainToMIDIByte(SWORD g);
  static bool MIDIByteToBool(UBYTE b) { return b > 63; }
  static UBYTE BoolToMIDIByte(bool x) { return x ? 127 : 63; }

  // Sent to the MIDI peers when a value changes elsewhere or is asked for.
  void SendInputMute(UBYTE input, bool mute) override;
  void SendZoneMute(UBYTE zone, bool mute) override;
  void SendGroupMute(UBYTE group, bool mute) override;
  void SendInputMainGain(UBYTE input, UWORD gain) override;
  void SendZoneMainGain(UBYTE zone, UWORD gain) override;
  void SendGroupGain(UBYTE group, UWORD gain) override;
  void SendRoomGain(UBYTE room, UWORD gain) override;
  virtual void SendInputTrim(UBYTE input, UWORD trim);
  virtual void SendMicPreGain(UBYTE input, SWORD gain);
  virtual void SendMicPrePad(UBYTE input, bool on);
  virtual void SendMicPrePP(UBYTE input, bool on);
  void SendInputSendMute(UBYTE input, UBYTE zone, bool mute) override;
  void SendInputSendGain(UBYTE input, UBYTE zone, UWORD gain) override;
  void SendMixSendMute(UBYTE from, UBYTE to, bool mute) override;
  void SendMixSendGain(UBYTE from, UBYTE to, UWORD gain) override;
  void NewSource(UBYTE selector, UBYTE source, UBYTE colour, const char* name) override;
  void SourceSelectorSettings(const cSourceSelectorController& selector) override;
  void NewRoomSource(UBYTE room, UBYTE source, UBYTE colour, const char* name) override;
  void SendRoomDivider(UBYTE roomA, UBYTE roomB, bool open) override;
  virtual void SendSceneNumber();
  void LastSceneNumber(UWORD scene);

  // Recorded without sending: the value relative changes start from.
  void SyncInputMainGain(UBYTE input, UWORD gain) override;
  void SyncZoneMainGain(UBYTE zone, UWORD gain) override;
  void SyncGroupGain(UBYTE group, UWORD gain) override;
  void SyncRoomGain(UBYTE room, UWORD gain) override;
  void SyncInputSendGain(UBYTE input, UBYTE zone, UWORD gain) override;
  void SyncMixSendGain(UBYTE from, UBYTE to, UWORD gain) override;

  void UpdateSettingsFromMIDI();

  // A recorded value: the MIDI byte (or bool) and whether MIDI changed it.
  struct sValue {
    UBYTE mValue = 0;
    bool mChanged = false;
  };
  struct sInput {
    sValue mMute, mGain, mTrim, mMicGain, mPad, mPhantom;
  };
  struct sPair {
    sValue mMute, mGain;
  };
  const sInput& GetInput(UBYTE i) const { return mInputs[i % MAX_INPUTS]; }
  const sPair& GetZone(UBYTE z) const { return mZones[z % MAX_ZONES]; }
  const sPair& GetGroup(UBYTE g) const { return mGroups[g % NUMBER_OF_GROUPS]; }
  const sValue& GetRoom(UBYTE r) const { return mRooms[r % NUMBER_OF_ROOMS]; }
  const sPair& GetInputSend(UBYTE i, UBYTE z) const { return mInputSends[i % MAX_INPUTS][z % MAX_ZONES]; }
  const sPair& GetZoneSend(UBYTE a, UBYTE b) const { return mZoneSends[a % MAX_ZONES][b % MAX_ZONES]; }
  UBYTE GetBank() const { return mBank; }
  bool IsPending() const { return mPending; }

private:
  struct sNRPN {
    UBYTE mNumberMSB = 0;
    UBYTE mNumberLSB = 0;
  };

  void SetAsMainMIDIManager(bool set);
  void CreateAssignments(const char* sceneManager);
  UBYTE ZoneCount() const;
  // Whether an index names a target on a channel of the map.
  bool IndexFits(UBYTE channel, UBYTE index) const;
  // The left member of a linked pair for inputs (channel 0) and zones (channel 1).
  UBYTE LeftOfPair(UBYTE channel, UBYTE index) const;
  void Record(sValue& target, UBYTE value);
  bool DataEntry(UBYTE channel, UBYTE type, UBYTE index, UBYTE value);
  bool GetValue(UBYTE channel, const UBYTE* data, int length);
  bool SendCommand(UBYTE channel, UBYTE command, const UBYTE* data);
  bool NameOrColour(UBYTE channel, UBYTE command, UBYTE index);

  void Send(UBYTE* data, UWORD length);
  void SendNotePair(UBYTE channel, UBYTE index, bool mute);
  void SendNRPN(UBYTE channel, UBYTE index, UBYTE type, UBYTE value);
  // Sends wire as the NRPN and remembers value as the last one sent (no change pending).
  void SendKeptNRPN(sValue& kept, UBYTE channel, UBYTE index, UBYTE type, UBYTE value, UBYTE wire);
  void SendKeptNRPN(sValue& kept, UBYTE channel, UBYTE index, UBYTE type, UBYTE value) {
    SendKeptNRPN(kept, channel, index, type, value, value);
  }
  void SendSendValue(UBYTE channel, UBYTE command, UBYTE source, UBYTE destination, UBYTE value);
  void SendOneSource(UBYTE command, UBYTE selector, UBYTE source, UBYTE colour, const char* name);
  // Header, versions, channel byte and command: the first ten bytes of a SysEx.
  static void SysexHeader(UBYTE* out, UBYTE channel, UBYTE command);
  // A name byte as it may travel inside a SysEx.
  static UBYTE SysexText(char c);

  cMixer* mMixer;
  cMixMixer* mMixMixer;
  cPlaybackManager* mPlayback;
  cRoomCombinerController* mRoomCombiner;
  cRoomDividers* mRoomDividers;
  cMIDISoftControlManager* mSoftControls;
  cMixerConfigurationBase& mConfiguration;
  cUnitMIDIAudioCore* mAudioCore;
  UBYTE mInputCount;

  sInput mInputs[MAX_INPUTS];
  sPair mZones[MAX_ZONES];
  sPair mInputSends[MAX_INPUTS][MAX_ZONES];
  sPair mZoneSends[MAX_ZONES][MAX_ZONES];
  sPair mGroups[NUMBER_OF_GROUPS];
  sValue mRooms[NUMBER_OF_ROOMS];
  bool mPending;

  sNRPN mNRPN[2];  // local stream, network
  UBYTE mBank;
  UWORD mCurrentScene;
};

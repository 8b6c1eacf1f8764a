#pragma once
// Room combining: up to 16 rooms, each fed by one zone, parted by dividers. "Room Dividers"
// holds whether the divider between each pair of rooms is closed; "Room Combiner" holds
// which zone feeds each room and the room layout, follows each zone's gain, meters, name,
// colour and source selector, and makes the rooms behind open dividers one group: they
// share the gain and selected source of the group's lowest room, and the mixers treat
// their zones as one.
//
// "Room Combiner" (r = room 0-15, k = source 0-19):
//   4096 16 room zones (255: none) and the 16 x 16 layout   4097 + r gain slot (gain code)
//   4113 + r room gain   4129 + r / 4145 + r meters (passed on)   4161 + r name
//   4177 + r colour   4193 + r source count   4209 + r selection slot
//   4225 + 20r + k source name   4545 + 20r + k source colour   4865 + r selected source
//   4913 the lowest room of each room's group (16 bytes, informed only)
//   10 / 14 status (version 1, zones, layout: 273 bytes)   11 status to the requester
// "Room Dividers": 4096 + 16a + b (a < b) the divider between rooms a and b, 1 = closed;
//   10 / 14 status (version 1, then for b = 1-15 and a = 0 to b - 1: 121 bytes)
#include "ParameterObject.h"

class cExpanderReturnMixerDriver;
class cMixMixerDriver;
class cMixerConfigurationBase;
class cMixerDriver;
class cNonVolatileStorageManager;
class cRoomCombinerController;
class cStatusCodec;
class cUnitMIDIOutput;

class cRoomDividers : public cParameterObject {
public:
  static const char* const OBJECT_NAME;  // "Room Dividers"
  static constexpr int ROOMS = 16;
  static constexpr VX_NET_DATA_SCALE NUMBER_OF_PARAMETERS = 256;
  static constexpr UWORD START_SENTINEL = 39333;
  static constexpr UWORD END_SENTINEL = 53017;
  static constexpr UBYTE STATUS_VERSION = 1;
  static constexpr VX_NET_DATA_SCALE STATUS_LENGTH = 121;

  cRoomDividers(const char* name, cRoomCombinerController* combiner, cNonVolatileStorageManager& storage);

  void SetUnitMIDIManager(cUnitMIDIOutput* manager) { mMIDI = manager; }
  void SetRecallFilter(bool safe) { mSceneSafe = safe; }
  bool GetRecallFilter() const { return mSceneSafe; }
  // A divider from MIDI: nothing goes back to MIDI.
  void MIDINewDivider(UBYTE roomA, UBYTE roomB, bool closed);
  // Every open divider closed, each informed.
  void ResetRoomDividers();
  bool IsClosed(int roomA, int roomB) const { return mClosed[roomA * ROOMS + roomB] != 0; }

protected:
  UBYTE StatusMethods() const override { return STATUS_SET_GET_RECALL; }
  void SetStoredStatus(const cVIDurMessage& message, bool recall) override;
  void GetStoredStatus(const cVIDurMessage& request) override;
  bool IsRecallSafe() const override { return mSceneSafe; }
  eSetResult SetParameter(const sParameter& parameter, const sParameterValue& value, cVIDurMessage& message,
                          eParameterOrigin origin) override;
  bool GetParameter(const sParameter& parameter, cVIDurMessage& value) const override;

private:
  struct sStatus;
  static void Layout(cStatusCodec& codec, sStatus& status);
  void Store(int roomA, int roomB, bool closed);

  cRoomCombinerController* mCombiner;
  cUnitMIDIOutput* mMIDI;
  UBYTE* mClosed;  // [a][b], 1 = closed
  bool mSceneSafe;
};

class cRoomCombinerController : public cParameterObject {
public:
  static const char* const OBJECT_NAME;  // "Room Combiner"
  static constexpr int ROOMS = 16;
  static constexpr int SOURCES = 20;
  static constexpr int NAME_LENGTH = 16;
  static constexpr UBYTE NO_ZONE = 255;
  static constexpr VX_NET_DATA_SCALE NUMBER_OF_PARAMETERS = 818;
  enum eMethod : VX_NET_DATA_SCALE {
    ASSIGNED_ZONES = 4096,
    GAIN_SLOT = 4097,
    ROOM_GAIN = 4113,
    METER_LEFT = 4129,
    METER_RIGHT = 4145,
    ROOM_NAME = 4161,
    ROOM_COLOUR = 4177,
    SOURCE_COUNT = 4193,
    SELECTION_SLOT = 4209,
    SOURCE_NAME = 4225,
    SOURCE_COLOUR = 4545,
    SELECTED_SOURCE = 4865,
    COMBINED_ROOMS = 4913,
  };
  static constexpr UWORD START_SENTINEL = 39077;
  static constexpr UWORD END_SENTINEL = 53016;
  static constexpr UBYTE STATUS_VERSION = 1;
  static constexpr VX_NET_DATA_SCALE ZONES_LENGTH = 272;
  static constexpr VX_NET_DATA_SCALE STATUS_LENGTH = 273;
  static constexpr UWORD UNITY_GAIN = 0x8000;

  cRoomCombinerController(const char* name, cNonVolatileStorageManager& storage,
                          cMixerConfigurationBase& configuration, cMixerDriver* mixer, cMixMixerDriver* mixMixer,
                          cExpanderReturnMixerDriver* expanderReturnMixer);

  void MixerConfigChanged(cMixerConfigurationBase& configuration);
  void SetRecallFilter(bool safe) { mSceneSafe = safe; }
  bool GetRecallFilter() const { return mSceneSafe; }
  void SetDividersRecallFilter(bool safe) { mDividers->SetRecallFilter(safe); }
  bool GetDividersRecallFilter() const { return mDividers->GetRecallFilter(); }
  void SetUnitMIDIManager(cUnitMIDIOutput* manager);
  // Changes from MIDI: nothing is sent back to MIDI.
  void MIDISetRoomGain(UBYTE room, UWORD gain);
  void MIDINewSourceSelectorSource(UBYTE room, UBYTE source);
  // After any divider change: the groups afresh.
  void RoomDividerChanged();

  cRoomDividers* GetDividers() const { return mDividers.get(); }
  UBYTE GetRoomZone(int room) const { return mZones[room]; }
  UBYTE GetCombinedRoom(int room) const { return mCombined[room]; }
  UWORD GetGain(int room) const { return mGain[room]; }
  UBYTE GetSelection(int room) const { return mSelection[room]; }
  const char* GetRoomName(int room) const { return mRoomName[room]; }
  const char* GetSourceName(int room, int source) const { return mSourceName[room][source]; }
  // Lowest room of each room's group with the dividers as they are.
  void CalculateConnectedRooms(UBYTE labels[ROOMS]) const;

protected:
  UBYTE StatusMethods() const override { return STATUS_SET_GET_RECALL; }
  void SetStoredStatus(const cVIDurMessage& message, bool recall) override;
  void GetStoredStatus(const cVIDurMessage& request) override;
  bool IsRecallSafe() const override { return mSceneSafe; }
  eSetResult SetParameter(const sParameter& parameter, const sParameterValue& value, cVIDurMessage& message,
                          eParameterOrigin origin) override;
  bool GetParameter(const sParameter& parameter, cVIDurMessage& value) const override;

private:
  struct sStatus;
  static void Layout(cStatusCodec& codec, sStatus& status);

  void TakeConfiguration(cMixerConfigurationBase& configuration);
  void CreateRoomAssignments(bool remove);
  void LinkSourceSelectorSourceNamesAndColours(bool remove, UBYTE room);
  bool ValidateZones();
  void UpdateSourceSelector(UBYTE room);
  void UpdateOutputLevel(UBYTE room);
  void InformOtherObjectsOfNewZones();
  void InformOtherObjectsOfCombinedRooms();
  void SetGroupGain(UBYTE room, UWORD gain, bool toMIDI);
  void SetGroupSource(UBYTE room, UBYTE source, bool toMIDI);
  void NewZones(const UBYTE zones[ROOMS]);
  void ZonesAndLayout(UBYTE bytes[ZONES_LENGTH]) const;

  cMixerDriver* mMixer;
  cMixMixerDriver* mMixMixer;
  cExpanderReturnMixerDriver* mExpanderReturnMixer;
  cUnitMIDIOutput* mMIDI;
  UBYTE mNumberOfZones;
  bool mZoneStereo[64];
  UBYTE* mZones;   // stored: 16 room zones
  UBYTE* mLayout;  // stored: 16 x 16
  bool mSceneSafe;
  tOwned<cRoomDividers> mDividers;
  UBYTE mCombined[ROOMS];
  UBYTE mSourceCount[ROOMS];
  char mSourceName[ROOMS][SOURCES][NAME_LENGTH + 1];
  UBYTE mSourceColour[ROOMS][SOURCES];
  UBYTE mSelection[ROOMS];
  UWORD mGain[ROOMS];
  char mRoomName[ROOMS][NAME_LENGTH + 1];
  UBYTE mRoomColour[ROOMS];
};

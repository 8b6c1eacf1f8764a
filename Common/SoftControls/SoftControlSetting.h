#pragma once
// What one soft key or soft LED does: a function code and its data. Kept as the 80-byte
// stored record (little-endian, padding bytes 0) and packed into messages as a versioned
// block (big-endian). The unit programs and the PC application share this code.
#include <cstddef>

#include "CustomIPMessageSender/CustomIPMessage.h"
#include "Playback.h"
#include "RGBLEDColours.h"
#include "VIDurTypes.h"

class cVIDurMessage;

class cSoftControlSetting {
public:
  static constexpr int RECORD_SIZE = 80;
  static constexpr int MAX_STRING_LENGTH = 50;
  static constexpr int UNUSED_TEXT_LENGTH = 10;

  enum eSoftControlFunction {
    NO_FUNCTION = 0,
    INPUT_MUTE = 1,
    ZONE_MUTE = 2,
    SCENE_RECALL = 3,
    CUSTOM_MIDI_STRING = 4,
    LAYER = 5,
    AUDIO_PLAYBACK = 6,
    GROUP_MUTE = 7,
    LEVEL_SENSING = 8,
    INPUT_CROSSPOINT_MUTE = 9,
    ZONE_CROSSPOINT_MUTE = 10,
    INPUT_LEVEL_UP = 11,
    INPUT_LEVEL_DOWN = 12,
    ZONE_LEVEL_UP = 13,
    ZONE_LEVEL_DOWN = 14,
    GROUP_LEVEL_UP = 15,
    GROUP_LEVEL_DOWN = 16,
    INPUT_CROSSPOINT_LEVEL_UP = 17,
    INPUT_CROSSPOINT_LEVEL_DOWN = 18,
    ZONE_CROSSPOINT_LEVEL_UP = 19,
    ZONE_CROSSPOINT_LEVEL_DOWN = 20,
    PAGING = 21,
    STATIC_LED = 22,
    CUSTOM_IP = 23,
    INPUT_LEVEL = 24,
    ZONE_LEVEL = 25,
    GROUP_LEVEL = 26,
    INPUT_CROSSPOINT_LEVEL = 27,
    ZONE_CROSSPOINT_LEVEL = 28,
    ZONE_CONTROL_SOURCE = 29,
    SCENE_SELECT = 30,
    ROOM_DIVIDER = 31,
    ROOM_CONTROL_SOURCE = 32,
    ROOM_LEVEL_UP = 33,
    ROOM_LEVEL_DOWN = 34,
    ROOM_LEVEL = 35,
    ZONE_CONTROL_SOURCE_SELECTION = 36,
    ROOM_CONTROL_SOURCE_SELECTION = 37,
    UNUSED = 38,
    DEVICE_CONTROL = 39,
    RESET_FBA = 40
  };
  static constexpr int LAST_FUNCTION = RESET_FBA;

  // Read from records a peer sends: any value is one of the type.
  enum eMuteType : int { MUTE_TOGGLE = 0, MUTE_ON = 1, MUTE_OFF = 2 };
  enum eDeviceControlMode : int { DEVICE_CONTROL_TOGGLE = 0, DEVICE_CONTROL_ON = 1, DEVICE_CONTROL_OFF = 2 };

  struct sUnusedData {
    char mDisplayText[UNUSED_TEXT_LENGTH + 1];
  };
  struct sMuteData {
    UBYTE mChannel;
    UBYTE mSecondChannel;
    eMuteType mMuteType;
    bool mInvertMute;
  };
  struct sSceneRecallData {
    UWORD mScene;
  };
  struct sSoftSwitchMIDIStringData {
    UBYTE mLength;
    UBYTE mData[MAX_STRING_LENGTH];
  };
  struct sLayerData {
    UBYTE mLayer;
  };
  struct sAudioPlaybackData {
    UWORD mTrack;
    cPlayback::eChannel mChannel;
    cPlayback::eControlType mControlType;
    cPlayback::ePlaybackTrackMode mTrackMode;
  };
  struct sLevelSensingData {
    ULONG mMeterType;
    UBYTE mChannel;
    SWORD mOnLevel;
    SWORD mOffLevel;
    UWORD mHoldTime;
  };
  struct sLevelData {
    UBYTE mChannel;
    UBYTE mSecondChannel;
    UWORD mMaximum;
    UWORD mMinimum;
    bool mMinusInfAtMinimum;
  };
  struct sPagingData {
    UBYTE mInput;
    bool mZones[64];
  };
  struct sStaticLEDData {
    eRGBLEDColours mColour;
  };
  // The soft-key form of a custom IP message.
  using sCustomIPMessage = ::sCustomIPMessage;
  struct sZoneControlSourceData {
    UBYTE mChannel;
    UWORD mMaximum;
    UWORD mMinimum;
    bool mMinusInfAtMinimum;
  };
  struct sSceneSelectData {
    UWORD mFirstScene;
    UWORD mLastScene;
  };
  struct sRoomDividerData {
    UBYTE mRoom1;
    UBYTE mRoom2;
    bool mLatching;
    UWORD mDividedScene;
    UWORD mCombinedScene;
    bool mInvertDivider;
  };
  struct sZoneControlSourceSelectionData {
    UBYTE mChannel;
    UBYTE mSource;
  };
  struct sDeviceControlBoolData {
    UWORD mDeviceId;
    UWORD mVariableId;
    eDeviceControlMode mMode;
    eRGBLEDColours mOnColour;
    eRGBLEDColours mOffColour;
    eRGBLEDColours mNotHealthyColour;
  };
  struct sResetFBAData {
    UBYTE mFBAChannel;
  };

  // UNUSED with an empty text.
  cSoftControlSetting();

  ULONG GetFunction() const;

  // The stored record. FromRecord keeps only the fields of the record's function (padding
  // and unused bytes become 0); false, and nothing changed, for a code above 40.
  void ToRecord(UBYTE record[RECORD_SIZE]) const;
  bool FromRecord(const UBYTE record[RECORD_SIZE]);

  // Bytes one packed block needs, function byte included; 0 for an unknown code.
  UBYTE GetMessageLength() const;
  // Bytes the block takes in a status of several blocks: an UNUSED block only the 12 bytes
  // it packs (alone it keeps room for the NUL of its text); any other GetMessageLength.
  UBYTE GetStatusLength() const;
  // Packs the block at offset (the caller sized the message) and advances offset.
  void PackMessage(cVIDurMessage& message, int& offset) const;
  // Length GetMessageLength, zero payload, block at offset 0.
  void SetLengthAndPackMessage(cVIDurMessage& message) const;
  // Reads one block at offset into a zeroed record and takes it only when the whole block
  // is valid; then offset is advanced. False leaves record and offset as they were;
  // reason (when given) says why.
  bool FromMessage(const cVIDurMessage& message, int& offset, bool sixtyFourInputs, const char** reason = nullptr);

  bool operator==(const cSoftControlSetting& other) const;
  bool operator!=(const cSoftControlSetting& other) const { return !(*this == other); }
  bool ValidForLED() const;
  bool MatchesLED(const cSoftControlSetting& other) const;

  sUnusedData GetUnusedData() const;
  sMuteData GetMuteData() const;
  sSceneRecallData GetSceneRecallData() const;
  sSoftSwitchMIDIStringData GetSoftSwitchMIDIStringData() const;
  sLayerData GetLayerData() const;
  sAudioPlaybackData GetAudioPlaybackData() const;
  sLevelSensingData GetLevelSensingData() const;
  sLevelData GetLevelData() const;
  sPagingData GetPagingData() const;
  sStaticLEDData GetStaticLEDData() const;
  sCustomIPMessage GetCustomIPMessage() const;
  sZoneControlSourceData GetZoneControlSourceData() const;
  sSceneSelectData GetSceneSelectData() const;
  sRoomDividerData GetRoomDividerData() const;
  sZoneControlSourceSelectionData GetZoneControlSourceSelectionData() const;
  sDeviceControlBoolData GetDeviceControlBoolData() const;
  sResetFBAData GetResetFBAData() const;

  // Makes this an UNUSED setting with text (at most 10 characters kept).
  void SetUnused(const char* text);

private:
  UBYTE mRecord[RECORD_SIZE];
};

static_assert(cSoftControlSetting::RECORD_SIZE == 80, "stored soft-control record is 80 bytes");

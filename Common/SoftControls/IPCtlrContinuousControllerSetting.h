#pragma once
// Setting of one rotary or fader cell of an IP controller: a 22-byte stored record and a
// versioned block (22 bytes packed, 23 as a parameter message).
#include "VIDurTypes.h"

class cVIDurMessage;

class cIPCtlrContinuousControllerSetting {
public:
  static constexpr int RECORD_SIZE = 22;
  static constexpr int PACKED_SIZE = 22;
  static constexpr int TEXT_FIELD = 9;
  static constexpr UBYTE VERSION = 2;

  cIPCtlrContinuousControllerSetting();
  cIPCtlrContinuousControllerSetting(UBYTE function, UBYTE channel, UBYTE secondChannel, UWORD minimum, UWORD maximum,
                                     bool minusInfAtMinimum, UBYTE selector, bool audioTaper, bool showValueOnDisplay,
                                     bool shiftToMute, const char* displayText);

  void Reset();
  // Message length of one setting.
  static int GetSizeofData() { return PACKED_SIZE + 1; }

  void ToRecord(UBYTE record[RECORD_SIZE]) const;
  void FromRecord(const UBYTE record[RECORD_SIZE]);

  void PackMessage(cVIDurMessage& message, int& offset) const;
  // Length 23, zero payload, setting at offset 0.
  void SetLengthAndPackMessage(cVIDurMessage& message) const;
  // Reads one block into a fresh setting and takes it only when it is whole; false
  // leaves setting and offset unchanged (reason says why when given).
  bool FromMessage(const cVIDurMessage& message, int& offset, const char** reason = nullptr);

  bool operator==(const cIPCtlrContinuousControllerSetting& other) const;
  bool operator!=(const cIPCtlrContinuousControllerSetting& other) const { return !(*this == other); }

  UBYTE mFunction;
  UBYTE mChannel;
  UBYTE mSecondChannel;
  UWORD mMinimum;
  UWORD mMaximum;
  bool mMinusInfAtMinimum;
  UBYTE mSelector;
  bool mAudioTaper;
  bool mShowValueOnDisplay;
  bool mShiftToMute;
  char mDisplayText[TEXT_FIELD];  // the last byte is always NUL
};

#pragma once
// Names (16 characters) and colours of a set of channels, kept in non-volatile storage:
// "Input Channel Name Colour Manager", "Zone Channel Name Colour Manager" and
// "Group Channel Name Colour Manager".
//
//   4096 + i          name of channel i (17 bytes: text, NUL padded)
//   4096 + count + i  colour of channel i (UBYTE)
//   status: [UBYTE version 2, count x 17-byte names, count colours]; set status also
//   takes version 1 (9-byte name fields, 8 characters)
#include <memory>
#include "ParameterObject.h"
#include "VIDurTypes.h"

class cNonVolatileStorageManager;
class cStatusCodec;

// The table rows of a manager of count channels: names, then colours.
struct sNameColourRows {
  explicit sNameColourRows(UBYTE count);
  sParameterRow mRows[2];
};

// The rows come first so that they exist when the parameter object takes its table.
class cNameColourManager : private sNameColourRows, public cParameterObject {
public:
  static const int NAME_LENGTH = 16;
  static const int NAME_FIELD = NAME_LENGTH + 1;
  static const int V1_NAME_LENGTH = 8;
  static const UWORD START_SENTINEL = 49622;
  static const UWORD END_SENTINEL = 54209;
  static const UBYTE STATUS_VERSION = 2;

  cNameColourManager(const char* name, UBYTE count, UBYTE defaultColour, const char* namePrefix,
                     cNonVolatileStorageManager& storage, UBYTE firstNumber);
  ~cNameColourManager() override;

  // No bounds check: callers check the channel.
  const char* GetChannelName(UBYTE channel) const { return reinterpret_cast<const char*>(mNames + NAME_FIELD * channel); }
  UBYTE GetChannelColour(UBYTE channel) const { return mColours[channel]; }

  // Stores and sends when changed.
  void SetChannelName(UBYTE channel, const char* name);
  void SetChannelColour(UBYTE channel, UBYTE colour);
  // Store without sending.
  void StoreChannelName(UBYTE channel, const char* name);
  void StoreChannelColour(UBYTE channel, UBYTE colour);
  void SetChannelRecallFilter(UBYTE channel, bool safe);
  bool GetChannelRecallFilter(UBYTE channel) const { return channel < mCount && mRecallFilter[channel]; }
  // Names and colours to the defaults (not sent).
  void Reset(UBYTE colour, const char* prefix, UBYTE firstNumber);

  UBYTE GetCount() const { return mCount; }
  VX_NET_DATA_SCALE GetStatusLength() const { return VX_NET_DATA_SCALE(1 + (NAME_FIELD + 1) * mCount); }

protected:
  UBYTE StatusMethods() const override { return STATUS_SET_GET_RECALL; }
  void SetStoredStatus(const cVIDurMessage& message, bool recall) override { SetStatus(message, recall); }
  void GetStoredStatus(const cVIDurMessage& request) override;
  eSetResult SetParameter(const sParameter& parameter, const sParameterValue& value, cVIDurMessage& message,
                          eParameterOrigin origin) override;
  bool GetParameter(const sParameter& parameter, cVIDurMessage& value) const override;

private:
  struct sStatus;
  static void Layout(cStatusCodec& codec, sStatus& status);

  char* NameAt(UBYTE channel) { return reinterpret_cast<char*>(mNames + NAME_FIELD * channel); }
  // Copies at most length characters of text (up to its NUL) as channel's name.
  void CopyName(UBYTE channel, const char* text, int length);
  // True when the first length characters of text differ from the stored name.
  bool NameDiffers(UBYTE channel, const char* text, int length) const;
  void SetStatus(const cVIDurMessage& message, bool respectFilter);

  UBYTE mCount;
  VX_NET_DATA_SCALE mFirstColourParameter;
  UBYTE* mStartSentinel;
  UBYTE* mNames;
  UBYTE* mColours;
  UBYTE* mEndSentinel;
  std::unique_ptr<bool[]> mRecallFilter;
};

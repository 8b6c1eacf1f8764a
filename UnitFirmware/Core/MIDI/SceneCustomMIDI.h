#pragma once
// "Scene Custom MIDI": one MIDI string stored in every scene. Setting its status (a
// scene recall) sends the string to its destination's 4096; method 256 only stores it.
#include "NetObject.h"
#include "SceneRows.h"

class cStatusCodec;

class cSceneCustomMIDI : public cNetObject {
public:
  static const char* const OBJECT_NAME;  // "Scene Custom MIDI"
  static constexpr UBYTE CURRENT_VERSION = 1;
  static constexpr UBYTE MAX_LENGTH = 49;
  static constexpr VX_NET_DATA_SCALE MIDI_DATA = 4096;
  // Length byte at 0, then the bytes; stored without sending.
  static constexpr VX_NET_DATA_SCALE M_SET_STRING = sSceneObjectRows::METHOD_SET;

  cSceneCustomMIDI(const char* name, const char* destination);

  void EntrypointMessage(cVIDurMessage& message) override;

  UBYTE GetLength() const { return mLength; }
  const UBYTE* GetData() const { return mData; }

private:
  struct sString;
  struct sStatus;
  // The string (the body of M_SET_STRING) and the status: the version, then the string.
  static void StringLayout(cStatusCodec& codec, sString& string);
  static void Layout(cStatusCodec& codec, sStatus& status);

  void CreateAssignments(const char* destination);
  void Take(const sString& string);
  UBYTE StatusMethods() const override { return STATUS_SET_GET_RECALL; }
  void SetStoredStatus(const cVIDurMessage& message, bool recall) override;
  void GetStoredStatus(const cVIDurMessage& request) override;
  void SendMIDIStringMessage();

  UBYTE mLength;
  UBYTE mData[MAX_LENGTH + 1];
};

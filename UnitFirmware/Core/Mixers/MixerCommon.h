#pragma once
// What the three mixers share: the value informs and replies, the scene-store dispatch,
// the ramp tick divider, the stereo pair rules and the recall of single values.
#include "Conversions.h"
#include "DSP/GainXFade.h"
#include "NetObject.h"

class cMixerConfigurationBase;
class cNonVolatileStorageManager;
class cUnitSceneSafesOrRecallFilter;

namespace nMixer {

// Members of the block of (row, column), in the order (r, c), (r, c + 1), (r + 1, c),
// (r + 1, c + 1); the second row or column only when it is the right member of a pair.
int BlockMembers(UBYTE row, UBYTE column, bool nextRow, bool nextColumn, UBYTE rows[4], UBYTE columns[4]);

// Rows of sends in battery-backed memory, allocated row by row: gains, mutes, ons.
void AllocateSends(cNonVolatileStorageManager& storage, int rows, int columns, sGainXFade* gains[], bool* mutes[],
                   bool* on[]);
// Every send off, unmuted and not on.
void ResetSends(int rows, int columns, sGainXFade* gains[], bool* mutes[], bool* on[]);

}  // namespace nMixer

class cMixerNetObject : public cNetObject {
public:
  static constexpr UBYTE RAMP_DIVIDER = 4;

  bool IsRamping() const { return mRampActive != 0; }

protected:
  // The crosspoint parameter ranges of a send matrix, in method order.
  enum eSendField { SEND_FIELD_XPOINT, SEND_FIELD_LEVEL, SEND_FIELD_TIME, SEND_FIELD_MUTE, SEND_FIELD_ON };
  struct sSendMethods {
    VX_NET_DATA_SCALE mLevel;
    VX_NET_DATA_SCALE mTime;
    VX_NET_DATA_SCALE mMute;
    VX_NET_DATA_SCALE mOn;
  };
  // Which parts of a send a scene recall may change.
  struct sSendRecallable {
    bool mLevel;
    bool mMute;
    bool mOn;
  };
  // Bytes of one send in a status: level, crossfade time, mute, on.
  static constexpr int SEND_RECORD = 6;

  cMixerNetObject(const char* name, VX_NET_DATA_SCALE numberOfParameters, cMixerConfigurationBase& configuration);

  // False (traced) when a parameter message carries fewer than needed bytes.
  bool HasPayload(const cVIDurMessage& message, VX_NET_DATA_SCALE needed) const;

  // Scene get and set messages handled; false for any other method.
  bool HandleStoreMessage(cVIDurMessage& message);
  virtual void GetStatus(const cVIDurMessage& request) = 0;
  virtual void SetStatus(const cVIDurMessage& message, bool all) = 0;

  // True on every RAMP_DIVIDER-th tick while a ramp runs.
  bool IsRampTickDue();

  // Stereo pair members: a right member is the odd member of a stereo pair.
  bool IsLeftZoneOf(UBYTE zone, int zones) const;
  bool IsRightZone(UBYTE zone) const;

  // mValueMessage addressed from and to this object with the given method and length.
  cVIDurMessage& PrepareValueMessage(VX_NET_DATA_SCALE method, VX_NET_DATA_SCALE length);
  void InformUWORD(VX_NET_DATA_SCALE method, UWORD value);
  void InformUBYTE(VX_NET_DATA_SCALE method, UBYTE value);
  void SendReply(cVIDurMessage& reply, UWORD connectionId, VX_NET_DATA_SCALE destination, VX_NET_DATA_SCALE method);
  // mStatusMessage as the reply to a status request.
  void SendStatus(const cVIDurMessage& request) {
    SendReply(mStatusMessage, request.mConnectionId, request.mSource, M_REPLY_OK);
  }

  // One value of a send matrix as a reply payload.
  static void WriteSendField(cVIDurMessage& reply, eSendField field, GAIN xpointGain, const sGainXFade& gain, bool mute,
                             bool on);
  static void WriteSendRecord(cVIDurMessage& message, VX_NET_DATA_SCALE p, const sGainXFade& gain, bool mute, bool on);

  // Scene recall. The version of a status (1 or 2), or 0 when refused (traced).
  UBYTE ReadStatusVersion(const cVIDurMessage& message) const;
  // A status of send records, rowsOf(mixes) rows of mixes each, sized by its mix count (byte 1 from
  // version 2, else maxMixes): the count and the first record's offset; false when short (traced).
  bool ReadMixStatusSize(const cVIDurMessage& message, UBYTE version, int maxMixes, int (*rowsOf)(int mixes),
                         int& messageMixes, VX_NET_DATA_SCALE& start) const;
  void RecallTime(sGainXFade& gain, UWORD time, VX_NET_DATA_SCALE method);
  void RecallFlag(bool& flag, bool value, bool recallable, VX_NET_DATA_SCALE method);
  // Starts a crossfade (not for a full recall), else informs the new level.
  void ApplyRecalledGain(sGainXFade& gain, GAIN value, bool all, VX_NET_DATA_SCALE method);
  // The send record at p: time, then level, mute and on where recallable and changed.
  void RecallSendRecord(const cVIDurMessage& message, VX_NET_DATA_SCALE p, const sSendMethods& methods,
                        sGainXFade& gain, bool& mute, bool& on, bool all, const sSendRecallable& recallable);

  const char* const mObjectName;
  cMixerConfigurationBase& mConfiguration;
  UBYTE mRampActive;
  UBYTE mRampDivider;
  cUnitSceneSafesOrRecallFilter* mRecallFilters;
  cVIDurMessage mValueMessage;
  cVIDurMessage mStatusMessage;
};

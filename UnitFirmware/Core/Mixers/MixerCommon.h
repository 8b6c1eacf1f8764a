#pragma once
// What the three mixers share (their parameter rows: MixerRows.h): the send records of
// their status blocks, the scene-store dispatch, the ramp tick divider, the
// stereo pair rules and the recall of single values.
#include <array>
#include <cstddef>

#include "Conversions.h"
#include "DSP/GainXFade.h"
#include "MixerRows.h"
#include "ParameterObject.h"

class cMixerConfigurationBase;
class cNonVolatileStorageManager;
class cStatusCodec;
class cUnitSceneSafesOrRecallFilter;

namespace nMixer {

// The versions of the mixers' status blocks, and the trace of any other.
constexpr UBYTE STATUS_VERSION = 2;
constexpr const char* STATUS_VERSION_MISMATCH = "Mismatch version numbers";

// A gain with its crossfade time and mute in a status (flags as the bytes sent: a recall
// converts the ones it applies).
struct sFaderRecord {
  SWORD mGain;
  UWORD mTime;
  UBYTE mMute;
};
// One send in a status: level, crossfade time, mute, on.
struct sSendRecord {
  sFaderRecord mFader;
  UBYTE mOn;
};
constexpr int SEND_RECORD = 6;

void Layout(cStatusCodec& codec, sFaderRecord& record);
void Layout(cStatusCodec& codec, sSendRecord& record);
// Records of the current state; a fader record takes the gain to report (a zone not in
// use reports off) and the fader's time.
sFaderRecord FaderRecord(GAIN gain, const sGainXFade& fader, bool mute);
sSendRecord SendRecord(const sGainXFade& gain, bool mute, bool on);

// The status of a plain send matrix: version 2 carries its mix count (byte 1), version 1
// is MAX_MIXES wide; then rows of one record per mix.
struct sSendStatus {
  UBYTE mVersion;
  UBYTE mMixes;
  sSendRecord mRecords[MAX_MIXES][MAX_MIXES];
};
// rows: a fixed number of rows, or 0 for one row per mix. Rows and columns beyond
// MAX_MIXES are skipped.
void Layout(cStatusCodec& codec, sSendStatus& status, int rows);

// Members of the block of (row, column), in the order (r, c), (r, c + 1), (r + 1, c),
// (r + 1, c + 1); the second row or column only when it is the right member of a pair.
int BlockMembers(UBYTE row, UBYTE column, bool nextRow, bool nextColumn, UBYTE rows[4], UBYTE columns[4]);

// Rows of sends in battery-backed memory, allocated row by row: gains, mutes, ons.
void AllocateSends(cNonVolatileStorageManager& storage, int rows, int columns, sGainXFade* gains[], bool* mutes[],
                   bool* on[]);
// Every send off, unmuted and not on.
void ResetSends(int rows, int columns, sGainXFade* gains[], bool* mutes[], bool* on[]);
// The status of rows x columns of those sends.
void FillSendStatus(sSendStatus& status, UBYTE version, int rows, int columns, sGainXFade* const gains[],
                    bool* const mutes[], bool* const on[]);

}  // namespace nMixer

class cMixerNetObject : public cParameterObject {
public:
  static constexpr UBYTE RAMP_DIVIDER = 4;

  bool IsRamping() const { return mRampActive != 0; }
  // Bytes of the mixer's status block.
  virtual VX_NET_DATA_SCALE GetStatusLength() const = 0;

protected:
  // The methods a recalled send informs.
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

  cMixerNetObject(const char* name, VX_NET_DATA_SCALE numberOfParameters, const cParameterTable& table,
                  cMixerConfigurationBase& configuration);

  // The scene get and set messages; a set needs the recall filters and a complete status.
  UBYTE StatusMethods() const override { return STATUS_SET_GET_RECALL; }
  void SetStoredStatus(const cVIDurMessage& message, bool recall) override { SetStatus(message, !recall); }
  void GetStoredStatus(const cVIDurMessage& request) override;
  // The mixer's status: gathered from its state, laid out (both directions), and applied
  // after a complete read.
  virtual void FillStatus() = 0;
  virtual void StatusLayout(cStatusCodec& codec) = 0;
  virtual void ApplyStatus(bool all) = 0;

  // "<name> parameter 0x... out of range for <mixes> mixes".
  void ReportOutOfRange(const cVIDurMessage& message) const override;

  // The value of a send-matrix field in its message's form.
  static void GetSendValue(int kind, GAIN xpointGain, const sGainXFade& gain, bool mute, bool on,
                           cVIDurMessage& value);
  // A value read as a MIDI peer sees it: a word, or a flag's byte.
  bool ReadForMIDI(VX_NET_DATA_SCALE method, UWORD& value) const;

  // True on every RAMP_DIVIDER-th tick while a ramp runs.
  bool IsRampTickDue();

  // Stereo pair members: a right member is the odd member of a stereo pair.
  bool IsLeftZoneOf(UBYTE zone, int zones) const;
  bool IsRightZone(UBYTE zone) const;
  UBYTE LeftZone(UBYTE zone) const { return IsRightZone(zone) ? UBYTE(zone - 1) : zone; }

  // Scene recall of single values: informed when changed.
  void RecallTime(sGainXFade& gain, UWORD time, VX_NET_DATA_SCALE method);
  void RecallFlag(bool& flag, bool value, bool recallable, VX_NET_DATA_SCALE method);
  // Starts a crossfade (not for a full recall), else informs the new level.
  void ApplyRecalledGain(sGainXFade& gain, GAIN value, bool all, VX_NET_DATA_SCALE method);
  // A send record: time, then level, mute and on where recallable and changed.
  void RecallSendRecord(const nMixer::sSendRecord& record, const sSendMethods& methods, sGainXFade& gain, bool& mute,
                        bool& on, bool all, const sSendRecallable& recallable);

  cMixerConfigurationBase& mConfiguration;
  UBYTE mRampActive;
  UBYTE mRampDivider;
  cUnitSceneSafesOrRecallFilter* mRecallFilters;

private:
  void SetStatus(const cVIDurMessage& message, bool all);
};

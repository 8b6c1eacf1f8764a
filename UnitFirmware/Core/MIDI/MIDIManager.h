#pragma once
// Turns MIDI bytes into complete MIDI messages and offers each to a handler; what no
// handler takes is passed on. Bytes come from a local link (one continuous stream with
// running status, fetched every tick) and from parameter messages of other objects
// (4096, 4097; each payload parsed on its own). Untaken link messages go to the
// subscribers of 4096, one batch per tick; untaken network messages go to the link.
// Every handler of this class takes nothing.
#include <atomic>

#include "MIDI/AbstractMIDISendReceiver.h"
#include "NetObject.h"

class cMIDIManager : public cNetObject {
public:
  static const VX_NET_DATA_SCALE MIDI_DATA = 4096;
  static const VX_NET_DATA_SCALE MIDI_DATA_SECOND = 4097;
  static const int BUFFER_SIZE = 1024;
  static const UWORD MAX_BATCH = 39999;
  static const VX_NET_DATA_SCALE BATCH_CAPACITY = 2048;

  // link may be null: nothing is then read from or written to a link.
  cMIDIManager(const char* name, cAbstractMIDISendReceiver* link, VX_NET_DATA_SCALE numberOfParameters);
  ~cMIDIManager() override;

  void EntrypointMessage(cVIDurMessage& message) override;
  void ActionTick() override;

  // Feeds one byte of the local stream.
  virtual void ProcessMessage(UBYTE byte);
  virtual bool ProcessNoteOff(UBYTE channel, UBYTE note, UBYTE velocity);
  virtual bool ProcessNoteOn(UBYTE channel, UBYTE note, UBYTE velocity);
  virtual bool ProcessPolyphonicKeyPressure(UBYTE channel, UBYTE note, UBYTE pressure);
  virtual bool ProcessControlChange(UBYTE channel, UBYTE controller, UBYTE value, bool fromNetwork);
  virtual bool ProcessProgramChange(UBYTE program);
  virtual bool ProcessChannelPressure(UBYTE channel, UBYTE pressure);
  virtual bool ProcessPitchChange(UBYTE channel, UBYTE lsb, UBYTE msb);
  virtual bool ProcessMTCQFrame(UBYTE data);
  virtual bool ProcessSongPositionPointer(UBYTE lsb, UBYTE msb);
  virtual bool ProcessSongSelect(UBYTE song);
  virtual bool TuneRequest();
  virtual bool SystemRealtime(UBYTE status);
  // Reads the SysEx buffer (GetSysex).
  virtual bool ProcessSysex();
  // Dispatches the assembled system-common message.
  virtual bool ProcessSysCommon();
  virtual void TxMIDIData(UBYTE* data, UWORD length);
  // Parses the MIDI carried by a message's payload.
  virtual void OffNodeMessage(cVIDurMessage& message);
  virtual bool MIDIChannelIsValid(UBYTE status);

  static UBYTE GetMIDIChannel(UBYTE status) { return status & 0x0F; }
  bool MIDIChannelIsBaseChannel(UBYTE status) const { return GetMIDIChannel(status) == mBaseChannel; }
  // Total length of a system-common message, status byte included.
  static UBYTE GetExpectedSysCommonLength(UBYTE status);

  // Appends the assembled message to the pass-on batch.
  void EchoOffNodeMessage();
  // Sends bytes to the subscribers of 4096 at once.
  void SendOffNodeMessage(UBYTE* data, UWORD length);
  // The SysEx at index (F0) of message: offered to ProcessSysex or written to the link.
  // index ends after it (at a status byte that cut it off); count is its length.
  void ProcessSystemExclusive(cVIDurMessage& message, ULONG& index, UWORD& count);

  // Set by the link's owner when the link is gone; nothing is parsed or passed on after.
  void SetDisconnected(bool disconnected) { mDisconnected = disconnected; }
  bool IsDisconnected() const { return mDisconnected; }

  const UBYTE* GetSysex() const { return mSysexBuffer; }
  UWORD GetSysexLength() const { return mSysexLength; }
  UWORD GetPassOnCount() const { return mPassOnCount; }

protected:
  UBYTE mBaseChannel;
  UBYTE mAssemblyBuffer[BUFFER_SIZE];
  UBYTE mSysexBuffer[BUFFER_SIZE];
  UBYTE mReceiveBuffer[BUFFER_SIZE];
  cAbstractMIDISendReceiver* mLink;
  bool mInSysex;
  UWORD mAssembledLength;
  cVIDurMessage mPassOn;
  UWORD mPassOnCount;
  bool mInSysCommon;
  UBYTE mExpectedLength;
  std::atomic<bool> mDisconnected;

private:
  enum eGather { GATHERED, ENDED, INTERRUPTED, STOPPED };
  // Takes count data bytes from index on; real-time bytes met are handled in place.
  eGather GatherData(const UBYTE* payload, ULONG length, ULONG& index, UBYTE* data, int count);
  // A real-time byte of a network message; false (reported) for an undefined one.
  bool NetworkRealtime(UBYTE status);
  void ReportInvalidStatus(UBYTE status);
  // Untaken channel message (status in assembly byte 0, data after): the handler's answer.
  bool DispatchChannelMessage(UBYTE status, const UBYTE* data, bool fromNetwork);
  void SendBatch();
  // TxMIDIData in pieces a UWORD can count.
  void TxLong(UBYTE* data, ULONG length);

  UWORD mSysexLength;
  // Data bytes are ignored up to the next status byte (a system message ended).
  bool mIgnoreData;
  // The SysEx being received was too long: its data and its F7 are dropped.
  bool mSysexAbandoned;
};

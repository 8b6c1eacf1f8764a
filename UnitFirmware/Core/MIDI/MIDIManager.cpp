/*
 * Stands between a MIDI link and the network: bytes from the link are assembled into messages, and
 * MIDI data messages from the network are taken apart again. Both directions offer what they
 * recognise to the same Process handlers, where true means taken and false means pass it on. From
 * the link, ActionTick feeds ProcessMessage, and what no handler takes gathers in a batch that
 * leaves at the end of the tick; from the network, EntrypointMessage leads to OffNodeMessage,
 * which writes to the link at once. Assembly state outlives a tick, so a link message may arrive
 * in pieces, whereas network parsing starts afresh with each payload.
 */
#include "MIDIManager.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "EventLogger.h"
#include "Trace.h"

namespace {
bool IsChannelStatus(UBYTE byte) { return byte >= 0x80 && byte <= 0xEF; }
// Number of data bytes after a channel status, which depends on the upper four bits alone: 0xC5
// gives 1, 0x93 gives 2. Only meaningful for 0x80 to 0xEF, so callers rule out other statuses
// first.
int ChannelDataCount(UBYTE status) {
  const UBYTE kind = status & 0xF0;
  return (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
}
}  // namespace

// The link may be null: ActionTick then fetches nothing and TxMIDIData drops its bytes.
cMIDIManager::cMIDIManager(const char* name, cAbstractMIDISendReceiver* link, VX_NET_DATA_SCALE numberOfParameters)
    : cNetObject(name, numberOfParameters, true, false),
      mBaseChannel(0),
      mLink(link),
      mInSysex(false),
      mAssembledLength(0),
      mPassOn(BATCH_CAPACITY),
      mPassOnCount(0),
      mInSysCommon(false),
      mExpectedLength(0),
      mDisconnected(false),
      mSysexLength(0),
      mIgnoreData(false),
      mSysexAbandoned(false) {
  memset(mAssemblyBuffer, 0, sizeof(mAssemblyBuffer));
  memset(mSysexBuffer, 0, sizeof(mSysexBuffer));
  memset(mReceiveBuffer, 0, sizeof(mReceiveBuffer));
  // The batch is constructed with its capacity and then emptied, so that its length matches
  // mPassOnCount, which starts at 0.
  mPassOn.SetLength(0);
  mPassOn.mConnectionId = 0xFFFF;
  mPassOn.mDestination = 0xFFFFFFFF;
  mPassOn.mMethod = MIDI_DATA;
}

cMIDIManager::~cMIDIManager() {}

// MIDI data is played into this unit first and then handed to the other objects; the base class
// sees only the remaining methods.
void cMIDIManager::EntrypointMessage(cVIDurMessage& message) {
  if (message.mMethod == MIDI_DATA || message.mMethod == MIDI_DATA_SECOND) {
    OffNodeMessage(message);
    InformOtherObjects(message);
    return;
  }
  cNetObject::EntrypointMessage(message);
}

// A disconnected manager stops reading the link, but a batch that is already waiting still goes
// out.
void cMIDIManager::ActionTick() {
  if (!mDisconnected && mLink) {
    UWORD count = mLink->GetData(mReceiveBuffer);
    if (count > BUFFER_SIZE) count = BUFFER_SIZE;
    for (UWORD i = 0; i < count; ++i) ProcessMessage(mReceiveBuffer[i]);
  }
  if (mPassOnCount > 0) SendBatch();
}

// Local stream ----------------------------------------------------------------------------

void cMIDIManager::ProcessMessage(UBYTE byte) {
  // Real-time bytes may fall in the middle of another message, so they leave the assembly state
  // untouched. An untaken one is sent immediately and so overtakes messages still waiting in the
  // batch.
  if (byte >= 0xF8) {
    if (!SystemRealtime(byte)) SendOffNodeMessage(&byte, 1);
    return;
  }
  // A new status discards whatever was unfinished and lifts both reasons for ignoring data, a
  // completed message and an abandoned SysEx.
  if (IsChannelStatus(byte) || byte == 0xF0) {
    mAssemblyBuffer[0] = byte;
    mAssembledLength = 1;
    mInSysex = byte == 0xF0;
    mInSysCommon = false;
    mIgnoreData = false;
    mSysexAbandoned = false;
    return;
  }
  if (byte == 0xF7) {
    // The end of a SysEx that was too long: there is nothing left to deliver. The assembled length
    // is already 0, so stray data bytes stay ignored until the next status.
    if (mSysexAbandoned) {
      mSysexAbandoned = false;
      return;
    }
    // Ends whatever the buffer holds, as a SysEx.
    if (mAssembledLength == 0 || mAssembledLength >= BUFFER_SIZE) return;
    // The check above leaves room for this byte, so a SysEx may fill the buffer exactly, with 0xF0
    // and 0xF7 included.
    mAssemblyBuffer[mAssembledLength++] = byte;
    memcpy(mSysexBuffer, mAssemblyBuffer, mAssembledLength);
    mSysexLength = mAssembledLength;
    if (!ProcessSysex()) EchoOffNodeMessage();
    mInSysex = false;
    mInSysCommon = false;
    mAssembledLength = 0;
    mIgnoreData = true;
    return;
  }
  if (byte >= 0xF1 && byte <= 0xF6) {
    mAssemblyBuffer[0] = byte;
    mAssembledLength = 1;
    mInSysex = false;
    mInSysCommon = true;
    mIgnoreData = false;
    mSysexAbandoned = false;
    mExpectedLength = GetExpectedSysCommonLength(byte);
    // The expected length counts the status byte, so below 2 there is no data to wait for and the
    // byte is passed on at once.
    if (mExpectedLength < 2) {
      EchoOffNodeMessage();
      mInSysCommon = false;
      mIgnoreData = true;
    }
    return;
  }
  // Data byte.
  if (mAssembledLength == 0 || mIgnoreData || mSysexAbandoned) return;
  mAssemblyBuffer[mAssembledLength++] = byte;
  if (mInSysex) {
    // A full buffer has no room left for 0xF7, so the SysEx is given up. None of it is passed on,
    // and its remaining data bytes are skipped.
    if (mAssembledLength >= BUFFER_SIZE) {
      mInSysex = false;
      mSysexAbandoned = true;
      mAssembledLength = 0;
    }
    return;
  }
  if (mInSysCommon) {
    if (mAssembledLength < mExpectedLength) return;
    if (!ProcessSysCommon()) EchoOffNodeMessage();
    mInSysCommon = false;
    // System common messages have no running status: data bytes that follow are ignored until
    // another status arrives.
    mAssembledLength = 1;
    mIgnoreData = true;
    return;
  }
  const UBYTE status = mAssemblyBuffer[0];
  if (mAssembledLength < 1 + ChannelDataCount(status)) return;
  if (!DispatchChannelMessage(status, mAssemblyBuffer + 1, false)) EchoOffNodeMessage();
  // Keeps the status in the first slot for running status. 90 3C 40 3E 40 yields two messages, and
  // if untaken the second is echoed with its status restored, as 90 3E 40.
  mAssembledLength = 1;
}

// Shared by both directions. Program change is tested against the base channel directly, the other
// kinds through MIDIChannelIsValid; a message on a channel that fails its test counts as not taken
// and is passed on. Only control change learns whether the message came from the network.
bool cMIDIManager::DispatchChannelMessage(UBYTE status, const UBYTE* data, bool fromNetwork) {
  const UBYTE kind = status & 0xF0;
  if (kind == 0xC0) return MIDIChannelIsBaseChannel(status) && ProcessProgramChange(data[0]);
  if (!MIDIChannelIsValid(status)) return false;
  const UBYTE channel = GetMIDIChannel(status);
  switch (kind) {
    case 0x80: return ProcessNoteOff(channel, data[0], data[1]);
    case 0x90: return ProcessNoteOn(channel, data[0], data[1]);
    case 0xA0: return ProcessPolyphonicKeyPressure(channel, data[0], data[1]);
    case 0xB0: return ProcessControlChange(channel, data[0], data[1], fromNetwork);
    case 0xD0: return ProcessChannelPressure(channel, data[0]);
    case 0xE0: return ProcessPitchChange(channel, data[0], data[1]);
    default: return false;
  }
}

// Total length including the status byte, or 0 for a status without a defined length.
// OffNodeMessage subtracts 1 to get the data count, which is sound because it deals with 0xF4 to
// 0xF7 beforehand.
UBYTE cMIDIManager::GetExpectedSysCommonLength(UBYTE status) {
  switch (status) {
    case 0xF1: return 2;
    case 0xF2: return 3;
    case 0xF3: return 2;
    case 0xF6: return 1;
    default: return 0;
  }
}

// Needs a complete message in the assembly buffer, since the data bytes are read without a length
// check.
bool cMIDIManager::ProcessSysCommon() {
  switch (mAssemblyBuffer[0]) {
    case 0xF1: return ProcessMTCQFrame(mAssemblyBuffer[1]);
    case 0xF2: return ProcessSongPositionPointer(mAssemblyBuffer[1], mAssemblyBuffer[2]);
    case 0xF3: return ProcessSongSelect(mAssemblyBuffer[1]);
    case 0xF6: return TuneRequest();
    default: return false;
  }
}

// Passing on ------------------------------------------------------------------------------

void cMIDIManager::EchoOffNodeMessage() {
  if (mAssembledLength == 0) return;
  // Sends the waiting messages first if this one would take the batch past MAX_BATCH, so a message
  // is not split between two batches. The sum is formed as ULONG so that it cannot wrap.
  if (ULONG(mPassOnCount) + mAssembledLength > MAX_BATCH) SendBatch();
  // Grows keeping what the batch holds.
  mPassOn.ExtendLengthTo(VX_NET_DATA_SCALE(mPassOnCount) + mAssembledLength);
  memcpy(mPassOn.GetDataBuffer() + mPassOnCount, mAssemblyBuffer, mAssembledLength);
  mPassOnCount = UWORD(mPassOnCount + mAssembledLength);
}

// Empties the batch once it is sent, so the next echo starts at offset 0. The source handle is
// filled in here because the constructor does not set it.
void cMIDIManager::SendBatch() {
  mPassOn.ExtendLengthTo(mPassOnCount);
  mPassOn.mConnectionId = 0xFFFF;
  mPassOn.mDestination = 0xFFFFFFFF;
  mPassOn.mSource = mHandle;
  mPassOn.mMethod = MIDI_DATA;
  InformOtherObjects(mPassOn);
  mPassOn.SetLength(0);
  mPassOnCount = 0;
}

// Bypasses the batch by building a message of its own; used for real-time bytes, which should not
// wait for the end of the tick.
void cMIDIManager::SendOffNodeMessage(UBYTE* data, UWORD length) {
  cVIDurMessage message(length);
  if (length) memcpy(message.GetDataBuffer(), data, length);
  message.mConnectionId = 0xFFFF;
  message.mDestination = 0xFFFFFFFF;
  message.mSource = mHandle;
  message.mMethod = MIDI_DATA;
  InformOtherObjects(message);
}

void cMIDIManager::TxMIDIData(UBYTE* data, UWORD length) {
  if (mLink) mLink->SendData(data, length);
}

// The link takes a UWORD length, so longer data goes out in pieces: 70000 bytes become 65535 and
// then 4465.
void cMIDIManager::TxLong(UBYTE* data, ULONG length) {
  while (length > 0) {
    const UWORD piece = length > 0xFFFF ? UWORD(0xFFFF) : UWORD(length);
    TxMIDIData(data, piece);
    data += piece;
    length -= piece;
  }
}

// Network messages ------------------------------------------------------------------------

void cMIDIManager::ReportInvalidStatus(UBYTE status) {
  char text[64];
  snprintf(text, sizeof(text), "Invalid MIDI status byte: 0x%X", unsigned(status));
  DEBUG_TRACE("%s", text);
  if (cEventLogger* logger = cEventLogger::Instance()) logger->EventLoggerReportExplicitErrorEvent(text);
}

// False means an undefined real-time status, which is reported and makes the callers give up the
// rest of the payload. True covers both a byte taken by SystemRealtime and one sent on to the
// link.
bool cMIDIManager::NetworkRealtime(UBYTE status) {
  if (status == 0xF9 || status == 0xFD) {
    ReportInvalidStatus(status);
    return false;
  }
  if (!SystemRealtime(status)) TxMIDIData(&status, 1);
  return true;
}

// Collects count data bytes and handles real-time bytes on the way: for 90 3C F8 40 the F8 is
// dealt with first, and 3C and 40 are still gathered. On INTERRUPTED the index stays on the new
// status byte, so the caller can start the next message there.
cMIDIManager::eGather cMIDIManager::GatherData(const UBYTE* payload, ULONG length, ULONG& index, UBYTE* data,
                                               int count) {
  int got = 0;
  while (got < count) {
    if (index >= length) return ENDED;
    const UBYTE byte = payload[index];
    if (byte < 0x80) {
      data[got++] = byte;
      ++index;
    } else if (byte >= 0xF8) {
      if (!NetworkRealtime(byte)) return STOPPED;
      ++index;
    } else {
      return INTERRUPTED;
    }
  }
  return GATHERED;
}

void cMIDIManager::OffNodeMessage(cVIDurMessage& message) {
  if (mDisconnected || message.GetLength() == 0) return;
  UBYTE* payload = message.GetDataBuffer();
  const ULONG length = message.GetLength();
  ULONG index = 0;
  // Running status holds within one payload only; a payload that opens with a data byte is
  // discarded whole.
  UBYTE running = 0;
  bool ignoreData = false;
  while (index < length) {
    const UBYTE byte = payload[index];
    bool withStatus = true;
    UBYTE status = byte;
    if (byte < 0x80) {
      if (ignoreData) {
        ++index;
        continue;
      }
      if (running == 0) return;
      status = running;
      withStatus = false;
    } else if (byte >= 0xF8) {
      if (!NetworkRealtime(byte)) return;
      ++index;
      continue;
    } else if (byte == 0xF4 || byte == 0xF5) {
      ReportInvalidStatus(byte);
      return;
    } else if (byte == 0xF0) {
      UWORD count = 0;
      ProcessSystemExclusive(message, index, count);
      running = 0;
      // After a complete SysEx data bytes wait for the next status.
      ignoreData = index > 0 && payload[index - 1] == 0xF7;
      continue;
    } else if (byte == 0xF6) {
      if (!TuneRequest()) TxMIDIData(&payload[index], 1);
      ++index;
      running = 0;
      ignoreData = true;
      continue;
    } else if (byte == 0xF7) {
      ++index;
      running = 0;
      ignoreData = true;
      continue;
    }
    if (withStatus) {
      running = status;
      ignoreData = false;
      ++index;
    }
    UBYTE out[3] = {status, 0, 0};
    const int count = IsChannelStatus(status) ? ChannelDataCount(status) : GetExpectedSysCommonLength(status) - 1;
    const eGather gathered = GatherData(payload, length, index, out + 1, count);
    if (gathered == ENDED || gathered == STOPPED) return;
    // The half-gathered message is dropped and the loop resumes at the status that cut it short.
    if (gathered == INTERRUPTED) continue;
    bool taken = false;
    if (IsChannelStatus(status)) {
      taken = DispatchChannelMessage(status, out + 1, true);
    } else if (status == 0xF1) {
      taken = ProcessMTCQFrame(out[1]);
    } else if (status == 0xF2) {
      taken = ProcessSongPositionPointer(out[1], out[2]);
    } else {
      taken = ProcessSongSelect(out[1]);
    }
    if (!taken) {
      if (withStatus)
        TxMIDIData(out, UWORD(count + 1));
      else
        TxMIDIData(out + 1, UWORD(count));
    }
  }
}

// Expects index on the 0xF0 and moves it past what was consumed, which is at least that byte, so
// the caller's loop keeps advancing. The count is limited to 65535 even when more bytes are sent.
void cMIDIManager::ProcessSystemExclusive(cVIDurMessage& message, ULONG& index, UWORD& count) {
  UBYTE* payload = message.GetDataBuffer();
  const ULONG length = message.GetLength();
  const ULONG start = index;
  // Real-time bytes may stand anywhere, inside a SysEx too: each is handled in place and
  // left out of the SysEx, which is then copied without them.
  std::vector<UBYTE> withoutRealtime;
  ULONG end = start + 1;
  for (; end < length; ++end) {
    const UBYTE byte = payload[end];
    if (byte < 0x80) {
      if (!withoutRealtime.empty()) withoutRealtime.push_back(byte);
      continue;
    }
    if (byte < 0xF8) break;
    // Copying starts only at the first real-time byte, and an empty vector means that none has
    // been met. F0 01 F8 02 F7 starts the copy as F0 01 and ends as F0 01 02 F7, while the F8 is
    // handled ahead of the SysEx.
    if (withoutRealtime.empty()) withoutRealtime.assign(payload + start, payload + end);
    if (!NetworkRealtime(byte)) {
      count = 0;
      index = length;
      return;
    }
  }
  const bool copied = !withoutRealtime.empty();
  if (end >= length) {
    // Cut short: passed on as far as it goes.
    UBYTE* sysex = copied ? withoutRealtime.data() : payload + start;
    const ULONG size = copied ? ULONG(withoutRealtime.size()) : length - start;
    count = UWORD(size > 0xFFFF ? 0xFFFF : size);
    TxLong(sysex, size);
    index = length;
    return;
  }
  if (payload[end] != 0xF7) {
    // Another status byte: the SysEx is dropped and that byte starts the next message.
    count = 0;
    index = end;
    return;
  }
  if (copied) withoutRealtime.push_back(0xF7);
  UBYTE* sysex = copied ? withoutRealtime.data() : payload + start;
  const ULONG total = copied ? ULONG(withoutRealtime.size()) : end - start + 1;
  count = UWORD(total > 0xFFFF ? 0xFFFF : total);
  index = end + 1;
  // Only a SysEx that fits the buffer is offered to ProcessSysex; a longer one goes to the link
  // unexamined, as does one that is not taken.
  if (total <= ULONG(BUFFER_SIZE)) {
    memcpy(mSysexBuffer, sysex, total);
    mSysexLength = UWORD(total);
    if (ProcessSysex()) return;
  }
  TxLong(sysex, total);
}

// Handlers of this class take nothing -------------------------------------------------------

bool cMIDIManager::ProcessNoteOff(UBYTE, UBYTE, UBYTE) { return false; }
bool cMIDIManager::ProcessNoteOn(UBYTE, UBYTE, UBYTE) { return false; }
bool cMIDIManager::ProcessPolyphonicKeyPressure(UBYTE, UBYTE, UBYTE) { return false; }
bool cMIDIManager::ProcessControlChange(UBYTE, UBYTE, UBYTE, bool) { return false; }
bool cMIDIManager::ProcessProgramChange(UBYTE) { return false; }
bool cMIDIManager::ProcessChannelPressure(UBYTE, UBYTE) { return false; }
bool cMIDIManager::ProcessPitchChange(UBYTE, UBYTE, UBYTE) { return false; }
bool cMIDIManager::ProcessMTCQFrame(UBYTE) { return false; }
bool cMIDIManager::ProcessSongPositionPointer(UBYTE, UBYTE) { return false; }
bool cMIDIManager::ProcessSongSelect(UBYTE) { return false; }
bool cMIDIManager::TuneRequest() { return false; }
bool cMIDIManager::SystemRealtime(UBYTE) { return false; }
bool cMIDIManager::ProcessSysex() { return false; }
// Accepts the base channel alone. Program change does not ask this method, so widening it would
// leave program changes tied to the base channel.
bool cMIDIManager::MIDIChannelIsValid(UBYTE status) { return MIDIChannelIsBaseChannel(status); }

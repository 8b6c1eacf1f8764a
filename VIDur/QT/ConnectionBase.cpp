/*
 * Cuts a byte stream into frames of three kinds, V1 and V2 messages and util packets, and builds
 * V1 and V2 frames for sending. MessageReceived passes each chunk to ParseChunk, which looks for a
 * start byte and then lets the Storing method of that kind consume header, payload and end byte.
 * Progress is kept in members, so a frame may be split across chunks at any byte. A complete
 * message goes to VIDurMessageReceived, a util packet to CheckDisconnectMessage. A
 * ResetReceiveState during a parse makes the parser abandon the rest of the chunk.
 */
#include "ConnectionBase.h"

#include <cstring>

#include "RegistryRouter.h"
#include "Trace.h"

namespace {

// Header bytes after the start byte, up to and including the length field.
const SLONG V1_HEADER_BYTES = 10;
// Connection id in 2 bytes, then destination, source, method and length in 4 each: 2 + 4 * 4 = 18.
// V1 uses 2 bytes for all five, hence 10.
const SLONG V2_HEADER_BYTES = 18;
const SLONG UTIL_HEADER_BYTES = 2;

inline ULONG ReadUWORD(const UBYTE* p) { return (ULONG(p[0]) << 8) | ULONG(p[1]); }

inline ULONG ReadULONG(const UBYTE* p) {
  return (ULONG(p[0]) << 24) | (ULONG(p[1]) << 16) | (ULONG(p[2]) << 8) | ULONG(p[3]);
}

inline UBYTE* WriteUWORD(UBYTE* p, ULONG value) {
  p[0] = UBYTE(value >> 8);
  p[1] = UBYTE(value);
  return p + 2;
}

inline UBYTE* WriteULONG(UBYTE* p, ULONG value) {
  p[0] = UBYTE(value >> 24);
  p[1] = UBYTE(value >> 16);
  p[2] = UBYTE(value >> 8);
  p[3] = UBYTE(value);
  return p + 4;
}

}  // namespace

cConnectionBase::cConnectionBase()
    : mReceivingMessageType(RECEIVING_NOTHING),
      mReceivingByteIndex(0),
      mReceivingLength(0),
      mUtilMessData(nullptr),
      mUtilMessCapacity(0),
      mUtilMessLength(0),
      mConnectionId(INVALID_CONNECTION_ID),
      mHeaderBytes(),
      mPendingRescanLength(0),
      mDropRestOfChunk(false),
      mParsing(false),
      mStopAfterFrame(false) {}

cConnectionBase::~cConnectionBase() { delete[] mUtilMessData; }

void cConnectionBase::ResetReceiveState() {
  mReceivingMessageType = RECEIVING_NOTHING;
  mReceivingByteIndex = 0;
  mReceivingLength = 0;
  mUtilMessLength = 0;
  mPendingRescanLength = 0;
  // When a handler resets in mid-parse, the rest of the chunk belongs to the state just discarded;
  // the flag makes ParseChunk stop and MessageReceived count those bytes as consumed.
  if (mParsing) mDropRestOfChunk = true;
}

ULONG cConnectionBase::MessageReceived(UBYTE* data, ULONG length) {
  if (data == nullptr || length == 0) return length;
  // Only the outermost call sets up and clears the flags. A nested call from a handler would
  // otherwise wipe a drop or stop request that the outer loop has yet to see.
  const bool outer = !mParsing;
  if (outer) {
    mParsing = true;
    mDropRestOfChunk = false;
    mStopAfterFrame = false;
  }
  ULONG parsed = ParseChunk(data, length);
  if (outer) {
    if (mDropRestOfChunk) parsed = length;
    mParsing = false;
    mDropRestOfChunk = false;
    mStopAfterFrame = false;
  }
  return parsed;
}

ULONG cConnectionBase::ParseChunk(const UBYTE* data, ULONG length) {
  ULONG pos = 0;
  // A Storing call may return 0 when the awaited end byte is wrong, but it has then set
  // RECEIVING_NOTHING, so the next round takes that byte in the default case and the loop still
  // advances.
  while (pos < length && !mDropRestOfChunk && !mStopAfterFrame) {
    switch (mReceivingMessageType) {
      case RECEIVING_VIDUR_V1:
        pos += StoringVIDurMessage(data + pos, length - pos);
        break;
      case RECEIVING_VIDUR_V2:
        pos += StoringVIDurMessageV2(data + pos, length - pos);
        break;
      case RECEIVING_UTIL:
        pos += StoringUtilMessage(data + pos, length - pos);
        break;
      default: {
        // Looking for a start byte; everything else is skipped.
        const UBYTE b = data[pos++];
        if (b == VIDUR_V1_START_BYTE) {
          mReceivingMessageType = RECEIVING_VIDUR_V1;
        } else if (b == VIDUR_V2_START_BYTE) {
          mReceivingMessageType = RECEIVING_VIDUR_V2;
        } else if (b == VIDUR_UTIL_START_BYTE) {
          mReceivingMessageType = RECEIVING_UTIL;
        } else {
          break;
        }
        mReceivingByteIndex = 0;
        break;
      }
    }
    if (mPendingRescanLength > 0) {
      // The header bytes of the rejected frame may hold the start of a real one.
      // A re-scan cannot itself reject a header: it is shorter than one.
      UBYTE rescan[sizeof(mHeaderBytes)];
      const ULONG n = mPendingRescanLength;
      // Copied because parsing the re-scan writes new header bytes into mHeaderBytes. The rejected
      // start byte is not among them, so the same frame is not found again.
      memcpy(rescan, mHeaderBytes, n);
      mPendingRescanLength = 0;
      // An earlier stop request would end the re-scan before its first byte, and these bytes
      // already count as consumed, so it is set aside and merged back afterwards.
      const bool stop = mStopAfterFrame;
      mStopAfterFrame = false;
      ParseChunk(rescan, n);
      mStopAfterFrame = mStopAfterFrame || stop;
    }
  }
  return pos;
}

void cConnectionBase::StorePayload(ULONG offset, const UBYTE* data, ULONG count) {
  // The payload grows with the bytes that arrive, so an announced length alone reserves no memory.
  mReceivingMessage.ExtendLengthTo(offset + count);
  memcpy(mReceivingMessage.GetDataBuffer() + offset, data, count);
}

void cConnectionBase::FrameComplete() {
  VIDurMessageReceived(mReceivingMessage);
  if (mReceivingMessage.GetCapacity() > VIDUR_KEPT_RECEIVE_CAPACITY) mReceivingMessage.OverrideDataBuffer(nullptr, 0, true);
}

void cConnectionBase::RejectOversizedFrame(ULONG announcedLength) {
  ERR_TRACE("ERROR - VIDurMessage length %lu exceeds maximum, mConnectionId = %d",
            static_cast<unsigned long>(announcedLength), int(mConnectionId));
  // Read before the type is reset below, since the type decides how many header bytes were
  // collected.
  const ULONG headerLength =
      mReceivingMessageType == RECEIVING_VIDUR_V2 ? ULONG(V2_HEADER_BYTES) : ULONG(V1_HEADER_BYTES);
  mReceivingMessageType = RECEIVING_NOTHING;
  mReceivingByteIndex = 0;
  mReceivingLength = 0;
  mPendingRescanLength = headerLength;
}

ULONG cConnectionBase::StoringVIDurMessage(const UBYTE* data, ULONG length) {
  ULONG pos = 0;
  while (pos < length) {
    // Counts the bytes after the start byte. With a payload of 3, indexes 0 to 9 are header, 10 to
    // 12 payload, and 13, equal to end, is the end byte; with no payload the end byte is index 10.
    const SLONG i = mReceivingByteIndex;
    if (i < V1_HEADER_BYTES) {
      mHeaderBytes[i] = data[pos++];
      mReceivingByteIndex = i + 1;
      if (i == V1_HEADER_BYTES - 1) {
        const ULONG payloadLength = ReadUWORD(mHeaderBytes + 8);
        if (payloadLength > VIDUR_MAX_RECEIVE_PAYLOAD) {
          RejectOversizedFrame(payloadLength);
          return pos;
        }
        mReceivingMessage.mConnectionId = UWORD(ReadUWORD(mHeaderBytes));
        mReceivingMessage.mDestination = ReadUWORD(mHeaderBytes + 2);
        mReceivingMessage.mSource = ReadUWORD(mHeaderBytes + 4);
        mReceivingMessage.mMethod = ReadUWORD(mHeaderBytes + 6);
        mReceivingLength = SLONG(payloadLength);
        mReceivingMessage.SetLength(0);
      }
      continue;
    }
    const SLONG end = V1_HEADER_BYTES + mReceivingLength;
    if (i < end) {
      ULONG n = ULONG(end - i);
      if (n > length - pos) n = length - pos;
      StorePayload(ULONG(i - V1_HEADER_BYTES), data + pos, n);
      pos += n;
      mReceivingByteIndex = i + SLONG(n);
      continue;
    }
    // The end byte.
    mReceivingMessageType = RECEIVING_NOTHING;
    // The parser is idle again before the handler runs, so a nested MessageReceived or a reset
    // meets it between two frames.
    mReceivingByteIndex = 0;
    if (data[pos] != VIDUR_V1_END_BYTE) {
      ERR_TRACE("ERROR - Invalid VIDurMessage Data Packet! - No message delimiter mConnectionId = %d",
                int(mConnectionId));
      return pos;  // this byte is looked at again as a possible start
    }
    ++pos;
    FrameComplete();
    return pos;
  }
  return pos;
}

ULONG cConnectionBase::StoringVIDurMessageV2(const UBYTE* data, ULONG length) {
  ULONG pos = 0;
  while (pos < length) {
    const SLONG i = mReceivingByteIndex;
    if (i < V2_HEADER_BYTES) {
      mHeaderBytes[i] = data[pos++];
      mReceivingByteIndex = i + 1;
      if (i == V2_HEADER_BYTES - 1) {
        // This field can announce up to 4294967295 bytes, so the limit is applied before any
        // length or index is derived from it.
        const ULONG payloadLength = ReadULONG(mHeaderBytes + 14);
        if (payloadLength > VIDUR_MAX_RECEIVE_PAYLOAD) {
          RejectOversizedFrame(payloadLength);
          return pos;
        }
        mReceivingMessage.mConnectionId = UWORD(ReadUWORD(mHeaderBytes));
        mReceivingMessage.mDestination = ReadULONG(mHeaderBytes + 2);
        mReceivingMessage.mSource = ReadULONG(mHeaderBytes + 6);
        mReceivingMessage.mMethod = ReadULONG(mHeaderBytes + 10);
        mReceivingLength = SLONG(payloadLength);
        mReceivingMessage.SetLength(0);
      }
      continue;
    }
    const SLONG end = V2_HEADER_BYTES + mReceivingLength;
    if (i < end) {
      ULONG n = ULONG(end - i);
      if (n > length - pos) n = length - pos;
      StorePayload(ULONG(i - V2_HEADER_BYTES), data + pos, n);
      pos += n;
      mReceivingByteIndex = i + SLONG(n);
      continue;
    }
    mReceivingMessageType = RECEIVING_NOTHING;
    mReceivingByteIndex = 0;
    if (data[pos] != VIDUR_V2_END_BYTE) {
      ERR_TRACE("ERROR - Invalid VIDurMessage Data Packet! - No message delimiter mConnectionId = %d",
                int(mConnectionId));
      return pos;
    }
    ++pos;
    FrameComplete();
    return pos;
  }
  return pos;
}

ULONG cConnectionBase::StoringUtilMessage(const UBYTE* data, ULONG length) {
  ULONG pos = 0;
  while (pos < length) {
    const SLONG i = mReceivingByteIndex;
    if (i < UTIL_HEADER_BYTES) {
      const UBYTE b = data[pos++];
      mReceivingByteIndex = i + 1;
      if (i == 0) {
        // High byte first: 0x01 then 0x2C gives 0x0100, then 0x012C, or 300.
        mUtilMessLength = UWORD(b << 8);
      } else {
        mUtilMessLength = UWORD(mUtilMessLength | b);
        CreateSpaceForUtilMessData(mUtilMessLength);
      }
      continue;
    }
    const SLONG end = UTIL_HEADER_BYTES + SLONG(mUtilMessLength);
    if (i < end) {
      ULONG n = ULONG(end - i);
      if (n > length - pos) n = length - pos;
      memcpy(mUtilMessData + (i - UTIL_HEADER_BYTES), data + pos, n);
      pos += n;
      mReceivingByteIndex = i + SLONG(n);
      continue;
    }
    mReceivingMessageType = RECEIVING_NOTHING;
    mReceivingByteIndex = 0;
    if (data[pos] != VIDUR_UTIL_END_BYTE) {
      ERR_TRACE("ERROR - Invalid Util Data Packet! - No message delimiter, mConnectionId = %d",
                int(mConnectionId));
      return pos;
    }
    ++pos;
    // The buffer may be larger and still hold bytes of an earlier packet; the length marks what
    // belongs to this one.
    CheckDisconnectMessage(mUtilMessData, mUtilMessLength);
    return pos;
  }
  return pos;
}

void cConnectionBase::CreateSpaceForUtilMessData(UWORD length) {
  if (mUtilMessData != nullptr && mUtilMessCapacity >= length) return;
  delete[] mUtilMessData;
  mUtilMessData = new UBYTE[length];  // never null, also for length 0
  mUtilMessCapacity = length;
}

// out must hold the payload plus 12 bytes: start, 10 of header, end. Fields are cut to 16 bits, so
// a destination of 0x12345 goes out as 0x2345; the cut length serves the field, the copy and the
// result alike, which keeps the frame consistent.
ULONG cConnectionBase::PackageMessage(const cVIDurMessage& message, UBYTE* out) {
  const ULONG payloadLength = message.GetLength() & 0xFFFFu;
  UBYTE* p = out;
  *p++ = VIDUR_V1_START_BYTE;
  p = WriteUWORD(p, message.mConnectionId);
  p = WriteUWORD(p, message.mDestination & 0xFFFFu);
  p = WriteUWORD(p, message.mSource & 0xFFFFu);
  p = WriteUWORD(p, message.mMethod & 0xFFFFu);
  p = WriteUWORD(p, payloadLength);
  if (payloadLength > 0) memcpy(p, message.GetDataBuffer(), payloadLength);
  p += payloadLength;
  *p = VIDUR_V1_END_BYTE;
  return payloadLength + VIDUR_V1_FRAME_OVERHEAD;
}

// out must hold the payload plus 20 bytes: start, 18 of header, end.
ULONG cConnectionBase::PackageMessageV2(const cVIDurMessage& message, UBYTE* out) {
  const ULONG payloadLength = message.GetLength();
  UBYTE* p = out;
  *p++ = VIDUR_V2_START_BYTE;
  p = WriteUWORD(p, message.mConnectionId);
  p = WriteULONG(p, message.mDestination);
  p = WriteULONG(p, message.mSource);
  p = WriteULONG(p, message.mMethod);
  p = WriteULONG(p, payloadLength);
  if (payloadLength > 0) memcpy(p, message.GetDataBuffer(), payloadLength);
  p += payloadLength;
  *p = VIDUR_V2_END_BYTE;
  return payloadLength + VIDUR_V2_FRAME_OVERHEAD;
}

bool DeliverReceivedMessage(cVIDurMessage& message, UWORD connectionId) {
  // Replaces the id that came in the frame with the receiver's own number for the connection.
  message.mConnectionId = connectionId;
  // These two methods carry a connection id in the first two payload bytes, which needs the same
  // replacement; a shorter payload has no room for one.
  if ((message.mMethod == M_OBJECT_ADD_TO_INFORM_LIST ||
       message.mMethod == M_OBJECT_REMOVE_FROM_INFORM_LIST) &&
      message.GetLength() >= 2) {
    message.SetDataBufferUWORD(connectionId, 0);
  }
  cRegistryRouter* router = gRegistryRouter;
  // Without a router the message is dropped, and false then says nothing about a quota.
  if (router == nullptr) return false;
  router->PostConnectionMessage(message, connectionId);
  return router->IsAccountOverQuota(connectionId);
}

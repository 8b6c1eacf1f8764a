#pragma once
// Frames on the wire and the receive parser shared by the TCP and datagram connections.
//
//   V1:      F0 | conn id 16 | dest 16 | source 16 | method 16 | length 16 | payload | F7
//   V2:      F1 | conn id 16 | dest 32 | source 32 | method 32 | length 32 | payload | F8
//   utility: E0 | length 16 | payload (first byte is the type) | E7
//
// All fields big-endian; "length" counts payload bytes only.
#include "VIDurMessage.h"
#include "VIDurTypes.h"

static const UBYTE VIDUR_V1_START_BYTE = 0xF0;
static const UBYTE VIDUR_V1_END_BYTE = 0xF7;
static const UBYTE VIDUR_V2_START_BYTE = 0xF1;
static const UBYTE VIDUR_V2_END_BYTE = 0xF8;
static const UBYTE VIDUR_UTIL_START_BYTE = 0xE0;
static const UBYTE VIDUR_UTIL_END_BYTE = 0xE7;

// Frame size minus payload length.
static const ULONG VIDUR_V1_FRAME_OVERHEAD = 12;
static const ULONG VIDUR_V2_FRAME_OVERHEAD = 20;
static const ULONG VIDUR_UTIL_FRAME_OVERHEAD = 4;

// Largest V1/V2 payload the parser accepts. A header announcing more is treated as a
// damaged frame and nothing is allocated for it.
static const ULONG VIDUR_MAX_RECEIVE_PAYLOAD = 4UL * 1024UL * 1024UL;
// The payload buffer grows as bytes arrive, never to the announced length up front; one
// that grew beyond this is given back after its frame.
static const ULONG VIDUR_KEPT_RECEIVE_CAPACITY = 64UL * 1024UL;

// Receive states (mReceivingMessageType).
enum eReceivingMessageType : ULONG {
  RECEIVING_NOTHING = 0,
  RECEIVING_VIDUR_V1 = 1,
  RECEIVING_UTIL = 2,
  RECEIVING_VIDUR_V2 = 3
};

class cConnectionBase {
public:
  cConnectionBase();
  virtual ~cConnectionBase();

  cConnectionBase(const cConnectionBase&) = delete;
  cConnectionBase& operator=(const cConnectionBase&) = delete;

  // A complete V1 or V2 frame was parsed. The message object is reused for the next frame.
  virtual void VIDurMessageReceived(cVIDurMessage& message) = 0;
  // A utility payload for the connection's own handling.
  virtual void UtilMessageReceived(UBYTE* data, UWORD length) = 0;
  // First look at every complete utility payload (length may be 0). Recognises the
  // goodbye and passes everything else on to UtilMessageReceived.
  virtual void CheckDisconnectMessage(UBYTE* data, UWORD length) = 0;

  // Feeds one chunk of received bytes; frames may be split anywhere between chunks.
  // Returns how many bytes were parsed: all of them, unless a callback asked to stop
  // after its frame (StopParsingAfterFrame); the caller feeds the rest later.
  ULONG MessageReceived(UBYTE* data, ULONG length);
  // Called from VIDurMessageReceived: parsing stops after the current frame.
  void StopParsingAfterFrame() { mStopAfterFrame = true; }
  // Drops any partly assembled frame (the datagram side calls this per datagram).
  // Called from one of the callbacks above, it also drops the rest of the chunk being
  // parsed (e.g. everything after a goodbye).
  void ResetReceiveState();

  // Writes the V1 frame of `message` into `out` (at least length + 12 bytes). Handles,
  // method and length are cut to 16 bits; only that many payload bytes are written.
  // Returns the frame size (12 + low 16 bits of the length). Note: a derived class that
  // declares its own PackageMessage overload hides this one; call it qualified.
  static ULONG PackageMessage(const cVIDurMessage& message, UBYTE* out);
  // Writes the V2 frame of `message` into `out` (at least length + 20 bytes).
  // Returns the frame size.
  static ULONG PackageMessageV2(const cVIDurMessage& message, UBYTE* out);

  void SetConnectionId(UWORD connectionId) { mConnectionId = connectionId; }
  UWORD GetConnectionId() const { return mConnectionId; }

protected:
  // Parser steps: each consumes bytes of the current frame from data[0..length) and
  // returns how many it used; the caller parses the rest from the start-byte search.
  ULONG StoringVIDurMessage(const UBYTE* data, ULONG length);
  ULONG StoringVIDurMessageV2(const UBYTE* data, ULONG length);
  ULONG StoringUtilMessage(const UBYTE* data, ULONG length);
  void CreateSpaceForUtilMessData(UWORD length);

  ULONG mReceivingMessageType;
  SLONG mReceivingByteIndex;
  SLONG mReceivingLength;
  cVIDurMessage mReceivingMessage;
  UBYTE* mUtilMessData;
  UWORD mUtilMessCapacity;
  UWORD mUtilMessLength;
  UWORD mConnectionId;

private:
  ULONG ParseChunk(const UBYTE* data, ULONG length);
  // Stores payload bytes at `offset`, growing the buffer as they arrive.
  void StorePayload(ULONG offset, const UBYTE* data, ULONG count);
  // Hands a complete frame on and releases an oversized buffer.
  void FrameComplete();
  // Header too long to accept: trace, then re-scan the header bytes after the start byte.
  void RejectOversizedFrame(ULONG announcedLength);

  // Header bytes after the start byte, kept for the re-scan after an oversized header.
  UBYTE mHeaderBytes[18];
  ULONG mPendingRescanLength;
  bool mDropRestOfChunk;
  bool mParsing;
  bool mStopAfterFrame;
};

// Delivery of a message parsed on connection `connectionId`: stamps the id, rewrites the
// subscriber id of inform-list requests (payload bytes 0-1, only when present) and posts
// the message to the local queue on the connection's account. Returns true when the
// connection's queued messages now exceed its quota (it should stop reading).
bool DeliverReceivedMessage(cVIDurMessage& message, UWORD connectionId);

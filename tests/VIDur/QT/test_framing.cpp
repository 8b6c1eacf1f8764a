// Frame packers, the receive parser and the delivery step of received messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <ostream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "ConnectionBase.h"
#include "RegistryRouter.h"
#include "TraceCapture.h"

// The fuzz entry point is defined in another translation unit. C linkage keeps its name unmangled,
// so the last test can call it like an ordinary function.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

typedef std::vector<UBYTE> tBytes;

// These texts must match the trace output exactly, and the tests append the connection id to them.
// The first one is also expected when a V2 frame ends badly, not just a V1 frame.
const char* const V1_ERROR = "ERROR - Invalid VIDurMessage Data Packet! - No message delimiter mConnectionId = ";
const char* const UTIL_ERROR = "ERROR - Invalid Util Data Packet! - No message delimiter, mConnectionId = ";
const char* const LENGTH_ERROR = "exceeds maximum, mConnectionId = ";

// One thing the parser handed on: a VIDur message ('M') or a utility payload ('U').
struct sEvent {
  char mKind;
  UWORD mConnectionId;
  ULONG mDestination;
  ULONG mSource;
  ULONG mMethod;
  tBytes mPayload;

  // Utility events carry zeros in every header field, so two of them differ only by payload.
  bool operator==(const sEvent& o) const {
    return mKind == o.mKind && mConnectionId == o.mConnectionId && mDestination == o.mDestination &&
           mSource == o.mSource && mMethod == o.mMethod && mPayload == o.mPayload;
  }
};

// GoogleTest finds this operator when an expectation fails and prints events readably. It shows
// the payload length, not the bytes, and switches the stream back to decimal before printing that
// length.
std::ostream& operator<<(std::ostream& os, const sEvent& e) {
  os << e.mKind << "{conn " << e.mConnectionId << " dest 0x" << std::hex << e.mDestination << " src 0x"
     << e.mSource << " method 0x" << e.mMethod << std::dec << " len " << e.mPayload.size() << "}";
  return os;
}

sEvent MessageEvent(UWORD conn, ULONG dest, ULONG src, ULONG method, const tBytes& payload) {
  return sEvent{'M', conn, dest, src, method, payload};
}

// A utility frame has no ids or method on the wire, so those fields are fixed at zero and compare
// equal.
sEvent UtilEvent(const tBytes& payload) { return sEvent{'U', 0, 0, 0, 0, payload}; }

// Stands in for a real connection: the parser's callbacks are overridden to append to one event
// list, so the tests can check both content and order across the two frame kinds.
class cRecordingConnection : public cConnectionBase {
public:
  explicit cRecordingConnection(UWORD id = 5) { SetConnectionId(id); }

  void VIDurMessageReceived(cVIDurMessage& m) override {
    const UBYTE* d = m.GetDataBuffer();
    // The payload is copied because the parser reuses its receive buffer, and a later frame would
    // overwrite what an earlier event points to.
    mEvents.push_back(MessageEvent(m.mConnectionId, m.mDestination, m.mSource, m.mMethod,
                                   tBytes(d, d + m.GetLength())));
    // Kept only to compare addresses between frames. The bytes behind it may change with the next
    // frame.
    mLastMessageBuffer = m.GetDataBuffer();
  }
  void UtilMessageReceived(UBYTE*, UWORD) override {}
  void CheckDisconnectMessage(UBYTE* data, UWORD length) override {
    // The raw pointer is stored next to the copy because an empty copy could not show whether the
    // callback received a null pointer.
    mUtilPointers.push_back(data);
    mEvents.push_back(UtilEvent(tBytes(data, data + length)));
    // Runs while MessageReceived is still working through the chunk. The event is recorded first,
    // so it survives the reset.
    if (mResetOnUtil) ResetReceiveState();
  }

  void Feed(const tBytes& bytes) { Feed(bytes.data(), bytes.size()); }
  void Feed(const UBYTE* bytes, size_t length) {
    tBytes copy(bytes, bytes + length);  // exact-size heap copy: ASan sees any over-read
    // The copy is freed when this call returns, so a frame split over several calls only comes out
    // right if the parser has stored the earlier part itself.
    MessageReceived(copy.data(), ULONG(copy.size()));
  }

  UBYTE* UtilBuffer() const { return mUtilMessData; }
  UWORD UtilCapacity() const { return mUtilMessCapacity; }
  const cVIDurMessage& ReceivingMessage() const { return mReceivingMessage; }
  ULONG ReceivingType() const { return mReceivingMessageType; }

  std::vector<sEvent> mEvents;
  std::vector<const UBYTE*> mUtilPointers;
  const UBYTE* mLastMessageBuffer = nullptr;
  bool mResetOnUtil = false;
};

cVIDurMessage MakeMessage(UWORD conn, ULONG dest, ULONG src, ULONG method, const tBytes& payload) {
  cVIDurMessage m(VX_NET_DATA_SCALE(payload.size()));
  m.mConnectionId = conn;
  m.mDestination = dest;
  m.mSource = src;
  m.mMethod = method;
  if (!payload.empty()) std::copy(payload.begin(), payload.end(), m.GetDataBuffer());
  return m;
}

tBytes PackV1(const cVIDurMessage& m) {
  // The buffer is sized from the full payload length and prefilled with 0xAA, so a byte the packer
  // forgets to write shows up in an exact comparison. The returned length then cuts it down: a
  // payload of 0x10003 bytes reserves 0x1000F bytes, of which V1 uses 15.
  tBytes out(m.GetLength() + VIDUR_V1_FRAME_OVERHEAD, 0xAA);
  out.resize(cConnectionBase::PackageMessage(m, out.data()));
  return out;
}

tBytes PackV2(const cVIDurMessage& m) {
  tBytes out(m.GetLength() + VIDUR_V2_FRAME_OVERHEAD, 0xAA);
  out.resize(cConnectionBase::PackageMessageV2(m, out.data()));
  return out;
}

tBytes UtilFrame(const tBytes& payload) {
  // The length is 16 bits, high byte first: 700 payload bytes give 0x02 0xBC. Payloads must stay
  // at or below 65535 bytes, or the field no longer matches what follows.
  tBytes out{VIDUR_UTIL_START_BYTE, UBYTE(payload.size() >> 8), UBYTE(payload.size())};
  out.reserve(out.size() + payload.size() + 1);
  out.insert(out.end(), payload.begin(), payload.end());
  out.push_back(VIDUR_UTIL_END_BYTE);
  return out;
}

tBytes Concat(std::initializer_list<tBytes> parts) {
  tBytes out;
  for (const tBytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// --- Packers -----------------------------------------------------------------------

struct sPackCase {
  // The expected frames are written out as literal bytes instead of being built by helpers, so a
  // change of field order or width that packer and parser share is still noticed.
  const char* mName;
  UWORD mConn;
  ULONG mDest, mSrc, mMethod;
  tBytes mPayload;
  tBytes mV1;
  tBytes mV2;
};

const std::vector<sPackCase>& PackCases() {
  // V1 is start byte, five 16-bit fields (connection, destination, source, method, length),
  // payload and end byte. V2 widens all but the connection id to 32 bits. In the last row the
  // payload byte 0xF7 equals the V1 end byte, so the parser has to go by the length and not search
  // for the delimiter.
  static const std::vector<sPackCase> cases = {
      {"empty payload", 0x0102, 0x0304, 0x0506, 0x0708, {},
       {0xF0, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x00, 0x00, 0xF7},
       {0xF1, 0x01, 0x02, 0x00, 0x00, 0x03, 0x04, 0x00, 0x00, 0x05, 0x06, 0x00, 0x00, 0x07, 0x08,
        0x00, 0x00, 0x00, 0x00, 0xF8}},
      {"destination above 16 bits", 0x0001, 0x12345, 0x10, 0x1001, {0x00, 0x2A},
       {0xF0, 0x00, 0x01, 0x23, 0x45, 0x00, 0x10, 0x10, 0x01, 0x00, 0x02, 0x00, 0x2A, 0xF7},
       {0xF1, 0x00, 0x01, 0x00, 0x01, 0x23, 0x45, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x10, 0x01,
        0x00, 0x00, 0x00, 0x02, 0x00, 0x2A, 0xF8}},
      {"none handles", 0x0002, 0xFFFFFFFF, 0xFFFFFFFF, 0x00010003, {0xF7},
       {0xF0, 0x00, 0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x03, 0x00, 0x01, 0xF7, 0xF7},
       {0xF1, 0x00, 0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x01, 0x00, 0x03,
        0x00, 0x00, 0x00, 0x01, 0xF7, 0xF8}},
  };
  return cases;
}

TEST(FramingPack, V1AndV2FramesAreByteExactAndParseBack) {
  for (const sPackCase& c : PackCases()) {
    SCOPED_TRACE(c.mName);
    const cVIDurMessage m = MakeMessage(c.mConn, c.mDest, c.mSrc, c.mMethod, c.mPayload);
    const tBytes v1 = PackV1(m);
    const tBytes v2 = PackV2(m);
    EXPECT_EQ(v1, c.mV1);
    EXPECT_EQ(v2, c.mV2);
    // The overhead is spelled out as a number: 1 + 5 * 2 + 1 = 12 for V1 and 1 + 2 + 4 * 4 + 1 =
    // 20 for V2.
    EXPECT_EQ(v1.size(), c.mPayload.size() + 12);
    EXPECT_EQ(v2.size(), c.mPayload.size() + 20);

    // V1 cuts every field to 16 bits (0xFFFFFFFF arrives as 0x0000FFFF); V2 keeps them.
    cRecordingConnection conn;
    // Both frames go in as one chunk, so the parser must also carry on with a second frame right
    // after the first.
    conn.Feed(Concat({v1, v2}));
    ASSERT_EQ(conn.mEvents.size(), 2u);
    EXPECT_EQ(conn.mEvents[0], MessageEvent(c.mConn, c.mDest & 0xFFFF, c.mSrc & 0xFFFF,
                                            c.mMethod & 0xFFFF, c.mPayload));
    EXPECT_EQ(conn.mEvents[1], MessageEvent(c.mConn, c.mDest, c.mSrc, c.mMethod, c.mPayload));
  }
}

TEST(FramingPack, V1LengthBeyond16BitsStillGivesAConsistentFrame) {
  // One length that does not fit V1's 16-bit field: 0x10003 & 0xFFFF = 3. The packer must cut the
  // payload to the same 3 bytes, because a frame announcing 3 bytes but carrying more would have
  // no end byte where the parser looks for it.
  tBytes payload(0x10003);
  // Neighbouring bytes differ (1, 8, 15, ...), so a payload taken from the wrong offset would not
  // compare equal.
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = UBYTE(i * 7 + 1);
  const cVIDurMessage m = MakeMessage(1, 2, 3, 4, payload);
  const tBytes v1 = PackV1(m);
  ASSERT_EQ(v1.size(), 3u + 12u);
  // The length field follows the start byte and four 16-bit fields, which puts it at offsets 9 and
  // 10.
  EXPECT_EQ(v1[9], 0x00);
  EXPECT_EQ(v1[10], 0x03);
  EXPECT_EQ(v1.back(), VIDUR_V1_END_BYTE);

  cRecordingConnection conn;
  conn.Feed(v1);
  ASSERT_EQ(conn.mEvents.size(), 1u);
  EXPECT_EQ(conn.mEvents[0].mPayload, tBytes(payload.begin(), payload.begin() + 3));
}

// --- Utility frames ----------------------------------------------------------------

TEST(FramingParse, UtilityFramesReachCheckDisconnectMessage) {
  struct sCase {
    const char* mName;
    tBytes mFrame;
    tBytes mPayload;
  };
  const std::vector<sCase> cases = {
      {"goodbye", {0xE0, 0x00, 0x03, 0x42, 0x59, 0x45, 0xE7}, {'B', 'Y', 'E'}},
      {"keep-alive", {0xE0, 0x00, 0x01, 0x03, 0xE7}, {0x03}},
      {"hello", {0xE0, 0x00, 0x04, 0x01, 0x03, 0xC8, 0x7D, 0xE7}, {0x01, 0x03, 0xC8, 0x7D}},
      {"V2 hello acknowledge", {0xE0, 0x00, 0x02, 0x05, 0x03, 0xE7}, {0x05, 0x03}},
      {"empty payload", {0xE0, 0x00, 0x00, 0xE7}, {}},
  };
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.mName);
    // Ties the helper to the handwritten bytes, so the tests below can build utility frames with
    // it.
    EXPECT_EQ(UtilFrame(c.mPayload), c.mFrame);
    cTraceCapture capture;
    // Each row gets a new connection, so the empty payload arrives before any earlier frame could
    // have left a buffer behind.
    cRecordingConnection conn;
    conn.Feed(c.mFrame);
    ASSERT_EQ(conn.mEvents.size(), 1u);
    EXPECT_EQ(conn.mEvents[0], UtilEvent(c.mPayload));
    // Also an empty payload comes with a valid pointer; consumers check the length.
    EXPECT_NE(conn.mUtilPointers[0], nullptr);
    EXPECT_EQ(capture.Count("ERROR"), 0);
  }
}

TEST(FramingParse, UtilityBufferGrowsToExactSizeAndIsReused) {
  cRecordingConnection conn;
  conn.Feed(UtilFrame(tBytes(3, 0x11)));
  // Growth goes to exactly the size needed, without rounding up: 3, then 10, and finally 65535,
  // the largest length the 16-bit field can announce.
  EXPECT_EQ(conn.UtilCapacity(), 3);

  conn.Feed(UtilFrame(tBytes(10, 0x22)));
  EXPECT_EQ(conn.UtilCapacity(), 10);
  const UBYTE* grown = conn.UtilBuffer();

  conn.Feed(UtilFrame(tBytes(5, 0x33)));
  conn.Feed(UtilFrame(tBytes(10, 0x44)));
  conn.Feed(UtilFrame({}));
  // Smaller, equal and empty payloads must leave both capacity and address alone.
  EXPECT_EQ(conn.UtilCapacity(), 10);
  EXPECT_EQ(conn.UtilBuffer(), grown);

  conn.Feed(UtilFrame(tBytes(65535, 0x55)));
  EXPECT_EQ(conn.UtilCapacity(), 65535);

  ASSERT_EQ(conn.mEvents.size(), 6u);
  EXPECT_EQ(conn.mEvents[2].mPayload, tBytes(5, 0x33));
  EXPECT_EQ(conn.mEvents[5].mPayload, tBytes(65535, 0x55));
}

TEST(FramingParse, MessagePayloadBufferIsReusedWhileFramesDoNotGrow) {
  // The sizes 100, 50 and 100 never exceed the first one, and the last frame is V1, so the two
  // frame versions are shown to share one payload buffer.
  cRecordingConnection conn;
  conn.Feed(PackV2(MakeMessage(1, 2, 3, 4, tBytes(100, 1))));
  const UBYTE* first = conn.mLastMessageBuffer;
  conn.Feed(PackV2(MakeMessage(1, 2, 3, 4, tBytes(50, 2))));
  conn.Feed(PackV1(MakeMessage(1, 2, 3, 4, tBytes(100, 3))));
  EXPECT_EQ(conn.mLastMessageBuffer, first);
  ASSERT_EQ(conn.mEvents.size(), 3u);
  EXPECT_EQ(conn.mEvents[1].mPayload, tBytes(50, 2));
}

// --- Resynchronisation -------------------------------------------------------------

TEST(FramingParse, WrongEndByteTracesOnceAndReparsesThatByte) {
  // The ids of the second message need more than 16 bits, so its event can only come from the V2
  // path.
  const cVIDurMessage a = MakeMessage(1, 0x20, 0x30, 0x1000, {0x01, 0x02});
  const cVIDurMessage b = MakeMessage(1, 0x12345, 0x54321, 0x1001, {0x03});
  const tBytes v1 = PackV1(a);
  const tBytes v2 = PackV2(b);
  const tBytes util = UtilFrame({0x03});
  const sEvent v1Event = MessageEvent(1, 0x20, 0x30, 0x1000, {0x01, 0x02});
  const sEvent v2Event = MessageEvent(1, 0x12345, 0x54321, 0x1001, {0x03});

  struct sCase {
    const char* mName;
    tBytes mStream;
    const char* mError;
    std::vector<sEvent> mExpected;
  };
  const std::vector<sCase> cases = {
      {"V1 end byte is a V2 start", Concat({tBytes(v1.begin(), v1.end() - 1), v2}), V1_ERROR, {v2Event}},
      {"V2 end byte is a utility start", Concat({tBytes(v2.begin(), v2.end() - 1), util}), V1_ERROR,
       {UtilEvent({0x03})}},
      {"utility end byte is a V1 start", Concat({tBytes(util.begin(), util.end() - 1), v1}), UTIL_ERROR,
       {v1Event}},
      {"V1 end byte is noise", Concat({tBytes(v1.begin(), v1.end() - 1), {0x00, 0x55}, v1}), V1_ERROR,
       {v1Event}},
  };
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.mName);
    cTraceCapture capture;
    cRecordingConnection conn(5);
    conn.Feed(c.mStream);
    EXPECT_EQ(conn.mEvents, c.mExpected);
    // The trailing 5 is the id given to the connection above. The second count shows that no other
    // error line was written.
    EXPECT_EQ(capture.Count(std::string(c.mError) + "5"), 1);
    EXPECT_EQ(capture.Count("ERROR"), 1);
    // The last frame is complete, so the parser must be waiting for a start byte again.
    EXPECT_EQ(conn.ReceivingType(), ULONG(RECEIVING_NOTHING));
  }
}

TEST(FramingParse, GarbageBetweenFramesIsSkippedSilently) {
  // The payload consists of the three start bytes and an end byte, which must count as plain data
  // inside a frame.
  const cVIDurMessage m = MakeMessage(9, 1, 2, 3, {0xF0, 0xF1, 0xE0, 0xF7});
  tBytes garbage;
  // Collects the 253 byte values that cannot open a frame. The end bytes 0xF7, 0xF8 and 0xE7 are
  // among them and mean nothing outside a frame.
  for (int b = 0; b < 256; ++b)
    if (b != 0xF0 && b != 0xF1 && b != 0xE0) garbage.push_back(UBYTE(b));

  cTraceCapture capture;
  cRecordingConnection conn;
  conn.Feed(Concat({garbage, PackV1(m), garbage, PackV2(m), garbage, UtilFrame({0x03}), garbage}));
  const tBytes payload{0xF0, 0xF1, 0xE0, 0xF7};
  const std::vector<sEvent> expected = {MessageEvent(9, 1, 2, 3, payload), MessageEvent(9, 1, 2, 3, payload),
                                        UtilEvent({0x03})};
  EXPECT_EQ(conn.mEvents, expected);
  EXPECT_EQ(capture.Count("ERROR"), 0);
}

// A V2 header with the given announced length: start byte plus 18 header bytes.
tBytes V2Header(ULONG announced) {
  // The twelve zeros fill destination, source and method, so the length lands in bytes 15 to 18,
  // high byte first. No payload or end byte is added, since the parser is expected to reject the
  // header by its length alone.
  tBytes h{VIDUR_V2_START_BYTE, 0x00, 0x01};
  h.reserve(19);
  h.insert(h.end(), 12, 0x00);
  h.push_back(UBYTE(announced >> 24));
  h.push_back(UBYTE(announced >> 16));
  h.push_back(UBYTE(announced >> 8));
  h.push_back(UBYTE(announced));
  return h;
}

TEST(FramingParse, OversizedAnnouncedLengthIsADamagedFrame) {
  const cVIDurMessage next = MakeMessage(1, 0x40, 0x41, 0x1002, {0x7F});
  const sEvent nextEvent = MessageEvent(1, 0x40, 0x41, 0x1002, {0x7F});

  // A V1 frame that lies inside the rejected header (after its start byte) is found again.
  tBytes hiding{VIDUR_V2_START_BYTE};
  // These 12 bytes plus the 6 below make up the 18 header bytes. Read as a V2 header, the last
  // four are the length 0xFFFFFFFF; after the rejection, the scan restarts behind the 0xF1 and
  // meets this frame's own start byte.
  const tBytes inner = PackV1(MakeMessage(2, 3, 4, 5, {}));  // 12 bytes
  hiding.insert(hiding.end(), inner.begin(), inner.end());
  hiding.insert(hiding.end(), {0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF});

  struct sCase {
    const char* mName;
    tBytes mStream;
    std::vector<sEvent> mExpected;
  };
  const std::vector<sCase> cases = {
      {"0xFFFFFFFF", Concat({V2Header(0xFFFFFFFF), PackV2(next)}), {nextEvent}},
      {"one above the maximum", Concat({V2Header(VIDUR_MAX_RECEIVE_PAYLOAD + 1), PackV1(next)}), {nextEvent}},
      {"frame inside the header", Concat({hiding, PackV1(next)}), {MessageEvent(2, 3, 4, 5, {}), nextEvent}},
  };
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.mName);
    // The second pass feeds single bytes, so the rejected header has to be scanned again from what
    // the parser stored, not from the current chunk.
    for (int oneByteAtATime = 0; oneByteAtATime < 2; ++oneByteAtATime) {
      cTraceCapture capture;
      cRecordingConnection conn(4);
      if (oneByteAtATime) {
        for (UBYTE b : c.mStream) conn.Feed(&b, 1);
      } else {
        conn.Feed(c.mStream);
      }
      EXPECT_EQ(conn.mEvents, c.mExpected);
      EXPECT_EQ(capture.Count(std::string(LENGTH_ERROR) + "4"), 1);
      EXPECT_EQ(capture.Count("ERROR"), 1);
      // The announced length must be checked before memory is reserved for it. The real frames
      // here carry at most one byte, so a large capacity could only come from the bad header.
      EXPECT_LT(conn.ReceivingMessage().GetCapacity(), 1024u);
    }
  }
}

TEST(FramingParse, PayloadOfExactlyTheMaximumIsAccepted) {
  // With the "one above the maximum" row of the previous test this pins the limit as inclusive.
  tBytes payload(VIDUR_MAX_RECEIVE_PAYLOAD);
  // Marks only every 4093rd byte and leaves the others zero. The step is no multiple of 256, so
  // the marks vary: 0x00, 0xFD, 0xFA and so on.
  for (size_t i = 0; i < payload.size(); i += 4093) payload[i] = UBYTE(i);
  cTraceCapture capture;
  cRecordingConnection conn;
  conn.Feed(PackV2(MakeMessage(1, 2, 3, 4, payload)));
  ASSERT_EQ(conn.mEvents.size(), 1u);
  // Compares inside EXPECT_TRUE, so a mismatch does not make GoogleTest print the whole payload.
  EXPECT_TRUE(conn.mEvents[0].mPayload == payload);
  EXPECT_EQ(capture.Count("ERROR"), 0);
}

TEST(FramingParse, ResetReceiveStateDropsThePartialFrame) {
  const tBytes frame = PackV2(MakeMessage(1, 2, 3, 4, {1, 2, 3, 4, 5}));
  cTraceCapture capture;
  cRecordingConnection conn;
  // The frame has 25 bytes, of which 22 are fed: the start byte, 18 header bytes and 3 of 5
  // payload bytes. Without the reset, the next frame's 0xF1 0x00 would complete the payload and
  // its 0x01 would be taken for a wrong end byte.
  conn.Feed(frame.data(), frame.size() - 3);  // a truncated datagram
  conn.ResetReceiveState();
  conn.Feed(frame);
  ASSERT_EQ(conn.mEvents.size(), 1u);
  EXPECT_EQ(conn.mEvents[0].mPayload, tBytes({1, 2, 3, 4, 5}));
  EXPECT_EQ(capture.Count("ERROR"), 0);
}

TEST(FramingParse, ResetFromACallbackDropsTheRestOfTheChunk) {
  const tBytes frame = PackV1(MakeMessage(1, 2, 3, 4, {9}));
  cRecordingConnection conn;
  conn.mResetOnUtil = true;
  conn.Feed(Concat({frame, UtilFrame({'B', 'Y', 'E'}), frame, frame}));
  // Just the first frame and the utility payload arrive; the two frames after it in the same chunk
  // are gone.
  EXPECT_EQ(conn.mEvents.size(), 2u);
  conn.mResetOnUtil = false;
  // The reset discards the current chunk only, so a frame in a new call is parsed normally.
  conn.Feed(frame);
  EXPECT_EQ(conn.mEvents.size(), 3u);
}

// --- Chunking ----------------------------------------------------------------------

// Random valid frames with noise between them, and the events they must give.
void RandomStream(std::mt19937& rng, int frames, tBytes& stream, std::vector<sEvent>& expected) {
  // Both bounds are inclusive, and all draws come from the caller's generator, so its seed and the
  // order of calls determine the stream.
  auto pick = [&rng](ULONG lo, ULONG hi) { return std::uniform_int_distribution<ULONG>(lo, hi)(rng); };
  for (int f = 0; f < frames; ++f) {
    for (ULONG g = pick(0, 4); g > 0; --g) {
      UBYTE b;
      // Start bytes are drawn again, because one in the noise would open a frame and swallow the
      // valid one behind it.
      do b = UBYTE(pick(0, 255));
      while (b == 0xF0 || b == 0xF1 || b == 0xE0);
      stream.push_back(b);
    }
    // About half of the payloads have at most 8 bytes, including none, and the others up to 700,
    // so frames both fit into and span the chunk sizes used below.
    tBytes payload(pick(0, 1) ? pick(0, 8) : pick(0, 700));
    for (UBYTE& b : payload) b = UBYTE(pick(0, 255));
    const UWORD conn = UWORD(pick(0, 0xFFFF));
    // Declarators are initialised from left to right, which fixes the order of the draws. As
    // arguments of a single call their order would be unspecified.
    const ULONG dest = pick(0, 0xFFFFFFFF), src = pick(0, 0xFFFFFFFF), method = pick(0, 0xFFFFFFFF);
    const cVIDurMessage m = MakeMessage(conn, dest, src, method, payload);
    tBytes frame;
    switch (pick(0, 2)) {
      case 0:
        frame = PackV1(m);
        // V1 carries only the low 16 bits of these values, so the expected event is masked as
        // well.
        expected.push_back(MessageEvent(conn, dest & 0xFFFF, src & 0xFFFF, method & 0xFFFF, payload));
        break;
      case 1:
        frame = PackV2(m);
        expected.push_back(MessageEvent(conn, dest, src, method, payload));
        break;
      default:
        frame = UtilFrame(payload);
        expected.push_back(UtilEvent(payload));
        break;
    }
    stream.insert(stream.end(), frame.begin(), frame.end());
  }
}

// Feeds the stream in chunks of random sizes (1 .. maxChunk) and returns the events.
std::vector<sEvent> FeedChunked(const tBytes& stream, std::mt19937& rng, size_t maxChunk, int* errors) {
  // Created before anything is fed, so it sees the error lines of the whole stream.
  cTraceCapture capture;
  cRecordingConnection conn;
  size_t pos = 0;
  while (pos < stream.size()) {
    size_t n = std::uniform_int_distribution<size_t>(1, maxChunk)(rng);
    // Cuts the last chunk to what is left. With maxChunk 1 this is byte by byte; maxChunk must be
    // at least 1 for the loop to advance.
    n = std::min(n, stream.size() - pos);
    conn.Feed(stream.data() + pos, n);
    pos += n;
  }
  if (errors) *errors = capture.Count("ERROR");
  return conn.mEvents;
}

TEST(FramingParse, ChunkingNeverChangesTheResultOnValidStreams) {
  // The fixed seed gives the same streams on each run with the same standard library, so the round
  // number in a failure can be replayed.
  std::mt19937 rng(20240613);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    tBytes stream;
    std::vector<sEvent> expected;
    RandomStream(rng, 30, stream, expected);
    for (size_t maxChunk : {stream.size(), size_t(1), size_t(7), size_t(300)}) {
      SCOPED_TRACE(maxChunk);
      int errors = -1;
      EXPECT_EQ(FeedChunked(stream, rng, maxChunk, &errors), expected);
      EXPECT_EQ(errors, 0);
    }
  }
}

// Damage makes the right events hard to predict, so one parse serves as reference for the others:
// the same bytes in other chunk sizes must give the same events and the same number of errors.
TEST(FramingParse, ChunkingNeverChangesTheResultOnDamagedStreams) {
  std::mt19937 rng(777);
  auto pick = [&rng](ULONG lo, ULONG hi) { return std::uniform_int_distribution<ULONG>(lo, hi)(rng); };
  int totalErrors = 0;
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    tBytes valid;
    // The events of the undamaged stream no longer apply, so they are thrown away.
    std::vector<sEvent> ignored;
    RandomStream(rng, 20, valid, ignored);
    // Flip, drop and insert bytes (also start and end bytes) and drop in oversized headers.
    tBytes stream;
    const UBYTE markers[] = {0xF0, 0xF1, 0xE0, 0xF7, 0xF8, 0xE7, 0xFF, 0x00};
    for (UBYTE b : valid) {
      // Four of 61 outcomes change the stream, about one byte in 15: drop it, replace it with a
      // marker, add a marker after it, or put an oversized header before it.
      switch (pick(0, 60)) {
        case 0: break;
        case 1: stream.push_back(markers[pick(0, 7)]); break;
        case 2: stream.push_back(b); stream.push_back(markers[pick(0, 7)]); break;
        case 3: {
          const tBytes h = V2Header(pick(VIDUR_MAX_RECEIVE_PAYLOAD + 1, 0xFFFFFFFF));
          stream.insert(stream.end(), h.begin(), h.end());
          stream.push_back(b);
          break;
        }
        default: stream.push_back(b); break;
      }
    }
    int wholeErrors = -1;
    const std::vector<sEvent> whole = FeedChunked(stream, rng, stream.size() + 1, &wholeErrors);
    totalErrors += wholeErrors;
    for (size_t maxChunk : {size_t(1), size_t(5), size_t(256)}) {
      SCOPED_TRACE(maxChunk);
      int errors = -1;
      EXPECT_EQ(FeedChunked(stream, rng, maxChunk, &errors), whole);
      EXPECT_EQ(errors, wholeErrors);
    }
  }
  EXPECT_GT(totalErrors, 40);  // the streams really were damaged
}

// --- Delivery ----------------------------------------------------------------------

class cDeliveringConnection : public cRecordingConnection {
public:
  using cRecordingConnection::cRecordingConnection;
  void VIDurMessageReceived(cVIDurMessage& m) override {
    // Delivery comes first, so the recorded event shows the message after the id was stamped and
    // the payload rewritten.
    DeliverReceivedMessage(m, GetConnectionId());
    cRecordingConnection::VIDurMessageReceived(m);
  }
};

// Gives each test its own router through the global pointer and puts the previous one back, also
// when an ASSERT ends the test early.
class FramingDelivery : public ::testing::Test {
protected:
  void SetUp() override {
    mSavedRouter = gRegistryRouter;
    mRouter = new cRegistryRouter();
    gRegistryRouter = mRouter;
  }
  void TearDown() override {
    // Restored before the delete, so the global pointer does not refer to a destroyed router.
    gRegistryRouter = mSavedRouter;
    delete mRouter;
  }
  cRegistryRouter* mRouter = nullptr;
  cRegistryRouter* mSavedRouter = nullptr;
};

TEST_F(FramingDelivery, StampsLocalIdAndRewritesInformListSubscriber) {
  // Methods 6 and 7 add and remove a subscriber, whose id is the first 16-bit word of the payload.
  // With local id 3, the payload 00 07 10 01 becomes 00 03 10 01. One byte is too short for an id
  // and must stay as it is, as must the payload of other methods.
  struct sCase {
    const char* mName;
    tBytes mFrame;
    tBytes mExpectedPayload;
  };
  // One connection for all rows, in this order: the first frame finds no payload array,
  // the one-byte request then arrives in a reused buffer larger than its payload.
  const std::vector<sCase> cases = {
      {"add, empty payload, first frame",
       {0xF0, 0x00, 0x01, 0x00, 0x01, 0x00, 0x77, 0x00, 0x06, 0x00, 0x00, 0xF7}, {}},
      {"add, subscriber 7", PackV1(MakeMessage(7, 1, 0x77, 6, {0x00, 0x07, 0x10, 0x01})),
       {0x00, 0x03, 0x10, 0x01}},
      {"add, one byte", PackV1(MakeMessage(7, 1, 0x77, 6, {0x07})), {0x07}},
      {"remove, one byte", PackV2(MakeMessage(7, 1, 0x77, 7, {0x07})), {0x07}},
      {"remove, subscriber 7 (V2)", PackV2(MakeMessage(7, 1, 0x77, 7, {0x00, 0x07})), {0x00, 0x03}},
      {"other method untouched", PackV2(MakeMessage(7, 1, 0x77, 10, {0x00, 0x07})), {0x00, 0x07}},
  };
  // The local id 3 differs from the ids in the frames (1 and 7), so an event with 3 shows that the
  // stamp was applied.
  cDeliveringConnection conn(3);
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.mName);
    // Messages stay queued from row to row, so the check is for growth by one and not for a fixed
    // count.
    const ULONG queuedBefore = mRouter->GetNumberOfMessagesInBuffer();
    conn.mEvents.clear();
    conn.Feed(c.mFrame);
    ASSERT_EQ(conn.mEvents.size(), 1u);
    EXPECT_EQ(conn.mEvents[0].mConnectionId, 3);
    EXPECT_EQ(conn.mEvents[0].mPayload, c.mExpectedPayload);
    EXPECT_EQ(mRouter->GetNumberOfMessagesInBuffer(), queuedBefore + 1);
  }
}

TEST(FramingDeliveryNoRouter, DeliveryWithoutRouterOnlyStamps) {
  cRegistryRouter* saved = gRegistryRouter;
  // With no router there is nowhere to queue the message, but the id and the subscriber word in
  // the payload must still change to 42.
  gRegistryRouter = nullptr;
  cVIDurMessage m = MakeMessage(9, 1, 2, M_OBJECT_ADD_TO_INFORM_LIST, {0x00, 0x09});
  DeliverReceivedMessage(m, 42);
  // EXPECT instead of ASSERT lets the test continue after a failure, so the global pointer is
  // restored below.
  EXPECT_EQ(m.mConnectionId, 42);
  EXPECT_EQ(m.GetDataBufferUWORD(0), 42);
  gRegistryRouter = saved;
}

// --- The fuzz entry in the normal build ----------------------------------------------

// Sends stdout (where the trace lines go) to /dev/null while alive.
class cQuietStdout {
public:
  cQuietStdout() {
    // Text already buffered belongs to the real stdout. Without this flush it would be written
    // after the switch and lost.
    fflush(stdout);
    // Keeps a second descriptor for the original stdout, the only way back to it once descriptor 1
    // is replaced.
    mSaved = dup(1);
    const int null = open("/dev/null", O_WRONLY);
    // If /dev/null cannot be opened, stdout simply stays as it is and the test runs noisily.
    if (null >= 0) {
      dup2(null, 1);
      close(null);
    }
  }
  ~cQuietStdout() {
    // Pushes the remaining trace lines to /dev/null before descriptor 1 is switched back;
    // otherwise they would appear on the real stdout.
    fflush(stdout);
    if (mSaved >= 0) {
      dup2(mSaved, 1);
      close(mSaved);
    }
  }

private:
  int mSaved;
};

std::vector<tBytes> ReadCorpus(const std::string& dir) {
  std::vector<tBytes> inputs;
  // A directory that cannot be opened gives an empty list, which the caller's size check turns
  // into a test failure.
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      // Skips "." and ".." as well as hidden files.
      if (e->d_name[0] == '.') continue;
      std::ifstream in(dir + "/" + e->d_name, std::ios::binary);
      inputs.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    closedir(d);
  }
  return inputs;
}

TEST(FramingFuzzEntry, RunsOverCorpusAndDeterministicRandomInputs) {
  const std::vector<tBytes> corpus = ReadCorpus(ZMX_STREAM_PARSER_CORPUS);
  // Checked before stdout is silenced, so the failure message with the path stays visible.
  ASSERT_GE(corpus.size(), 3u) << ZMX_STREAM_PARSER_CORPUS;

  std::mt19937 rng(4242);
  auto pick = [&rng](size_t lo, size_t hi) { return std::uniform_int_distribution<size_t>(lo, hi)(rng); };
  // The frame markers are joined by 0x06 and 0x07, the add and remove methods of the delivery
  // test, so that random input reaches those paths more often.
  const UBYTE markers[] = {0xF0, 0xF1, 0xE0, 0xF7, 0xF8, 0xE7, 0xFF, 0x00, 0x06, 0x07};
  // Lives until the end of the test, so every call of the fuzz entry below runs with stdout
  // redirected.
  cQuietStdout quiet;
  for (const tBytes& input : corpus) LLVMFuzzerTestOneInput(input.data(), input.size());
  // Even runs mutate a corpus entry and odd runs build random input. No result is compared: the
  // test passes if each call returns without a crash or sanitizer report.
  for (int run = 0; run < 20000; ++run) {
    tBytes input;
    if (run % 2 == 0 && !corpus.empty()) {
      // Mutate a seed: overwrite, insert and cut bytes.
      input = corpus[pick(0, corpus.size() - 1)];
      // Erasing can empty the input. The loop must stop then, because size() - 1 would wrap around
      // to a huge index.
      for (size_t k = pick(1, 6); k > 0 && !input.empty(); --k) {
        const size_t at = pick(0, input.size() - 1);
        switch (pick(0, 2)) {
          case 0: input[at] = pick(0, 1) ? markers[pick(0, 9)] : UBYTE(pick(0, 255)); break;
          case 1: input.insert(input.begin() + long(at), markers[pick(0, 9)]); break;
          default: input.erase(input.begin() + long(at)); break;
        }
      }
    } else {
      input.resize(pick(0, 300));
      // One byte in four comes from the markers. With uniform bytes only 3 in 256 would be start
      // bytes, and few inputs would get far into a frame.
      for (UBYTE& b : input) b = pick(0, 3) == 0 ? markers[pick(0, 9)] : UBYTE(pick(0, 255));
    }
    LLVMFuzzerTestOneInput(input.data(), input.size());
  }
  SUCCEED();
}

}  // namespace

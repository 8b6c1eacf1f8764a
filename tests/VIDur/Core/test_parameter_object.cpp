// Parameter objects: table decoding, index and length checks, informs, syncs and the
// local setter shared with MIDI and recall.
#include <gtest/gtest.h>

#include <string>

#include "ParameterObject.h"
#include "Support/TestRouter.h"
#include "TraceCapture.h"

namespace {

// A small matrix object: gains of 4 inputs x 8 zones (only `zones` in use), a mute per
// input, a read-only total per input, a name, and a record that links may not sync.
class cMatrixObject : public cParameterObject {
public:
  // The kinds let one switch case serve a whole row of methods, so all 32 gain methods arrive as
  // K_GAIN with their indexes already worked out.
  enum eKind { K_GAIN, K_MUTE, K_TOTAL, K_NAME, K_RECORD };
  // Dimension codes start at 1 because a 0 in a table row means the row has no index in that
  // position. DimensionSize turns a code into its limit.
  enum eDimension : UBYTE { INPUTS = 1, ZONES = 2 };
  // Each range starts where the previous one ends, giving MUTE 4128, TOTAL 4132, NAME 4136, RECORD
  // 4137 and PARAMETERS 42. Resizing a range means changing these sums, the row counts in ROWS and
  // the array sizes together.
  static constexpr VX_NET_DATA_SCALE GAIN = 4096, MUTE = GAIN + 32, TOTAL = MUTE + 4, NAME = TOTAL + 4,
                                     RECORD = NAME + 1, PARAMETERS = RECORD + 1 - 4096;
  // Lies below 4096, outside the table's range, so HandleMethod has to answer it.
  static constexpr VX_NET_DATA_SCALE ECHO = 300;

  explicit cMatrixObject(int zones) : cParameterObject("Matrix", PARAMETERS, TABLE), mZones(zones) {}
  ~cMatrixObject() override {
    cSyscallLocker lock;
    // Unregisters under the lock while this class's overrides still exist. Once the base
    // destructor runs, virtual calls no longer reach them.
    Unregister();
  }

  UWORD mGain[4][8] = {};
  // Where a gain is heading: what MIDI peers are shown.
  UWORD mTarget[4][8] = {};
  bool mMute[4] = {};
  std::string mName = "none";
  // One entry per SetParameter call. Tests read an empty list as proof that a message was turned
  // away before it reached the setter.
  std::vector<eParameterOrigin> mOrigins;

protected:
  // Gets a look at a message before the table does, so it must return false for whatever it does
  // not own; otherwise parameter methods would stop here and never be set.
  bool HandleMethod(cVIDurMessage& message) override {
    if (message.mMethod != ECHO) return false;
    Reply(message, M_REPLY_OK, message.GetDataBuffer(), message.GetLength());
    return true;
  }
  eSetResult SetParameter(const sParameter& p, const sParameterValue& value, cVIDurMessage&,
                          eParameterOrigin origin) override {
    // Recorded before the switch, so even a kind that stores nothing leaves a trace of the call.
    mOrigins.push_back(origin);
    switch (p.Kind()) {
      case K_GAIN: mGain[p.mFirst][p.mSecond] = value.Word(); return PARAMETER_INFORM;
      case K_MUTE: mMute[p.mFirst] = value.Flag(); return PARAMETER_INFORM;
      // Reads up to the terminating zero. This relies on PARAMETER_TEXT messages without one being
      // dropped earlier, as the refused "ab" case below checks.
      case K_NAME: mName = reinterpret_cast<const char*>(value.Bytes()); return PARAMETER_INFORM;
      // RECORD ends up here: it is accepted, but nothing is stored. TOTAL cannot, since its row is
      // not settable.
      default: return PARAMETER_HANDLED;
    }
  }
  bool GetParameter(const sParameter& p, cVIDurMessage& value) const override {
    switch (p.Kind()) {
      case K_GAIN: nParameterValue::SetUWORD(value, mGain[p.mFirst][p.mSecond]); return true;
      case K_MUTE: nParameterValue::SetFlag(value, mMute[p.mFirst]); return true;
      // Computed on each read from zones 0 and 1, so it needs no storage and follows the gains.
      // The sum is cut to 16 bits and wraps above 0xFFFF.
      case K_TOTAL: nParameterValue::SetUWORD(value, UWORD(mGain[p.mFirst][0] + mGain[p.mFirst][1])); return true;
      // NAME and RECORD have no readable value. Returning false makes InformParameter send nothing
      // for them.
      default: return false;
    }
  }
  // Departs from GetParameter in one case, a MIDI reader asking for a gain, which gets the target
  // instead of the current value. Other kinds and origins fall through to the ordinary read.
  bool GetParameterFor(const sParameter& p, cVIDurMessage& value, eParameterOrigin origin) const override {
    if (origin != PARAMETER_FROM_MIDI || p.Kind() != K_GAIN) return GetParameter(p, value);
    nParameterValue::SetUWORD(value, mTarget[p.mFirst][p.mSecond]);
    return true;
  }
  // Gives the number of valid indexes, not the array size. With two zones in use, zone 2 is out of
  // range although mGain has room for eight.
  int DimensionSize(UBYTE dimension) const override { return dimension == ZONES ? mZones : 4; }

private:
  static const sParameterRow ROWS[];
  static const cParameterTable TABLE;
  int mZones;
};

// A gain's offset splits by the stride of 8: offset 25 gives input 3, zone 1. A stride of 0 leaves
// the whole offset as the first index, so MUTE + 2 is input 2. The number before the type is the
// fewest payload bytes a set needs.
const sParameterRow cMatrixObject::ROWS[] = {
    {GAIN, 32, K_GAIN, 8, INPUTS, ZONES, 2, PARAMETER_UWORD, PARAMETER_SETTABLE | PARAMETER_RECALLABLE},
    {MUTE, 4, K_MUTE, 0, INPUTS, 0, 1, PARAMETER_BOOL, PARAMETER_SETTABLE},
    {TOTAL, 4, K_TOTAL, 0, INPUTS, 0, 0, PARAMETER_UWORD, 0},
    {NAME, 1, K_NAME, 0, 0, 0, 1, PARAMETER_TEXT, PARAMETER_SETTABLE},
    {RECORD, 1, K_RECORD, 0, 0, 0, 4, PARAMETER_BYTES, PARAMETER_SETTABLE | PARAMETER_NO_SYNC},
};
// Must stay below ROWS: statics in one file are initialised in order of definition, and the table
// is built from the rows.
const cParameterTable cMatrixObject::TABLE(cMatrixObject::ROWS);

// Puts a matrix object with two zones in use between two recording objects, so a test can tell
// what a sender hears from what another subscriber hears.
class ParameterObjectTest : public cRouterFixture {
protected:
  void SetUp() override {
    cRouterFixture::SetUp();
    mObject = std::make_unique<cMatrixObject>(2);
    mListener = std::make_unique<cRecordingObject>("Listener", 64);
    mOther = std::make_unique<cRecordingObject>("Other", 64);
  }
  void TearDown() override {
    // The objects go before the base TearDown, in the reverse of SetUp, so they can still
    // unregister while the fixture is up.
    mObject.reset();
    mListener.reset();
    mOther.reset();
    cRouterFixture::TearDown();
  }
  // Subscribes who to parameter (delivered at method 5000 + parameter offset).
  void Subscribe(cRecordingObject& who, VX_NET_DATA_SCALE parameter, bool sync = false) {
    // Does not drain the queue, so a test that asks for a sync must call Drain before it looks at
    // what arrived.
    cSyscallLocker lock;
    mObject->AddObjectToInformList(LOCAL_CONNECTION_ID, who.GetHandle(), 5000 + (parameter - 4096), parameter, 0,
                                   sync ? 1 : 0, false);
  }
  void Send(cRecordingObject& from, VX_NET_DATA_SCALE method, const std::vector<UBYTE>& payload) {
    Post(MakeMessage(LOCAL_CONNECTION_ID, mObject->GetHandle(), from.GetHandle(), method, payload));
    // Delivers the set and the informs it causes before returning, so callers can check results at
    // once.
    Drain();
  }

  std::unique_ptr<cMatrixObject> mObject;
  std::unique_ptr<cRecordingObject> mListener;
  std::unique_ptr<cRecordingObject> mOther;
};

TEST_F(ParameterObjectTest, ClientSetIsDecodedAppliedAndInformedToEveryoneButTheSender) {
  const VX_NET_DATA_SCALE method = cMatrixObject::GAIN + 8 * 3 + 1;  // input 3, zone 1
  Subscribe(*mListener, method);
  Subscribe(*mOther, method);
  Send(*mOther, method, {0x12, 0x34});
  // Payload words are big-endian: bytes 0x12, 0x34 become 0x1234.
  EXPECT_EQ(mObject->mGain[3][1], 0x1234);
  ASSERT_EQ(mListener->Received().size(), 1u);
  // Offset 25 arrives as method 5025, the number given when subscribing rather than the
  // parameter's own.
  EXPECT_EQ(mListener->Received()[0].mMethod, 5000u + (method - 4096));
  EXPECT_EQ(mListener->Received()[0].mPayload, (std::vector<UBYTE>{0x12, 0x34}));
  EXPECT_EQ(mOther->ReceivedCount(), 0u);
  EXPECT_EQ(mObject->mOrigins.back(), PARAMETER_FROM_MESSAGE);
}

TEST_F(ParameterObjectTest, RefusedMessagesChangeNothingAndReachNobody) {
  struct sCase {
    const char* mWhat;
    VX_NET_DATA_SCALE mMethod;
    std::vector<UBYTE> mPayload;
    const char* mTrace;
  };
  const sCase cases[] = {
      {"zone beyond the zones in use", cMatrixObject::GAIN + 2, {0, 1}, "Matrix: parameter 0x1002 out of range"},
      {"short gain", cMatrixObject::GAIN + 1, {7}, "Matrix: message 0x1001 dropped, 1 bytes where 2 are needed"},
      {"empty mute", cMatrixObject::MUTE, {}, "Matrix: message 0x1020 dropped, 0 bytes where 1 are needed"},
      {"text without its end", cMatrixObject::NAME, {'a', 'b'}, "Matrix: message 0x1028 dropped, its text has no end"},
  };
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.mWhat);
    // The listener subscribes to the very method being sent, so its silence shows a refusal and
    // not a missing subscription.
    Subscribe(*mListener, c.mMethod);
    cTraceCapture trace;
    Send(*mOther, c.mMethod, c.mPayload);
    EXPECT_EQ(trace.Count(c.mTrace), 1);
    EXPECT_EQ(mListener->ReceivedCount(), 0u);
    EXPECT_TRUE(mObject->mOrigins.empty());
  }
  EXPECT_EQ(mObject->mName, "none");
}

TEST_F(ParameterObjectTest, ReadOnlyAndUndeclaredMethodsGoToTheBaseAndOwnMethodsComeFirst) {
  cTraceCapture trace;
  Send(*mOther, cMatrixObject::TOTAL, {0, 1});
  EXPECT_TRUE(mObject->mOrigins.empty());
  Send(*mOther, cMatrixObject::ECHO, {9, 8});
  // The one message is the echo reply, which also shows that the attempt to set TOTAL sent its
  // sender nothing.
  ASSERT_EQ(mOther->Received().size(), 1u);
  EXPECT_EQ(mOther->Received()[0].mMethod, VX_NET_DATA_SCALE(M_REPLY_OK));
  EXPECT_EQ(mOther->Received()[0].mPayload, (std::vector<UBYTE>{9, 8}));
}

TEST_F(ParameterObjectTest, SyncSendsTheCurrentValueInTheParametersOwnForm) {
  mObject->mGain[2][0] = 0x0102;
  mObject->mGain[2][1] = 0x0304;
  mObject->mMute[1] = true;
  Subscribe(*mListener, cMatrixObject::GAIN + 16, true);
  Subscribe(*mListener, cMatrixObject::MUTE + 1, true);
  Subscribe(*mListener, cMatrixObject::TOTAL + 2, true);
  Subscribe(*mListener, cMatrixObject::RECORD, true);  // no sync for it
  Subscribe(*mListener, cMatrixObject::GAIN + 2, true);  // zone 2 is not in use: nothing
  // Capture starts after the RECORD and zone 2 subscriptions, so the single trace counted can come
  // from NAME alone.
  cTraceCapture trace;
  Subscribe(*mListener, cMatrixObject::NAME, true);  // a value it does not give: as undeclared
  EXPECT_EQ(trace.Count("UpdateNewObject needs overloading to enable sync-up"), 1);
  Drain();
  const auto got = mListener->Received();
  // Of the six subscriptions, the three with a readable value and valid indexes sync, in the order
  // they were made.
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].mPayload, (std::vector<UBYTE>{0x01, 0x02}));
  EXPECT_EQ(got[1].mPayload, (std::vector<UBYTE>{1}));
  EXPECT_EQ(got[2].mMethod, 5000u + (cMatrixObject::TOTAL + 2 - 4096));
  // Input 2's total: 0x0102 + 0x0304 = 0x0406.
  EXPECT_EQ(got[2].mPayload, (std::vector<UBYTE>{0x04, 0x06}));
}

TEST_F(ParameterObjectTest, ReadersOfAnotherOriginMayBeShownAnotherValue) {
  mObject->mGain[1][1] = 0x0100;
  mObject->mTarget[1][1] = 0x0200;
  // Input 1, zone 1: the current gain and the target are given different values there, so each
  // read shows which one was used.
  const VX_NET_DATA_SCALE gain = cMatrixObject::GAIN + 8 + 1;
  struct sCase {
    eParameterOrigin mOrigin;
    UWORD mExpected;
  };
  for (const sCase& c : {sCase{PARAMETER_FROM_LOCAL, 0x0100}, sCase{PARAMETER_FROM_MESSAGE, 0x0100},
                         sCase{PARAMETER_FROM_MIDI, 0x0200}}) {
    cVIDurMessage value;
    ASSERT_TRUE(mObject->ReadParameter(gain, value, c.mOrigin)) << int(c.mOrigin);
    EXPECT_EQ(value.GetDataBufferUWORD(0), c.mExpected) << int(c.mOrigin);
  }
  // The range checks come first, whoever reads; a link's sync sees the current value.
  cVIDurMessage value;
  EXPECT_FALSE(mObject->ReadParameter(cMatrixObject::GAIN + 2, value, PARAMETER_FROM_MIDI));
  Subscribe(*mListener, gain, true);
  Drain();
  ASSERT_EQ(mListener->Received().size(), 1u);
  EXPECT_EQ(mListener->Received()[0].mPayload, (std::vector<UBYTE>{0x01, 0x00}));
}

TEST_F(ParameterObjectTest, LocalSetterTakesTheSamePathAndInformsEverySubscriber) {
  const VX_NET_DATA_SCALE method = cMatrixObject::MUTE + 2;
  Subscribe(*mListener, method);
  Subscribe(*mOther, method);
  {
    cSyscallLocker lock;
    EXPECT_TRUE(mObject->SetParameterUBYTE(method, 1, PARAMETER_FROM_MIDI));
    // Refused setters return false and leave mOrigins alone, which is why exactly one origin is
    // expected below.
    EXPECT_FALSE(mObject->SetParameterUWORD(cMatrixObject::GAIN + 3, 5));  // zone 3 not in use
    EXPECT_FALSE(mObject->SetParameterUWORD(cMatrixObject::TOTAL, 5));     // read-only
  }
  Drain();
  EXPECT_TRUE(mObject->mMute[2]);
  ASSERT_EQ(mObject->mOrigins.size(), 1u);
  EXPECT_EQ(mObject->mOrigins[0], PARAMETER_FROM_MIDI);
  EXPECT_EQ(mListener->ReceivedCount(), 1u);
  EXPECT_EQ(mOther->ReceivedCount(), 1u);
  cVIDurMessage value;
  ASSERT_TRUE(mObject->ReadParameter(method, value));
  // A mute reads back as a single byte, matching its PARAMETER_BOOL row, not as a word.
  EXPECT_EQ(value.GetLength(), 1u);
  EXPECT_EQ(value.GetDataBufferUBYTE(0), 1);
}

TEST_F(ParameterObjectTest, InformParameterSendsTheCurrentValueToEverySubscriber) {
  mObject->mGain[1][1] = 0x0A0B;
  Subscribe(*mListener, cMatrixObject::GAIN + 9);
  Subscribe(*mOther, cMatrixObject::GAIN + 9);
  Subscribe(*mListener, cMatrixObject::NAME);
  {
    cSyscallLocker lock;
    mObject->InformParameter(cMatrixObject::GAIN + 9);
    mObject->InformParameter(cMatrixObject::GAIN + 10);  // nobody listens
    // NAME does have a subscriber; nothing goes out because GetParameter returns false for it. The
    // listener's count of one depends on that.
    mObject->InformParameter(cMatrixObject::NAME);       // no value to give
  }
  Drain();
  ASSERT_EQ(mListener->Received().size(), 1u);
  EXPECT_EQ(mListener->Received()[0].mSource, mObject->GetHandle());
  EXPECT_EQ(mListener->Received()[0].mPayload, (std::vector<UBYTE>{0x0A, 0x0B}));
  EXPECT_EQ(mOther->ReceivedCount(), 1u);
}

TEST_F(ParameterObjectTest, ValueHelpersReplyAndInformWithoutTheHeaderByHand) {
  Subscribe(*mListener, cMatrixObject::GAIN);
  {
    cSyscallLocker lock;
    // Sends the value passed in, not the stored one: mGain[0][0] is still 0 while the listener
    // receives 0xBEEF.
    mObject->InformOwnUWORD(cMatrixObject::GAIN, 0xBEEF);
    mObject->InformOwnUWORD(cMatrixObject::GAIN + 1, 0xDEAD);  // nobody listens
    // Addressed straight to a handle, so no subscription is needed and the method arrives as 300,
    // without the mapping to 5000 and up.
    mObject->SendULONG(LOCAL_CONNECTION_ID, mOther->GetHandle(), 300, 0x01020304);
  }
  Drain();
  ASSERT_EQ(mListener->Received().size(), 1u);
  EXPECT_EQ(mListener->Received()[0].mSource, mObject->GetHandle());
  EXPECT_EQ(mListener->Received()[0].mPayload, (std::vector<UBYTE>{0xBE, 0xEF}));
  ASSERT_EQ(mOther->Received().size(), 1u);
  EXPECT_EQ(mOther->Received()[0].mMethod, 300u);
  EXPECT_EQ(mOther->Received()[0].mPayload, (std::vector<UBYTE>{1, 2, 3, 4}));
}

TEST_F(ParameterObjectTest, InformParameterSendsTheValueSyncsWouldGive) {
  mObject->mGain[1][0] = 0x0100;
  mObject->mGain[1][1] = 0x0023;
  Subscribe(*mListener, cMatrixObject::TOTAL + 1);
  Subscribe(*mListener, cMatrixObject::GAIN + 2);  // zone 2 is not in use
  Subscribe(*mListener, cMatrixObject::RECORD);    // no value to read
  {
    cSyscallLocker lock;
    mObject->InformParameter(cMatrixObject::TOTAL + 1);
    mObject->InformParameter(cMatrixObject::GAIN + 2);
    mObject->InformParameter(cMatrixObject::RECORD);
    mObject->InformParameter(cMatrixObject::TOTAL);  // nobody listens
  }
  Drain();
  ASSERT_EQ(mListener->Received().size(), 1u);
  EXPECT_EQ(mListener->Received()[0].mMethod, 5000u + (cMatrixObject::TOTAL + 1 - 4096));
  EXPECT_EQ(mListener->Received()[0].mSource, mObject->GetHandle());
  // A total works although it is read-only, because informing uses the read path: 0x0100 + 0x0023
  // = 0x0123.
  EXPECT_EQ(mListener->Received()[0].mPayload, (std::vector<UBYTE>{0x01, 0x23}));
}

// An object that takes a level up to 1000 (more is stored as 1000), refuses a mode above 3,
// and passes a refused route on as the route it holds.
class cLimitObject : public cParameterObject {
public:
  static constexpr VX_NET_DATA_SCALE LEVEL = 4096, MODE = 4097, ROUTE = 4098;
  static constexpr UWORD MAX_LEVEL = 1000;

  cLimitObject() : cParameterObject("Limits", 3, TABLE) {}
  ~cLimitObject() override {
    cSyscallLocker lock;
    Unregister();
  }

  UWORD mLevel = 0;
  UBYTE mMode = 0;
  UBYTE mRoute = 0;

protected:
  eSetResult SetParameter(const sParameter& p, const sParameterValue& value, cVIDurMessage& message,
                          eParameterOrigin) override {
    switch (p.mMethod) {
      case LEVEL:
        mLevel = value.Word() > MAX_LEVEL ? MAX_LEVEL : value.Word();
        // Writes the stored level back into the message, so the inform carries what was kept. A
        // sent 5000 goes out as 1000, and the difference is what makes the sender hear back.
        nParameterValue::SetUWORD(message, mLevel);
        return PARAMETER_INFORM;
      case MODE:
        // Leaves mMode and the message untouched. The sender is then told the held mode and other
        // subscribers hear nothing.
        if (value.Byte() > 3) return PARAMETER_REFUSED;
        mMode = value.Byte();
        return PARAMETER_INFORM;
      default:
        // Unlike a refused mode, this sends the held route to the other subscribers as well as to
        // the sender.
        if (value.Byte() > 3) return InformHeldValue(p, message);
        mRoute = value.Byte();
        return PARAMETER_INFORM;
    }
  }
  // Must answer for all three parameters, since the value a refused sender hears back is the one
  // held here.
  bool GetParameter(const sParameter& p, cVIDurMessage& value) const override {
    if (p.mMethod == LEVEL)
      nParameterValue::SetUWORD(value, mLevel);
    else
      nParameterValue::SetUBYTE(value, p.mMethod == MODE ? mMode : mRoute);
    return true;
  }

private:
  static const sParameterRow ROWS[];
  static const cParameterTable TABLE;
};

const sParameterRow cLimitObject::ROWS[] = {
    ParameterRow(LEVEL, 2, PARAMETER_UWORD, PARAMETER_SETTABLE),
    ParameterRow(MODE, 1, PARAMETER_UBYTE, PARAMETER_SETTABLE),
    ParameterRow(ROUTE, 1, PARAMETER_UBYTE, PARAMETER_SETTABLE),
};
const cParameterTable cLimitObject::TABLE(cLimitObject::ROWS);

class StoredValueTest : public cRouterFixture {
protected:
  void SetUp() override {
    cRouterFixture::SetUp();
    mObject = std::make_unique<cLimitObject>();
    mSender = std::make_unique<cRecordingObject>("Sender", 8);
    mOther = std::make_unique<cRecordingObject>("Other", 8);
  }
  void TearDown() override {
    mObject.reset();
    mSender.reset();
    mOther.reset();
    cRouterFixture::TearDown();
  }
  void Subscribe(cRecordingObject& who, VX_NET_DATA_SCALE parameter) {
    cSyscallLocker lock;
    mObject->AddObjectToInformList(LOCAL_CONNECTION_ID, who.GetHandle(), 5000 + (parameter - 4096), parameter, 0, 0,
                                   false);
  }
  void Send(cRecordingObject& from, VX_NET_DATA_SCALE method, const std::vector<UBYTE>& payload) {
    Post(MakeMessage(LOCAL_CONNECTION_ID, mObject->GetHandle(), from.GetHandle(), method, payload));
    Drain();
  }
  // Keeps payloads only, so whole deliveries compare in one line; method numbers need their own
  // check.
  static std::vector<std::vector<UBYTE>> Payloads(cRecordingObject& who) {
    std::vector<std::vector<UBYTE>> out;
    for (const auto& r : who.Received()) out.push_back(r.mPayload);
    return out;
  }

  std::unique_ptr<cLimitObject> mObject;
  std::unique_ptr<cRecordingObject> mSender;
  std::unique_ptr<cRecordingObject> mOther;
};

// The sender hears back only what the object did not take as sent; the others hear what
// the object stored, never a value it refused.
TEST_F(StoredValueTest, TheSenderHearsTheStoredValueOnlyWhenItDiffersFromWhatItSent) {
  mObject->mRoute = 2;
  struct sCase {
    const char* mWhat;
    VX_NET_DATA_SCALE mMethod;
    std::vector<UBYTE> mSent;
    std::vector<std::vector<UBYTE>> mSender;
    std::vector<std::vector<UBYTE>> mOther;
  };
  // The cases share one object and run in order. The refused mode 9 answers 3 because the case
  // before it stored 3, and the level ends at 1000 from the clamped case. Bytes 0x13, 0x88 are
  // 5000; 0x03, 0xE8 are 1000.
  const sCase cases[] = {
      {"level taken as sent", cLimitObject::LEVEL, {0x01, 0x00}, {}, {{0x01, 0x00}}},
      {"level clamped", cLimitObject::LEVEL, {0x13, 0x88}, {{0x03, 0xE8}}, {{0x03, 0xE8}}},
      {"mode taken as sent", cLimitObject::MODE, {3}, {}, {{3}}},
      {"mode refused", cLimitObject::MODE, {9}, {{3}}, {}},
      {"route refused and passed on as held", cLimitObject::ROUTE, {7}, {{2}}, {{2}}},
  };
  for (VX_NET_DATA_SCALE method : {cLimitObject::LEVEL, cLimitObject::MODE, cLimitObject::ROUTE}) {
    Subscribe(*mSender, method);
    Subscribe(*mOther, method);
  }
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.mWhat);
    mSender->Clear();
    mOther->Clear();
    Send(*mSender, c.mMethod, c.mSent);
    EXPECT_EQ(Payloads(*mSender), c.mSender);
    EXPECT_EQ(Payloads(*mOther), c.mOther);
    // Guards the [0] below, as the sender's list is empty when its value was taken as sent.
    if (!c.mSender.empty()) {
      EXPECT_EQ(mSender->Received()[0].mMethod, 5000u + (c.mMethod - 4096));
    }
  }
  EXPECT_EQ(mObject->mLevel, cLimitObject::MAX_LEVEL);
  EXPECT_EQ(mObject->mMode, 3);
  EXPECT_EQ(mObject->mRoute, 2);
}

TEST_F(StoredValueTest, ASenderThatDoesNotListenHearsNothingBack) {
  Subscribe(*mOther, cLimitObject::LEVEL);
  Subscribe(*mOther, cLimitObject::MODE);
  Send(*mSender, cLimitObject::LEVEL, {0xFF, 0xFF});
  Send(*mSender, cLimitObject::MODE, {8});
  EXPECT_EQ(mSender->ReceivedCount(), 0u);
  // One payload: 0xFFFF stored as 1000. The refused mode 8 adds nothing, although this object
  // listens to MODE too.
  EXPECT_EQ(Payloads(*mOther), (std::vector<std::vector<UBYTE>>{{0x03, 0xE8}}));
  // Local setters have no sender to tell: every subscriber hears the stored value.
  Subscribe(*mSender, cLimitObject::LEVEL);
  // The local set below yields the same 1000, so without clearing, the earlier delivery would be
  // counted with it.
  mOther->Clear();
  {
    cSyscallLocker lock;
    EXPECT_TRUE(mObject->SetParameterUWORD(cLimitObject::LEVEL, 5000, PARAMETER_FROM_MIDI));
  }
  Drain();
  EXPECT_EQ(Payloads(*mSender), (std::vector<std::vector<UBYTE>>{{0x03, 0xE8}}));
  EXPECT_EQ(Payloads(*mOther), (std::vector<std::vector<UBYTE>>{{0x03, 0xE8}}));
}

}  // namespace

// A slot in "tcp" mode: the section, the byte and number codecs, set composition and
// reply reading as tables, then polls and sets against a fake raw TCP device.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "DeviceControl/DeviceControlTCPImpl.h"
#include "DeviceControlTestSupport.h"
#include "Support/FakeHttpDevice.h"
#include "Support/FakeTcpDevice.h"
#include "TraceCapture.h"

namespace {

using cTCP = cDeviceControlTCPImpl;
const VX_NET_DATA_SCALE VAR0 = cDeviceControl::M_DEVICE_CONTROL_VAR_BASE;
const VX_NET_DATA_SCALE CONFIG_ERROR = cDeviceControl::M_DEVICE_CONTROL_CONFIG_ERROR;
const VX_NET_DATA_SCALE ACTIVE = cDeviceControl::M_DEVICE_CONTROL_ACTIVE;
const VX_NET_DATA_SCALE LOGGING = cDeviceControl::M_DEVICE_CONTROL_LOGGING_ACTIVE;

// Wraps a section in the outer object that selects "tcp" mode, in the form the slot takes as its
// configuration.
QByteArray TcpConfig(const QJsonObject& section) {
  return QJsonDocument(QJsonObject{{"deviceName", "Projector"}, {"deviceControlMode", "tcp"}, {"deviceConfig", section}})
      .toJson(QJsonDocument::Compact);
}
QByteArray Hex(const char* text) { return QByteArray::fromHex(text); }

TEST(cDeviceControlTCPCodec, ByteLists) {
  // Commas and spaces both separate entries, and empty entries are skipped. An entry without a
  // separator is one number cut to its low byte, so "0D0A" gives 0A. Text that is not hex still
  // yields one 00 byte, while an empty string yields none.
  const struct {
    QString mText;
    QByteArray mBytes;
  } rows[] = {
      {"0D,0A", Hex("0d0a")},   {"0D 0A", Hex("0d0a")}, {" 0D , 0A ", Hex("0d0a")}, {"0D,,0A", Hex("0d0a")},
      {"0D0A", Hex("0a")},      {"XY", Hex("00")},      {"", QByteArray()},          {"2,50 4f", Hex("02504f")},
      {QString("0") + QChar(0x20AC), Hex("00")},
  };
  for (const auto& row : rows) EXPECT_EQ(cTCP::ByteArrayFromHexString(row.mText), row.mBytes) << row.mText.toStdString();
  // The way back writes two upper-case digits per byte, joined by commas. Patterns in hex match
  // mode are written against this form.
  EXPECT_EQ(cTCP::HexStringFromByteList({13, 10, 0xAB}), "0D,0A,AB");
}

TEST(cDeviceControlTCPCodec, WordsAndNumberCodecs) {
  // Words must match exactly. "Int8" is not "int8" and falls back to uint32, and "NulExcluded"
  // falls back to fixed length.
  EXPECT_EQ(cTCP::NumTypeFromString("int16"), TCP_NUM_INT16);
  EXPECT_EQ(cTCP::NumTypeFromString("Int8"), TCP_NUM_UINT32);
  EXPECT_EQ(cTCP::NumTypeToString(eDeviceControlTCPNumType(42)), "uint32");
  EXPECT_EQ(cTCP::StringModeFromString("nulIncluded"), TCP_STRING_NUL_INCLUDED);
  EXPECT_EQ(cTCP::StringModeFromString("NulExcluded"), TCP_STRING_FIXED_LENGTH);

  // The arguments are value, width in bytes and big endian. -2 in two bytes is 0xFFFE, sent low
  // byte first as FE FF.
  EXPECT_EQ(cTCP::WriteIntToByteArray(-2, 2, false), Hex("feff"));
  EXPECT_EQ(cTCP::WriteIntToByteArray(0x01020304, 4, true), Hex("01020304"));
  // Values too large for the width lose their high bytes: 300 is 0x012C, and one byte keeps 2C.
  EXPECT_EQ(cTCP::WriteUIntToByteArray(300, 1, false), Hex("2c"));
  // Three bytes is not a supported width: writing gives three zero bytes, and reading with it
  // below gives 0.
  EXPECT_EQ(cTCP::WriteUIntToByteArray(7, 3, false), Hex("000000"));
  // The same two bytes read as -2 when signed and as 0xFFFE when unsigned.
  EXPECT_EQ(cTCP::ReadIntFromByteArray(Hex("feff"), 2, false), -2);
  EXPECT_EQ(cTCP::ReadUIntFromByteArray(Hex("feff"), 2, false), 0xFFFEu);
  EXPECT_EQ(cTCP::ReadIntFromByteArray(Hex("80"), 1, false), -128);
  // Bytes after the width are ignored: 01 2C is 300 and the 99 plays no part.
  EXPECT_EQ(cTCP::ReadUIntFromByteArray(Hex("012c99"), 2, true), 300u);
  // Input shorter than the width reads as 0 instead of a partial number.
  EXPECT_EQ(cTCP::ReadIntFromByteArray(Hex("01"), 2, false), 0);
  EXPECT_EQ(cTCP::ReadIntFromByteArray(Hex("010203"), 3, false), 0);
  // -21.5 has an exact binary form, so the round trip can be compared without a tolerance.
  EXPECT_EQ(cTCP::ReadFloatFromByteArray(cTCP::WriteFloatToByteArray(-21.5f, true), true), -21.5f);
  EXPECT_EQ(cTCP::ReadFloatFromByteArray(Hex("0000"), false), 0.0f);

  // Halves go up, the same on every build, and values beyond int are no undefined behaviour.
  EXPECT_EQ(cTCP::RoundedLowBits(-2.5f), 0xFFFFFFFEu);
  EXPECT_EQ(cTCP::RoundedLowBits(12.5f), 13u);
  EXPECT_EQ(cTCP::RoundedLowBits(-0.5f), 0u);
  // 3e9 is beyond INT_MAX but still fits 32 unsigned bits, so it must come through unchanged.
  EXPECT_EQ(cTCP::RoundedLowBits(3e9f), 3000000000u);
  // A float this large is a multiple of 2^76, so its low 32 bits are all zero.
  EXPECT_EQ(cTCP::RoundedLowBits(1e30f), 0u);

  // First polls spread over one poll period.
  EXPECT_EQ(cTCP::FirstPollDelay(0, 3, 1), 0);
  EXPECT_EQ(cTCP::FirstPollDelay(1, 3, 1), 333);
  EXPECT_EQ(cTCP::FirstPollDelay(2, 3, 1), 666);
  EXPECT_EQ(cTCP::FirstPollDelay(19, 20, 1), 950);
  // A huge period is limited to INT_MAX milliseconds before the division. The expected value is
  // worked out in 64 bits, as 127 * INT_MAX does not fit an int.
  EXPECT_EQ(cTCP::FirstPollDelay(127, 128, 1e12), int(127LL * INT_MAX / 128));
}

class cDeviceControlTCPTest : public cDeviceControlFixture {
protected:
  // Pumps before each check, because the conditions often look at records that only arrive through
  // Pump.
  bool Until(const std::function<bool()>& condition, int timeoutMs = 5000) {
    return WaitForEvents(
        [&]() {
          Pump();
          return condition();
        },
        timeoutMs);
  }
  // Points the section at the fake device. The three keys set here replace keys of the same name
  // in extra, which is a copy, so the caller's object stays as it was.
  QJsonObject Section(const QJsonArray& variables, QJsonObject extra = QJsonObject()) {
    extra["tcpAddress"] = "127.0.0.1";
    extra["tcpPort"] = int(mFake->Port());
    extra["variables"] = variables;
    return extra;
  }
  // The driver a section makes, not active; null when refused, with the error text.
  cTCP* Driver(const QJsonObject& section, QString* error = nullptr) {
    // Earlier errors stay in the received list, so a refusal is recognised by the list growing and
    // not by its being non-empty.
    const size_t before = Received(CONFIG_ERROR).size();
    Configure(TcpConfig(section));
    const auto errors = Received(CONFIG_ERROR);
    const bool refused = errors.size() > before;
    if (error != nullptr) *error = refused ? cTypedPayload(errors.back().mPayload)->ReadQString() : QString();
    return refused ? nullptr : qobject_cast<cTCP*>(mControl->GetImpl());
  }
  cTCP* Start(const QJsonArray& variables, QJsonObject extra = QJsonObject()) {
    cTCP* driver = Driver(Section(variables, extra));
    if (driver == nullptr) return nullptr;
    // Subscribing comes before activation, so that the records of the first poll are not missed.
    for (size_t i = 0; i < size_t(variables.size()); ++i) Subscribe(mControl.get(), VAR0 + VX_NET_DATA_SCALE(i));
    SendAndPump(ACTIVE, TypedBool(true));
    return driver;
  }
  sVarRecord LastRecord(int index) {
    const auto received = Received(VAR0 + VX_NET_DATA_SCALE(index));
    // Before the first message this returns a value-initialised record, so a wait condition may
    // call it at any time.
    return received.empty() ? sVarRecord{} : ReadVarRecord(received.back().mPayload);
  }
  void Set(int index, const sDeviceControlVar& value) { SendAndPump(VAR0 + VX_NET_DATA_SCALE(index), VarValue(value)); }

  // GoogleTest makes a new fixture for each test, so scripts, requests and connection counts start
  // afresh.
  cFakeTcpDeviceThread mFake;
};

// A bool with separate commands and patterns for each state. The byte lists spell "PWR?", "PON"
// and "POF", each followed by a carriage return, and a set counts as accepted only when its reply
// starts with "OK".
QJsonObject PowerVar(double pollSeconds = 1) {
  return QJsonObject{{"name", "power"},
                     {"typeAndValue", QJsonObject{{"type", "bool"}, {"value", false}}},
                     {"readOnly", false},
                     {"tcpGet", "50 57 52 3F 0D"},
                     {"tcpSetTrue", "50,4F,4E,0D"},
                     {"tcpSetFalse", "50,4F,46,0D"},
                     {"tcpMatchTrue", "PWR=1"},
                     {"tcpMatchFalse", "PWR=0"},
                     {"tcpMatchSetOK", "^OK"},
                     {"pollSeconds", pollSeconds},
                     {"timeoutSeconds", 1}};
}

}  // namespace

TEST_F(cDeviceControlTCPTest, SectionKeysDefaultsAndRefusals) {
  // One misspelt or unknown key at each level: the section, a variable and a handshake stage. Each
  // must refuse the whole section with a text that names the key.
  const struct {
    QJsonObject mSection;
    QString mError;
  } refused[] = {
      {QJsonObject{{"tcpAdress", "127.0.0.1"}}, "Unknown element 'tcpAdress' in JSON config file"},
      {QJsonObject{{"variables", QJsonArray{QJsonObject{{"name", "a"}, {"tcpMatchTru", "x"}}}}},
       "Unknown element 'tcpMatchTru' in JSON config http variable specifier"},
      {QJsonObject{{"tcpHandshakeStages", QJsonArray{QJsonObject{{"reply", "x"}}}}},
       "Unknown element 'reply' in JSON config file tcp handshake header specifier"},
  };
  for (const auto& row : refused) {
    QString error;
    EXPECT_EQ(Driver(row.mSection, &error), nullptr);
    EXPECT_EQ(error, row.mError);
  }

  // No "variables": valid, nothing to poll.
  cTCP* empty = Driver(QJsonObject{{"tcpAddress", "127.0.0.1"}});
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->GetNumberOfVars(), 0);

  const QJsonArray variables{
      QJsonObject{{"name", "a"}, {"typeAndValue", QJsonObject{{"type", "num"}, {"value", 4}}}, {"timeoutSeconds", 0.5}},
      QJsonObject{{"name", "b"}, {"typeAndValue", QJsonObject{{"type", "Bool"}}}, {"timeoutSeconds", 1}},
      QJsonObject{{"name", "c"}, {"typeAndValue", QJsonObject{{"type", "string"}}}, {"readOnly", false}}};
  // Most values here are odd on purpose, to show which are accepted, changed or replaced when the
  // section is read.
  const QJsonObject section{{"tcpAddress", "not an address"},
                            {"tcpPort", 70000},
                            {"tcpKeepConnected", true},
                            {"tcpSessionTimeout", 60},
                            {"tcpHandshakeType", "PJLink"},
                            {"tcpPassword", cTCPAccessManagerHandshake::EncodePassword("secret")},
                            {"tcpPJLinkSecurityLevel", 2},
                            {"tcpHandshakeStages", QJsonArray{QJsonObject{{"request", "41,0D"}, {"responseOK", "OK\\r"}}}},
                            {"variables", variables}};
  QString error;
  cTCP* driver = Driver(section, &error);
  ASSERT_NE(driver, nullptr) << error.toStdString();
  // An unknown type word keeps the section and leaves the variable undefined.
  EXPECT_EQ(error, QString());
  EXPECT_TRUE(driver->GetAddress().isNull());
  // The port keeps its low 16 bits, so 70000 becomes 4464 and the section is not refused.
  EXPECT_EQ(driver->GetPort(), 70000 & 0xFFFF);
  EXPECT_TRUE(driver->GetKeepConnected());
  EXPECT_EQ(driver->GetSessionTimeout(), 60.0);
  EXPECT_EQ(driver->GetHandshake().mType, TCP_HANDSHAKE_PJLINK);
  EXPECT_EQ(driver->GetHandshake().mPassword, "secret");
  EXPECT_TRUE(driver->GetHandshake().mPJLinkLevel2);
  ASSERT_EQ(driver->GetHandshake().mStages.size(), 1u);
  EXPECT_EQ(driver->GetHandshake().mStages[0].mRequest, Hex("410d"));
  // The section holds a backslash and an "r", and the pattern ends up with a real carriage return.
  EXPECT_EQ(driver->GetHandshake().mStages[0].mResponseOK.pattern(), "OK\r");
  ASSERT_EQ(driver->GetNumberOfVars(), 3);
  // A timeout of 0.5 is replaced by 30 seconds and not raised to 1, while the 1 of the next
  // variable is kept.
  EXPECT_EQ(driver->GetVar(0).mTimeoutSeconds, 30.0);
  EXPECT_EQ(driver->GetVar(1).mTimeoutSeconds, 1.0);
  EXPECT_EQ(driver->GetVar(0).mValue.mNumValue, 4.0f);
  // "Bool" with a capital is not a known type word.
  EXPECT_EQ(driver->GetVar(1).mValue.mType, DEVICE_CONTROL_VAR_UNDEFINED);
  EXPECT_TRUE(driver->IsVarReadOnly(0));  // no "readOnly"
  EXPECT_TRUE(driver->IsVarReadOnly(1));  // undefined
  EXPECT_FALSE(driver->IsVarReadOnly(2));
  // Without their keys, numbers travel as text and strings without a closing NUL.
  EXPECT_EQ(driver->GetVar(2).mNumType, TCP_NUM_TEXT);
  EXPECT_EQ(driver->GetVar(2).mStringMode, TCP_STRING_NUL_EXCLUDED);
}

TEST_F(cDeviceControlTCPTest, ARefusedSectionNeverConnects) {
  // The slot is made active first, so inactivity cannot be the reason that no connection is seen.
  SendAndPump(ACTIVE, TypedBool(true));
  QString error;
  // Built directly and not through Configure, so the refused object itself can be examined.
  cTCP refused(mControl.get(), Section(QJsonArray{PowerVar()}, QJsonObject{{"bogus", 1}}), error, true);
  EXPECT_FALSE(refused.IsValid());
  EXPECT_EQ(refused.GetAccessManager(), nullptr);
  // The condition is never true, so events run for the full 300 ms and a connection attempt would
  // have time to show up.
  WaitForEvents([]() { return false; }, 300);
  EXPECT_EQ(mFake->Connections(), 0);
}

TEST_F(cDeviceControlTCPTest, SetContentByType) {
  QJsonObject num{{"name", "n"}, {"typeAndValue", QJsonObject{{"type", "num"}}}, {"tcpSetNumPre", "3C"},
                  {"tcpSetNumPost", "3E"}};
  QJsonObject str{{"name", "s"}, {"typeAndValue", QJsonObject{{"type", "string"}}}, {"tcpSetStringPre", "5B"},
                  {"tcpSetStringPost", "5D"}};
  // Works on its own copy of the variable, so num and str serve several rows. Keys in more replace
  // those already there.
  auto with = [](QJsonObject var, const QJsonObject& more) {
    for (auto it = more.begin(); it != more.end(); ++it) var[it.key()] = it.value();
    return var;
  };
  // The prefix and suffix bytes show up as < > around numbers and [ ] around strings. 3e9 is
  // 0xB2D05E00, sent low byte first as 00 5E D0 B2. Fixed length 4 pads "AB" with two zero bytes
  // and cuts "ABCDEF" to "ABCD". The mode word "fixed" is unknown, so it falls back to fixed
  // length, and with no length given nothing is left between the brackets.
  const struct {
    const char* mName;
    QJsonObject mVar;
    sDeviceControlVar mValue;
    QByteArray mContent;
  } rows[] = {
      {"bool true", PowerVar(), BoolVar(true), "PON\r"},
      {"bool false", PowerVar(), BoolVar(false), "POF\r"},
      {"text 2 decimals", with(num, {{"tcpNumDecimalPoints", 2}}), NumVar(12.5f), "<12.50>"},
      {"int8", with(num, {{"tcpNumType", "int8"}}), NumVar(12.5f), "<" + Hex("0d") + ">"},
      {"int16 negative half", with(num, {{"tcpNumType", "int16"}}), NumVar(-2.5f), "<" + Hex("feff") + ">"},
      {"uint32 above int", with(num, {{"tcpNumType", "uint32"}}), NumVar(3e9f), "<" + Hex("005ed0b2") + ">"},
      {"uint16 big endian", with(num, {{"tcpNumType", "uint16"}, {"tcpNumBigEndian", true}}), NumVar(300),
       "<" + Hex("012c") + ">"},
      {"uint8 out of range", with(num, {{"tcpNumType", "uint8"}}), NumVar(300), "<" + Hex("2c") + ">"},
      {"nulExcluded", str, StringVar("AB"), "[AB]"},
      {"nulIncluded", with(str, {{"tcpStringMode", "nulIncluded"}}), StringVar("AB"), "[AB" + Hex("00") + "]"},
      {"fixed short", with(str, {{"tcpStringMode", "fixedLength"}, {"tcpStringFixedLength", 4}}), StringVar("AB"),
       "[AB" + Hex("0000") + "]"},
      {"fixed long", with(str, {{"tcpStringMode", "fixedLength"}, {"tcpStringFixedLength", 4}}), StringVar("ABCDEF"),
       "[ABCD]"},
      {"fixed none", with(str, {{"tcpStringMode", "fixed"}}), StringVar("AB"), "[]"},
  };
  for (const auto& row : rows) {
    // Each row configures the slot again, with its variable as the only one at index 0.
    cTCP* driver = Driver(Section(QJsonArray{row.mVar}));
    ASSERT_NE(driver, nullptr) << row.mName;
    QByteArray content;
    EXPECT_TRUE(driver->GetContentForSettingVar(content, driver->GetVar(0), row.mValue)) << row.mName;
    EXPECT_EQ(content, row.mContent) << row.mName;
  }
  cTCP* undefined = Driver(Section(QJsonArray{QJsonObject{{"name", "u"}}}));
  // Starts non-empty to show that a refused type also clears the caller's buffer.
  QByteArray content = "x";
  EXPECT_FALSE(undefined->GetContentForSettingVar(content, undefined->GetVar(0), NumVar(1)));
  EXPECT_TRUE(content.isEmpty());
}

TEST_F(cDeviceControlTCPTest, ReadingReplies) {
  const QJsonObject boolType{{"type", "bool"}};
  const QJsonObject numType{{"type", "num"}};
  const QJsonObject stringType{{"type", "string"}};
  // In hex mode the reply is turned into a byte list before matching: 02 01 2C becomes "02,01,2C",
  // the group captures "01,2C", and those two bytes read big endian give 300. The string row
  // captures "41,42" in the same way and yields "AB". With a pattern that does not compile the raw
  // reply is used: FE as int8 is -2, and the text stops at the first NUL.
  const struct {
    const char* mName;
    QJsonObject mVar;
    QByteArray mReply;
    bool mOk;
    sDeviceControlVar mValue;
  } rows[] = {
      {"bool without patterns", {{"typeAndValue", boolType}}, "anything", true, BoolVar(true)},
      {"bool only true, no match", {{"typeAndValue", boolType}, {"tcpMatchTrue", "ON"}}, "OFF", true, BoolVar(false)},
      {"bool both, neither", {{"typeAndValue", boolType}, {"tcpMatchTrue", "ON"}, {"tcpMatchFalse", "OF"}}, "??", false,
       {}},
      {"num without pattern", {{"typeAndValue", numType}}, "VOL=35", true, NumVar(0)},
      {"num text capture", {{"typeAndValue", numType}, {"tcpMatchNum", "VOL=(\\d+)"}}, "VOL=35\r", true, NumVar(35)},
      {"num no match", {{"typeAndValue", numType}, {"tcpMatchNum", "VOL=(\\d+)"}}, "MUTE", false, {}},
      {"num hex uint16 big endian",
       {{"typeAndValue", numType},
        {"tcpMatchModeHex", true},
        {"tcpNumType", "uint16"},
        {"tcpNumBigEndian", true},
        {"tcpMatchNum", "^02,(..,..)"}},
       Hex("02012c"), true, NumVar(300)},
      {"num invalid pattern reads raw bytes", {{"typeAndValue", numType}, {"tcpNumType", "int8"}, {"tcpMatchNum", "("}},
       Hex("fe"), true, NumVar(-2)},
      {"string capture", {{"typeAndValue", stringType}, {"tcpMatchString", "IN=(\\w+)"}}, "IN=HDMI1\r", true,
       StringVar("HDMI1")},
      {"string whole match", {{"typeAndValue", stringType}, {"tcpMatchString", "H\\w+"}}, "IN=HDMI1", true,
       StringVar("HDMI1")},
      {"string invalid pattern", {{"typeAndValue", stringType}, {"tcpMatchString", "("}}, QByteArray("ab\0cd", 5), true,
       StringVar("ab")},
      {"string hex", {{"typeAndValue", stringType}, {"tcpMatchModeHex", true}, {"tcpMatchString", "^02,(.*),03$"}},
       Hex("02414203"), true, StringVar("AB")},
  };
  for (const auto& row : rows) {
    QJsonObject var = row.mVar;
    var["name"] = "v";
    cTCP* driver = Driver(Section(QJsonArray{var}));
    ASSERT_NE(driver, nullptr) << row.mName;
    sDeviceControlVar out;
    // The name is filled in beforehand to show that parsing changes the type and value but leaves
    // the name alone.
    out.mName = "kept";
    ASSERT_EQ(driver->ParseResult(0, row.mReply, out), row.mOk) << row.mName;
    // After a failed reading only the return value is checked, not the contents of out.
    if (!row.mOk) continue;
    EXPECT_EQ(out.mType, row.mValue.mType) << row.mName;
    EXPECT_EQ(out.mBoolValue, row.mValue.mBoolValue) << row.mName;
    EXPECT_EQ(out.mNumValue, row.mValue.mNumValue) << row.mName;
    EXPECT_EQ(out.mStringValue, row.mValue.mStringValue) << row.mName;
    EXPECT_EQ(out.mName, "kept") << row.mName;
  }
  // A failed reading is logged while logging is on.
  cTraceCapture traces;
  SendAndPump(LOGGING, TypedBool(true));
  // The pattern "X" does not occur in the reply, so the reading fails and the trace quotes index,
  // name and reply.
  cTCP* driver = Driver(Section(QJsonArray{QJsonObject{{"name", "vol"}, {"typeAndValue", numType}, {"tcpMatchNum", "X"}}}));
  sDeviceControlVar out;
  EXPECT_FALSE(driver->ParseResult(0, "VOL=3", out));
  EXPECT_EQ(traces.Count("Parsing result failed... 0 (vol) in \nVOL=3"), 1);
}

TEST_F(cDeviceControlTCPTest, PollsOnActivationAndSetsOnNewConnections) {
  // The fake picks its answer by the bytes it receives. Polls keep reporting on, switching off is
  // accepted, and switching on is answered with "ERR", which the set pattern does not match.
  mFake->Add({"PWR?\r", {}, "PWR=1\r", false, false, 0});
  mFake->Add({"POF\r", {}, "OK\r", false, false, 0});
  mFake->Add({"PON\r", {}, "ERR\r", false, false, 0});
  ASSERT_NE(Start(QJsonArray{PowerVar()}), nullptr);
  ASSERT_TRUE(Until([&]() { return LastRecord(0).mStatus == DEVICE_CONTROL_HEALTHY; }));
  EXPECT_TRUE(LastRecord(0).mCurrent.mBoolValue);
  // The next poll comes about a second later, on another connection.
  ASSERT_TRUE(Until([&]() { return mFake->RequestCount() >= 2; }, 5000));
  auto requests = mFake->Requests();
  // The section does not ask to stay connected, so the second request arrives on connection 2.
  EXPECT_EQ(requests[0].mConnection, 1);
  EXPECT_EQ(requests[1].mConnection, 2);

  // A set goes out (while no poll is pending, so it is not queued); "OK" makes current follow.
  auto* driver = qobject_cast<cTCP*>(mControl->GetImpl());
  ASSERT_TRUE(Until([&]() { return driver->GetVar(0).mPollReply == nullptr; }));
  Set(0, BoolVar(false));
  // Polls go on answering PWR=1, so a current value of false can only come from the accepted set.
  ASSERT_TRUE(Until([&]() { return !LastRecord(0).mCurrent.mBoolValue; }));
  EXPECT_EQ(LastRecord(0).mStatus, DEVICE_CONTROL_HEALTHY);
  // An error reply makes it not healthy, and polling comes back with the watchdog.
  ASSERT_TRUE(Until([&]() { return driver->GetVar(0).mPollReply == nullptr && driver->GetVar(0).mSetReply == nullptr; }));
  Set(0, BoolVar(true));
  ASSERT_TRUE(Until([&]() { return LastRecord(0).mStatus == DEVICE_CONTROL_NOT_HEALTHY; }));
  // The rejected true does not stay behind as the target.
  EXPECT_FALSE(LastRecord(0).mTarget.mBoolValue);
  // The watchdog step is called by hand, so the test need not wait for it to come round.
  driver->SanityCheck();
  ASSERT_TRUE(Until([&]() { return LastRecord(0).mStatus == DEVICE_CONTROL_HEALTHY; }, 5000));
  requests = mFake->Requests();
  std::vector<QByteArray> sent;
  for (const auto& r : requests) sent.push_back(r.mBytes);
  // Only the presence of the two commands is checked, as polls may fall anywhere between them.
  EXPECT_NE(std::find(sent.begin(), sent.end(), QByteArray("POF\r")), sent.end());
  EXPECT_NE(std::find(sent.begin(), sent.end(), QByteArray("PON\r")), sent.end());
}

TEST_F(cDeviceControlTCPTest, QueuedSetsTimeOutsAndDeactivation) {
  mFake->Add({"PWR?\r", {}, {}, false, true, 0});  // never answers
  mFake->Add({"PON\r", {}, "OK\r", false, false, 0});
  cTraceCapture traces;
  // Logging goes on before the driver starts, so the traces of its first poll are captured too.
  SendAndPump(LOGGING, TypedBool(true));
  cTCP* driver = Start(QJsonArray{PowerVar(1)});
  ASSERT_NE(driver, nullptr);
  // The poll is open on the driver's side and its bytes have reached the device. The timeout must
  // therefore be the kind that comes after connecting, as the text checked below says.
  ASSERT_TRUE(Until([&]() { return driver->GetVar(0).mPollReply != nullptr && mFake->RequestCount() == 1; }));
  // A set during the pending poll is queued, and the watchdog drops it.
  Set(0, BoolVar(true));
  EXPECT_EQ(traces.Count("Request to set power - set request already pending, so queued"), 1);
  EXPECT_TRUE(driver->GetVar(0).mSetQueued);
  // The dropped set is never sent later either: the second request, checked further down, is a
  // poll again.
  driver->SanityCheck();
  EXPECT_FALSE(driver->GetVar(0).mSetQueued);
  // The poll times out after a second; the next poll follows.
  ASSERT_TRUE(Until([&]() { return traces.Count("Poll request timed out for power") >= 1; }, 5000));
  EXPECT_EQ(traces.Count("Poll request for 0 (power) had network error type 6: Timed out waiting for response, "
                         "after having connected"),
            1);
  ASSERT_TRUE(Until([&]() { return mFake->RequestCount() >= 2; }, 5000));
  EXPECT_EQ(mFake->Requests()[1].mConnection, 2);
  EXPECT_EQ(mFake->Requests()[1].mBytes, "PWR?\r");

  // Deactivation with a request in progress reports nothing.
  const size_t records = Received(VAR0).size();
  // Deactivation removes the access manager at once, although the second poll is still without an
  // answer.
  SendAndPump(ACTIVE, TypedBool(false));
  EXPECT_EQ(driver->GetAccessManager(), nullptr);
  // 1500 ms is longer than the 1 second timeout, so a late report from the abandoned poll would
  // raise the record count.
  WaitForEvents([&]() {
    Pump();
    return false;
  }, 1500);
  EXPECT_EQ(Received(VAR0).size(), records);
  // Activated again, variable 0 is polled at once.
  const size_t before = mFake->RequestCount();
  SendAndPump(ACTIVE, TypedBool(true));
  ASSERT_TRUE(Until([&]() { return mFake->RequestCount() > before; }, 3000));

  // Read-only and undefined sets write no line.
  traces.Clear();
  cTCP* other = Start(QJsonArray{QJsonObject{{"name", "ro"}, {"typeAndValue", QJsonObject{{"type", "bool"}}}},
                                 QJsonObject{{"name", "undef"}, {"readOnly", false}}});
  ASSERT_NE(other, nullptr);
  // Variable 0 has no "readOnly" key and so is read-only. Variable 1 allows writing but has no
  // type, which is enough to refuse the set.
  EXPECT_FALSE(other->SetVar(0, BoolVar(true)));
  EXPECT_FALSE(other->SetVar(1, BoolVar(true)));
  EXPECT_EQ(traces.Count("DEVICE LOGGING"), 0);
}

TEST_F(cDeviceControlTCPTest, NumberPollSuccessLineSaysFalse) {
  // The poll bytes 56 3F are "V?", and the reply has no line end, so the trace can quote it
  // exactly.
  mFake->Add({"V?", {}, "VOL=35", false, false, 0});
  cTraceCapture traces;
  SendAndPump(LOGGING, TypedBool(true));
  ASSERT_NE(Start(QJsonArray{QJsonObject{{"name", "vol"},
                                         {"typeAndValue", QJsonObject{{"type", "num"}}},
                                         {"tcpGet", "56,3F"},
                                         {"tcpMatchNum", "VOL=(\\d+)"},
                                         {"pollSeconds", 1}}}),
            nullptr);
  ASSERT_TRUE(Until([&]() { return LastRecord(0).mStatus == DEVICE_CONTROL_HEALTHY; }));
  // The number arrives in the record, while the "state" word in the success line stays false for a
  // number whatever its value.
  EXPECT_EQ(LastRecord(0).mCurrent.mNumValue, 35.0f);
  EXPECT_EQ(traces.Count("Submitting request to poll vol - using 'V?'"), 1);
  EXPECT_EQ(traces.Count("Poll request for 0 (vol) success, state false, reply was:'VOL=35'"), 1);
}

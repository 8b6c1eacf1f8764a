// A slot in "http" mode against a fake device on 127.0.0.1: configuration checks, polls,
// sets, their queue, time-outs, reply parsing and the loopback confinement.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <climits>

#include "DeviceControl/DeviceControlHTTPImpl.h"
#include "DeviceControlTestSupport.h"
#include "NetworkConfinement.h"
#include "Support/FakeHttpDevice.h"
#include "TraceCapture.h"

namespace {

// The tests drive a control through its messages and check it from both ends: the fake device
// records the requests that arrive, and a subscribed probe records what the control publishes. A
// test scripts the device's replies first, then stores a JSON section with Configure or Start,
// switches the slot active and sends sets or waits for polls. Until keeps messages and events
// moving during a wait, so a condition can watch either end. VAR0 addresses the variable at index
// 0, the one whose published values the tests follow.
const VX_NET_DATA_SCALE VAR0 = cDeviceControl::M_DEVICE_CONTROL_VAR_BASE;
const VX_NET_DATA_SCALE CONFIG_ERROR = cDeviceControl::M_DEVICE_CONTROL_CONFIG_ERROR;
const VX_NET_DATA_SCALE ACTIVE = cDeviceControl::M_DEVICE_CONTROL_ACTIVE;
const VX_NET_DATA_SCALE LOGGING = cDeviceControl::M_DEVICE_CONTROL_LOGGING_ACTIVE;

// Wraps a section as the whole config document. The section is taken as given, so the refusal
// tests can pass malformed ones through the same path as valid ones.
QByteArray HttpConfig(const QJsonObject& section) {
  QJsonObject top;
  top["deviceName"] = "Projector";
  top["deviceControlMode"] = "http";
  top["deviceConfig"] = section;
  return QJsonDocument(top).toJson(QJsonDocument::Compact);
}
QJsonObject Section(const QString& url, const QJsonArray& variables) {
  QJsonObject section;
  section["mainUrl"] = url;
  section["getVerb"] = "GET";
  section["setVerb"] = "PUT";
  // The second header has a value but no name. Start still expects a working driver from this
  // section, so a nameless entry must not refuse the config.
  section["httpHeaders"] = QJsonArray{QJsonObject{{"name", "X-Key"}, {"value", "abc"}}, QJsonObject{{"value", "x"}}};
  section["variables"] = variables;
  return section;
}
// Reads and sets use different paths, so CountOf can tell them apart. The set texts are lower case
// and the match patterns upper case: a set to true sends "on", while a reply such as "POWER=ON"
// reads as true because the pattern may match anywhere in the text.
QJsonObject PowerVar(double pollSeconds = 1) {
  return QJsonObject{{"name", "power"},
                     {"typeAndValue", QJsonObject{{"type", "bool"}, {"value", false}}},
                     {"readOnly", false},
                     {"urlAdditionGet", "/power"},
                     {"urlAdditionSet", "/power/set"},
                     {"setTrue", "on"},
                     {"setFalse", "off"},
                     {"matchTrue", "ON"},
                     {"matchFalse", "OFF"},
                     {"pollSeconds", pollSeconds},
                     {"timeoutSeconds", 1}};
}

class cDeviceControlHTTPTest : public cDeviceControlFixture {
protected:
  // Waits, delivering messages and running this thread's events.
  bool Until(const std::function<bool()>& condition, int timeoutMs = 5000) {
    return WaitForEvents(
        [&]() {
          // Pumping before each check lets the condition see records that the driver has just
          // published; without it, LastRecord could stay on an old state until the time-out.
          Pump();
          return condition();
        },
        timeoutMs);
  }
  // May be called again in the same test to replace the config, as the table tests do for each
  // row. An ASSERT that fails in here returns from Start only, not from the calling test.
  void Start(const QJsonArray& variables, bool active = true) {
    Configure(HttpConfig(Section(mDevice.Url(), variables)));
    ASSERT_NE(Http(), nullptr);
    if (active) SendAndPump(ACTIVE, TypedBool(true));
  }
  // Looked up anew on each call because the implementation changes with the config. It is null
  // when no config was accepted or when the slot runs another kind of driver.
  cDeviceControlHTTPImpl* Http() { return qobject_cast<cDeviceControlHTTPImpl*>(mControl->GetImpl()); }
  // Reads the newest record for a method from the given probe, or from the fixture's own when none
  // is given. Before the first message it yields a default record, so wait conditions can call it
  // at any time.
  sVarRecord LastRecord(VX_NET_DATA_SCALE method, cRecordingObject* probe = nullptr) {
    const auto received = (probe ? probe : Probe())->Received(method);
    return received.empty() ? sVarRecord{} : ReadVarRecord(received.back().mPayload);
  }
  size_t Count(VX_NET_DATA_SCALE method) { return Received(method).size(); }
  void Log(bool on) { SendAndPump(LOGGING, TypedBool(on)); }

  // googletest builds a new fixture for each test, so the request list starts empty. Within a test
  // it keeps growing, which is why loops take the count beforehand and wait for one more.
  cFakeHttpDevice mDevice;
};

}  // namespace

// Keys are matched with their case: "name" and "readOnly" are accepted elsewhere in these tests,
// while "Name" and "ReadOnly" are refused here. The three levels, section, header and variable,
// each have their own error text.
TEST_F(cDeviceControlHTTPTest, UnknownKeysRefuseTheSectionNamingTheKey) {
  struct {
    QJsonObject mSection;
    QString mError;
  } rows[] = {
      {QJsonObject{{"mainUrl", "x"}, {"pollRate", 1}}, "Unknown element 'pollRate' in JSON config file"},
      {QJsonObject{{"httpHeaders", QJsonArray{QJsonObject{{"Name", "a"}, {"value", "b"}}}}},
       "Unknown element 'Name' in JSON config file http header specifier"},
      {QJsonObject{{"variables", QJsonArray{QJsonObject{{"name", "a"}, {"ReadOnly", false}}}}},
       "Unknown element 'ReadOnly' in JSON config http variable specifier"},
      // Keys are walked in sorted order and the last error wins.
      {QJsonObject{{"zeta", 1}, {"alpha", 2}}, "Unknown element 'zeta' in JSON config file"},
  };
  for (const auto& row : rows) {
    const size_t before = Count(CONFIG_ERROR);
    Configure(HttpConfig(row.mSection));
    // Exactly one message per refused config, even for the last row with its two unknown keys.
    ASSERT_EQ(Count(CONFIG_ERROR), before + 1);
    cTypedPayload text(Received(CONFIG_ERROR).back().mPayload);
    EXPECT_EQ(text->ReadQString(), row.mError);
  }
  EXPECT_EQ(mControl->GetImpl(), nullptr);
}

// Tests both sides of the limit: 129 variables are refused, and the same list without its last
// entry, 128, is accepted.
TEST_F(cDeviceControlHTTPTest, MoreThan128VariablesAreRefused) {
  QJsonArray variables;
  for (int i = 0; i < 129; ++i) variables.append(QJsonObject{{"name", QString("v%1").arg(i)}});
  Configure(HttpConfig(Section(mDevice.Url(), variables)));
  ASSERT_EQ(Count(CONFIG_ERROR), 1u);
  cTypedPayload text(Received(CONFIG_ERROR).back().mPayload);
  EXPECT_EQ(text->ReadQString(), "Device Control config has more than 128 variables");
  // A refused config must not reach the disk, or the next start would load it.
  EXPECT_FALSE(QFile::exists(ConfigFile()));

  // The same in a stored file leaves the slot unconfigured at start.
  ASSERT_TRUE(WriteAll(ConfigFile(), HttpConfig(Section(mDevice.Url(), variables))));
  // The capture has to exist before Make, because the stored file is read and rejected while the
  // control is being built.
  cTraceCapture traces;
  Make();
  EXPECT_TRUE(traces.Contains("Device 1 - error in stored config file, reverting to unconfigured:\n"
                              "Device Control config has more than 128 variables"));
  EXPECT_EQ(mControl->GetNumberOfVars(), 0);
  variables.removeLast();
  Configure(HttpConfig(Section(mDevice.Url(), variables)));
  EXPECT_EQ(mControl->GetNumberOfVars(), 128);
}

TEST_F(cDeviceControlHTTPTest, PollsWithItsHeadersAfterHalfASecondAndTurnsHealthy) {
  // The reply fields are status code, body, delay in milliseconds and extra raw header lines.
  mDevice.Script("GET", "/power", {200, "POWER=ON", 0, {}});
  Subscribe(mControl.get(), VAR0);
  Start({PowerVar()}, false);
  EXPECT_EQ(LastRecord(VAR0).mStatus, DEVICE_CONTROL_NEVER_HEALTHY);
  QElapsedTimer timer;
  timer.start();
  SendAndPump(ACTIVE, TypedBool(true));
  ASSERT_TRUE(Until([&]() { return !mDevice.Requests().empty(); }));
  const qint64 elapsed = timer.elapsed();
  // The first poll is due about 500 ms after activation. The lower bound shows that it does not
  // leave at once; the wide upper bound leaves room for a busy machine.
  EXPECT_GE(elapsed, 350);
  EXPECT_LE(elapsed, 2000);
  const sFakeHttpRequest poll = mDevice.Requests()[0];
  EXPECT_EQ(poll.mVerb, "GET");
  EXPECT_EQ(poll.mPath, "/power");
  // Header names have no case in HTTP; the fake device files them in lower case, so the configured
  // "X-Key" is looked up as "x-key".
  EXPECT_EQ(poll.mHeaders.value("x-key"), "abc");
  ASSERT_TRUE(Until([&]() { return LastRecord(VAR0).mStatus == DEVICE_CONTROL_HEALTHY; }));
  EXPECT_TRUE(LastRecord(VAR0).mCurrent.mBoolValue);
  // A successful read moves the target along with the current value, although nobody has set the
  // variable.
  EXPECT_TRUE(LastRecord(VAR0).mTarget.mBoolValue);
  // It goes on polling about every second, on the same connection.
  ASSERT_TRUE(mDevice.WaitForRequests(2, 5000));
  EXPECT_EQ(mDevice.Requests()[1].mConnection, mDevice.Requests()[0].mConnection);

  // A 500 reply makes it not healthy, the target back to the current value.
  mDevice.Script("GET", "/power", {500, "", 0, {}});
  // A failure after a success gives NOT_HEALTHY. A variable that has never succeeded would stay at
  // NEVER_HEALTHY, so the earlier wait for HEALTHY is needed for this check.
  ASSERT_TRUE(Until([&]() { return LastRecord(VAR0).mStatus == DEVICE_CONTROL_NOT_HEALTHY; }));
}

TEST_F(cDeviceControlHTTPTest, SetShowsTheTargetFirstAndTheCurrentValueAfterTheReply) {
  // The 300 ms delay opens the window in which target and current value differ; with an immediate
  // reply the intermediate record would be hard to observe.
  mDevice.Script("PUT", "/power/set", {200, "", 300, {}});
  Start({PowerVar(0)});
  Subscribe(mControl.get(), VAR0);
  SendAndPump(VAR0, VarValue(BoolVar(true)));
  ASSERT_EQ(Count(VAR0), 1u);
  EXPECT_TRUE(LastRecord(VAR0).mTarget.mBoolValue);
  EXPECT_FALSE(LastRecord(VAR0).mCurrent.mBoolValue);
  // No read takes place here, so the successful reply to the set is itself what confirms the new
  // current value.
  ASSERT_TRUE(Until([&]() { return LastRecord(VAR0).mCurrent.mBoolValue; }));
  EXPECT_EQ(LastRecord(VAR0).mStatus, DEVICE_CONTROL_HEALTHY);
  ASSERT_EQ(mDevice.Requests().size(), 1u);
  EXPECT_EQ(mDevice.Requests()[0].mVerb, "PUT");
  EXPECT_EQ(mDevice.Requests()[0].mBody, "on");
  EXPECT_EQ(mDevice.Requests()[0].mHeaders.value("x-key"), "abc");
  // pollSeconds 0: never read.
  QThread::msleep(700);
  // By now 700 ms more have passed, longer than the half second after which a polled variable
  // would have sent its first read.
  Pump();
  EXPECT_EQ(mDevice.CountOf("GET", "/power"), 0);
}

// Value 1 is sent at once and is still unanswered when 2 and 3 arrive. Only one value is kept
// waiting, so 3 replaces 2 and the device sees two requests, "v=1.0" and "v=3.0". The variable has
// no pollSeconds, so no reads disturb the count.
TEST_F(cDeviceControlHTTPTest, QuickSetsQueueAndTheLastQueuedValueIsSent) {
  mDevice.Script("PUT", "/level", {200, "", 300, {}});
  QJsonObject level{{"name", "level"},
                    {"typeAndValue", QJsonObject{{"type", "num"}, {"value", 0}}},
                    {"readOnly", false},
                    {"urlAddition", "/level"},
                    {"setPreNum", "v="},
                    {"httpNumDecimalPoints", 1},
                    {"timeoutSeconds", 2}};
  Start({level});
  Subscribe(mControl.get(), VAR0);
  SendAndPump(VAR0, VarValue(NumVar(1)));
  SendAndPump(VAR0, VarValue(NumVar(2)));
  SendAndPump(VAR0, VarValue(NumVar(3)));
  // Only the first set changed the target; the others wait.
  ASSERT_EQ(Count(VAR0), 1u);
  EXPECT_EQ(LastRecord(VAR0).mTarget.mNumValue, 1.0f);
  ASSERT_TRUE(mDevice.WaitForRequests(2, 5000));
  ASSERT_TRUE(Until([&]() { return LastRecord(VAR0).mCurrent.mNumValue == 3.0f; }));
  // Leaves time for a surplus third request to show up before the count is checked.
  QThread::msleep(400);
  Pump();
  ASSERT_EQ(mDevice.Requests().size(), 2u);
  EXPECT_EQ(mDevice.Requests()[0].mBody, "v=1.0");
  EXPECT_EQ(mDevice.Requests()[1].mBody, "v=3.0");
}

TEST_F(cDeviceControlHTTPTest, SetCancelsAReadInFlightWhichCountsAsFailed) {
  mDevice.Script("GET", "/power", {200, "ON", 0, {}});
  Start({PowerVar()});
  Subscribe(mControl.get(), VAR0);
  // Wait for a normal read first, then slow the replies down, so that the next poll is the one
  // caught in flight.
  ASSERT_TRUE(Until([&]() { return LastRecord(VAR0).mStatus == DEVICE_CONTROL_HEALTHY; }));
  mDevice.Script("GET", "/power", {200, "ON", 3000, {}});
  mDevice.Script("PUT", "/power/set", {200, "", 0, {}});
  const size_t polls = size_t(mDevice.CountOf("GET", "/power"));
  Log(true);
  // A higher count means that a new poll has reached the device and is now waiting for its delayed
  // reply. The set has to follow within the variable's one-second timeout, or the poll would end
  // by itself.
  ASSERT_TRUE(Until([&]() { return size_t(mDevice.CountOf("GET", "/power")) > polls; }));
  cTraceCapture traces;
  SendAndPump(VAR0, VarValue(BoolVar(false)));
  // Both traces are expected directly after SendAndPump, so the cancellation happens while the set
  // is handled and not on a later timer pass. The cancelled read then goes through the ordinary
  // network error path.
  EXPECT_TRUE(traces.Contains("Request to set power caused pending poll request to be cancelled"));
  EXPECT_TRUE(traces.Contains("Poll request for 0 (power) had network error Operation canceled"));
  ASSERT_TRUE(Until([&]() { return mDevice.CountOf("PUT", "/power/set") == 1; }));
  EXPECT_EQ(mDevice.Requests().back().mBody, "off");
}

// Zero is a real limit of no time at all, not a way to switch the timeout off. The reply is held
// back for a second so that it cannot arrive before the timeout is noticed.
TEST_F(cDeviceControlHTTPTest, TimeoutZeroEndsTheRequestOnTheNextPass) {
  mDevice.Script("GET", "/power", {200, "ON", 1000, {}});
  QJsonObject power = PowerVar();
  power["timeoutSeconds"] = 0;
  // Logging is switched on before any config exists and still applies to the driver created
  // afterwards.
  Log(true);
  Start({power});
  cTraceCapture traces;
  ASSERT_TRUE(Until([&]() { return traces.Contains("Poll Request timeout for power"); }));
  EXPECT_EQ(mControl->GetNumberOfVars(), 1);
}

// Number rows: 21.5 with two decimals gives "21.50", and without a setting the shortest text
// "21.5". Percent encoding works on UTF-8 bytes, so é becomes %C3%A9, while ~ is left as it is.
// With provisionInContent false, the text is appended to the URL and the body stays empty: "/v"
// plus "?in=" plus "hdmi".
TEST_F(cDeviceControlHTTPTest, SetContentByTypeAndMode) {
  struct {
    QJsonObject mVar;
    sDeviceControlVar mValue;
    QByteArray mPath;
    QByteArray mBody;
  } rows[] = {
      {QJsonObject{{"typeAndValue", QJsonObject{{"type", "num"}}}, {"httpNumDecimalPoints", 2}}, NumVar(21.5f), "/v",
       "21.50"},
      {QJsonObject{{"typeAndValue", QJsonObject{{"type", "num"}}}}, NumVar(21.5f), "/v", "21.5"},
      {QJsonObject{{"typeAndValue", QJsonObject{{"type", "num"}}}}, NumVar(0.1f), "/v", "0.1"},
      {QJsonObject{{"typeAndValue", QJsonObject{{"type", "string"}}}, {"httpStringMode", "percentEncoded"}},
       StringVar("a b/~é"), "/v", "a%20b%2F~%C3%A9"},
      {QJsonObject{{"typeAndValue", QJsonObject{{"type", "string"}}}, {"httpStringMode", "Base64"}},
       StringVar("ab"), "/v", "YWI="},
      {QJsonObject{{"typeAndValue", QJsonObject{{"type", "string"}}},
                   {"setPreString", "<"},
                   {"setPostString", ">"}},
       StringVar("x y"), "/v", "<x y>"},
      {QJsonObject{{"typeAndValue", QJsonObject{{"type", "string"}}},
                   {"provisionInContent", false},
                   {"setPreString", "?in="}},
       StringVar("hdmi"), "/v?in=hdmi", ""},
  };
  for (const auto& row : rows) {
    QJsonObject var = row.mVar;
    var["readOnly"] = false;
    var["urlAddition"] = "/v";
    var["timeoutSeconds"] = 2;
    mDevice.Script("PUT", row.mPath, {200, "", 0, {}});
    Start({var});
    // Taken after Start and before the set. These variables are not polled, so the next request
    // must be the set for this row.
    const size_t before = mDevice.Requests().size();
    SendAndPump(VAR0, VarValue(row.mValue));
    ASSERT_TRUE(mDevice.WaitForRequests(before + 1, 5000)) << row.mBody.constData();
    EXPECT_EQ(mDevice.Requests().back().mPath, row.mPath);
    EXPECT_EQ(mDevice.Requests().back().mBody, row.mBody);
  }
}

TEST_F(cDeviceControlHTTPTest, SetSuccessCodeZeroAcceptsNoContent) {
  mDevice.Script("PUT", "/power/set", {204, "", 0, {}});
  QJsonObject section = Section(mDevice.Url(), {PowerVar(0)});
  // Zero lifts the demand for one particular status code, which lets the 204 count as success.
  section["serverCodeSetSuccess"] = 0;
  Configure(HttpConfig(section));
  SendAndPump(ACTIVE, TypedBool(true));
  Subscribe(mControl.get(), VAR0);
  SendAndPump(VAR0, VarValue(BoolVar(true)));
  ASSERT_TRUE(Until([&]() { return LastRecord(VAR0).mStatus == DEVICE_CONTROL_HEALTHY; }));
  EXPECT_TRUE(LastRecord(VAR0).mCurrent.mBoolValue);

  // With the default 200, a 204 is a failure.
  Configure(HttpConfig(Section(mDevice.Url(), {PowerVar(0)})));
  // No new activation is sent: the active flag and the probe's subscription both outlast a change
  // of config. The health state does not, hence NEVER_HEALTHY below in spite of the earlier
  // success.
  SendAndPump(VAR0, VarValue(BoolVar(true)));
  ASSERT_TRUE(mDevice.WaitForRequests(2, 5000));
  // The driver has handled the reply once it holds no set request.
  ASSERT_TRUE(Until([&]() { return Http()->GetVar(0).mSetReply == nullptr; }));
  EXPECT_EQ(LastRecord(VAR0).mStatus, DEVICE_CONTROL_NEVER_HEALTHY);
}

// A reply passes through two stages: the optional JSON extraction picks a text, then the pattern
// for the variable's type turns it into a value. A read fails when the pattern does not match, not
// merely because the extraction found nothing.
TEST_F(cDeviceControlHTTPTest, RepliesBecomeValues) {
  // Among the less obvious rows, "a/b" on {"a":5} still reads 5, since a step into a plain number
  // leaves it as it is. The pattern "(" is not a valid expression, and the whole text is then
  // converted directly: "12.25" gives 12.25 and a JSON true gives true. A missing matchNum is
  // different: the empty pattern matches but captures nothing, so the number is 0. For bools the
  // true pattern is tried first, so with no patterns at all "anything" reads as true.
  struct {
    QJsonObject mVar;
    QByteArray mBody;
    sDeviceControlVar mExpected;  // undefined type: the read fails
  } rows[] = {
      {QJsonObject{{"typeAndValue", QJsonObject{{"type", "string"}}}, {"jsonExtractionSpec", "data/0/value"},
                   {"matchString", "(.+)"}},
       R"({"data":[{"value":"ON"}]})", StringVar("ON")},
      {QJsonObject{{"typeAndValue", QJsonObject{{"type", "string"}}}, {"jsonExtractionSpec", "data/1/value"},
                   {"matchString", "(.+)"}},
       R"({"data":[{"value":"ON"}]})", sDeviceControlVar()},
      // A failed extraction leaves an empty text, which an empty pattern still matches.
      {QJsonObject{{"typeAndValue", QJsonObject{{"type", "string"}}}, {"jsonExtractionSpec", "data/1/value"}},
       R"({"data":[{"value":"ON"}]})", StringVar("")},
      {QJsonObject{{"typeAndValue", QJsonObject{{"type", "num"}}}, {"jsonExtractionSpec", "a/b"},
                   {"matchNum", "(\\d+)"}},
       R"({"a":5})", NumVar(5)},
      {QJsonObject{{"typeAndValue", QJsonObject{{"type", "num"}}}, {"matchNum", "("}}, "12.25", NumVar(12.25f)},
      {QJsonObject{{"typeAndValue", QJsonObject{{"type", "num"}}}}, "12.25", NumVar(0)},
      {QJsonObject{{"typeAndValue", QJsonObject{{"type", "bool"}}}, {"jsonExtractionSpec", "on"},
                   {"matchTrue", "("}, {"matchFalse", "("}},
       R"({"on":true})", BoolVar(true)},
      {QJsonObject{{"typeAndValue", QJsonObject{{"type", "bool"}}}}, "anything", BoolVar(true)},
      {QJsonObject{{"typeAndValue", QJsonObject{{"type", "bool"}}}, {"matchTrue", "^1$"}, {"matchFalse", "^0$"}},
       "2", sDeviceControlVar()},
      {QJsonObject{{"typeAndValue", QJsonObject{{"type", "string"}}}, {"matchString", "input=(\\w+)"}},
       "power=1 input=hdmi2", StringVar("hdmi2")},
      {QJsonObject{{"typeAndValue", QJsonObject{{"type", "string"}}}, {"jsonExtractionSpec", "a"},
                   {"matchString", "(.+)"}},
       R"({"a":{}})", sDeviceControlVar()},
  };
  Subscribe(mControl.get(), VAR0);
  for (const auto& row : rows) {
    QJsonObject var = row.mVar;
    var["name"] = "v";
    var["urlAddition"] = "/r";
    var["pollSeconds"] = 1;
    // Long enough that a loaded machine's late reply is not ended by the driver's timeout.
    var["timeoutSeconds"] = 30;
    mDevice.Script("GET", "/r", {200, row.mBody, 0, {}});
    Start({var});
    // The first poll comes about half a second after Start, so this count is taken before the
    // row's own read and the wait below is for that read.
    const size_t before = mDevice.Requests().size();
    ASSERT_TRUE(mDevice.WaitForRequests(before + 1, 5000));
    // The driver has handled the reply once it holds no poll request.
    ASSERT_TRUE(Until([&]() { return Http()->GetVar(0).mPollReply == nullptr; }));
    const sVarRecord record = LastRecord(VAR0);
    if (row.mExpected.mType == DEVICE_CONTROL_VAR_UNDEFINED) {
      // Start has reset the variable for this row, so a success in an earlier row cannot hide a
      // failed read.
      EXPECT_EQ(record.mStatus, DEVICE_CONTROL_NEVER_HEALTHY) << row.mBody.constData();
    } else {
      EXPECT_EQ(record.mStatus, DEVICE_CONTROL_HEALTHY) << row.mBody.constData();
      EXPECT_EQ(record.mCurrent, row.mExpected)
          << row.mBody.constData() << " read " << record.mCurrent.mStringValue.toStdString();
    }
  }
}

TEST_F(cDeviceControlHTTPTest, RequestsLeaveOnlyForLoopbackHostsAndRedirectsAreNotFollowed) {
  struct {
    const char* mHost;
    bool mAllowed;
  } hosts[] = {{"127.0.0.1", true}, {"127.5.6.7", true}, {"localhost", true},  {"10.0.0.1", false},
               {"example.com", false}, {"192.168.1.2", false}, {"localhost.example", false}};
  // The whole 127 block counts as loopback, not just its first address. "localhost.example" shows
  // that a name must match completely and not only at its beginning.
  for (const auto& row : hosts)
    EXPECT_EQ(nNetworkConfinement::IsHostAllowed(row.mHost, "Test"), row.mAllowed) << row.mHost;

  Subscribe(mControl.get(), VAR0);
  QJsonObject section = Section("http://10.1.2.3", {PowerVar()});
  cTraceCapture traces;
  Configure(HttpConfig(section));
  SendAndPump(ACTIVE, TypedBool(true));
  const sDeviceControlVar on = BoolVar(true, "power");
  // Makes the variable healthy without any network traffic. From there the refused poll can be
  // seen as a change to NOT_HEALTHY; otherwise the status would stay at NEVER_HEALTHY and show
  // nothing.
  mControl->UpdateVarFromImpl(0, &on, nullptr);
  ASSERT_TRUE(Until([&]() { return LastRecord(VAR0).mStatus == DEVICE_CONTROL_NOT_HEALTHY; }));
  EXPECT_TRUE(traces.Contains("to 10.1.2.3 refused: outside loopback"));

  mDevice.Script("GET", "/power", {302, "", 0, "Location: /other\r\n"});
  // The redirect target would answer properly, so a followed redirect would show up as a request
  // to /other. Instead the 302 itself is treated as a failed poll.
  mDevice.Script("GET", "/other", {200, "ON", 0, {}});
  Log(true);
  Start({PowerVar()});
  ASSERT_TRUE(Until([&]() { return traces.Contains("failed, server code 302"); }));
  EXPECT_EQ(mDevice.CountOf("GET", "/other"), 0);
}

TEST_F(cDeviceControlHTTPTest, RestartComesBackActiveAndPolls) {
  mDevice.Script("GET", "/power", {200, "ON", 0, {}});
  Start({PowerVar()});
  ASSERT_TRUE(mDevice.WaitForRequests(1, 5000));
  // Builds the control again from what was stored. No activation message follows, so the active
  // flag must have been stored as well as the config.
  Make();
  ASSERT_NE(Http(), nullptr);
  EXPECT_TRUE(Http()->IsDeviceEnabled());
  const size_t before = mDevice.Requests().size();
  ASSERT_TRUE(mDevice.WaitForRequests(before + 1, 5000));

  // Restore with empty content clears the flag, removes the file and stops polling.
  Subscribe(mControl.get(), ACTIVE, Other());
  Configure(QByteArray(), true);
  // The second probe subscribed just before the restore, so this one message is the published
  // clearing of the flag.
  ASSERT_EQ(Other()->Received(ACTIVE).size(), 1u);
  EXPECT_FALSE(QFile::exists(ConfigFile()));
  const size_t after = mDevice.Requests().size();
  // The condition is never true, so this simply keeps events running for 1.5 seconds, longer than
  // the one-second poll period. A poll timer left alive would add a request in that time.
  Until([]() { return false; }, 1500);
  EXPECT_EQ(mDevice.Requests().size(), after);
}

TEST_F(cDeviceControlHTTPTest, RemovingARequestTwiceIsHarmlessAndTheNextOneIsSent) {
  mDevice.Script("GET", "/slow", {200, "", 2000, {}});
  mDevice.Script("GET", "/next", {200, "", 0, {}});
  // pollSeconds 0 keeps the variable silent, so the two requests made by hand are the only
  // traffic.
  Start({PowerVar(0)});
  cDeviceControlHTTPImpl* http = Http();
  cDeviceControlHTTPReply* slow = http->SendCustomRequest(QNetworkRequest(QUrl(mDevice.Url() + "/slow")), "GET", nullptr);
  cDeviceControlHTTPReply* next = http->SendCustomRequest(QNetworkRequest(QUrl(mDevice.Url() + "/next")), "GET", nullptr);
  bool nextFinished = false;
  QObject::connect(next, &cDeviceControlHTTPReply::finished, [&]() { nextFinished = true; });
  // Once the device has the first request, the slow exchange is under way and the removal hits a
  // request in progress, not one still waiting.
  ASSERT_TRUE(mDevice.WaitForRequests(1, 5000));
  http->RemoveAndDelete(slow);
  // The same pointer is passed again straight away. The driver must recognise that it no longer
  // holds this request and must still go on to the next one.
  http->RemoveAndDelete(slow);
  ASSERT_TRUE(Until([&]() { return nextFinished; }));
  EXPECT_EQ(mDevice.CountOf("GET", "/next"), 1);
}

// Fractions of a millisecond are cut off, not rounded: 1.0009 s is 1000.9 ms and gives 1000.
// Negative times become 0 and huge ones INT_MAX, so the result always fits an int timer interval;
// 2147483.647 s is exactly that upper limit.
TEST(cDeviceControlHTTPValues, MillisecondsAreClampedAndNumbersShortest) {
  struct {
    double mSeconds;
    int mMs;
  } times[] = {{1, 1000}, {1.0009, 1000}, {0, 0}, {-3, 0}, {1e300, INT_MAX}, {2147483.647, 2147483647}};
  for (const auto& row : times) EXPECT_EQ(cDeviceControlHTTPImpl::Milliseconds(row.mSeconds), row.mMs) << row.mSeconds;

  // With -1 decimals the text is the shortest that still identifies the float: 0.1f prints as
  // "0.1" without its binary rounding digits, while one third needs "0.33333334".
  struct {
    float mValue;
    int mDecimals;
    QByteArray mText;
  } numbers[] = {{21.5f, 2, "21.50"}, {21.5f, -1, "21.5"}, {0.1f, -1, "0.1"}, {3, -1, "3"}, {-0.25f, -1, "-0.25"},
                 {1.0f / 3, -1, "0.33333334"}};
  for (const auto& row : numbers)
    EXPECT_EQ(cDeviceControlHTTPImpl::NumberText(row.mValue, row.mDecimals), row.mText) << row.mText.constData();

  EXPECT_EQ(cDeviceControlHTTPImpl::StringModeFromString("base64"), cDeviceControlHTTPImpl::HTTP_STRING_BASE64);
  EXPECT_EQ(cDeviceControlHTTPImpl::StringModeFromString("Direct"), cDeviceControlHTTPImpl::HTTP_STRING_BASE64);
  EXPECT_EQ(cDeviceControlHTTPImpl::StringModeToString(cDeviceControlHTTPImpl::HTTP_STRING_PERCENT_ENCODED),
            "percentEncoded");

  // The path is split at each slash and empty parts are kept, so "data/0//-1" gives four steps:
  // "data", "0", "" and "-1". An mIndex of -1 marks a step that is no array index, as for the
  // empty part; "-1" keeps its text as a key.
  const auto steps = cDeviceControlHTTPImpl::ParseExtraction("data/0//-1");
  ASSERT_EQ(steps.size(), 4u);
  EXPECT_EQ(steps[1].mIndex, 0);
  EXPECT_EQ(steps[2].mIndex, -1);
  EXPECT_EQ(steps[2].mKey, "");
  EXPECT_EQ(steps[3].mKey, "-1");
  // A path of blanks gives no steps at all, unlike an empty part between two slashes, which counts
  // as one.
  EXPECT_TRUE(cDeviceControlHTTPImpl::ParseExtraction("  ").empty());
}

// The LCD screen of a simulated controller: messages of the unit's screen manager decoded
// into the QML properties, their notifications, bounds and threads.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMetaProperty>
#include <QThread>
#include <QVariant>
#include <string>
#include <thread>
#include <vector>

#include "QtLCDScreenDriver.h"
#include "Support/TestRouter.h"
#include "TraceCapture.h"

namespace {

using cDriver = cQtSignalSlotLCDScreenDriver;
// Expected for backlight index 0 and for indices past the table. It is one step darker than the
// driver's own default colour of 31, 31, 31, so the two must not be merged.
const QColor kDark(30, 30, 30);
const QColor kWhite(255, 255, 255);

// Wraps the colour so that it can stand beside ints, strings and doubles in a table and be
// compared with what property() returns.
QVariant Colour(int r, int g, int b) { return QVariant::fromValue(QColor(r, g, b)); }

// Builds a payload as fixed bytes, then the characters, then a closing NUL: Text({0}, "Lobby")
// gives 1 + 5 + 1 = 7 bytes. The head is a list of ints, so computed values such as i & 1 need no
// cast; each is narrowed to a byte on copying.
tBytes Text(std::initializer_list<int> head, const std::string& text) {
  tBytes bytes(head.begin(), head.end());
  bytes.insert(bytes.end(), text.begin(), text.end());
  bytes.push_back(0);
  return bytes;
}

// Every notify signal of a driver in emission order, with the thread each came on.
struct sSignalLog {
  // The two vectors grow together: entry i of mThreads is the thread on which signal i of mNames
  // was emitted.
  std::vector<std::string> mNames;
  std::vector<QThread*> mThreads;
  void Clear() {
    mNames.clear();
    mThreads.clear();
  }
};

// Connects without a receiver object, so the lambdas run directly in the emitting thread; that is
// what makes the recorded thread meaningful. The log is held by reference and must be alive
// whenever the driver emits.
void Watch(cDriver& d, sSignalLog& log) {
// The signal name is turned into a string, so the text in the log cannot drift from the signal
// connected. A new notify signal has to be added to this list, or the order checks won't see it.
#define ZMX_WATCH(signal)                                    \
  QObject::connect(&d, &cDriver::signal, [&log] {            \
    log.mNames.push_back(#signal);                           \
    log.mThreads.push_back(QThread::currentThread());        \
  });
  ZMX_WATCH(BorderColourChanged)
  ZMX_WATCH(MixSendColourChanged)
  ZMX_WATCH(TextColourChanged)
  ZMX_WATCH(NorthWidgetTypeChanged)
  ZMX_WATCH(NorthButtonWidgetOffColourChanged)
  ZMX_WATCH(NorthButtonWidgetOnColourChanged)
  ZMX_WATCH(NorthButtonWidgetStateChanged)
  ZMX_WATCH(NorthTextChanged)
  ZMX_WATCH(MidAreaText1Changed)
  ZMX_WATCH(MidAreaText2Changed)
  ZMX_WATCH(EastWidgetTypeChanged)
  ZMX_WATCH(EastFaderWidgetValueChanged)
  ZMX_WATCH(EastMeterWidgetValueChanged)
  ZMX_WATCH(SouthWidgetTypeChanged)
  ZMX_WATCH(SouthButtonWidgetOffColourChanged)
  ZMX_WATCH(SouthButtonWidgetOnColourChanged)
  ZMX_WATCH(SouthButtonWidgetStateChanged)
  ZMX_WATCH(SouthTextChanged)
  ZMX_WATCH(SouthTextAlignmentChanged)
  ZMX_WATCH(SouthGainWidgetValueChanged)
  ZMX_WATCH(SouthPanWidgetValueChanged)
#undef ZMX_WATCH
}

// Every property of a driver by name.
std::vector<std::pair<std::string, QVariant>> Snapshot(const cDriver& d) {
  std::vector<std::pair<std::string, QVariant>> values;
  const QMetaObject* meta = d.metaObject();
  // Starting at propertyOffset() leaves out what QObject itself declares, such as objectName, and
  // keeps the driver's own properties in declaration order.
  for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i)
    values.emplace_back(meta->property(i).name(), meta->property(i).read(&d));
  return values;
}

class LCDScreenTest : public cRouterFixture {
protected:
  // No event loop runs here, and a plain sendPostedEvents() leaves deleteLater() requests waiting.
  // Asking for DeferredDelete by type carries them out before the next test.
  void TearDown() override { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
  // A message from the probe, decoded, then the queued calls applied.
  void Deliver(cDriver& d, VX_NET_DATA_SCALE method, const tBytes& payload) {
    // Decoding merely queues the property changes; they take effect in sendPostedEvents(), which
    // therefore has to run before a test looks at the driver or its log.
    Send(d.NetObject(), method, payload);
    QCoreApplication::sendPostedEvents();
  }
};

// ---------------------------------------------------------------- decoding

TEST_F(LCDScreenTest, EachMessageChangesItsPropertiesAndNotifiesInOrder) {
  struct sCase {
    VX_NET_DATA_SCALE mMethod;
    tBytes mPayload;
    std::vector<std::string> mSignals;
    std::vector<std::pair<const char*, QVariant>> mValues;
    const char* mTrace;  // nullptr: none expected
  };
  // Texts are cut to their field: the 11 letters A to K leave 10 in the first middle text and 9 in
  // the second. Levels are divided by 255, so 51 gives 0.2. Pan is a signed byte with a different
  // divisor on either side of zero: 0x80 is -128 / 128 = -1.0, 0xC0 is -64 / 128 = -0.5 and 0x7F
  // is 127 / 127 = 1.0. An unknown widget type is still stored and notified, but leaves a trace.
  const std::vector<sCase> cases = {
      {4096, {2}, {"BorderColourChanged", "TextColourChanged"},
       {{"borderColour", Colour(46, 204, 113)}, {"textColour", Colour(255, 255, 255)}}, nullptr},
      {4097, {5}, {"MixSendColourChanged"}, {{"mixSendColour", Colour(200, 80, 200)}}, nullptr},
      {4098, Text({0}, "Lobby"), {"NorthWidgetTypeChanged", "NorthTextChanged"},
       {{"northWidgetType", 0}, {"northText", QString("Lobby")}}, nullptr},
      // A north button: grey off, red on, state 1.
      {4098, Text({1, 0, 1, 1}, "Mute"),
       {"NorthWidgetTypeChanged", "NorthButtonWidgetOffColourChanged", "NorthButtonWidgetOnColourChanged",
        "NorthButtonWidgetStateChanged", "NorthTextChanged"},
       {{"northWidgetType", 1},
        {"northButtonWidgetOffColour", Colour(130, 130, 130)},
        {"northButtonWidgetOnColour", Colour(237, 28, 36)},
        {"northButtonWidgetState", true},
        {"northText", QString("Mute")}},
       nullptr},
      {4098, {7}, {"NorthWidgetTypeChanged"}, {{"northWidgetType", 7}}, "Unknown North widget type"},
      {4099, {0}, {"NorthButtonWidgetStateChanged"}, {{"northButtonWidgetState", false}}, nullptr},
      {4099, {0x40}, {"NorthButtonWidgetStateChanged"}, {{"northButtonWidgetState", true}}, nullptr},
      {4100, Text({}, "ABCDEFGHIJK"), {"MidAreaText1Changed"}, {{"midAreaText1", QString("ABCDEFGHIJ")}}, nullptr},
      {4101, Text({}, "ABCDEFGHIJK"), {"MidAreaText2Changed"}, {{"midAreaText2", QString("ABCDEFGHI")}}, nullptr},
      {4101, {'X', 'y'}, {"MidAreaText2Changed"}, {{"midAreaText2", QString("Xy")}}, nullptr},  // no NUL
      {4102, {1}, {"EastWidgetTypeChanged"}, {{"eastWidgetType", 1}}, nullptr},
      {4103, {255}, {"EastFaderWidgetValueChanged"}, {{"eastFaderWidgetValue", 1.0}}, nullptr},
      {4104, {51}, {"EastMeterWidgetValueChanged"}, {{"eastMeterWidgetValue", 0.2}}, nullptr},
      {4105, Text({0, 2}, "Low"), {"SouthWidgetTypeChanged", "SouthTextAlignmentChanged", "SouthTextChanged"},
       {{"southWidgetType", 0}, {"southTextAlignment", 2}, {"southText", QString("Low")}}, nullptr},
      {4105, Text({1, 2, 4, 0}, "Solo channel"),
       {"SouthWidgetTypeChanged", "SouthButtonWidgetOffColourChanged", "SouthButtonWidgetOnColourChanged",
        "SouthButtonWidgetStateChanged", "SouthTextChanged"},
       {{"southWidgetType", 1},
        {"southButtonWidgetOffColour", Colour(140, 197, 64)},
        {"southButtonWidgetOnColour", Colour(0, 174, 239)},
        {"southButtonWidgetState", false},
        {"southText", QString("Solo chann")}},
       nullptr},
      // Gain and pan widgets change only the type.
      {4105, {2, 9, 9, 9}, {"SouthWidgetTypeChanged"}, {{"southWidgetType", 2}}, nullptr},
      {4105, {3}, {"SouthWidgetTypeChanged"}, {{"southWidgetType", 3}}, nullptr},
      {4105, {4}, {"SouthWidgetTypeChanged"}, {{"southWidgetType", 4}}, "Unknown South widget type"},
      {4106, {1}, {"SouthButtonWidgetStateChanged"}, {{"southButtonWidgetState", true}}, nullptr},
      {4107, {0}, {"SouthGainWidgetValueChanged"}, {{"southGainWidgetValue", 0.0}}, nullptr},
      {4108, {0x80}, {"SouthPanWidgetValueChanged"}, {{"southPanWidgetValue", -1.0}}, nullptr},
      {4108, {0x7F}, {"SouthPanWidgetValueChanged"}, {{"southPanWidgetValue", 1.0}}, nullptr},
      {4108, {0xC0}, {"SouthPanWidgetValueChanged"}, {{"southPanWidgetValue", -0.5}}, nullptr},
      {4108, {0}, {"SouthPanWidgetValueChanged"}, {{"southPanWidgetValue", 0.0}}, nullptr},
  };
  // One driver serves the whole table, so a case starts from the values its predecessors left.
  // Expectations must not rely on initial values.
  cDriver driver("KP6 Sim LCD Screen 01");
  sSignalLog log;
  Watch(driver, log);
  for (const sCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mMethod << " of " << c.mPayload.size() << " bytes");
    // A fresh capture for each case keeps the trace of an earlier one out of the count.
    cTraceCapture capture;
    // Taken before the delivery, this is the reference for finding properties that changed without
    // being named in the case.
    const auto before = Snapshot(driver);
    log.Clear();
    Deliver(driver, c.mMethod, c.mPayload);
    // Compares the whole sequence, so a missing, additional or reordered notification fails, not
    // just a wrong one.
    EXPECT_EQ(log.mNames, c.mSignals);
    // The named properties hold their values; every other property is as before.
    for (const auto& [name, value] : c.mValues) EXPECT_EQ(driver.property(name), value) << name;
    for (const auto& [name, value] : before) {
      // A property counts as named if the case lists a value for it; those were checked above and
      // are skipped here, since they may rightly differ from the snapshot.
      bool named = false;
      for (const auto& v : c.mValues) named = named || name == v.first;
      if (!named) EXPECT_EQ(driver.property(name.c_str()), value) << name;
    }
    if (c.mTrace) {
      EXPECT_EQ(capture.Count(c.mTrace), 1);
    } else {
      // The message after << is evaluated only when the expectation fails, so front() isn't called
      // on an empty list.
      EXPECT_TRUE(capture.Lines().empty()) << capture.Lines().front();
    }
  }
}

// Every setter notifies, also when the value is the same.
TEST_F(LCDScreenTest, RepeatedValuesNotifyAgain) {
  cDriver driver("Repeat LCD Screen");
  sSignalLog log;
  Watch(driver, log);
  Deliver(driver, 4102, {0});
  Deliver(driver, 4102, {0});
  // A lone NUL is an empty text, which is what a new driver already holds, and it notifies all the
  // same.
  Deliver(driver, 4100, {0});
  EXPECT_EQ(log.mNames, (std::vector<std::string>{"EastWidgetTypeChanged", "EastWidgetTypeChanged",
                                                  "MidAreaText1Changed"}));
}

TEST_F(LCDScreenTest, ColourTablesAndInitialValues) {
  cDriver driver("Colour LCD Screen");
  EXPECT_EQ(driver.borderColour(), kDark);
  EXPECT_EQ(driver.mixSendColour(), kDark);
  // The text colour has no valid value until the first border colour message, which sets both.
  EXPECT_FALSE(driver.textColour().isValid());
  EXPECT_EQ(driver.northButtonWidgetOffColour(), kDark);
  EXPECT_EQ(driver.southButtonWidgetOnColour(), kDark);
  EXPECT_EQ(driver.getLCDDefaultColour(), QColor(31, 31, 31));
  // The property count equals the number of signals connected in Watch(). When it changes, that
  // list needs the same change.
  EXPECT_EQ(driver.metaObject()->propertyCount() - driver.metaObject()->propertyOffset(), 21);

  // Positions 0 to 8 are the index sent; the last entry stands for index 255. Both 8 and 255 lie
  // past the eight colours and fall back to dark.
  const std::vector<QColor> backlight = {kDark,
                                         QColor(255, 69, 74),
                                         QColor(46, 204, 113),
                                         QColor(245, 215, 110),
                                         QColor(68, 108, 179),
                                         QColor(200, 80, 200),
                                         QColor(78, 205, 196),
                                         QColor(225, 225, 225),
                                         kDark,
                                         kDark};
  for (size_t i = 0; i < backlight.size(); ++i) {
    const UBYTE index = i == backlight.size() - 1 ? 255 : UBYTE(i);
    Deliver(driver, 4096, {index});
    // The border and mix send messages are given the same index because they share one colour
    // table.
    Deliver(driver, 4097, {index});
    EXPECT_EQ(driver.borderColour(), backlight[i]) << int(index);
    EXPECT_EQ(driver.mixSendColour(), backlight[i]) << int(index);
    // The text stays white whatever the index, even on the pale 225, 225, 225 background.
    EXPECT_EQ(driver.textColour(), kWhite) << int(index);
  }

  const std::vector<QColor> images = {QColor(130, 130, 130), QColor(237, 28, 36), QColor(140, 197, 64),
                                      QColor(255, 242, 0), QColor(0, 174, 239)};
  for (size_t i = 0; i < images.size(); ++i) {
    // The off index climbs while the on index falls, so swapped bytes would show: i = 1 expects
    // image 1 for off and image 3 for on. At i = 2 both are the same. The final 0 is an empty
    // text.
    Deliver(driver, 4098, {1, UBYTE(i), UBYTE(4 - i), 0, 0});
    EXPECT_EQ(driver.northButtonWidgetOffColour(), images[i]) << i;
    EXPECT_EQ(driver.northButtonWidgetOnColour(), images[4 - i]) << i;
  }
  cTraceCapture capture;
  // Image 5 is one past the table. It is traced once and gives the pale fallback colour, while the
  // valid on image 0 in the same message is still applied.
  Deliver(driver, 4105, {1, 5, 0, 1, 0});
  EXPECT_EQ(capture.Count("Unknown eLCDButtonImages type"), 1);
  EXPECT_EQ(driver.southButtonWidgetOffColour(), QColor(225, 225, 225));
  EXPECT_EQ(driver.southButtonWidgetOnColour(), images[0]);
}

// ---------------------------------------------------------------- bounds

TEST_F(LCDScreenTest, MessagesShorterThanTheirLayoutChangeNothing) {
  struct sCase {
    VX_NET_DATA_SCALE mMethod;
    tBytes mPayload;
  };
  // The minimum length depends on the widget type in the first byte. A button needs four bytes
  // (type, off image, on image, state), so three are too few; a south text needs its alignment
  // byte as well, so {0} alone is short.
  const std::vector<sCase> cases = {
      {4096, {}},           {4097, {}},           {4098, {}},           {4098, {1, 0, 1}}, {4099, {}},
      {4100, {}},           {4102, {}},           {4103, {}},           {4104, {}},        {4105, {}},
      {4105, {0}},          {4105, {1, 1, 1}},    {4106, {}},           {4107, {}},        {4108, {}},
  };
  cDriver driver("Short LCD Screen");
  // Gives one property a value other than its initial one, so that a short message which cleared
  // the text would show in the snapshot.
  Deliver(driver, 4100, Text({}, "kept"));
  const auto before = Snapshot(driver);
  sSignalLog log;
  // Connected after the first delivery, so the log starts empty. It isn't cleared in the loop,
  // because nothing may be added to it.
  Watch(driver, log);
  for (const sCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mMethod << " of " << c.mPayload.size() << " bytes");
    cTraceCapture capture;
    Deliver(driver, c.mMethod, c.mPayload);
    EXPECT_TRUE(log.mNames.empty());
    EXPECT_EQ(capture.Count("dropped"), 1);
  }
  EXPECT_EQ(Snapshot(driver), before);
  // The fixed bytes alone are enough: the text is then empty.
  Deliver(driver, 4105, {1, 1, 2, 1});
  EXPECT_EQ(driver.southText(), QString());
  EXPECT_TRUE(driver.southButtonWidgetState());
}

// ---------------------------------------------------------------- threads and lifetime

TEST_F(LCDScreenTest, PropertiesChangeOnlyOnTheGuiThread) {
  cDriver driver("Thread LCD Screen");
  sSignalLog log;
  Watch(driver, log);
  // Fetched before the thread starts, so the worker needs just the number and doesn't touch the
  // driver.
  const VX_NET_DATA_SCALE handle = driver.NetObject()->GetHandle();
  Probe();
  // Messages decoded on another thread, as the message thread does.
  std::thread messages([&] {
    // Each round sends a middle text and a north button whose state is the lowest bit of i. The
    // last round, i = 49, therefore leaves the state on.
    for (int i = 0; i < 50; ++i) {
      SendTo(handle, 4100, Text({}, "Mid " + std::to_string(i)));
      SendTo(handle, 4098, Text({1, 0, 2, i & 1}, "Key " + std::to_string(i)));
    }
  });
  // After the join nothing runs in parallel any more, and no events have been processed yet. The
  // log and the properties can be read here without a race.
  messages.join();
  EXPECT_TRUE(log.mNames.empty()) << "nothing changes before the GUI thread runs";
  EXPECT_EQ(driver.midAreaText1(), QString());
  QCoreApplication::sendPostedEvents();
  // A round gives one notification for the middle text and five for the north button, so 50 rounds
  // make 300. The assertion stops the test if calls were lost or merged.
  ASSERT_EQ(log.mNames.size(), 50u * 6);
  for (QThread* t : log.mThreads) EXPECT_EQ(t, QThread::currentThread());
  // The queued calls are applied in the order they were sent, so the last round wins.
  EXPECT_EQ(driver.midAreaText1(), QString("Mid 49"));
  EXPECT_EQ(driver.northText(), QString("Key 49"));
  EXPECT_TRUE(driver.northButtonWidgetState());
}

TEST_F(LCDScreenTest, DriverGoneTakesItsObjectAndItsPendingCalls) {
  auto* driver = new cDriver("Gone LCD Screen");
  EXPECT_TRUE(Exists("Gone LCD Screen"));
  // Copied out now, because the net object can't be asked once the driver is deleted.
  const VX_NET_DATA_SCALE handle = driver->NetObject()->GetHandle();
  SendTo(handle, 4100, Text({}, "pending"));
  delete driver;  // a queued call still waits
  EXPECT_FALSE(Exists("Gone LCD Screen"));
  // There is nothing to assert: Qt discards events posted to a destroyed QObject, and the test
  // passes if the waiting call doesn't run on the deleted driver.
  QCoreApplication::sendPostedEvents();
  SendTo(handle, 4100, Text({}, "late"));  // nobody there: dropped by the router
}

}  // namespace

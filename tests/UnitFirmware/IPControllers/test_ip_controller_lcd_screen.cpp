// The unit-side image of a controller's LCD screen: what each setter sends live, what a
// later subscriber is synced with, and the links to the controller's screen object.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "IPControllers/IPCtlrLCDScreenManager.h"
#include "Support/TestRouter.h"
#include "TraceCapture.h"

namespace {

typedef cIPCtlrLCDScreenManager L;

tBytes Bytes(const std::string& text) { return tBytes(text.begin(), text.end()); }
// A text as sent: its characters and the terminating zero.
tBytes Text(const std::string& text) {
  tBytes out = Bytes(text);
  out.push_back(0);
  return out;
}
// The head comes in by value, so the tail is appended to a copy and the caller's bytes stay as
// they were.
tBytes Join(tBytes head, const tBytes& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// Holds one screen image per test. The image is created and called with the syscall lock held, and
// the probes are read only after the queue has been drained.
class cIPCtlrLCDScreenTest : public cRouterFixture {
protected:
  cIPCtlrLCDScreenTest() : cRouterFixture(true) {
    cSyscallLocker lock;
    mScreen.reset(new L("KP6 - 1 LCD Screen Manager 01"));
  }
  ~cIPCtlrLCDScreenTest() override { mScreen.reset(); }
  // Runs one setter under the lock, then drains. The inner scope gives the lock back before Drain,
  // so delivery does not run inside it, and on return the subscribers already hold what the setter
  // sent.
  void Call(const std::function<void(L&)>& setter) {
    {
      cSyscallLocker lock;
      setter(*mScreen);
    }
    Drain();
  }
  tOwned<L> mScreen;
};

TEST_F(cIPCtlrLCDScreenTest, StartsWithItsInitialValues) {
  // The values a subscriber gets before any setter has run. For 4098 the two zeros are the text
  // type and the end of an empty text; 4105 has one more, for the alignment.
  const struct {
    VX_NET_DATA_SCALE mMethod;
    tBytes mValue;
  } cases[] = {
      {4096, {4}},       {4097, {0}}, {4098, {0, 0}}, {4099, {0}}, {4100, {0}}, {4101, {0}}, {4102, {0}},
      {4103, {0}},       {4104, {0}}, {4105, {0, 0, 0}}, {4106, {0}}, {4107, {0}}, {4108, {0}},
  };
  for (const auto& c : cases) EXPECT_EQ(SyncValue(mScreen.get(), c.mMethod), c.mValue) << c.mMethod;
}

// Setter → the live payload and what a later subscriber receives.
TEST_F(cIPCtlrLCDScreenTest, SettersSendTheirLayoutsLiveAndOnSync) {
  // Long texts go out whole but are stored shortened: "Fourteen chars" is sent live as it is and
  // synced as "Fourteen c". A button's bytes are type 1, two bytes of image (0, 1 for red, 0, 2
  // for green), the flag and the text; a text widget leaves image and flag out. South gain and pan
  // send their type alone. A widget state of 5 is sent as 1, and pan -20 as 256 - 20 = 0xEC.
  const struct {
    const char* mLabel;
    VX_NET_DATA_SCALE mMethod;
    std::function<void(L&)> mSet;
    tBytes mLive;
    tBytes mSync;
  } cases[] = {
      {"colour", 4096, [](L& s) { s.SetLCDChannelColour(eIPCtlrLCDBacklightColours(7)); }, {7}, {7}},
      {"north text", 4098, [](L& s) { s.SetNorthWidget(LCD_NORTH_TEXT, "Lobby", LCD_IMAGE_RED, true); },
       Join({0}, Text("Lobby")), Join({0}, Text("Lobby"))},
      {"north button", 4098, [](L& s) { s.SetNorthWidget(LCD_NORTH_BUTTON, "Mute", LCD_IMAGE_RED, true); },
       Join({1, 0, 1, 1}, Text("Mute")), Join({1, 0, 1, 1}, Text("Mute"))},
      {"north long text", 4098, [](L& s) { s.SetNorthWidget(LCD_NORTH_TEXT, "Main Hall Left", LCD_IMAGE_GREEN, false); },
       Join({0}, Text("Main Hall Left")), Join({0}, Text("Main Hall L"))},
      {"north state", 4099, [](L& s) { s.SetNorthWidgetState(5); }, {1}, {1}},
      {"middle 1", 4100, [](L& s) { s.SetMidAreaText1("Zone 1 - Bar Area"); }, Text("Zone 1 - Bar Area"),
       Text("Zone 1 - Ba")},
      {"middle 2", 4101, [](L& s) { s.SetMidAreaText2("Fourteen chars"); }, Text("Fourteen chars"),
       Text("Fourteen c")},
      {"east type", 4102, [](L& s) { s.SetEastWidgetType(eLCDEastWidgetType(3)); }, {3}, {3}},
      {"east fader", 4103, [](L& s) { s.SetEastWidgetFaderValue(200); }, {200}, {200}},
      {"east meter", 4104, [](L& s) { s.SetEastWidgetMeterUpdate(99); }, {99}, {99}},
      {"south text", 4105,
       [](L& s) { s.SetSouthWidget(LCD_SOUTH_TEXT, eTextHAlign(1), "Page", LCD_IMAGE_GREEN, false); },
       Join({0, 1}, Text("Page")), Join({0, 1}, Text("Page"))},
      {"south button", 4105,
       [](L& s) { s.SetSouthWidget(LCD_SOUTH_BUTTON, eTextHAlign(1), "On", LCD_IMAGE_GREEN, true); },
       Join({1, 0, 2, 1}, Text("On")), Join({1, 0, 2, 1}, Text("On"))},
      {"south gain", 4105, [](L& s) { s.SetSouthWidget(LCD_SOUTH_GAIN, eTextHAlign(0), "x", LCD_IMAGE_GREY, true); },
       {2}, {2}},
      {"south pan", 4105, [](L& s) { s.SetSouthWidget(LCD_SOUTH_PAN, eTextHAlign(0), "", LCD_IMAGE_GREY, false); },
       {3}, {3}},
      {"south state", 4106, [](L& s) { s.SetSouthWidgetState(1); }, {1}, {1}},
      {"gain", 4107, [](L& s) { s.SetSouthGainWidgetValue(250); }, {250}, {250}},
      {"pan", 4108, [](L& s) { s.SetSouthPanWidgetValue(-20); }, {UBYTE(0xEC)}, {UBYTE(0xEC)}},
  };
  for (const auto& c : cases) {
    // Several cases share a method, so each starts with new probes; otherwise messages of the case
    // before would be counted in the size check below.
    RenewProbes();
    Subscribe(mScreen.get(), c.mMethod);
    Call(c.mSet);
    const auto live = Received(c.mMethod);
    // Exactly one message also shows that subscribing alone brought nothing. The assertion guards
    // the access to live[0].
    ASSERT_EQ(live.size(), 1u) << c.mLabel;
    EXPECT_EQ(live[0].mPayload, c.mLive) << c.mLabel;
    EXPECT_EQ(SyncValue(mScreen.get(), c.mMethod), c.mSync) << c.mLabel;
  }
  // The same object served all cases and the later ones left this text alone, so the getter must
  // still give the shortened form.
  EXPECT_EQ(mScreen->GetMidAreaText2(), "Fourteen c");
}

TEST_F(cIPCtlrLCDScreenTest, UnknownWidgetTypesAreStoredAndNeverSent) {
  // A valid widget comes first, so that an old value exists which the unknown type could wrongly
  // leave to be synced.
  Call([](L& s) { s.SetNorthWidget(LCD_NORTH_TEXT, "Before", LCD_IMAGE_GREEN, false); });
  Subscribe(mScreen.get(), 4098);
  Subscribe(mScreen.get(), 4105);
  cTraceCapture traces;
  Call([](L& s) { s.SetNorthWidget(eLCDNorthWidgetType(2), "Hidden", LCD_IMAGE_GREEN, false); });
  Call([](L& s) { s.SetSouthWidget(eLCDSouthWidgetType(9), eTextHAlign(0), "Hidden", LCD_IMAGE_GREEN, false); });
  EXPECT_TRUE(Received(4098).empty());
  EXPECT_TRUE(Received(4105).empty());
  EXPECT_EQ(mScreen->GetNorthWidgetType(), eLCDNorthWidgetType(2));
  // With an unknown type stored, a sync gives nothing at all, neither the old "Before" nor the
  // hidden text.
  EXPECT_TRUE(SyncValue(mScreen.get(), 4098).empty());
  EXPECT_TRUE(SyncValue(mScreen.get(), 4105).empty());
  // Counted after the syncs above, since both the setter and the later sync request are expected
  // to report the unknown type.
  EXPECT_GE(traces.Count("Unknown LCD North Widget Type"), 2);
  EXPECT_GE(traces.Count("Unknown LCD South Widget Type"), 2);
}

// The links to the controller's screen: synced parameters at once, the others live only.
TEST_F(cIPCtlrLCDScreenTest, LinksCarryEveryParameterToTheControllersScreen) {
  // Set before any link exists: the text must arrive through the link's sync, while the state and
  // the meter value must not.
  Call([](L& s) {
    s.SetMidAreaText1("Lobby");
    s.SetNorthWidgetState(1);
    s.SetEastWidgetMeterUpdate(40);
  });
  // The recording object takes the very name that LinkToLCDScreen is given below; with another
  // name the links would not find it.
  cRecordingObject controller("IP Controller LCD Screen 01", 13);
  {
    cSyscallLocker lock;
    mScreen->LinkToLCDScreen("IP Controller LCD Screen 01", nullptr);
  }
  RunBuilder();
  for (VX_NET_DATA_SCALE method : {4096, 4097, 4098, 4100, 4101, 4102, 4103, 4105, 4107, 4108})
    EXPECT_EQ(controller.Received(method).size(), 1u) << method;
  // State and meter were set to 1 and 40 beforehand, yet linking must not deliver them.
  for (VX_NET_DATA_SCALE method : {4099, 4104, 4106}) EXPECT_TRUE(controller.Received(method).empty()) << method;
  EXPECT_EQ(controller.Received(4100).back().mPayload, Text("Lobby"));
  // Each value differs from the one held, so what arrives now can only come from these calls.
  Call([](L& s) {
    s.SetNorthWidgetState(0);
    s.SetEastWidgetMeterUpdate(41);
    s.SetSouthWidgetState(1);
  });
  EXPECT_EQ(controller.Received(4099).size(), 1u);
  EXPECT_EQ(controller.Received(4104).back().mPayload, tBytes{41});
  EXPECT_EQ(controller.Received(4106).back().mPayload, tBytes{1});
}

}  // namespace

// Soft switch and soft LED bases on the real registry and system builder.
#include <gtest/gtest.h>

#include "SoftSwitchControl.h"
#include "Support/TestRouter.h"

namespace {

// Creates soft switches and LEDs beside recording objects, lets the builder link them, and checks
// the links and the messages that arrive. Controls and link requests come first, then RunBuilder,
// and only then can Informs find a link. After a control informs a value, Drain runs before the
// recorded messages are read.
class cSoftControlsTest : public cRouterFixture {
protected:
  cSoftControlsTest() : cRouterFixture(true) {}
};

}  // namespace

TEST_F(cSoftControlsTest, LedOutputStartsDarkOnceLinked) {
  cRecordingObject output("LED Output", 1);
  tOwned<cSoftLEDControl> led(new cSoftLEDControl("Soft LED 01", 2, false, "LED Output", 4100));
  RunBuilder();
  // The LED has already sent its first colour while the builder ran, so no Drain is needed here.
  const auto heard = output.Received(4100);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].mPayload, Bytes({0}));
  EXPECT_TRUE(Informs(led.get(), cSoftLEDControl::COLOUR, &output, 4100));
  EXPECT_EQ(led->GetLEDColour(), LED_OFF);

  // Its colour, informed, reaches the output.
  nSoftControlLinks::InformColour(*led, LED_CYAN);
  Drain();
  // One message is the dark start, the other the new colour.
  ASSERT_EQ(output.Received(4100).size(), 2u);
  EXPECT_EQ(output.Received(4100).back().mPayload, Bytes({LED_CYAN}));
}

TEST_F(cSoftControlsTest, PlainLedIgnoresItsInput) {
  tOwned<cSoftLEDControl> led(new cSoftLEDControl("Soft LED 02", 2, false, "Missing Output", 4096));
  RunBuilder();
  Subscribe(led.get(), cSoftLEDControl::COLOUR);
  // Counted after subscribing, so that a message caused by the subscription itself is not taken
  // for an answer to the input.
  const size_t before = Probe()->ReceivedCount();
  Send(led.get(), cSoftLEDControl::INPUT, Bytes({1}));
  EXPECT_EQ(Probe()->ReceivedCount(), before);
}

TEST_F(cSoftControlsTest, SwitchLinksFollowTheRules) {
  cRecordingObject target("Target", 4);
  tOwned<cSoftSwitchControl> driving(new cSoftSwitchControl("Soft Switch 01", 1, true, false));
  tOwned<cSoftSwitchControl> sending(new cSoftSwitchControl("Soft Switch 02", 1, false, false));
  // This LED also has Target as its output, on 4099, so its starting colour arrives there during
  // the build.
  tOwned<cSoftLEDControl> led(new cSoftLEDControl("Soft LED 03", 2, false, "Target", 4099));
  nSoftControlLinks::LinkDrivenParameter(*driving, "Target", 4096);
  nSoftControlLinks::LinkSentParameter(*sending, "Target", 4097);
  nSoftControlLinks::LinkFollowedParameter(*led, "Target", 4098);
  RunBuilder();
  // Rule 1: both ways; rule 2: one way; rule 3: the followed parameter to 4097.
  EXPECT_TRUE(Informs(&target, 4096, driving.get(), 4096));
  EXPECT_TRUE(Informs(driving.get(), 4096, &target, 4096));
  EXPECT_TRUE(Informs(sending.get(), 4096, &target, 4097));
  EXPECT_FALSE(Informs(&target, 4097, sending.get(), 4096));
  EXPECT_TRUE(Informs(&target, 4098, led.get(), 4097));
  // Following is one way: the LED hears the parameter but does not drive it back.
  EXPECT_FALSE(Informs(led.get(), 4097, &target, 4098));

  // Values as one byte, words big-endian.
  const size_t before = target.ReceivedCount();
  nSoftControlLinks::InformBool(*driving, 4096, true);
  nSoftControlLinks::InformUWORD(*sending, 4096, 0x1234);
  Drain();
  const auto heard = target.ReceivedSince(before);
  // Two messages and no more, so the two-way link on 4096 does not echo the value back to the
  // target.
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[0].mMethod, 4096u);
  EXPECT_EQ(heard[0].mPayload, Bytes({1}));
  // The switch informs its own 4096, but the message arrives under the target's number from the
  // link, 4097.
  EXPECT_EQ(heard[1].mMethod, 4097u);
  EXPECT_EQ(heard[1].mPayload, Word(0x1234));

  // The defaults of the switch slots.
  EXPECT_TRUE(driving->SelSwitchStateChanged(true));
  EXPECT_FALSE(driving->ScreenControl(true));
}

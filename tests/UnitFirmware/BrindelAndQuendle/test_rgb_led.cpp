// "Front Panel RGB LED": components and whole colours reach the driver and the other
// subscribers.
#include <gtest/gtest.h>

#include <memory>

#include "RGBLEDDriverBrindel.h"
#include "Support/TestRouter.h"
#include "TraceCapture.h"

namespace {

// Passes each colour on to the base before counting it, so GetColour and IsColourChanged keep
// working on the real state.
class cCountingDriver : public cRGBLEDDriver {
public:
  void SetRGBLED(UBYTE red, UBYTE green, UBYTE blue) override {
    cRGBLEDDriver::SetRGBLED(red, green, blue);
    ++mCalls;
  }
  bool IsChanged() const { return IsColourChanged(); }
  int mCalls = 0;
};

TEST(RGBLED, ComponentsAndColoursReachTheDriverAndThePeers) {
  cTestRouter router;
  std::unique_ptr<cCountingDriver> driver(new cCountingDriver);
  // A virtual call made while the base is being constructed runs the base version, so the count is
  // still 0 although a colour change is already pending.
  EXPECT_EQ(0, driver->mCalls) << "the object's first colour reaches only the base";
  EXPECT_TRUE(driver->IsChanged());
  cNetObject* led = Object("Front Panel RGB LED");
  ASSERT_NE(led, nullptr);
  router.Subscribe(led, cRGBLEDNetObject::M_COLOUR, router.Other());

  const struct {
    VX_NET_DATA_SCALE mMethod;
    tBytes mValue;
    ULONG mColour;
  } steps[] = {
      {cRGBLEDNetObject::M_RED, {0x01, 0xFF}, 0xFF0000},
      {cRGBLEDNetObject::M_BLUE, {0x00, 0x07}, 0xFF0007},
      {cRGBLEDNetObject::M_COLOUR, {10, 20, 30}, 0x0A141E},
      {cRGBLEDNetObject::M_GREEN, {0x12, 0x34}, 0x0A341E},
  };
  // The steps build on one another. A component value has two bytes and only the second counts:
  // green {0x12, 0x34} turns 0x0A141E into 0x0A341E.
  for (const auto& s : steps) {
    const int calls = driver->mCalls;
    router.Send(led, s.mMethod, s.mValue);
    EXPECT_EQ(calls + 1, driver->mCalls) << s.mMethod;
    EXPECT_EQ(s.mColour, driver->GetColour()) << s.mMethod;
  }
  // Four steps ran, but the M_COLOUR subscriber got one message: component changes are not passed
  // on as whole colours.
  ASSERT_EQ(1u, router.Other()->Received(cRGBLEDNetObject::M_COLOUR).size());
  EXPECT_EQ((tBytes{10, 20, 30}), router.Other()->Received(cRGBLEDNetObject::M_COLOUR)[0].mPayload);
  EXPECT_EQ((tBytes{0, 0x34}), router.SyncValue(led, cRGBLEDNetObject::M_GREEN));
  EXPECT_EQ((tBytes{0, 10}), router.SyncValue(led, cRGBLEDNetObject::M_RED));

  // Short values are dropped with a trace and change nothing.
  cTraceCapture traces;
  const int calls = driver->mCalls;
  // A colour needs three bytes and a component two, so both values are one byte short.
  router.Send(led, cRGBLEDNetObject::M_COLOUR, {1, 2});
  router.Send(led, cRGBLEDNetObject::M_RED, {1});
  EXPECT_EQ(calls, driver->mCalls);
  EXPECT_EQ(2, traces.Count("Front Panel RGB LED"));
  driver.reset();
  EXPECT_FALSE(Exists("Front Panel RGB LED"));
}

}  // namespace

// "Unit PSU Status Monitor": new subscribers get the published states, the driver's states
// are compared every 26 ticks, and a client's state stands only until then.
#include <gtest/gtest.h>

#include <memory>

#include "Board/PSUStatusMonitor.h"
#include "DSP/HardwareDriverBases.h"
#include "Support/TestRouter.h"

namespace {

// The two PSU drivers are tested from opposite ends. The Brindel driver is watched through its
// network object: the test subscribes through a router, advances the router's ticks and looks at
// the payloads that arrive. The Vosker driver gets this GPIO fake, is ticked by hand, and its
// status fields are read directly.
class cFakeGPIO : public cHWGPIODriverBase {
 public:
  bool GetGPIState(eHWGPIOIdents ident) override { return ident == HW_GPIO_21 ? mPSU1 : mPSU2; }
  void SetGPOState(eHWGPIOIdents, bool) override {}
  bool mPSU1 = false;
  bool mPSU2 = false;
};

// Gives empty bytes when nothing has arrived, so a missing message fails the comparison instead of
// calling back() on an empty list.
tBytes Last(cTestRouter& router, VX_NET_DATA_SCALE method) {
  const auto received = router.Received(method);
  return received.empty() ? tBytes() : received.back().mPayload;
}

TEST(PSUStatusMonitor, PublishesTheDriversStatesEvery26TicksAndPutsBackAClientsState) {
  cTestRouter router;
  // Held by pointer so that the driver can be destroyed inside the test, which must also remove
  // the network object.
  std::unique_ptr<cPSUStatusMonitorDriverBrindel> driver(new cPSUStatusMonitorDriverBrindel());
  cNetObject* monitor = Object("Unit PSU Status Monitor");
  ASSERT_NE(monitor, nullptr);
  EXPECT_EQ(router.SyncValue(monitor, cPSUStatusMonitor::M_PSU1), tBytes{0}) << "nothing compared yet";
  router.Subscribe(monitor, cPSUStatusMonitor::M_PSU1);
  router.Subscribe(monitor, cPSUStatusMonitor::M_PSU2);
  // One tick short of a comparison, so nothing may have been published; the single tick after it
  // is the 26th.
  RouterTick(25);
  EXPECT_TRUE(router.Received(cPSUStatusMonitor::M_PSU1).empty());
  RouterTick();
  EXPECT_EQ(Last(router, cPSUStatusMonitor::M_PSU1), tBytes{1});
  EXPECT_TRUE(router.Received(cPSUStatusMonitor::M_PSU2).empty()) << "supply 2 stays false, unpublished";
  EXPECT_EQ(router.SyncValue(monitor, cPSUStatusMonitor::M_PSU2), tBytes{0});

  // A client's false reaches the other subscribers, then the next comparison corrects it.
  router.Subscribe(monitor, cPSUStatusMonitor::M_PSU1, router.Other());
  router.Send(monitor, cPSUStatusMonitor::M_PSU1, {0});
  ASSERT_FALSE(router.Other()->Received(cPSUStatusMonitor::M_PSU1).empty());
  EXPECT_EQ(router.Other()->Received(cPSUStatusMonitor::M_PSU1).back().mPayload, tBytes{0});
  // A full interval passes, after which both subscribers must have the driver's true again.
  RouterTick(26);
  EXPECT_EQ(Last(router, cPSUStatusMonitor::M_PSU1), tBytes{1});
  EXPECT_EQ(router.Other()->Received(cPSUStatusMonitor::M_PSU1).back().mPayload, tBytes{1});
  driver.reset();
  EXPECT_FALSE(Exists("Unit PSU Status Monitor"));
}

TEST(PSUStatusMonitor, SixtyFourChannelDriverReadsTheSuppliesEvery25thTick) {
  cTestRouter router;
  cFakeGPIO gpio;
  gpio.mPSU1 = gpio.mPSU2 = true;
  cPSUStatusMonitorDriverVosker driver(&gpio);
  for (int k = 0; k < 24; ++k) driver.TickEvent();
  EXPECT_FALSE(driver.mPSU1Status);
  driver.TickEvent();
  EXPECT_TRUE(driver.mPSU1Status);
  EXPECT_TRUE(driver.mPSU2Status);
  gpio.mPSU2 = false;
  // The changed input is seen at the second reading, on tick 50.
  for (int k = 0; k < 25; ++k) driver.TickEvent();
  EXPECT_FALSE(driver.mPSU2Status);
}

}  // namespace

// DIP-switch reader: sysfs value files under the data root, per unit family.
#include <gtest/gtest.h>

#include "ServicesTestSupport.h"
#include "SoftControls/LinuxGPIO.h"
#include "TraceCapture.h"

namespace {
// Data root and unit family are static settings of cFileLocations, so they are reset before and
// after each test; otherwise one test would pass its family on to the next.
class LinuxGPIOTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cFileLocations::ResetConfiguration();
    cFileLocations::SetDataRoot(mRoot.path());
  }
  void TearDown() override { cFileLocations::ResetConfiguration(); }
  // A failed assertion in here leaves only this helper, while the test itself goes on.
  void Seed(int gpio, const QByteArray& content) {
    ASSERT_TRUE(WriteAll(mRoot.path() + QString("/sys/class/gpio/gpio%1/value").arg(gpio), content));
  }
  QTemporaryDir mRoot;
};
}  // namespace

TEST_F(LinuxGPIOTest, SwitchIsSetOnlyWhenTheFirstLineReadsOne) {
  cFileLocations::SetUnitFamily(UNIT_FAMILY_BRINDEL);
  Seed(953, "1\n");
  Seed(954, "1");
  Seed(955, "0\n");
  Seed(956, "10\n");
  // The first line must be exactly "1": neither "10" nor a leading blank counts, and a "1" on the
  // second line is not looked at.
  Seed(957, " 1\n1\n");
  // gpio958 is missing.
  cTraceCapture traces;
  const cLinuxGPIO gpio;
#ifdef ZMX_PC_BUILD
  // The PC build reads no switches.
  for (int i = 0; i < cLinuxGPIO::NUMBER_OF_SWITCHES; ++i) EXPECT_FALSE(gpio.GetSwitchState(i)) << i;
  EXPECT_TRUE(traces.Lines().empty());
#else
  // In the order gpio953 to gpio958; the last is false because its file is missing, which is also
  // the single trace expected below.
  const bool expected[] = {true, true, false, false, false, false};
  for (int i = 0; i < cLinuxGPIO::NUMBER_OF_SWITCHES; ++i) EXPECT_EQ(gpio.GetSwitchState(i), expected[i]) << i;
  EXPECT_TRUE(gpio.IsResetSwitchSet());
  EXPECT_TRUE(gpio.IsSecurityResetSwitchSet());
  EXPECT_EQ(traces.Count("Could not open file  = "), 1);
  EXPECT_TRUE(traces.Contains("sys/class/gpio/gpio958/value"));
#endif
  // An index outside 0 to 5 reads as not set, in either build.
  EXPECT_FALSE(gpio.GetSwitchState(-1));
  EXPECT_FALSE(gpio.GetSwitchState(6));
}

TEST_F(LinuxGPIOTest, SixtyFourChannelUnitReadsItsFourSwitchLines) {
  cFileLocations::SetUnitFamily(UNIT_FAMILY_VOSKER);
  Seed(953, "1\n");  // not a switch of this board
  Seed(24, "0\n");
  Seed(101, "1\n");
  Seed(200, "0\n");
  Seed(91, "1\n");
  const cLinuxGPIO gpio;
#ifndef ZMX_PC_BUILD
  // The switches are gpio24, 101, 200 and 91 in this order. Entries 4 and 5 have no line on this
  // board and stay false, and the seeded gpio953 has no effect.
  const bool expected[] = {false, true, false, true, false, false};
  for (int i = 0; i < cLinuxGPIO::NUMBER_OF_SWITCHES; ++i) EXPECT_EQ(gpio.GetSwitchState(i), expected[i]) << i;
#endif
  EXPECT_TRUE(cLinuxGPIO::SwitchValuePath(UNIT_FAMILY_VOSKER, 4).isEmpty());
  EXPECT_EQ(cLinuxGPIO::SwitchValuePath(UNIT_FAMILY_BRINDEL, 5), QString("/sys/class/gpio/gpio958/value"));
}

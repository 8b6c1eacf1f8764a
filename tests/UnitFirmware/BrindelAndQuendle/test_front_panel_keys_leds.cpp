// Keys, LEDs and backlight of the 32/16-channel front panel on the board model's register
// block.
#include <gtest/gtest.h>

#include <memory>

#include "BoardWindowsFixture.h"
#include "FrontPanelDriver.h"
#include "LinuxMemoryMapper.h"
#include "Support/TestRouter.h"

namespace {

// Reads and writes the panel's registers in the model's memory directly, so what the drivers write
// is checked, and key states are set, without going through the drivers themselves.
class FrontPanelKeysAndLEDs : public BoardWindowsFixture {
protected:
  static const uint64_t R = cFrontPanelDriver::REGISTERS;
  uint32_t Register(ULONG offset) {
    uint32_t value = 0;
    EXPECT_EQ(4, pread(mModel->Memory().Descriptor(), &value, 4, off_t(R + offset)));
    return value;
  }
  void SetRegister(ULONG offset, uint32_t value) {
    EXPECT_EQ(4, pwrite(mModel->Memory().Descriptor(), &value, 4, off_t(R + offset)));
  }
  // Blue, green and red of one LED at its base offset.
  std::vector<uint32_t> LED(ULONG base, UBYTE index) {
    // Each LED has three registers 8 bytes apart, blue first, and the next LED follows one stride
    // later.
    const ULONG at = base + cFrontPanelDriver::LED_STRIDE * index;
    return {Register(at), Register(at + 8), Register(at + 16)};
  }
  // Made on the first call and then shared by the drivers of a test. They are locals of the test
  // body, so they are gone before TearDown() releases it.
  cLinuxMemoryMapper& Mapper() {
    if (!mMapper) mMapper.reset(new cLinuxMemoryMapper);
    return *mMapper;
  }
  void TearDown() override {
    mMapper.reset();
    BoardWindowsFixture::TearDown();
  }
  std::unique_ptr<cLinuxMemoryMapper> mMapper;
};

TEST_F(FrontPanelKeysAndLEDs, ColoursFollowTheTableAtTheLEDBrightness) {
  const struct {
    bool mSixteen;
    ULONG mBacklight;
    ULONG mLEDs;
    UBYTE mLEDCount;
  } panels[] = {{false, 0x000, 0x008, 8}, {true, 0x080, 0x088, 4}};
  for (const auto& p : panels) {
    SCOPED_TRACE(p.mSixteen ? "16-channel panel" : "32-channel panel");
    // The filler makes the zeros checked below prove that the constructor wrote them, since
    // untouched registers would still read 0xAA.
    for (ULONG offset = 0; offset < 0x180; offset += 8) SetRegister(offset, 0xAA);
    std::unique_ptr<cFrontPanelDriver> driver(new cFrontPanelDriver(p.mSixteen, Mapper()));
    EXPECT_EQ(64u, Register(p.mBacklight));
    EXPECT_EQ(255, driver->GetLEDBrightness());
    for (UBYTE i = 0; i < p.mLEDCount; ++i) EXPECT_EQ((std::vector<uint32_t>{0, 0, 0}), LED(p.mLEDs, i)) << int(i);

    // colour -> blue, green, red
    const struct {
      eRGBLEDColours mColour;
      std::vector<uint32_t> mBGR;
    } colours[] = {
        {LED_OFF, {0, 0, 0}},       {LED_RED, {0, 0, 255}},      {LED_GREEN, {0, 255, 0}},
        {LED_YELLOW, {0, 255, 255}}, {LED_BLUE, {255, 0, 0}},     {LED_MAGENTA, {255, 0, 255}},
        {LED_CYAN, {255, 255, 0}},   {LED_WHITE, {255, 255, 255}},
    };
    // White is the last entry, so LED 1 stays white after the loop; the brightness check below
    // relies on that.
    for (const auto& c : colours) {
      driver->SetLED(1, c.mColour);
      EXPECT_EQ(c.mBGR, LED(p.mLEDs, 1)) << c.mColour;
    }
    driver->SetLED(0, LED_YELLOW);
    // The brightness is the value written for each lit colour part, and a change rewrites the LEDs
    // already set without another SetLED(). Yellow goes from 0, 255, 255 to 0, 100, 100.
    driver->SetLEDBrightness(100);
    EXPECT_EQ((std::vector<uint32_t>{0, 100, 100}), LED(p.mLEDs, 0));
    EXPECT_EQ((std::vector<uint32_t>{100, 100, 100}), LED(p.mLEDs, 1));
    driver->SetLEDBrightness(0);
    EXPECT_EQ((std::vector<uint32_t>{0, 0, 0}), LED(p.mLEDs, 0));
    EXPECT_EQ(LED_YELLOW, driver->GetLEDColour(0)) << "the colour is kept while dark";
    driver->SetLEDBrightness(255);
    EXPECT_EQ((std::vector<uint32_t>{0, 255, 255}), LED(p.mLEDs, 0));

    mTraces.Clear();
    // A value outside the eight colours above leaves the LED dark and is traced, yet
    // GetLEDColour() still returns it as given.
    driver->SetLED(2, eRGBLEDColours(9));
    EXPECT_TRUE(mTraces.Contains("Invalid LED Colour"));
    EXPECT_EQ((std::vector<uint32_t>{0, 0, 0}), LED(p.mLEDs, 2));
    EXPECT_EQ(9, driver->GetLEDColour(2));

    driver->SetBacklight(200);
    EXPECT_EQ(200u, Register(p.mBacklight));
    // LEDs 0 and 1 are lit and the backlight is at 200 here, so the zeros that follow come from
    // the destructor.
    driver.reset();
    EXPECT_EQ(0u, Register(p.mBacklight));
    for (UBYTE i = 0; i < p.mLEDCount; ++i) EXPECT_EQ((std::vector<uint32_t>{0, 0, 0}), LED(p.mLEDs, i)) << int(i);
  }
}

TEST_F(FrontPanelKeysAndLEDs, SixteenChannelPanelWritesOnlyItsFourLEDs) {
  for (ULONG offset = 0; offset < 0x200; offset += 8) SetRegister(offset, 0xAA);
  cFrontPanelDriver driver(true, Mapper());
  // LEDs 5 to 8 would lie at 0x108 to 0x178, which this panel does not have; the 32-channel
  // offsets below 0x080 are not its either.
  for (UBYTE i = 4; i < 8; ++i) driver.SetLED(i, LED_WHITE);
  // Index 9 is beyond the eight LEDs of the larger panel. The brightness change after it rewrites
  // the LEDs, so that path must keep to the panel's four as well.
  driver.SetLED(9, LED_WHITE);
  driver.SetLEDBrightness(10);
  for (ULONG offset = 0x108; offset < 0x200; offset += 8) EXPECT_EQ(0xAAu, Register(offset)) << std::hex << offset;
  for (ULONG offset = 0; offset < 0x080; offset += 8) EXPECT_EQ(0xAAu, Register(offset)) << std::hex << offset;
  EXPECT_EQ(LED_WHITE, driver.GetLEDColour(7)) << "the colour is stored all the same";
}

TEST_F(FrontPanelKeysAndLEDs, KeysReadActiveLowAndReachSubscribers) {
  cTestRouter router;
  cFrontPanelDriver driver(false, Mapper());
  // The switch objects share one driver and differ only in the mask of the key they watch.
  cFrontPanelSwitchDriver select("Unit Front Panel Select Switch", &driver, cFrontPanelDriver::SELECT_KEY);
  cFrontPanelSwitchDriver key3("Unit Front Panel Switch 03", &driver, cFrontPanelDriver::SoftKeyMask(3));
  cFrontPanelSwitchDriver key8("Unit Front Panel Switch 08", &driver, cFrontPanelDriver::SoftKeyMask(8));
  EXPECT_EQ(0x8000, cFrontPanelDriver::SoftKeyMask(8));
  // A set bit means the key is up, so all ones reads as no key down.
  SetRegister(cFrontPanelDriver::KEY_STATES, 0xFFFF);
  EXPECT_EQ(0, select.ReadSwitch());
  EXPECT_EQ(0, key3.ReadSwitch());
  router.Subscribe(Object("Unit Front Panel Switch 03"), cSwitchObject::SWITCH_VALUE);
  // This tick runs with the key up and must send nothing: the single message expected at the end
  // is the 1 sent after the key goes down.
  RouterTick();
  // Clears two bits, which puts Select and key 3 down. The bit of key 8, 0x8000, stays set, so
  // that key still reads 0.
  SetRegister(cFrontPanelDriver::KEY_STATES, 0xFFFF & ~0x0400 & ~0x0020);
  EXPECT_EQ(1, select.ReadSwitch());
  EXPECT_EQ(1, key3.ReadSwitch());
  EXPECT_EQ(0, key8.ReadSwitch());
  RouterTick();
  ASSERT_EQ(1u, router.Received(cSwitchObject::SWITCH_VALUE).size());
  EXPECT_EQ((tBytes{1}), router.Received(cSwitchObject::SWITCH_VALUE)[0].mPayload);
}

TEST_F(FrontPanelKeysAndLEDs, LEDObjectColourReachesItsRegisters) {
  cTestRouter router;
  cFrontPanelDriver driver(false, Mapper());
  // The LED index counts from 0 while the name counts from 1, so LED 03 has index 2.
  cFrontPanelLEDDriver led("Unit Front Panel LED 03", &driver, 2);
  router.Send(Object("Unit Front Panel LED 03"), cLEDObject::LED_VALUE, {LED_CYAN});
  EXPECT_EQ((std::vector<uint32_t>{255, 255, 0}), LED(cFrontPanelDriver::LEDS_32, 2));
}

TEST_F(FrontPanelKeysAndLEDs, WithoutWindowNoKeyIsDownAndValuesAreStored) {
  // The fixture has already started a board with memory. It is replaced by one without the memory
  // device before the mapper and driver are made, so they find no registers.
  Stop();
  Start(WithoutMemoryDevice());
  cLinuxMemoryMapper mapper;
  cFrontPanelDriver driver(false, mapper);
  cFrontPanelSwitchDriver up(nullptr, &driver, cFrontPanelDriver::UP_KEY);
  // The key bits read as set, which for active-low keys means up, so a missing register block
  // cannot look like a pressed key.
  EXPECT_EQ(0xFFF0, driver.ReadSwitches());
  EXPECT_EQ(0, up.ReadSwitch());
  // The setters keep their values in the driver object, so the getters answer even with no
  // register to write.
  driver.SetLED(3, LED_BLUE);
  driver.SetBacklight(7);
  EXPECT_EQ(LED_BLUE, driver.GetLEDColour(3));
  EXPECT_EQ(7, driver.GetBacklight());
}

}  // namespace

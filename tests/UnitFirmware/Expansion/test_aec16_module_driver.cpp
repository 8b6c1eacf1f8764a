// The card driver against the simulated card: flash rewrite and boot paths, the link
// check, the time limit, fan control.
#include <atomic>
#include <cmath>

#include "AECCardFixture.h"
#include "MixFPGASensorsDriver.h"
#include "PlaceholderData.h"
#include "SystemClock.h"

namespace {

// Monotonic time that moves on by a step at every read.
class cSteppingClock : public cLinuxSystemClock {
public:
  // Installs itself as the system clock for as long as it lives. Declare it before the objects
  // that read the time, so that it is destroyed after them.
  explicit cSteppingClock(qint64 stepMSecs) : cLinuxSystemClock(false), mStep(stepMSecs) {
    cSystemClock::SetInstance(this);
  }
  ~cSteppingClock() override { cSystemClock::SetInstance(nullptr); }
  // fetch_add returns the old value, so the step is added once more to return the new one. With a
  // step of 30000 the reads give 30000, 60000, 90000 and so on.
  qint64 MonotonicMSecs() const override { return mNow.fetch_add(mStep) + mStep; }

private:
  qint64 mStep;
  // Mutable because the reading method is const, and atomic so that reads from several threads
  // each get their own step.
  mutable std::atomic<qint64> mNow{0};
};

// Raw sensor value a little above celsius.
UWORD RawOf(double celsius) { return UWORD(std::ceil((celsius + 273.15) / 0.12304077)); }

// Takes ints and casts them, so a frame can mix literals and variables without narrowing errors in
// the braces.
std::vector<UBYTE> Bytes(std::initializer_list<int> values) {
  std::vector<UBYTE> out;
  for (int v : values) out.push_back(UBYTE(v));
  return out;
}

class AEC16ModuleDriver : public AECCardFixture {};

TEST_F(AEC16ModuleDriver, MissingFileRewritesTheFlashWithTheEchoCancellerImage) {
  std::unique_ptr<cAEC16ModuleDriver> driver = Boot();
  EXPECT_EQ(cAEC16ModuleDriver::BOOT_RUNNING, driver->GetBootState());
  EXPECT_EQ(1, mTraces.Count("AEC12 card AEC mode enabled as default when card is installed."));
  EXPECT_EQ(AEC16_MODE_ECHO_CANCELLING, mModule->GetModuleMode());
  const cSimulatedAECCard::sCounters counters = mCard->GetCounters();
  EXPECT_EQ(1u, counters.mSectorErases);
  // The image has 0x28CE08 bytes. In blocks of 64 KB that is 40 full ones and a part, hence 41; in
  // pages of 256 bytes it is 10446 full ones and 8 bytes, hence 10447.
  EXPECT_EQ(41u, counters.mBlockErases);
  EXPECT_EQ(10447u + 1u, counters.mPagePrograms);  // the image, then the marker
  // The marker is the last byte programmed, after the whole image. A rewrite that stops early
  // therefore leaves no marker that claims a complete image.
  EXPECT_EQ(0x3FFFFFu, counters.mLastPageAddress);
  EXPECT_EQ(1u, counters.mLastPageLength);
  EXPECT_EQ(25, mCard->GetMarker());
  // The length is given because the second byte is zero and would otherwise end the array after
  // one byte.
  EXPECT_EQ(QByteArray("\x19\x00", 2), ModeFile());
  // The image lands whole and nothing after its last byte: the last page holds 8 bytes.
  const std::vector<UBYTE> flash = mCard->ReadFlash(0, cAEC16ModuleDriver::FLASH_IMAGE_SIZE + 1);
  // One byte more than the image was read, so that the byte behind it can be checked for the
  // erased value 0xFF.
  ASSERT_EQ(size_t(cAEC16ModuleDriver::FLASH_IMAGE_SIZE + 1), flash.size());
  EXPECT_TRUE(std::equal(flash.begin(), flash.end() - 1, gPlaceholderAECFlashImage));
  EXPECT_EQ(0xFF, flash.back());
  EXPECT_EQ(0x28CE07u, cAEC16ModuleDriver::FLASH_IMAGE_SIZE - 1);
}

TEST_F(AEC16ModuleDriver, FeedbackModeWritesItsOwnImage) {
  SetModeFile(QByteArray("\x80\xFF", 2));
  std::unique_ptr<cAEC16ModuleDriver> driver = Boot();
  EXPECT_EQ(cAEC16ModuleDriver::BOOT_RUNNING, driver->GetBootState());
  EXPECT_EQ(1, mTraces.Count("AEC12 card FBS mode enabled."));
  const cSimulatedAECCard::sCounters counters = mCard->GetCounters();
  // This image ends at 0x254D23: 37 full blocks and a part make 38, and 9549 full pages and 36
  // bytes make 9550.
  EXPECT_EQ(38u, counters.mBlockErases);
  EXPECT_EQ(9550u + 1u, counters.mPagePrograms);
  EXPECT_EQ(128, mCard->GetMarker());
  const std::vector<UBYTE> tail = mCard->ReadFlash(0x254D00, 0x25);
  EXPECT_TRUE(std::equal(tail.begin(), tail.end() - 1, gPlaceholderAECFBAFlashImage + 0x254D00));
  EXPECT_EQ(0xFF, tail.back());  // the last page held 36 bytes
  EXPECT_EQ(QByteArray("\x80\xFF", 2), ModeFile());
}

// A restart with the marker matching the file: hold, marker, release, status until
// booted, then the two status registers; nothing erased or programmed.
TEST_F(AEC16ModuleDriver, MatchingMarkerGoesStraightToRelease) {
  // The first boot writes image and marker, and its driver is destroyed at once. The new card then
  // keeps the flash but starts with fresh counters, so what is counted below belongs to the second
  // boot.
  Boot();
  NewCard(sSimulatedAECCardSettings());
  mSPI.Clear();
  std::unique_ptr<cAEC16ModuleDriver> driver = Boot();
  EXPECT_EQ(cAEC16ModuleDriver::BOOT_RUNNING, driver->GetBootState());
  EXPECT_EQ(1, mTraces.Count("AEC12 card normal operation mode enabled."));
  const cSimulatedAECCard::sCounters after = mCard->GetCounters();
  EXPECT_EQ(0u, after.mSectorErases + after.mBlockErases + after.mPagePrograms);

  std::vector<std::vector<UBYTE>> sent;
  std::vector<UWORD> clocks;
  // Keeps the order of the transfers on this chip select and leaves out those clocked at 9600 kHz.
  // The clocks are stored in parallel, so one index addresses a frame and its clock.
  for (const sSimulatedSPITransfer& t : mSPI.GetTransfers())
    if (t.mConfig.mChipSelect == SPI_CS_9 && t.mConfig.mClockKHz != 9600) {
      sent.push_back(t.mSent);
      clocks.push_back(t.mConfig.mClockKHz);
    }
  // Multiplying first matters in integer arithmetic: 21675 / 100 is cut to 216, while 85 / 100
  // would already be 0.
  const UBYTE pwm = 85 * 255 / 100;  // 216
  std::vector<UBYTE> gpio0(16, 0), gpio1(16, 0);
  gpio0[2] = gpio1[2] = 0x4C;
  gpio1[0] = 1;
  // The second frame reads the marker: 0x03 is the usual flash read command, followed by address
  // 0x3FFFFF with its high byte first and one byte to clock the answer in. The four equal frames
  // after it are the release and the status reads, which send the same bytes.
  const std::vector<std::vector<UBYTE>> expected = {
      Bytes({0x05, pwm, 0x01}),
      Bytes({0x04, 0x03, 0x3F, 0xFF, 0xFF, 0x00}),
      Bytes({0x05, pwm, 0xFE}),
      Bytes({0x05, pwm, 0xFE}),
      Bytes({0x05, pwm, 0xFE}),
      Bytes({0x05, pwm, 0xFE}),
      gpio0,
      gpio1,
  };
  EXPECT_EQ(expected, sent);
  ASSERT_EQ(expected.size(), clocks.size());
  // Index 6 is the first status register frame and index 0 the hold command; the two use different
  // clocks.
  EXPECT_EQ(2000, clocks[6]);
  EXPECT_EQ(3000, clocks[0]);
}

TEST_F(AEC16ModuleDriver, ModeChangeRewritesAtTheNextStart) {
  SetModeFile(QByteArray("\x19\x00", 2));
  Boot();
  EXPECT_EQ(25, mCard->GetMarker());
  // Only the file changes here. The flash still carries marker 25, and the mismatch with 128 is
  // what makes the next start rewrite it.
  ASSERT_TRUE(WriteExpansionModeToFile(AEC16_MODE_FEEDBACK_SUPPRESSION));
  NewCard(sSimulatedAECCardSettings());
  std::unique_ptr<cAEC16ModuleDriver> driver = Boot();
  EXPECT_EQ(cAEC16ModuleDriver::BOOT_RUNNING, driver->GetBootState());
  EXPECT_EQ(38u, mCard->GetCounters().mBlockErases);
  EXPECT_EQ(128, mCard->GetMarker());
}

TEST_F(AEC16ModuleDriver, VerifyMismatchFailsWithoutMarkerOrFile) {
  sSimulatedAECCardSettings settings;
  // Lies inside the image, which ends at 0x28CE07, so verification is bound to meet it.
  settings.mVerifyCorruptAddress = 0x012345;
  NewCard(settings);
  std::unique_ptr<cAEC16ModuleDriver> driver = Boot();
  EXPECT_EQ(cAEC16ModuleDriver::BOOT_FAILED, driver->GetBootState());
  EXPECT_EQ(1, mTraces.Count("Expansion module program verify failed, address 0x012345, aborting"));
  EXPECT_EQ(1, mTraces.Count("Expansion module programming operation failed"));
  EXPECT_EQ(0xFF, mCard->GetMarker());
  // There was no file at the start, and the default mode is not saved when programming fails.
  EXPECT_TRUE(ModeFile().isEmpty());
  // Failed is final: ticks send nothing to the flash or the card control any more.
  mSPI.Clear();
  for (int k = 0; k < 600; ++k) driver->TickEvent();
  // Flash frames start with 0x04 and card control frames with 0x05, so a first byte below 0x04
  // rules out both.
  for (const sSimulatedSPITransfer& t : mSPI.GetTransfers())
    EXPECT_TRUE(t.mSent.empty() || t.mSent[0] < 0x04) << int(t.mSent[0]);
}

TEST_F(AEC16ModuleDriver, FiveFailedLinkChecksEndTheBoot) {
  sSimulatedAECCardSettings settings;
  // Only FPGA 1 answers wrongly. The error must name that one in each of the five attempts and
  // never FPGA 0.
  settings.mLinkValue[1] = 0x16;
  NewCard(settings);
  std::unique_ptr<cAEC16ModuleDriver> driver = Boot();
  EXPECT_EQ(cAEC16ModuleDriver::BOOT_FAILED, driver->GetBootState());
  EXPECT_EQ(5, mTraces.Count("AEC FPGA 1 SPI communication failed (expected 0x17. received 0x16)"));
  EXPECT_EQ(0, mTraces.Count("AEC FPGA 0 SPI communication failed"));
  EXPECT_EQ(1, mTraces.Count("Expansion module boot failed after 5 attempts"));
  EXPECT_EQ(5, driver->GetBootAttempts());
  // The flash was written once; the retries found the marker.
  EXPECT_EQ(41u, mCard->GetCounters().mBlockErases);
}

TEST_F(AEC16ModuleDriver, BootTimeLimitEndsAfterFiveAttempts) {
  // Each reading of the time moves it on by 30 seconds, so the limit is exceeded after a few reads
  // and the test does not have to wait. The clock is declared before the driver and so outlives
  // it.
  cSteppingClock clock(30000);
  std::unique_ptr<cAEC16ModuleDriver> driver = Boot();
  EXPECT_EQ(cAEC16ModuleDriver::BOOT_FAILED, driver->GetBootState());
  EXPECT_EQ(1, mTraces.Count("Expansion module boot failed after 5 attempts"));
  EXPECT_EQ(5, driver->GetBootAttempts());
}

// Mode 254 has no image: another marker leaves the flash as it is and the card runs.
TEST_F(AEC16ModuleDriver, ThermalStressModeNeverErases) {
  SetModeFile(QByteArray("\x19\x00", 2));
  Boot();
  SetModeFile(QByteArray("\xFE\xFF", 2));
  NewCard(sSimulatedAECCardSettings());
  std::unique_ptr<cAEC16ModuleDriver> driver = Boot();
  EXPECT_EQ(1, mTraces.Count("AEC12 card DDR test and thermal stress mode enabled. AEC will not work."));
  EXPECT_EQ(cAEC16ModuleDriver::BOOT_RUNNING, driver->GetBootState());
  const cSimulatedAECCard::sCounters counters = mCard->GetCounters();
  // The marker 25 differs from mode 254, which for a mode with an image would start a rewrite. The
  // counters are unsigned, so a sum of zero means that each is zero.
  EXPECT_EQ(0u, counters.mSectorErases + counters.mBlockErases + counters.mPagePrograms);
  EXPECT_EQ(25, mCard->GetMarker());
  EXPECT_EQ(QByteArray("\xFE\xFF", 2), ModeFile());
}

TEST_F(AEC16ModuleDriver, OnBoardResetIsReportedOncePerAssertion) {
  SetModeFile(QByteArray("\x19\x00", 2));
  sSimulatedAECCardSettings settings;
  // The signal stays asserted during the whole boot, yet it may be reported just once and must not
  // stop the card from running.
  settings.mResetAsserted = true;
  NewCard(settings);
  std::unique_ptr<cAEC16ModuleDriver> driver = Boot();
  EXPECT_EQ(cAEC16ModuleDriver::BOOT_RUNNING, driver->GetBootState());
  EXPECT_EQ(1, mTraces.Count("Expansion module on-board reset asserted"));
}

TEST_F(AEC16ModuleDriver, FanFollowsTheHotterFPGA) {
  // In these cases the speed is the temperature plus 20, capped at 100: 70 gives 90, and 91 gives
  // 100 instead of 111. The PWM value is the percentage of 255 cut to an integer, so 90 gives 229.
  struct sCase {
    double mCelsius;
    int mSpeed;
    UBYTE mPWM;
  } cases[] = {{70.0, 90, 229}, {40.0, 60, 153}, {20.0, 40, 102}, {91.0, 100, 255}};
  SetModeFile(QByteArray("\x19\x00", 2));
  for (const sCase& c : cases) {
    sSimulatedAECCardSettings settings;
    // The first FPGA stays at 10 degrees, so a fan that followed it or the average would miss the
    // expected speeds. Rounding the raw value up reads back as about 10.09, within the tolerance
    // of 0.2.
    settings.mSensorRaw[0] = RawOf(10.0);
    settings.mSensorRaw[1] = RawOf(c.mCelsius);
    NewCard(settings);
    mTraces.Clear();
    std::unique_ptr<cAEC16ModuleDriver> driver = Boot();
    // The sensors are read 250 ticks after the boot; the pass after that uses them.
    for (int k = 0; k < 499; ++k) driver->TickEvent();
    SCOPED_TRACE(c.mCelsius);
    EXPECT_EQ(c.mSpeed, driver->GetFanSpeedPercent());
    EXPECT_EQ(c.mPWM, driver->GetFanPWM());
    EXPECT_NEAR(c.mCelsius, driver->GetHighestCurrentCoreTemperatureCelcius(), 0.2);
    EXPECT_NEAR(10.0, driver->GetDeviceCoreTemperature(0), 0.2);
    EXPECT_EQ(c.mPWM, mCard->GetCounters().mLastControlPWM);
    EXPECT_EQ(0xFE, mCard->GetCounters().mLastControlCommand);
    // 91 degrees is rounded up to raw value 2960, which reads back as 91.05 and is printed as
    // 91.1. The other cases stay below the limit and must not write the warning.
    EXPECT_EQ(c.mCelsius > 90.0 ? 1 : 0, mTraces.Count("AEC12 card core temperature 91.1 exceeds maximum!"));
    // There are sensors 0 and 1; an index on either side of that range gives zero.
    EXPECT_EQ(0.0f, driver->GetDeviceCoreTemperature(2));
    EXPECT_EQ(0.0f, driver->GetDeviceCoreTemperature(-1));
  }
}

TEST_F(AEC16ModuleDriver, FanSpeedToPWM) {
  SetModeFile(QByteArray("\x19\x00", 2));
  std::unique_ptr<cAEC16ModuleDriver> driver = Boot();
  // Below 30 percent the fan goes to full speed and a message is traced, so 29 gives 255 and not
  // 73. From 30 on the value is scaled and cut, 76.5 to 76, and above 100 it is capped without a
  // message.
  struct sCase {
    int mPercent;
    UBYTE mPWM;
    int mTexts;
  } cases[] = {{29, 255, 1}, {30, 76, 0}, {85, 216, 0}, {99, 252, 0}, {100, 255, 0}, {150, 255, 0}};
  for (const sCase& c : cases) {
    mTraces.Clear();
    driver->SetFanSpeedPercent(c.mPercent);
    EXPECT_EQ(c.mPWM, driver->GetFanPWM()) << c.mPercent;
    EXPECT_EQ(c.mTexts, mTraces.Count("Expansion module minimum fan speed is 30%")) << c.mPercent;
  }
}

}  // namespace

// FPGA system-monitor sensors over SPI: frames with and without routing prefixes, the
// value's place in the reply, conversions, the kept core temperature and the read interval.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "MixFPGASensorsDriver.h"
#include "TraceCapture.h"

namespace {

// Answers every read frame with raw << 4 at the value position and records every frame.
class cSensorSPI : public cSPIMasterBase {
public:
  void SPITransaction(sSPIConfig& config, UBYTE* data, ULONG length) override {
    // The frame is copied before the reply is written into the same buffer, so mFrames holds what
    // the driver sent and not what it got back.
    mFrames.emplace_back(data, data + length);
    mConfigs.push_back(config);
    // The default position of -1 leaves the buffer as it was sent, and a position is used only if
    // both value bytes fit in the frame.
    if (!config.mWriteOnly && mValueAt >= 0 && ULONG(mValueAt) + 1 < length) {
      // The 12-bit value is left-aligned in two bytes, high byte first: 0x9B0 becomes 0x9B00 and
      // is stored as 0x9B, 0x00.
      data[mValueAt] = UBYTE((mRaw << 4) >> 8);
      data[mValueAt + 1] = UBYTE((mRaw << 4) & 0xFF);
    }
  }
  std::vector<std::vector<UBYTE>> mFrames;
  std::vector<sSPIConfig> mConfigs;
  int mValueAt = -1;
  unsigned mRaw = 0;
};

TEST(MixFPGASensors, FramesAndValuePositionFollowThePrefixes) {
  // Each prefix adds one byte to both frames, and the read frame is six bytes longer than the
  // address frame. The value normally fills the last two bytes, 13 - 2 = 11 with both prefixes;
  // the early case expects it at 5 of 11.
  const struct {
    bool mPrefix1, mPrefix2, mEarly;
    size_t mAddressLength, mReadLength;
    int mValueAt;
  } cases[] = {
      {true, true, false, 7, 13, 11},
      {false, false, true, 5, 11, 5},
      {true, false, false, 6, 12, 10},
      {false, false, false, 5, 11, 9},
  };
  for (const auto& c : cases) {
    cSensorSPI spi;
    spi.mValueAt = c.mValueAt;
    spi.mRaw = 0x9B0;
    cMixFPGASensorsDriver sensors(&spi, SPI_CS_9, 0x40, "Expander FPGA 1", cMixFPGASensorsDriver::PRINT_KEPT,
                                  c.mEarly, c.mPrefix1, 1, c.mPrefix2, 0);
    // The address frame must end in 0x01, the fourth entry of the register list in the tick test,
    // so the register follows this call and not the argument of ReadSensorValue.
    sensors.SetSensorAddress(3);
    const float value = sensors.ReadSensorValue(0);
    ASSERT_EQ(2u, spi.mFrames.size());
    const std::vector<UBYTE>& address = spi.mFrames[0];
    const std::vector<UBYTE>& read = spi.mFrames[1];
    EXPECT_EQ(c.mAddressLength, address.size());
    EXPECT_EQ(c.mReadLength, read.size());
    // Without prefixes the address frame has five bytes, so p is the number of prefix bytes to
    // skip: 7 - 5 = 2.
    const size_t p = c.mAddressLength - 5;
    EXPECT_EQ(c.mPrefix1 ? 1 : 0x41, address[0]);
    EXPECT_EQ((std::vector<UBYTE>{0x41, 0, 0, 2, 0x01}), std::vector<UBYTE>(address.begin() + long(p), address.end()));
    EXPECT_EQ((std::vector<UBYTE>{0x44, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0}),
              std::vector<UBYTE>(read.begin() + long(p), read.end()));
    EXPECT_TRUE(spi.mConfigs[0].mWriteOnly);
    EXPECT_FALSE(spi.mConfigs[1].mWriteOnly);
    for (const auto& config : spi.mConfigs) {
      EXPECT_EQ(1000, config.mClockKHz);
      EXPECT_EQ(SPI_CS_9, config.mChipSelect);
      EXPECT_FALSE(config.mModeA || config.mModeB || config.mReadOnly || config.mDeferredRead);
    }
    EXPECT_NEAR(31.99, value, 0.005) << c.mValueAt;
    EXPECT_TRUE(sensors.mLastValueValid);
    EXPECT_FLOAT_EQ(value, sensors.mLastValue);
  }
}

TEST(MixFPGASensors, Conversions) {
  // The expected voltage equals 3 * 4095 / 4096.
  EXPECT_NEAR(2.99927, cMixFPGASensorsDriver::ConvertRawSensorValue(4095, cMixFPGASensorsDriver::SENSOR_VOLTAGE),
              0.00001);
  EXPECT_NEAR(31.99, cMixFPGASensorsDriver::ConvertRawSensorValue(2480, cMixFPGASensorsDriver::SENSOR_TEMPERATURE),
              0.005);
  // A type that is neither voltage nor temperature has to give exactly zero.
  EXPECT_EQ(0.0f, cMixFPGASensorsDriver::ConvertRawSensorValue(100, cMixFPGASensorsDriver::eSensorType(2)));
}

TEST(MixFPGASensors, EveryTwoHundredFiftiethTickReadsAllTwelveAndKeepsOnlyTheCoreTemperature) {
  cSensorSPI spi;
  spi.mValueAt = 9;
  spi.mRaw = 2480;
  cTraceCapture traces;
  cMixFPGASensorsDriver sensors(&spi, SPI_CS_9, 0x40, "Card FPGA", cMixFPGASensorsDriver::PRINT_KEPT_TRACED, false,
                                false, 0, false, 0);
  // The first 249 ticks must not touch the bus. Tick 250 reads twelve sensors with two
  // transactions each, hence 24 frames.
  for (int k = 0; k < 249; ++k) sensors.TickEvent();
  EXPECT_TRUE(spi.mFrames.empty());
  EXPECT_FALSE(sensors.mLastValueValid);
  sensors.TickEvent();
  ASSERT_EQ(24u, spi.mFrames.size());
  const UBYTE registers[] = {0x00, 0x20, 0x24, 0x01, 0x21, 0x25, 0x02, 0x22, 0x26, 0x0F, 0x2A, 0x2E};
  // Address frames have the even indexes, and their last byte is the register.
  for (int i = 0; i < 12; ++i) EXPECT_EQ(registers[i], spi.mFrames[size_t(2 * i)].back()) << i;
  // The fake gives the same raw value for every sensor, and 2480 read as a voltage would be about
  // 1.82, so a later overwrite would show here.
  EXPECT_NEAR(31.99, sensors.mLastValue, 0.005) << "the voltages after it are not kept";
  EXPECT_EQ(1, traces.Count("Card FPGA Core Temperature (C) 32"));
  // The name occurs in one trace only, so the other eleven readings were not traced.
  EXPECT_EQ(1, traces.Count("Card FPGA"));
  // The count starts over after a round: the next one comes at tick 500 and brings the total to 48
  // frames.
  for (int k = 0; k < 249; ++k) sensors.TickEvent();
  EXPECT_EQ(24u, spi.mFrames.size());
  sensors.TickEvent();
  EXPECT_EQ(48u, spi.mFrames.size());
}

TEST(MixFPGASensors, OnlyPrintControlFourTraces) {
  // These are the settings other than PRINT_KEPT_TRACED, which the tick test shows tracing the
  // core temperature.
  for (auto control : {cMixFPGASensorsDriver::PRINT_ALL, cMixFPGASensorsDriver::PRINT_TEMPERATURES,
                       cMixFPGASensorsDriver::PRINT_KEPT, cMixFPGASensorsDriver::PRINT_ALL_2}) {
    cSensorSPI spi;
    cTraceCapture traces;
    cMixFPGASensorsDriver sensors(&spi, SPI_CS_9, 0x40, "Card FPGA", control, false, false, 0, false, 0);
    for (int i = 0; i < 12; ++i) sensors.ReadSensorValue(i);
    EXPECT_EQ(0, traces.Count("(C)") + traces.Count("(V)")) << control;
  }
}

}  // namespace

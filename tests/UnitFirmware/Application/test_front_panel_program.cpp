// BrindelUnit's front panel on the board model, over VIDur TCP on 127.0.0.1: the screen
// stream against the LCD file, keys poked into the key register, brightness and LED
// registers.
#include <gtest/gtest.h>

#include <QFile>

#include "SoftControlSetting.h"
#include "Support/UnitProgramClient.h"

namespace {

using namespace nUnitProgram;

const uint64_t PANEL = 0x80080000;
const uint64_t KEYS = PANEL + 0xFF8;
const uint64_t VIDEO = 0x80140000;
const uint64_t SCREEN_BRIGHTNESS = 0x80280010;

class FrontPanelProgramTest : public cUnitProgramFixture, public ::testing::WithParamInterface<const char*> {
protected:
  const char* Board() const override { return GetParam(); }
  bool Sixteen() const { return std::string(GetParam()) == "ZMX_16"; }
  uint32_t Peek32(uint64_t physical) {
    QFile file(mUnit->mRoot.path() + "/sim/physmem.bin");
    if (!file.open(QIODevice::ReadOnly) || !file.seek(qint64(physical))) return 0xDEADBEEF;
    const QByteArray b = file.read(4);
    if (b.size() != 4) return 0xDEADBEEF;
    return uint32_t(UBYTE(b[0])) | uint32_t(UBYTE(b[1])) << 8 | uint32_t(UBYTE(b[2])) << 16 | uint32_t(UBYTE(b[3])) << 24;
  }
  void Poke32(uint64_t physical, uint32_t value) {
    QFile file(mUnit->mRoot.path() + "/sim/physmem.bin");
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.seek(qint64(physical)));
    const char b[4] = {char(value), char(value >> 8), char(value >> 16), char(value >> 24)};
    ASSERT_EQ(4, file.write(b, 4));
  }
  std::vector<sReceived> Informs(VX_NET_DATA_SCALE method) {
    std::vector<sReceived> out;
    for (const sReceived& r : mClient->mInforms)
      if (r.mMethod == method) out.push_back(r);
    return out;
  }
  // The picture the stream has built so far, row by row, red green blue.
  QByteArray StreamPicture() {
    QByteArray picture(160 * 128 * 3, '\0');
    for (const sReceived& r : mClient->mInforms) {
      if ((r.mMethod != 4115 && r.mMethod != 4116) || r.mPayload.size() < 4) continue;
      const int left = r.mPayload[0], top = r.mPayload[1], width = r.mPayload[2], rows = r.mPayload[3];
      if (r.mPayload.size() != size_t(width * rows * 3 + 4)) continue;
      size_t at = 4;
      for (int x = left; x < left + width; ++x)
        for (int y = top; y < top + rows; ++y, at += 3)
          if (x < 160 && y < 128)
            for (int c = 0; c < 3; ++c) picture[(y * 160 + x) * 3 + c] = char(r.mPayload[at + size_t(c)]);
    }
    return picture;
  }
  QByteArray LCD() {
    QFile file(mUnit->mRoot.path() + "/sim/lcd.rgb");
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  static int LitPixels(const QByteArray& picture, int top, int bottom) {
    int lit = 0;
    for (int i = top * 160 * 3; i < (bottom + 1) * 160 * 3; ++i) lit += picture[i] != 0;
    return lit;
  }
  void Key(UWORD mask, bool down) { Poke32(KEYS, down ? 0xFFFFu & ~uint32_t(mask) : 0xFFFFu); }
};

TEST_P(FrontPanelProgramTest, ScreenStreamMatchesTheLCDAndKeysArrive) {
  EXPECT_EQ(1u, Peek32(VIDEO + 0x00));
  EXPECT_EQ(0x20400200u, Peek32(VIDEO + 0x18));
  EXPECT_EQ(0x20400200u, Peek32(VIDEO + 0x60));
  const VX_NET_DATA_SCALE panel = Find("Unit Front Panel");
  ASSERT_NE(panel, INVALID_HANDLE);
  Subscribe(panel, 4115);
  Subscribe(panel, 4116, true);
  ASSERT_TRUE(Spin([&] { return !Informs(4115).empty() && !Informs(4116).empty(); }));
  const sReceived upper = Informs(4115)[0];
  const sReceived lower = Informs(4116)[0];
  EXPECT_EQ((tBytes{0, 0, 160, 64}), tBytes(upper.mPayload.begin(), upper.mPayload.begin() + 4));
  EXPECT_EQ((tBytes{0, 64, 160, 64}), tBytes(lower.mPayload.begin(), lower.mPayload.begin() + 4));
  EXPECT_EQ(30724u, upper.mPayload.size());
  EXPECT_EQ(30724u, lower.mPayload.size());

  // Key 1 through the key register reaches a subscriber of 4099.
  Subscribe(panel, 4099);
  Key(0x0100, false);
  Wait(100);
  Key(0x0100, true);
  ASSERT_TRUE(Spin([&] { return !Informs(4099).empty(); }, 5000));
  EXPECT_EQ((tBytes{1}), Informs(4099)[0].mPayload);
  Key(0x0100, false);

  // Down from the animation: the versions screen, with text in its title and first line,
  // on the stream and the LCD alike.
  Key(0x0080, true);
  Wait(100);
  Key(0x0080, false);
  ASSERT_TRUE(Spin([&] {
    const QByteArray stream = StreamPicture();
    return LitPixels(stream, 0, 15) > 0 && LitPixels(stream, 30, 43) > 0 && stream == LCD();
  }, 10000));
}

TEST_P(FrontPanelProgramTest, BrightnessDefaultsAutoDimAndLEDs) {
  const VX_NET_DATA_SCALE brightness = Find("Unit Front Panel Brightness");
  ASSERT_NE(brightness, INVALID_HANDLE);
  const sReceived status = Request(brightness, 11);
  EXPECT_EQ(M_REPLY_OK, status.mMethod);
  EXPECT_EQ((tBytes{2, 128, 255, 64, 0, 0x01, 0xF4, 16, 32, 5}), status.mPayload);
  const uint64_t backlight = PANEL + (Sixteen() ? 0x080 : 0x000);
  EXPECT_EQ(128u << 8, Peek32(SCREEN_BRIGHTNESS));
  EXPECT_EQ(64u, Peek32(backlight));

  Send(brightness, 4100, {0, 100});  // 2 s
  Send(brightness, 4099, {1});
  EXPECT_TRUE(Spin([&] { return Peek32(SCREEN_BRIGHTNESS) == 16u << 8 && Peek32(backlight) == 5; }, 10000));
  Key(0x0200, true);
  EXPECT_TRUE(Spin([&] { return Peek32(SCREEN_BRIGHTNESS) == 128u << 8 && Peek32(backlight) == 64; }, 5000));
  Key(0x0200, false);
  Send(brightness, 4099, {0});

  // An LED colour at the LED brightness; the 16-channel panel has no LED 5.
  const uint64_t leds = PANEL + (Sixteen() ? 0x088 : 0x008);
  const VX_NET_DATA_SCALE led1 = Find("Unit Front Panel LED 01");
  ASSERT_NE(led1, INVALID_HANDLE);
  Send(led1, 4096, {3});  // yellow
  EXPECT_TRUE(Spin([&] { return Peek32(leds + 8) == 255 && Peek32(leds + 16) == 255 && Peek32(leds) == 0; }, 5000));
  const VX_NET_DATA_SCALE led5 = Find("Unit Front Panel LED 05");
  ASSERT_NE(led5, INVALID_HANDLE);
  Poke32(PANEL + 0x108, 0xAA);
  Send(led5, 4096, {7});
  Send(led1, 4096, {1});  // a later change shows the first has been taken
  EXPECT_TRUE(Spin([&] { return Peek32(leds + 8) == 0; }, 5000));
  if (Sixteen())
    EXPECT_EQ(0xAAu, Peek32(PANEL + 0x108));
  else
    EXPECT_EQ(255u, Peek32(PANEL + 0x088));  // LED 5 blue
}

// Key 1 as a zone-1 level screen key: its press takes the screen, Up steps "Mixer"'s zone
// level (then 76 per tick while held), Select gives the screen back to the animation.
TEST_P(FrontPanelProgramTest, LevelKeyShowsItsScreenAndStepsTheZoneLevel) {
  const VX_NET_DATA_SCALE panel = Find("Unit Front Panel");
  const VX_NET_DATA_SCALE mixer = Find("Mixer");
  ASSERT_NE(panel, INVALID_HANDLE);
  ASSERT_NE(mixer, INVALID_HANDLE);
  tBytes record(cSoftControlSetting::RECORD_SIZE, 0);
  record[0] = cSoftControlSetting::ZONE_LEVEL;
  record[6] = 0x00, record[7] = 0x8A;  // highest
  record[8] = 0x00, record[9] = 0x44;  // lowest
  record[10] = 1;
  cSoftControlSetting setting;
  ASSERT_TRUE(setting.FromRecord(record.data()));
  cVIDurMessage packed;
  setting.SetLengthAndPackMessage(packed);
  Send(panel, 4117, tBytes(packed.GetDataBuffer(), packed.GetDataBuffer() + packed.GetLength()));
  ASSERT_TRUE(Spin([&] { return Find("Unit Front Panel Soft Switch Press 01 - Type = 25") != INVALID_HANDLE; }, 10000));
  Subscribe(panel, 4115);
  Subscribe(mixer, 28928);
  auto levels = [&] {
    std::vector<int> out;
    for (const sReceived& r : Informs(28928))
      if (r.mPayload.size() >= 2) out.push_back(r.mPayload[0] << 8 | r.mPayload[1]);
    return out;
  };
  // The control is linked once its press draws the whole screen.
  size_t screens = Informs(4115).size();
  Key(0x0100, true);
  ASSERT_TRUE(Spin([&] { return Informs(4115).size() > screens; }, 10000));
  Key(0x0100, false);
  Wait(100);
  Key(0x0040, true);
  ASSERT_TRUE(Spin([&] { return levels().size() >= 3; }, 10000));
  Key(0x0040, false);
  const std::vector<int> heard = levels();
  EXPECT_TRUE(heard[0] == 0x4400 || heard[0] >= 0x4400 + 256) << heard[0];
  EXPECT_EQ(76, heard[1] - heard[0]);
  EXPECT_EQ(76, heard[2] - heard[1]);
  // Select: the animation (black without its file) takes the whole screen again.
  Wait(100);
  screens = Informs(4115).size();
  Key(0x0020, true);
  ASSERT_TRUE(Spin([&] { return Informs(4115).size() > screens; }, 10000));
  Key(0x0020, false);
}

INSTANTIATE_TEST_SUITE_P(Units, FrontPanelProgramTest, ::testing::Values("ZMX_32", "ZMX_16"));

}  // namespace

// BrindelUnit's front panel on the board model, over VIDur TCP on 127.0.0.1: the screen
// stream against the LCD file, keys poked into the key register, brightness and LED
// registers.
#include <gtest/gtest.h>

#include <QFile>
#include <QRect>
#include <cstdio>
#include <map>
#include <string>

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
  // The cases of a board share its unit (CTest runs each board as a process of its own).
  bool SharedUnit() const override { return true; }
  // Each case starts with the animation on the screen, key 1 without a control and the
  // brightness settings at their defaults.
  void ResetSharedUnit() override {
    // Key 1 as a level key takes the screen from whatever shows (or gives it back, if it
    // had it); losing its control then gives the screen to the animation.
    tBytes level(cSoftControlSetting::RECORD_SIZE, 0);
    level[0] = cSoftControlSetting::ZONE_LEVEL;
    level[7] = 0x8A;
    level[9] = 0x44;
    level[10] = 1;
    const char* const levelControl = "Unit Front Panel Soft Switch Press 01 - Type = 25";
    ASSERT_NO_FATAL_FAILURE(SetKeyOne(level, levelControl));
    ASSERT_NO_FATAL_FAILURE(Tap(0x0100));
    ASSERT_NO_FATAL_FAILURE(SetKeyOne(tBytes(cSoftControlSetting::RECORD_SIZE, 0), nullptr));
    ASSERT_EQ(Find(levelControl), INVALID_HANDLE);
    const VX_NET_DATA_SCALE brightness = Find("Unit Front Panel Brightness");
    ASSERT_NE(brightness, INVALID_HANDLE);
    Send(brightness, 4099, {0});
    Send(brightness, 4100, {0x01, 0xF4});
    Settle();
  }
  void TearDown() override {
    {
      cSyscallLocker lock;
      mKeyProbe.reset();
    }
    cUnitProgramFixture::TearDown();
  }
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
  static int LitPixels(const QByteArray& picture, const QRect& rect) {
    int lit = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
      for (int x = rect.left(); x <= rect.right(); ++x)
        for (int c = 0; c < 3; ++c) lit += picture[(y * 160 + x) * 3 + c] != 0;
    return lit;
  }
  void Tap(UWORD mask) {
    Key(mask, true);
    Key(mask, false);
  }
  // Key 1's press setting from its stored record: the panel makes the control (none: the
  // setting has none) while it takes the setting; the control's links are made once this
  // returns.
  void SetKeyOne(const tBytes& record, const char* control) {
    cSoftControlSetting setting;
    ASSERT_TRUE(setting.FromRecord(record.data()));
    cVIDurMessage packed;
    setting.SetLengthAndPackMessage(packed);
    Send(Find("Unit Front Panel"), 4117, tBytes(packed.GetDataBuffer(), packed.GetDataBuffer() + packed.GetLength()));
    ASSERT_TRUE(LinksMade());
    if (control) {
      ASSERT_NE(Find(control), INVALID_HANDLE);
    }
  }
  // The switch object of a key (by its mask in the key register).
  static std::string SwitchName(UWORD mask) {
    if (mask == 0x0020) return "Unit Front Panel Select Switch";
    if (mask == 0x0040) return "Unit Front Panel Up Switch";
    if (mask == 0x0080) return "Unit Front Panel Down Switch";
    int key = 1;
    while (mask > 0x0100) mask = UWORD(mask >> 1), ++key;
    char name[40];
    snprintf(name, sizeof(name), "Unit Front Panel Switch %02d", key);
    return name;
  }
  // A key pressed or released in the key register (the others released), once the key's
  // switch has read it and the panel has taken it.
  void Key(UWORD mask, bool down) {
    if (!mKeyProbe) {
      cSyscallLocker lock;
      mKeyProbe.reset(new cClient("Key Probe"));
    }
    VX_NET_DATA_SCALE& key = mSwitches[mask];
    if (key == 0) {
      key = Find(SwitchName(mask));
      ASSERT_NE(key, INVALID_HANDLE) << SwitchName(mask);
      Subscribe(key, 4096, false, mKeyProbe.get());
    }
    auto heard = [&] {
      size_t n = 0;
      for (const sReceived& r : mKeyProbe->mInforms) n += r.mSource == key && r.mPayload == tBytes{UBYTE(down)};
      return n;
    };
    const size_t before = heard();
    Poke32(KEYS, down ? 0xFFFFu & ~uint32_t(mask) : 0xFFFFu);
    ASSERT_TRUE(Spin([&] { return heard() > before; })) << SwitchName(mask) << (down ? " down" : " up");
    Settle();
  }

  tOwned<cClient> mKeyProbe;
  std::map<UWORD, VX_NET_DATA_SCALE> mSwitches;
};

TEST_P(FrontPanelProgramTest, ScreenStreamMatchesTheLCDAndKeysArrive) {
  // The animation from the images folder plays: "ZMX" lit in the upper half of the LCD.
  ASSERT_TRUE(Spin([&] { return LitPixels(LCD(), 10, 52) > 0; }));
  EXPECT_FALSE(mUnit->mOutput.contains("Not a valid movie")) << mUnit->mOutput.constData();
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
  Key(0x0100, true);
  ASSERT_TRUE(Spin([&] { return !Informs(4099).empty(); }));
  EXPECT_EQ((tBytes{1}), Informs(4099)[0].mPayload);
  Key(0x0100, false);

  // Down from the animation: the versions screen, with text in its title and first line,
  // on the stream and the LCD alike.
  Tap(0x0080);
  ASSERT_TRUE(Spin([&] {
    const QByteArray stream = StreamPicture();
    return LitPixels(stream, 0, 15) > 0 && LitPixels(stream, 30, 43) > 0 && stream == LCD();
  }));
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
  EXPECT_TRUE(Spin([&] { return Peek32(SCREEN_BRIGHTNESS) == 16u << 8 && Peek32(backlight) == 5; }));
  Key(0x0200, true);
  EXPECT_TRUE(Spin([&] { return Peek32(SCREEN_BRIGHTNESS) == 128u << 8 && Peek32(backlight) == 64; }));
  Key(0x0200, false);
  Send(brightness, 4099, {0});

  // An LED colour at the LED brightness; the 16-channel panel has no LED 5.
  const uint64_t leds = PANEL + (Sixteen() ? 0x088 : 0x008);
  const VX_NET_DATA_SCALE led1 = Find("Unit Front Panel LED 01");
  ASSERT_NE(led1, INVALID_HANDLE);
  Send(led1, 4096, {3});  // yellow
  EXPECT_TRUE(Spin([&] { return Peek32(leds + 8) == 255 && Peek32(leds + 16) == 255 && Peek32(leds) == 0; }));
  const VX_NET_DATA_SCALE led5 = Find("Unit Front Panel LED 05");
  ASSERT_NE(led5, INVALID_HANDLE);
  Poke32(PANEL + 0x108, 0xAA);
  Send(led5, 4096, {7});
  Send(led1, 4096, {1});  // a later change shows the first has been taken
  EXPECT_TRUE(Spin([&] { return Peek32(leds + 8) == 0; }));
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
  // The control's links, its level's sync among them, are made before its first step.
  ASSERT_TRUE(LinksMade());
  ASSERT_NE(Find("Unit Front Panel Soft Switch Press 01 - Type = 25"), INVALID_HANDLE);
  Subscribe(panel, 4115);
  Subscribe(mixer, 28928);
  auto levels = [&] {
    std::vector<int> out;
    for (const sReceived& r : Informs(28928))
      if (r.mPayload.size() >= 2) out.push_back(r.mPayload[0] << 8 | r.mPayload[1]);
    return out;
  };
  // Its press draws the whole screen.
  size_t screens = Informs(4115).size();
  Key(0x0100, true);
  ASSERT_TRUE(Spin([&] { return Informs(4115).size() > screens; }));
  Key(0x0100, false);
  Key(0x0040, true);
  ASSERT_TRUE(Spin([&] { return levels().size() >= 3; }));
  Key(0x0040, false);
  const std::vector<int> heard = levels();
  EXPECT_TRUE(heard[0] == 0x4400 || heard[0] >= 0x4400 + 256) << heard[0];
  EXPECT_EQ(76, heard[1] - heard[0]);
  EXPECT_EQ(76, heard[2] - heard[1]);
  // Select: the animation takes the whole screen again.
  screens = Informs(4115).size();
  Key(0x0020, true);
  ASSERT_TRUE(Spin([&] { return Informs(4115).size() > screens; }));
  Key(0x0020, false);
}

// Key 1 as zone 1's source-select key over a selector of four sources: Select, Down,
// Down, Select selects the source two further on. A client writing 200 sources and
// source 50 to the control gets no more than 20 and an empty source name on the screen.
TEST_P(FrontPanelProgramTest, SourceSelectKeyBrowsesTheSelectorAndKeepsTwentySources) {
  const VX_NET_DATA_SCALE panel = Find("Unit Front Panel");
  const VX_NET_DATA_SCALE selector = Find("Source Select Controller 01");
  ASSERT_NE(panel, INVALID_HANDLE);
  ASSERT_NE(selector, INVALID_HANDLE);
  tBytes sources(80, 0);
  for (int s = 0; s < 4; ++s) sources[size_t(4 * s)] = 1, sources[size_t(4 * s + 3)] = UBYTE(s);
  Send(selector, 4096, sources);
  Send(selector, 4160, {0});
  tBytes record(cSoftControlSetting::RECORD_SIZE, 0);
  record[0] = cSoftControlSetting::ZONE_CONTROL_SOURCE;
  record[6] = 0x00, record[7] = 0x8A;
  record[8] = 0x00, record[9] = 0x44;
  SetKeyOne(record, "Unit Front Panel Soft Switch Press 01 - Type = 29");
  const VX_NET_DATA_SCALE control = Find("Unit Front Panel Soft Switch Press 01 - Type = 29");
  Subscribe(panel, 4115);
  Subscribe(panel, 4116);
  Subscribe(selector, 4160);
  // The selected screen names the source inside its frame.
  const QRect sourceName(QPoint(10, 46), QPoint(95, 54));
  const size_t screens = Informs(4115).size();
  Tap(0x0100);
  ASSERT_TRUE(Spin([&] { return Informs(4115).size() > screens; }));
  ASSERT_TRUE(Spin([&] { return LitPixels(StreamPicture(), sourceName) > 0; }));
  for (UWORD key : {UWORD(0x0020), UWORD(0x0080), UWORD(0x0080), UWORD(0x0020)}) Tap(key);
  const bool selected = Spin([&] { return !Informs(4160).empty() && Informs(4160).back().mPayload == tBytes{2}; });
  std::string heard;
  for (const sReceived& r : Informs(4160)) heard += std::to_string(r.mPayload.empty() ? -1 : r.mPayload[0]) + " ";
  ASSERT_TRUE(selected) << heard << "lit " << LitPixels(StreamPicture(), sourceName);
  ASSERT_TRUE(Spin([&] { return LitPixels(StreamPicture(), sourceName) > 0; }));

  Send(control, 4096, {200});
  Send(control, 4097, {50});
  EXPECT_TRUE(Spin([&] { return LitPixels(StreamPicture(), sourceName) == 0; }));
  EXPECT_EQ(control, Find("Unit Front Panel Soft Switch Press 01 - Type = 29")) << "the unit keeps running";
}

// Key 1 as a scene-select key for scenes 1 to 5: press, Down, Select has "Unit Scene
// Manager" recall scene 2. The current scene changes as the recall starts; the case ends
// once the recall is complete, its records (key 1's setting among them) all taken.
TEST_P(FrontPanelProgramTest, SceneSelectKeyRecallsTheSceneChosen) {
  const VX_NET_DATA_SCALE scenes = Find("Unit Scene Manager");
  ASSERT_NE(scenes, INVALID_HANDLE);
  for (UBYTE scene : {UBYTE(1), UBYTE(2)}) ASSERT_EQ(M_REPLY_OK, Request(scenes, 258, {0, scene}).mMethod);
  tBytes record(cSoftControlSetting::RECORD_SIZE, 0);
  record[0] = cSoftControlSetting::SCENE_SELECT;
  record[4] = 1;
  record[6] = 5;
  SetKeyOne(record, "Unit Front Panel Soft Switch Press 01 - Type = 30");
  Subscribe(scenes, 4101);
  Subscribe(scenes, 4099);
  Subscribe(Find("Unit Front Panel"), 4115);
  const size_t screens = Informs(4115).size();
  Tap(0x0100);
  ASSERT_TRUE(Spin([&] { return Informs(4115).size() > screens; }));
  Tap(0x0080);
  Tap(0x0020);
  EXPECT_TRUE(Spin([&] { return !Informs(4101).empty() && Informs(4101).back().mPayload == tBytes{0, 2}; }));
  EXPECT_TRUE(Spin([&] { return !Informs(4099).empty() && Informs(4099).back().mPayload == tBytes{0, 2}; }));
  // The recalled scene held key 1 without a control.
  EXPECT_EQ(Find("Unit Front Panel Soft Switch Press 01 - Type = 30"), INVALID_HANDLE);
}

// Down twice from the animation: input meters 1-16, whose bars come with the meters of
// "Metering Repeater"; the LCD shows the same picture.
TEST_P(FrontPanelProgramTest, MetersScreenDrawsBarsFromTheRepeater) {
  const VX_NET_DATA_SCALE panel = Find("Unit Front Panel");
  ASSERT_NE(panel, INVALID_HANDLE);
  Subscribe(panel, 4115);
  Subscribe(panel, 4116);
  Tap(0x0080);
  Tap(0x0080);
  ASSERT_NE(Find("Unit Front Panel Meters"), INVALID_HANDLE);
  const QRect firstBar(QPoint(12, 20), QPoint(16, 99));
  const QRect lastBar(QPoint(147, 20), QPoint(151, 99));
  EXPECT_TRUE(Spin([&] {
    const QByteArray stream = StreamPicture();
    return LitPixels(stream, firstBar) > 0 && LitPixels(stream, lastBar) > 0 && stream == LCD();
  }));
}

INSTANTIATE_TEST_SUITE_P(Units, FrontPanelProgramTest, ::testing::Values("ZMX_32", "ZMX_16"));

}  // namespace

// Front-panel screen transfer: the video block on the board model, the screen-stream
// messages, the scales and the meter and level bars.
#include <gtest/gtest.h>

#include <memory>

#include "AXIToSPIVideoController.h"
#include "BoardWindowsFixture.h"
#include "FrontPanelDrawing.h"
#include "LinuxMemoryMapper.h"

namespace {

using D = cFrontPanelDrawing;
using V = cAXIToSPIVideoController;

// Every pixel differs from its neighbours: red x, green y, blue x + y.
QImage Pattern(int width = 160, int height = 128) {
  // The size can be changed to make an image the controller has to refuse. Blue wraps at 256: the
  // last pixel, 159 + 127 = 286, gets 30.
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb(x, y, (x + y) & 0xFF));
  return image;
}

// Looks at a transfer from three sides: the block's registers, the frame memory the controller
// fills, and the picture that arrived at the model's LCD.
class VideoController : public BoardWindowsFixture {
protected:
  uint64_t Register(ULONG offset) { return Peek64(V::REGISTERS + offset); }
  uint32_t FrameWord(int x, int y) {
    uint32_t value = 0;
    // Rows lie 256 words apart although only 160 columns are shown. Pixel (159, 127) is word 127 *
    // 256 + 159 = 32671, and column 160 is still memory but not screen.
    EXPECT_EQ(4, pread(mModel->Memory().Descriptor(), &value, 4, off_t(V::FRAME_MEMORY + (y * 256 + x) * 4)));
    return value;
  }
  void SetFrameWord(int x, int y, uint32_t value) {
    EXPECT_EQ(4, pwrite(mModel->Memory().Descriptor(), &value, 4, off_t(V::FRAME_MEMORY + (y * 256 + x) * 4)));
  }
  // The LCD pixel as red, green, blue.
  QRgb LCD(int x, int y) { return mModel->GetLCDImage()[size_t(y) * 160 + x] | 0xFF000000u; }
};

TEST_F(VideoController, StartsTransfersAndStops) {
  // Marks are set before the controller exists: the first and last visible pixels must be cleared
  // by its constructor, while the one in column 160 must survive.
  SetFrameWord(0, 0, 0x123456);
  SetFrameWord(159, 127, 0x123456);
  SetFrameWord(160, 0, 0x654321);  // outside the used columns
  cLinuxMemoryMapper mapper;
  std::unique_ptr<V> video(new V(mapper));
  EXPECT_EQ(0x20400200u, Register(V::FRAME_ADDRESS));
  EXPECT_EQ(0x20400200u, Register(V::FRAME_ADDRESS_2));
  EXPECT_EQ(1u, Register(V::ENABLE));
  EXPECT_EQ(0u, FrameWord(0, 0));
  EXPECT_EQ(0u, FrameWord(159, 127));
  EXPECT_EQ(0x654321u, FrameWord(160, 0));

  const QImage image = Pattern();
  // Counted from here, so transfers made before this point do not matter.
  const ULONG transfers = mModel->GetVideoTransfers();
  // A QRect made from two points includes both, so this is columns 10 to 19 and rows 20 to 29. The
  // slot holds the same inclusive limits: first and last column, then first and last row.
  video->UpdateScreen(image, QRect(QPoint(10, 20), QPoint(19, 29)));
  EXPECT_EQ(transfers + 1, mModel->GetVideoTransfers());
  EXPECT_EQ(image.pixel(10, 20), LCD(10, 20));
  EXPECT_EQ(image.pixel(19, 29), LCD(19, 29));
  EXPECT_EQ(qRgb(0, 0, 0), LCD(20, 29)) << "only the rectangle is sent";
  EXPECT_EQ(10u, Register(V::SLOT_A));
  EXPECT_EQ(19u, Register(V::SLOT_A + 8));
  EXPECT_EQ(20u, Register(V::SLOT_A + 16));
  EXPECT_EQ(29u, Register(V::SLOT_A + 24));

  // Rectangles reaching past the screen are cut to it.
  video->UpdateScreen(image, QRect(QPoint(150, 120), QPoint(300, 200)));
  EXPECT_EQ(image.pixel(159, 127), LCD(159, 127));
  EXPECT_EQ(159u, Register(V::SLOT_A + 8));
  EXPECT_EQ(127u, Register(V::SLOT_A + 24));
  EXPECT_EQ(0x654321u, FrameWord(160, 0));
  EXPECT_EQ(0u, FrameWord(160, 120));

  mTraces.Clear();
  const ULONG before = mModel->GetVideoTransfers();
  // Neither call may start a transfer: this image is one row short, and the rectangle of the next
  // call lies wholly to the right of the screen.
  video->UpdateScreen(Pattern(160, 127), QRect(0, 0, 160, 127));
  EXPECT_TRUE(mTraces.Contains("Image is the wrong size (160, 127)"));
  video->UpdateScreen(image, QRect(200, 0, 10, 10));
  EXPECT_EQ(before, mModel->GetVideoTransfers());

  video.reset();
  EXPECT_EQ(0u, Register(V::ENABLE));
}

TEST_F(VideoController, BusySlotAGivesSlotBAndAStuckBlockTimesOut) {
  Stop();
  sSimulatedBoardProfile profile = sSimulatedBoardProfile::Defaults(ZMX_32_BRINDEL, 16);
  profile.mVideoTransferMs = 10000;  // go stays set: the block never finishes here
  Start(profile);
  cLinuxMemoryMapper mapper;
  V video(mapper);
  const QImage image = Pattern();
  video.UpdateScreen(image, QRect(0, 0, 10, 10));
  EXPECT_NE(0u, Register(V::GO_A));
  // Slot A is still busy with the first rectangle, so this one goes to slot B. Its last row is 30
  // + 6 - 1 = 35.
  video.UpdateScreen(image, QRect(20, 30, 5, 6));
  EXPECT_NE(0u, Register(V::GO_B));
  EXPECT_EQ(20u, Register(V::SLOT_B));
  EXPECT_EQ(35u, Register(V::SLOT_B + 24));
  mTraces.Clear();
  // Now both slots are busy and neither will finish, so the call waits until its time-out, leaves
  // a trace and then reuses slot A.
  video.UpdateScreen(image, QRect(40, 50, 2, 2));
  EXPECT_TRUE(mTraces.Contains("Screen transfer time-out"));
  EXPECT_EQ(40u, Register(V::SLOT_A)) << "slot A is taken after the wait";
}

TEST_F(VideoController, WithoutWindowNothingHappens) {
  Stop();
  Start(WithoutMemoryDevice());
  cLinuxMemoryMapper mapper;
  V video(mapper);
  video.UpdateScreen(Pattern(), QRect(0, 0, 160, 128));
  EXPECT_FALSE(mTraces.Contains("wrong size"));
}

// --- Screen stream

struct sHeader {
  VX_NET_DATA_SCALE mParameter;
  // The first four payload bytes: x, y, width and height of the rectangle sent.
  std::vector<UBYTE> mHeader;
  // Length of the whole payload, with these four bytes included.
  size_t mLength;
};

// Reduces each message to what the cases compare. A payload must have at least its four header
// bytes, as they are copied without a check.
std::vector<sHeader> Headers(const std::vector<D::sScreenMessage>& messages) {
  std::vector<sHeader> out;
  for (const auto& m : messages)
    out.push_back({m.mParameter, std::vector<UBYTE>(m.mPayload.begin(), m.mPayload.begin() + 4), m.mPayload.size()});
  return out;
}

// Comparing two vectors of headers uses this operator. It has to stay in the same namespace as
// sHeader for the standard library to find it.
bool operator==(const sHeader& a, const sHeader& b) {
  return a.mParameter == b.mParameter && a.mHeader == b.mHeader && a.mLength == b.mLength;
}

TEST(ScreenStream, UpdatesSplitByTheirSize) {
  const QImage image = Pattern();
  // A length is 4 + 3 * width * height, for example 4 + 3 * 160 * 64 = 30724. At full width 83
  // rows still go in one message while 84 are split into two halves of 42; 85 rows cannot be
  // halved and give no message. Parameter 4116 marks the last or only message, and 4115 the first
  // half. The narrow 5 x 80 rectangle stays whole.
  const struct {
    QRect mRect;
    std::vector<sHeader> mMessages;
  } cases[] = {
      {QRect(0, 0, 160, 128), {{4115, {0, 0, 160, 64}, 30724}, {4116, {0, 64, 160, 64}, 30724}}},
      {QRect(0, 10, 160, 83), {{4116, {0, 10, 160, 83}, 39844}}},
      {QRect(0, 0, 160, 84), {{4115, {0, 0, 160, 42}, 20164}, {4116, {0, 42, 160, 42}, 20164}}},
      {QRect(0, 0, 160, 85), {}},
      {QRect(140, 20, 5, 80), {{4116, {140, 20, 5, 80}, 1204}}},
      {QRect(150, 120, 40, 40), {{4116, {150, 120, 10, 8}, 244}}},  // cut to the screen
      {QRect(170, 0, 4, 4), {}},
  };
  for (const auto& c : cases) {
    cTraceCapture traces;
    const auto messages = D::ScreenMessages(image, c.mRect);
    EXPECT_TRUE(Headers(messages) == c.mMessages) << c.mRect.width() << " x " << c.mRect.height();
    EXPECT_EQ(c.mRect.height() == 85, traces.Contains("Large Screen draws must have even number of vertical pixels"));
  }
  // The halves carry the rows their headers name.
  const auto full = D::ScreenMessages(image, QRect(0, 0, 160, 128));
  ASSERT_EQ(2u, full.size());
  // Row 64 is the first of the lower half, so its leftmost pixel must follow directly after the
  // second message's header.
  const QRgb lower = image.pixel(0, 64);
  EXPECT_EQ((std::vector<UBYTE>{UBYTE(qRed(lower)), UBYTE(qGreen(lower)), UBYTE(qBlue(lower))}),
            std::vector<UBYTE>(full[1].mPayload.begin() + 4, full[1].mPayload.begin() + 7));
}

TEST(ScreenStream, PixelsGoColumnByColumnInRedGreenBlue) {
  QImage image = D::BlankScreen();
  image.setPixel(7, 3, qRgb(1, 2, 3));
  image.setPixel(7, 4, qRgb(4, 5, 6));
  image.setPixel(8, 3, qRgb(7, 8, 9));
  image.setPixel(8, 4, qRgb(10, 11, 12));
  // The colour parts are numbered 1 to 12 in the expected order: (7,3), (7,4), (8,3), (8,4).
  // Sending row by row would put 7, 8, 9 before 4, 5, 6.
  const auto messages = D::ScreenMessages(image, QRect(7, 3, 2, 2));
  ASSERT_EQ(1u, messages.size());
  EXPECT_EQ((std::vector<UBYTE>{7, 3, 2, 2, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}), messages[0].mPayload);
}

TEST(ScreenScales, MeterAndLevelHeights) {
  // Gains from -12288 to 0 spread over 80 pixels, rounded down, and anything outside is held at 0
  // or 80. So -6144 gives 40, and -1 gives 79 rather than 80.
  const struct {
    SWORD mGain;
    UBYTE mPixels;
  } meters[] = {{-32768, 0}, {-12288, 0}, {-12287, 0}, {-6144, 40}, {-1, 79}, {0, 80}, {32767, 80}};
  for (const auto& m : meters) EXPECT_EQ(m.mPixels, D::MeterGainToPixels(m.mGain)) << m.mGain;
  // Level 17664 is the zero point and each further 17664 adds 80 pixels: (32768 - 17664) * 80 /
  // 17664 = 68.4, giving 68. Lower levels give 0, but there is no stop at 80, so 65535 gives 216.
  const struct {
    UWORD mLevel;
    UBYTE mPixels;
  } levels[] = {{0, 0}, {17664, 0}, {17665, 0}, {32768, 68}, {35328, 80}, {65535, 216}};
  for (const auto& l : levels) EXPECT_EQ(l.mPixels, D::LevelToPixels(l.mLevel)) << l.mLevel;

  const struct {
    UBYTE mColour;
    QColor mQt;
  } colours[] = {{0, Qt::black}, {1, Qt::red},     {2, Qt::green}, {3, Qt::yellow}, {4, Qt::blue},
                 {5, Qt::magenta}, {6, Qt::cyan}, {7, Qt::white}, {8, Qt::black},  {255, Qt::black}};
  for (const auto& c : colours) EXPECT_EQ(c.mQt, D::GetQtColourFromColour(c.mColour)) << int(c.mColour);
}

TEST(ScreenBars, MeterBarLitFromTheBottom) {
  // The bar covers rows 20 to 99, so the first lit row is 100 minus the pixels: 74 gives row 26,
  // and 0 gives row 100, below the bar.
  const struct {
    UBYTE mPixels;
    int mFirstLit;
  } bars[] = {{80, 20}, {74, 26}, {1, 99}, {0, 100}};
  for (const auto& b : bars) {
    QImage image = D::BlankScreen();
    EXPECT_EQ(QRect(QPoint(12, 20), QPoint(16, 99)), D::DrawMeterBar(image, 12, b.mPixels));
    for (int y = 20; y <= 99; ++y) {
      const bool lit = y >= b.mFirstLit;
      // The colour depends on the row alone: green from 46 down, yellow from 26 to 45, red from 20
      // to 25. Unlit rows show the dark shade of the same colour.
      const QColor expected = y >= 46 ? (lit ? Qt::green : Qt::darkGreen)
                              : y >= 26 ? (lit ? Qt::yellow : Qt::darkYellow)
                                        : (lit ? Qt::red : Qt::darkRed);
      for (int x = 12; x <= 16; ++x) ASSERT_EQ(expected.rgb(), image.pixel(x, y)) << int(b.mPixels) << " " << x << "," << y;
    }
    EXPECT_EQ(qRgb(0, 0, 0), image.pixel(12, 19));
    EXPECT_EQ(qRgb(0, 0, 0), image.pixel(17, 50));
  }
}

TEST(ScreenBars, LevelBarOutlineLevelAndMark) {
  const QRgb gray = QColor(Qt::gray).rgb();
  const QRgb white = qRgb(255, 255, 255);
  const QRgb black = qRgb(0, 0, 0);
  // White starts at 100 minus the pixels but not above row 20, so 216 fills the bar just as 80
  // does.
  const struct {
    UBYTE mPixels;
    int mFirstWhite;
  } bars[] = {{0, 100}, {68, 32}, {80, 20}, {216, 20}};
  for (const auto& b : bars) {
    QImage image(160, 128, QImage::Format_RGB32);
    // Blue is not used by the bar, so it tells the black the bar draws itself from pixels it left
    // alone.
    image.fill(Qt::blue);
    EXPECT_EQ(QRect(QPoint(132, 20), QPoint(136, 99)), D::DrawLevelBar(image, b.mPixels));
    for (int y = 20; y <= 99; ++y)
      for (int x = 132; x <= 136; ++x) {
        QRgb expected;
        // The order of these cases is the drawing priority: the mark in row 32 covers everything,
        // white covers the outline, and the outline covers the black inside. The bottom edge
        // therefore shows only at 0 pixels. At 68 pixels white would begin on the mark's own row,
        // so it is first seen in row 33.
        if (y == 32)
          expected = gray;
        else if (y >= b.mFirstWhite)
          expected = white;
        else if (x == 132 || x == 136 || y == 20 || (y == 99 && b.mPixels == 0))
          expected = gray;
        else
          expected = black;
        ASSERT_EQ(expected, image.pixel(x, y)) << int(b.mPixels) << " " << x << "," << y;
      }
    EXPECT_EQ(QColor(Qt::blue).rgb(), image.pixel(131, 50)) << "nothing outside the bar";
  }
}

}  // namespace

// The switch without pictures: its painted button against a reference drawn here step by
// step, and state changes from a worker thread reaching the GUI thread.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <atomic>
#include <cmath>
#include <thread>

#include "BasicSwitchImageFactory.h"
#include "FontManager.h"
#include "SwitchWidget.h"
#include "TextDisplay.h"

namespace {

// Opaque and different from the picture colours used below, so a pixel that still has this colour
// was not painted.
const QColor kBackground(30, 30, 90);

QImage Render(QWidget& widget) {
  QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(kBackground);
  // DrawChildren without DrawWindowBackground keeps Qt from filling the widget's own background
  // first, which would cover kBackground. render() also works on a widget that was never shown.
  widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  return image.convertToFormat(QImage::Format_ARGB32);
}

// When both are set, disabled wins over pressed in Reference().
struct sLook {
  bool on = false;
  bool pressed = false;
  bool disabled = false;
};

// The button as its recipe describes it: a w x h picture (widget less margins less 2)
// drawn at the top-left margin.
QImage Reference(QSize size, int top, int right, int bottom, int left, QColor colour, sLook look) {
  QImage canvas(size, QImage::Format_ARGB32_Premultiplied);
  canvas.fill(kBackground);
  // For 80 x 40 with margins 3, 5, 2, 7 the picture is 66 x 33 at (7, 3): 80 - 7 - 5 - 2 and 40 -
  // 3 - 2 - 2.
  const int w = size.width() - left - right - 2;
  const int h = size.height() - top - bottom - 2;
  // At 20 x 10 with margins of 4 the height is 10 - 4 - 4 - 2 = 0, so the expected result is the
  // bare background.
  if (w <= 0 || h <= 0) return canvas.convertToFormat(QImage::Format_ARGB32);
  // The alpha of the colour is ignored: the case with alpha 20 still expects a solid button.
  colour.setAlpha(255);
  QLinearGradient body;
  if (!look.on) {
    // darker(450) divides the brightness by 4.5 and darker(500) by a further 5, so green 255 runs
    // from about 56 down to about 11. darker() keeps the alpha, so both ends stay half
    // transparent.
    QColor first = colour.darker(450);
    first.setAlpha(128);
    body = QLinearGradient(w / 2, 0, w / 2, h);
    body.setColorAt(0, first);
    body.setColorAt(1, first.darker(500));
  } else {
    body = QLinearGradient(0, 0, w, h);
    body.setColorAt(0, colour);
    body.setColorAt(1, colour.darker(200));
  }
  // The gradient ends at half height, and Qt extends its last colour beyond that, so the whole
  // lower half has white at alpha 90 over it.
  QLinearGradient gloss(w / 2, 0, w / 2, h / 2);
  gloss.setColorAt(0, QColor(255, 255, 255, 180));
  gloss.setColorAt(1, QColor(255, 255, 255, 90));
  QPainterPath path;
  // An inset of 1.5 is half the 3.0 pen, so the outline just fits into the picture. The radius is
  // an integer division: a height of 38 gives 7.
  path.addRoundedRect(QRectF(1.5, 1.5, w - 3, h - 3), h / 5, h / 5, Qt::AbsoluteSize);

  QImage button(w, h, QImage::Format_ARGB32_Premultiplied);
  button.fill(Qt::transparent);
  {
    // The block ends the painter before the picture is copied below.
    QPainter painter(&button);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    // This base matters most when off: the body has alpha 128, so the black shows through it.
    painter.fillPath(path, look.on ? QColor(255, 255, 255, 190) : QColor(Qt::black));
    painter.setPen(QPen(QBrush(Qt::black), 3.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.setBrush(body);
    painter.drawPath(path);
    // Drawn last, so the gloss also lies over the inner half of the outline.
    painter.fillPath(path, gloss);
  }
  QImage result = button;
  if (look.disabled) {
    QImage veil = button;
    {
      QPainter tint(&veil);
      // SourceAtop keeps the alpha of the picture, so the tint colours the button and leaves the
      // transparent corners clear.
      tint.setCompositionMode(QPainter::CompositionMode_SourceAtop);
      tint.fillRect(veil.rect(), QColor(50, 50, 50, 180));
    }
    QPainter(&result).drawImage(0, 0, veil);
  } else if (look.pressed) {
    // A 78 x 38 picture shrinks to 74 x 36 (from 74.1 and 36.1) and is centred at (39 - 37, 19 -
    // 18) = (2, 1).
    const int sw = int(std::lround(w * 0.95));
    const int sh = int(std::lround(h * 0.95));
    // Without clearing, the rim of the full-size button would show around the smaller one.
    result.fill(Qt::transparent);
    QPainter(&result).drawImage(w / 2 - sw / 2, h / 2 - sh / 2,
                                button.scaled(sw, sh, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
  }
  QPainter(&canvas).drawImage(left, top, result);
  return canvas.convertToFormat(QImage::Format_ARGB32);
}

// Largest difference of any channel of any pixel.
int MaxDifference(const QImage& a, const QImage& b) {
  // 256 is more than two channels can differ, so pictures of unequal size fail any tolerance.
  // Alpha is not compared.
  if (a.size() != b.size()) return 256;
  int worst = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                        std::abs(qBlue(p) - qBlue(q))});
    }
  return worst;
}

// Counts its paints and notes the thread of each.
class cCountingSwitch : public cSwitchWidget {
 public:
  using cSwitchWidget::cSwitchWidget;
  // Atomic because a paint on the wrong thread, which this class is there to detect, would write
  // these from that thread.
  std::atomic<int> mPaints{0};
  std::atomic<bool> mPaintedOffGuiThread{false};

 protected:
  void paintEvent(QPaintEvent* event) override {
    if (QThread::currentThread() != qApp->thread()) mPaintedOffGuiThread = true;
    ++mPaints;
    cSwitchWidget::paintEvent(event);
  }
};

class SwitchPainting : public ::testing::Test {
 protected:
  void SetUp() override {
    cFontManager::Init(1.0f);
    mPrevious = gSwitchImageFactory;
    gSwitchImageFactory = &mBasic;
  }
  // The global points to the member mBasic, so it has to be restored here, before the fixture and
  // its members are destroyed.
  void TearDown() override {
    cSwitchImageFactory::DeleteInstance();
    gSwitchImageFactory = mPrevious;
  }
  cBasicSwitchImageFactory mBasic;
  cSwitchImageFactoryInterface* mPrevious = nullptr;
};

}  // namespace

TEST_F(SwitchPainting, ButtonWithoutPicturesMatchesItsRecipe) {
  struct sCase {
    const char* name;
    QSize size;
    int top, right, bottom, left;
    QColor colour;
    sLook look;
  };
  const sCase cases[] = {
      {"off", {80, 40}, 0, 0, 0, 0, QColor(0, 255, 0), {false, false, false}},
      {"on", {80, 40}, 0, 0, 0, 0, QColor(0, 255, 0), {true, false, false}},
      {"on, pressed", {80, 40}, 0, 0, 0, 0, QColor(0, 255, 0), {true, true, false}},
      {"off, pressed", {80, 40}, 0, 0, 0, 0, QColor(0, 255, 0), {false, true, false}},
      {"on, disabled", {80, 40}, 0, 0, 0, 0, QColor(0, 255, 0), {true, false, true}},
      {"on, margins, own colour", {80, 40}, 3, 5, 2, 7, QColor(200, 40, 10, 20), {true, false, false}},
      {"20 x 10, margins 4", {20, 10}, 4, 4, 4, 4, QColor(0, 255, 0), {true, false, false}},
  };
  for (const sCase& one : cases) {
    QWidget parent;
    // The parent owns the switch and deletes it at the end of each round.
    auto* widget = new cSwitchWidget(&parent);
    widget->resize(one.size);
    widget->SetMargins(one.top, one.right, one.bottom, one.left);
    widget->SetManualOnColour(one.colour);
    if (one.look.on) widget->SetState(1);
    if (one.look.pressed) {
      // Read-only lets the press show without switching the state, so the look keeps its on or
      // off. No release follows, which leaves the switch pressed for the render.
      widget->SetReadOnly(true);
      QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 5), QPointF(10, 5), widget->mapToGlobal(QPointF(10, 5)),
                        Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
      QCoreApplication::sendEvent(widget, &press);
      ASSERT_TRUE(widget->IsPressed());
    }
    if (one.look.disabled) widget->setEnabled(false);
    const QImage shot = Render(*widget);
    const QImage expected =
        Reference(one.size, one.top, one.right, one.bottom, one.left, one.colour, one.look);
    // Three steps out of 255 leave room for rounding in blending and scaling, but not for a wrong
    // colour or a shift of the outline.
    EXPECT_LE(MaxDifference(shot, expected), 3) << one.name;
  }
}

TEST_F(SwitchPainting, SampledPixelsOfTheLooks) {
  const auto paint = [](sLook look) {
    QWidget parent;
    auto* widget = new cSwitchWidget(&parent);
    widget->resize(80, 40);
    // Read-only does not stop SetState(), which still turns the switch on in the next line. No
    // colour is set here, so the checks below rely on the default being green.
    widget->SetReadOnly(true);
    if (look.on) widget->SetState(1);
    if (look.pressed) {
      QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 5), QPointF(10, 5), QPointF(10, 5), Qt::LeftButton,
                        Qt::LeftButton, Qt::NoModifier);
      QCoreApplication::sendEvent(widget, &press);
    }
    if (look.disabled) widget->setEnabled(false);
    return Render(*widget);
  };
  const QImage off = paint({false, false, false});
  const QImage on = paint({true, false, false});
  const QImage pressed = paint({true, true, false});
  const QImage disabled = paint({true, false, true});
  // The picture is 78 x 38 at (0, 0): the last two columns and rows stay empty.
  for (const QImage* image : {&off, &on, &pressed, &disabled}) {
    EXPECT_EQ(image->pixelColor(79, 20), kBackground);
    EXPECT_EQ(image->pixelColor(40, 39), kBackground);
  }
  // On is bright green below the gloss, off is dark.
  const QColor onBody = on.pixelColor(40, 28), offBody = off.pixelColor(40, 28);
  EXPECT_GT(onBody.green(), 150);
  EXPECT_LT(onBody.red(), onBody.green() - 60);
  EXPECT_LT(offBody.lightness(), 120);
  // The outline sits in the picture's first column; pressed, the shrunken picture
  // (74 x 36 at (2, 1)) leaves it empty.
  EXPECT_LT(on.pixelColor(1, 20).lightness(), 70);
  EXPECT_EQ(pressed.pixelColor(0, 20), kBackground);
  EXPECT_EQ(pressed.pixelColor(40, 0), kBackground);
  // The shrunken picture starts at column 2, so column 3 is its second column and again part of
  // the outline.
  EXPECT_LT(pressed.pixelColor(3, 20).lightness(), 60);
  // The veil greys the body.
  EXPECT_LT(disabled.pixelColor(40, 28).hsvSaturation(), onBody.hsvSaturation());
  EXPECT_LT(disabled.pixelColor(40, 28).lightness(), onBody.lightness());
}

TEST_F(SwitchPainting, NothingWhileSuppressedOrWithoutRoom) {
  struct sCase {
    QSize size;
    int margin;
    bool suppressed;
  };
  // The first case has a height of 10 - 4 - 4 - 2 = 0, and the last two lose their only 2 pixels.
  // The second has room enough, so only the suppression can keep it empty.
  const sCase cases[] = {{{20, 10}, 4, false}, {{80, 40}, 0, true}, {{2, 40}, 0, false}, {{80, 2}, 0, false}};
  for (const sCase& one : cases) {
    QWidget parent;
    auto* widget = new cSwitchWidget(&parent);
    widget->resize(one.size);
    widget->SetMargins(one.margin, one.margin);
    widget->SetPaintingSuppressed(one.suppressed);
    widget->SetState(1);
    const QImage shot = Render(*widget);
    // Gathered into one flag so that a failing case gives one message and not one for each pixel.
    bool untouched = true;
    for (int y = 0; y < shot.height(); ++y)
      for (int x = 0; x < shot.width(); ++x) untouched = untouched && shot.pixelColor(x, y) == kBackground;
    EXPECT_TRUE(untouched) << one.size.width() << "x" << one.size.height() << " margin " << one.margin;
  }
}

TEST_F(SwitchPainting, PicturesByLookAndMargins) {
  // A set whose looks differ by colour: normal red, pressed green, disabled blue.
  cSwitchImages images(2);
  const QColor looks[] = {Qt::red, Qt::green, Qt::blue};
  for (int state = 0; state < 2; ++state)
    for (int look = 0; look < 3; ++look) {
      QImage picture(10, 10, QImage::Format_ARGB32);
      // State 1 uses the same three colours at half brightness, so a single pixel tells both state
      // and look.
      picture.fill(state == 0 ? looks[look] : looks[look].darker(200));
      images.SetPixmap(UBYTE(state), cSwitchImages::eDisplayState(look), picture);
    }
  QWidget parent;
  auto* widget = new cSwitchWidget(&parent);
  widget->resize(40, 20);
  widget->SetSwitchImages(&images);
  widget->SetMargins(2, 3, 4, 5);
  EXPECT_EQ(Render(*widget).pixelColor(20, 10), QColor(Qt::red));
  // Column 1 lies in the left margin of 5, which stays unpainted.
  EXPECT_EQ(Render(*widget).pixelColor(1, 10), kBackground);
  widget->SetState(1);
  // Compared as 8-bit values: darker() computes with QColor's 16-bit channels, which a pixel
  // cannot give back exactly.
  EXPECT_EQ(Render(*widget).pixel(20, 10), QColor(Qt::red).darker(200).rgb());
  widget->SetState(0);
  widget->SetReadOnly(true);
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 5), QPointF(10, 5), QPointF(10, 5), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(widget, &press);
  EXPECT_EQ(Render(*widget).pixelColor(20, 10), QColor(Qt::green));
  // The press has not been released, so blue shows that a switch disabled after a press takes the
  // disabled picture.
  widget->setEnabled(false);
  EXPECT_EQ(Render(*widget).pixelColor(20, 10), QColor(Qt::blue));
}

TEST_F(SwitchPainting, StateFromAWorkerThreadRepaintsAndRelabelsOnTheGuiThread) {
  // The switch gets pointers to the font and the colour, so both are declared before the window
  // that owns it.
  sScaledFont font;
  font.mFont.setPixelSize(11);
  const QColor white(255, 255, 255);
  QWidget window;
  window.resize(200, 100);
  auto* widget = new cCountingSwitch(&window);
  widget->setGeometry(10, 10, 80, 40);
  widget->SetFonts({&font, &white}, {&font, &white});
  widget->SetLabelText(QStringLiteral("Off"), QStringLiteral("On"));
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // The first paint must be over before the count is taken below, or it could pass for the repaint
  // caused by the worker.
  QTRY_VERIFY(widget->mPaints > 0);

  std::atomic<bool> relabelledOffGuiThread{false};
  // A direct connection runs the lambda on the emitting thread. A queued one would move it to the
  // label's thread and hide a signal sent from the worker.
  QObject::connect(widget->GetLabel(), &cTextDisplay::UpdateVisuals, widget->GetLabel(), [&] {
    if (QThread::currentThread() != qApp->thread()) relabelledOffGuiThread = true;
  }, Qt::DirectConnection);
  QSignalSpy changed(widget, &cSwitchWidget::StateChangedSignal);
  const int paints = widget->mPaints;
  std::thread worker([widget] { widget->SetState(1); });
  // The GUI thread blocks here without handling events, so SetState() must not wait for it, or
  // both threads would hang.
  worker.join();
  EXPECT_EQ(widget->GetCurrentState(), 1);
  // No events have been handled since the worker ran, so the state and the signal must come from
  // within SetState() itself.
  EXPECT_EQ(changed.count(), 1);
  // QTRY_COMPARE runs the event loop, which lets the relabelling and the repaint reach the GUI
  // thread.
  QTRY_COMPARE(widget->GetLabel()->Text(), QStringLiteral("On"));
  QTRY_VERIFY(widget->mPaints > paints);
  // Read last, once both the new label and the repaint have arrived, so the flags cover the whole
  // change.
  EXPECT_FALSE(relabelledOffGuiThread);
  EXPECT_FALSE(widget->mPaintedOffGuiThread);
}

// Switch picture sets, the shared cache of sets and the basic button set builder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QTemporaryDir>
#include <QWidget>
#include <functional>
#include <memory>

#include "BasicGraphicsFactory.h"
#include "BasicSwitchImageFactory.h"
#include "GraphicsFactoryInterface.h"
#include "SwitchImages.h"
#include "TraceCapture.h"

namespace {

// ARGB32 is not premultiplied, so pixelColor() gives back an opaque fill exactly and the tests can
// compare with EXPECT_EQ.
QImage Filled(QSize size, const QColor& colour) {
  QImage image(size, QImage::Format_ARGB32);
  image.fill(colour);
  return image;
}

// Paints a black background, then whatever the test hands it.
class cPaintHost : public QWidget {
 public:
  // Runs inside paintEvent() with the host as its argument. The tests' lambdas capture locals by
  // reference, so render before those locals leave scope and set a new lambda for each case.
  std::function<void(QWidget*)> mPaint;

 protected:
  void paintEvent(QPaintEvent*) override {
    {
      // The inner block ends this painter before mPaint runs. mPaint receives the widget rather
      // than a painter, and Qt allows one active painter per device at a time.
      QPainter background(this);
      background.fillRect(rect(), Qt::black);
    }
    if (mPaint) mPaint(this);
  }
};

// grab() paints a widget that was never shown and returns when paintEvent() is done, so traces
// raised while painting can be counted right afterwards. Widget coordinates match picture pixels
// only at a device pixel ratio of 1.
QImage Render(cPaintHost& host) { return host.grab().toImage().convertToFormat(QImage::Format_ARGB32); }

// Counts the sets it is asked for; may hand out null.
class cCountingFactory : public cSwitchImageFactoryInterface {
 public:
  // The number of states is the length of the style, so "ABC" gives 3 and a test can see from the
  // count that its style arrived here.
  UBYTE GetDefaultNumberOfSwitchStates(QString style) const override { return UBYTE(style.size()); }
  // Each call that is not told to give null allocates a new set and keeps no pointer to it. The
  // counter goes up first, so null answers count as well.
  cSwitchImages* GetSwitchImages(QSize, QString style) override {
    ++mMade;
    return mGiveNull ? nullptr : new cSwitchImages(UBYTE(style.size()));
  }
  int mMade = 0;
  bool mGiveNull = false;
};

// Installs an implementation for the test and leaves an empty cache behind.
class SwitchFactory : public ::testing::Test {
 protected:
  // Call this once in each test of the fixture. A second call would save the test's own factory as
  // the previous one, and without a call TearDown() would set the global to null. The pointer is
  // not owned.
  void Install(cSwitchImageFactoryInterface* implementation) {
    mPrevious = gSwitchImageFactory;
    gSwitchImageFactory = implementation;
  }
  // Runs after a failed ASSERT as well. The installed factory is a local of the test body and has
  // already been destroyed here, so nothing may be asked of it between the end of the test and the
  // restoring of the global.
  void TearDown() override {
    cSwitchImageFactory::DeleteInstance();
    gSwitchImageFactory = mPrevious;
  }
  cSwitchImageFactoryInterface* mPrevious = nullptr;
};

// A basic factory with a count of states of the test's choosing.
class cStatesFactory : public cBasicSwitchImageFactory {
 public:
  // Only the count is overridden. GetSwitchImages() stays the inherited builder, so the tests see
  // how the real building code follows the count.
  explicit cStatesFactory(UBYTE states) : mStates(states) {}
  UBYTE GetDefaultNumberOfSwitchStates(QString) const override { return mStates; }
  UBYTE mStates;
};

// Every style the graphics cache is asked for while alive.
class cRequestLog {
 public:
  // The hook holds a raw pointer to this log and the destructor clears it, whoever set it. Logs
  // must therefore not overlap: the first one to end would silence the other.
  cRequestLog() { Cache().SetRequestHook(&cRequestLog::Record, this); }
  ~cRequestLog() { Cache().SetRequestHook(nullptr, nullptr); }
  QStringList mStyles;
  QList<QSize> mSizes;

 private:
  static cGraphicsFactoryInterface<cBasicGraphicsFactory>& Cache() {
    return cGraphicsFactoryInterface<cBasicGraphicsFactory>::Instance();
  }
  // Static because the hook takes a plain function, with the log passed back as its context. Both
  // lists grow together, so equal indexes belong to the same request.
  static void Record(void* context, QSize size, const QString& style) {
    auto* self = static_cast<cRequestLog*>(context);
    self->mStyles.append(style);
    self->mSizes.append(size);
  }
};

const char* const kReplaced =
    "cSwitchImages::SetPixmap() where a Pixmap already exists! Are you sure you meant to do this?";

}  // namespace

TEST(SwitchImages, SlotsStoreReplaceAndRefuseOutsideTheSet) {
  cTraceCapture traces;
  cSwitchImages images(2);
  for (int state = 0; state < 2; ++state) {
    // Valid states of a set of two are 0 and 1, and all three looks of a new set start as null
    // pictures.
    EXPECT_TRUE(images.GetNormalImage(UBYTE(state)).isNull());
    EXPECT_TRUE(images.GetPressedImage(UBYTE(state)).isNull());
    EXPECT_TRUE(images.GetDisabledImage(UBYTE(state)).isNull());
  }
  images.SetPixmap(1, cSwitchImages::DISPLAY_STATE_PRESSED, Filled(QSize(4, 4), Qt::red));
  images.SetPixmap(1, cSwitchImages::DISPLAY_STATE_DISABLED, Filled(QSize(4, 4), Qt::blue));
  EXPECT_EQ(traces.Count(kReplaced), 0);
  EXPECT_EQ(images.GetPressedImage(1).pixelColor(0, 0), QColor(Qt::red));
  EXPECT_EQ(images.GetDisabledImage(1).pixelColor(0, 0), QColor(Qt::blue));
  // Filling the pressed and disabled slots must not spill into the normal slot of the same state.
  EXPECT_TRUE(images.GetNormalImage(1).isNull());

  // A second picture for a slot replaces the first, with the trace.
  images.SetPixmap(1, cSwitchImages::DISPLAY_STATE_PRESSED, Filled(QSize(4, 4), Qt::green));
  EXPECT_EQ(traces.Count(kReplaced), 1);
  EXPECT_EQ(images.GetPressedImage(1).pixelColor(0, 0), QColor(Qt::green));
  // A null picture in the slot is not one to warn about.
  images.SetPixmap(0, cSwitchImages::DISPLAY_STATE_NORMAL, QImage());
  images.SetPixmap(0, cSwitchImages::DISPLAY_STATE_NORMAL, Filled(QSize(4, 4), Qt::white));
  // Still the one trace from the pressed slot: neither the null picture nor the white one that
  // follows it adds another.
  EXPECT_EQ(traces.Count(kReplaced), 1);

  // A copy comes out: changing it leaves the set alone.
  QImage copy = images.GetNormalImage(0);
  // QImage shares its pixels until one holder writes to them, and fill() detaches this copy before
  // changing it.
  copy.fill(Qt::black);
  EXPECT_EQ(images.GetNormalImage(0).pixelColor(0, 0), QColor(Qt::white));

  // Slots outside the set: a trace, nothing stored, null read back.
  traces.Clear();
  images.SetPixmap(2, cSwitchImages::DISPLAY_STATE_NORMAL, Filled(QSize(4, 4), Qt::red));
  // Both writes are one past the end: state 2 in a set of two, and look 3 where normal, pressed
  // and disabled are 0, 1 and 2.
  images.SetPixmap(0, cSwitchImages::eDisplayState(3), Filled(QSize(4, 4), Qt::red));
  EXPECT_EQ(traces.Count("cSwitchImages::SetPixmap: no slot"), 2);
  EXPECT_TRUE(images.GetNormalImage(2).isNull());
  EXPECT_TRUE(images.GetPressedImage(200).isNull());
  // The refused write with look 3 named state 0, so its normal picture is checked for being
  // untouched.
  EXPECT_EQ(images.GetNormalImage(0).pixelColor(0, 0), QColor(Qt::white));
}

TEST(SwitchImages, PicturesFromFilesAndResources) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  // The name has two letters outside ASCII, so the const char* overload finds the file only if it
  // reads its argument as UTF-8.
  const QString named = folder.filePath(QStringLiteral("Schalter-\u00e4\u00df.png"));
  ASSERT_TRUE(Filled(QSize(6, 3), QColor(10, 20, 30)).save(named));

  cSwitchImages images(1);
  images.SetPixmap(0, cSwitchImages::DISPLAY_STATE_NORMAL, named.toUtf8().constData());
  // A path starting with ":/" is looked up in Qt's resources, so the test program has to have this
  // picture compiled in.
  images.SetPixmap(0, cSwitchImages::DISPLAY_STATE_PRESSED, QStringLiteral(":/Buttons/PanGlow.png"));
  // A file that cannot be loaded leaves a null picture in the slot, which reads back like a slot
  // never filled.
  images.SetPixmap(0, cSwitchImages::DISPLAY_STATE_DISABLED, folder.filePath(QStringLiteral("missing.png")));
  EXPECT_EQ(images.GetNormalImage(0).size(), QSize(6, 3));
  // PNG is lossless, so the colour must survive saving and loading exactly.
  EXPECT_EQ(images.GetNormalImage(0).pixelColor(2, 1), QColor(10, 20, 30));
  EXPECT_FALSE(images.GetPressedImage(0).isNull());
  EXPECT_TRUE(images.GetDisabledImage(0).isNull());
}

TEST(SwitchImages, PaintingIntoTheWidget) {
  cSwitchImages images(3);
  images.SetPixmap(0, cSwitchImages::DISPLAY_STATE_NORMAL, Filled(QSize(10, 10), Qt::red));
  images.SetPixmap(2, cSwitchImages::DISPLAY_STATE_PRESSED, Filled(QSize(10, 10), Qt::blue));
  cPaintHost host;
  // The traces expected below end with this object name.
  host.setObjectName(QStringLiteral("host"));
  host.resize(40, 20);

  struct sCase {
    int state, displayState;
    // Same order as the arguments of Paint(): top, right, bottom, left.
    int top, right, bottom, left;
    const char* trace;  // expected trace, or null for none
    QColor inside;      // colour inside the margins (black: nothing drawn)
  };
  const sCase cases[] = {
      {0, 0, 2, 3, 4, 5, nullptr, Qt::red},
      {2, 1, 0, 0, 0, 0, nullptr, Qt::blue},
      {1, 0, 0, 0, 0, 0, nullptr, Qt::black},  // null slot: nothing, silently
      {3, 0, 0, 0, 0, 0, "cSwitchImages::Paint: mNumberOfStates: 3,  StateIndex: 3,  DisplayState: 0,  host",
       Qt::black},
      {0, 3, 0, 0, 0, 0, "cSwitchImages::Paint: mNumberOfStates: 3,  StateIndex: 0,  DisplayState: 3,  host",
       Qt::black},
  };
  for (const sCase& one : cases) {
    // A capture for each case keeps the traces of one case out of the counts of the next.
    cTraceCapture traces;
    host.mPaint = [&](QWidget* widget) {
      images.Paint(widget, UBYTE(one.state), cSwitchImages::eDisplayState(one.displayState), one.top, one.right,
                   one.bottom, one.left, false);
    };
    const QImage shot = Render(host);
    const std::string label = std::to_string(one.state) + "/" + std::to_string(one.displayState);
    if (one.trace != nullptr) {
      EXPECT_EQ(traces.Count(one.trace), 1) << label;
    } else {
      EXPECT_EQ(traces.Count("cSwitchImages::Paint"), 0) << label;
    }
    // For margins 2, 3, 4, 5 in the 40 x 20 host this is 32 x 14 at (5, 2), so the corners sampled
    // are (5, 2) and (36, 15).
    const QRect inside(one.left, one.top, 40 - one.left - one.right, 20 - one.top - one.bottom);
    EXPECT_EQ(shot.pixelColor(inside.topLeft()), one.inside) << label;
    // The far corner proves the stretching: a picture drawn at its own 10 x 10 size would leave it
    // black.
    EXPECT_EQ(shot.pixelColor(inside.bottomRight()), one.inside) << label;
    // Each margin is sampled at the pixel next to the picture: column 4, row 1, column 37 and row
    // 16 in the first case. A margin of zero has no such pixel, and the coordinate would fall
    // outside the shot.
    if (one.left > 0) {
      EXPECT_EQ(shot.pixelColor(one.left - 1, 10), QColor(Qt::black)) << label;
    }
    if (one.top > 0) {
      EXPECT_EQ(shot.pixelColor(20, one.top - 1), QColor(Qt::black)) << label;
    }
    if (one.right > 0) {
      EXPECT_EQ(shot.pixelColor(40 - one.right, 10), QColor(Qt::black)) << label;
    }
    if (one.bottom > 0) {
      EXPECT_EQ(shot.pixelColor(20, 20 - one.bottom), QColor(Qt::black)) << label;
    }
  }

  cTraceCapture traces;
  // Without a widget the trace ends in NULL in place of the object name, although state 0 does
  // have a normal picture.
  images.Paint(nullptr, 0, cSwitchImages::DISPLAY_STATE_NORMAL, 0, 0, 0, 0, false);
  EXPECT_EQ(traces.Count("cSwitchImages::Paint: mNumberOfStates: 3,  StateIndex: 0,  DisplayState: 0,  NULL"), 1);
}

TEST(SwitchImages, RotatedPaintingTurnsThePictureClockwise) {
  // A 20 x 40 picture, blue in its three left columns: turned into a 40 x 20 widget the
  // columns lie along the widget's top. Smooth drawing may soften the edges by a shade.
  QImage picture = Filled(QSize(20, 40), Qt::green);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 3; ++x) picture.setPixelColor(x, y, Qt::blue);
  cSwitchImages images(1);
  images.SetPixmap(0, cSwitchImages::DISPLAY_STATE_NORMAL, picture);
  cPaintHost host;
  host.resize(40, 20);
  // These tests of colour are loose because smooth scaling may blend neighbouring pixels a little.
  // Each still excludes the other two colours.
  const auto blue = [](const QColor& c) { return c.blue() > 200 && c.green() < 60; };
  const auto green = [](const QColor& c) { return c.green() > 200 && c.blue() < 60; };
  const auto black = [](const QColor& c) { return c.red() < 30 && c.green() < 30 && c.blue() < 30; };

  host.mPaint = [&](QWidget* widget) {
    images.Paint(widget, 0, cSwitchImages::DISPLAY_STATE_NORMAL, 0, 0, 0, 0, true);
  };
  const QImage shot = Render(host);
  // A clockwise quarter turn takes picture pixel (x, y) to widget pixel (39 - y, x), so columns 0
  // to 2 become rows 0 to 2. Rows 2 and 3 are not sampled because blue and green meet there and
  // may blend.
  for (int x = 0; x < 40; x += 3) {
    EXPECT_TRUE(blue(shot.pixelColor(x, 0))) << x;
    EXPECT_TRUE(blue(shot.pixelColor(x, 1))) << x;
    EXPECT_TRUE(green(shot.pixelColor(x, 4))) << x;
    EXPECT_TRUE(green(shot.pixelColor(x, 19))) << x;
  }

  // Margins turn with it: the left margin lies at the right edge, the top margin at the top.
  host.mPaint = [&](QWidget* widget) {
    images.Paint(widget, 0, cSwitchImages::DISPLAY_STATE_NORMAL, 5, 0, 0, 8, true);
  };
  const QImage margins = Render(host);
  // With top 5 and left 8 the picture covers columns 0 to 31 and rows 5 to 19. So column 30 is
  // painted, column 33 and row 3 are margin, and row 6 lies in the blue band that starts at row 5.
  EXPECT_TRUE(green(margins.pixelColor(30, 12)));
  EXPECT_TRUE(black(margins.pixelColor(33, 12)));
  EXPECT_TRUE(black(margins.pixelColor(10, 3)));
  EXPECT_TRUE(blue(margins.pixelColor(10, 6)));
}

TEST_F(SwitchFactory, OneSetPerSizeAndStyleUntilDeleted) {
  cCountingFactory counting;
  Install(&counting);
  cSwitchImageFactory* factory = cSwitchImageFactory::Instance();
  EXPECT_EQ(cSwitchImageFactory::Instance(), factory);
  // The cache passes this question on to the installed factory, which answers with the length of
  // "ABC".
  EXPECT_EQ(factory->GetDefaultNumberOfSwitchStates(QStringLiteral("ABC")), 3);

  cSwitchImages* first = factory->GetSwitchImages(QSize(80, 40), QStringLiteral("ABC"));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetNumberOfStates(), 3);
  EXPECT_EQ(factory->GetSwitchImages(QSize(80, 40), QStringLiteral("ABC")), first);
  // The swapped size has the same area, and "ABD" the same length and so the same number of
  // states. Neither may be mistaken for the first key.
  cSwitchImages* otherSize = factory->GetSwitchImages(QSize(40, 80), QStringLiteral("ABC"));
  cSwitchImages* otherStyle = factory->GetSwitchImages(QSize(80, 40), QStringLiteral("ABD"));
  EXPECT_NE(otherSize, first);
  EXPECT_NE(otherStyle, first);
  EXPECT_NE(otherSize, otherStyle);
  // Four requests but three sets made, since the repeated one was answered from the cache.
  EXPECT_EQ(counting.mMade, 3);
  EXPECT_EQ(factory->CachedSets(), 3);

  // A null answer is cached but asked for again.
  counting.mGiveNull = true;
  EXPECT_EQ(factory->GetSwitchImages(QSize(10, 10), QStringLiteral("X")), nullptr);
  counting.mGiveNull = false;
  cSwitchImages* later = factory->GetSwitchImages(QSize(10, 10), QStringLiteral("X"));
  EXPECT_NE(later, nullptr);
  EXPECT_EQ(factory->GetSwitchImages(QSize(10, 10), QStringLiteral("X")), later);
  // Three sets from before, the null answer and the set that followed it make 5. The last request
  // for "X" was a hit.
  EXPECT_EQ(counting.mMade, 5);
  // The set made later takes over the entry of the null answer, so the key "X" counts once: 3 + 1
  // = 4.
  EXPECT_EQ(factory->CachedSets(), 4);

  // After deletion a fresh, empty cache: the same key is made again.
  cSwitchImageFactory::DeleteInstance();
  // Deleting when there is no instance has to do nothing. The next Instance() call makes a new
  // cache.
  cSwitchImageFactory::DeleteInstance();
  EXPECT_EQ(cSwitchImageFactory::Instance()->CachedSets(), 0);
  EXPECT_NE(cSwitchImageFactory::Instance()->GetSwitchImages(QSize(80, 40), QStringLiteral("ABC")), nullptr);
  EXPECT_EQ(counting.mMade, 6);
}

TEST_F(SwitchFactory, BuilderAsksForEveryStateInThreeLooks) {
  cStatesFactory threeStates(3);
  Install(&threeStates);
  const QSize size(71, 33);
  const QString style = QStringLiteral("BASIC_BLUE_RECT_BUTTON");
  std::unique_ptr<cSwitchImages> images;
  QStringList asked;
  {
    cRequestLog log;
    // Asking the factory directly goes round the shared cache, so the set belongs to the test and
    // needs the unique_ptr.
    images.reset(threeStates.GetSwitchImages(size, style));
    // Copied out because the log, and the hook with it, ends with this block. Requests made
    // further down are not recorded.
    asked = log.mStyles;
    for (const QSize& one : log.mSizes) EXPECT_EQ(one, size);
  }
  const QStringList expected = {
      style + " *OFF*",     style + " *OFF*DOWN*",     style + " *OFF*DISABLED*",
      style + " *State:1*", style + " *State:1*DOWN*", style + " *State:1*DISABLED*",
      style + " *State:2*", style + " *State:2*DOWN*", style + " *State:2*DISABLED*",
  };
  // Comparing lists checks order and number too: three states with three looks each make exactly
  // nine requests, state by state.
  EXPECT_EQ(asked, expected);
  ASSERT_EQ(images->GetNumberOfStates(), 3);
  for (int state = 0; state < 3; ++state) {
    EXPECT_EQ(images->GetNormalImage(UBYTE(state)).size(), size) << state;
    EXPECT_EQ(images->GetPressedImage(UBYTE(state)).size(), size) << state;
    EXPECT_EQ(images->GetDisabledImage(UBYTE(state)).size(), size) << state;
  }

  // Through the cache: two requests, one set.
  cSwitchImageFactory* factory = cSwitchImageFactory::Instance();
  // Instance() builds through the installed threeStates factory. This is a different set from the
  // one held in images, which never entered the cache.
  cSwitchImages* shared = factory->GetSwitchImages(size, style);
  EXPECT_EQ(factory->GetSwitchImages(size, style), shared);
  EXPECT_EQ(shared->GetNumberOfStates(), 3);

  // No states at all still give one state of three pictures.
  cStatesFactory none(0);
  // This factory is asked directly and is not installed, so the cache plays no part here.
  std::unique_ptr<cSwitchImages> single(none.GetSwitchImages(size, style));
  ASSERT_EQ(single->GetNumberOfStates(), 1);
  EXPECT_FALSE(single->GetDisabledImage(0).isNull());
}

TEST(BasicSwitchImageFactory, StatesOfTheBasicStyles) {
  struct sCase {
    const char* style;
    // The answer is 2 for known and unknown styles alike, so the trace is the only thing that
    // tells them apart.
    bool traced;
  };
  // A name has to match as a whole and in its case: a known style with a prefix, or in small
  // letters, counts as unhandled.
  const sCase cases[] = {
      {"BASIC_GREEN_RECT_BUTTON", false},  {"BASIC_GREY_RECT_BUTTON", false},
      {"BASIC_YELLOW_RECT_BUTTON", false}, {"BASIC_RED_RECT_BUTTON_SMALL", false},
      {"BASIC_BLUE_RECT_BUTTON", false},   {"MOMENTARY_BASIC_RED_RECT_BUTTON", true},
      {"basic_green_rect_button", true},   {"", true},
  };
  cBasicSwitchImageFactory factory;
  for (const sCase& one : cases) {
    cTraceCapture traces;
    EXPECT_EQ(factory.GetDefaultNumberOfSwitchStates(QString::fromLatin1(one.style)), 2) << one.style;
    EXPECT_EQ(traces.Contains(std::string("Unhandled Style: ") + one.style), one.traced) << one.style;
  }
  // An unknown style still gives a set of two states.
  cTraceCapture traces;
  std::unique_ptr<cSwitchImages> unknown(factory.GetSwitchImages(QSize(20, 10), QStringLiteral("XYZ")));
  EXPECT_EQ(unknown->GetNumberOfStates(), 2);
  // Contains() rather than a count, so the test does not fix how often building one set asks about
  // the style.
  EXPECT_TRUE(traces.Contains("Unhandled Style: XYZ"));
}

TEST(BasicSwitchImageFactory, PressedAndDisabledOfStateZeroShowTheOnLook) {
  const QSize size(80, 40);
  const QString style = QStringLiteral("BASIC_GREEN_RECT_BUTTON");
  cBasicSwitchImageFactory factory;
  std::unique_ptr<cSwitchImages> images(factory.GetSwitchImages(size, style));
  // The pressed and disabled ids of state 0 lose the asterisk that closed "*OFF*".
  const QImage on = cBasicGraphicsFactory::ButtonPixmap::GetPixmap(size, style + " *OFF");
  // The expected pictures come from the factory's own helpers applied to the "on" picture, so the
  // match has to be exact to the pixel.
  EXPECT_EQ(images->GetPressedImage(0), cBasicGraphicsFactory::OffsetImage(on, 0.95));
  EXPECT_EQ(images->GetDisabledImage(0), cBasicGraphicsFactory::DarkenImage(on));
  // Guards the check above: had the pressed picture been derived from the normal "off" picture,
  // the two would be equal here. Changing how the ids are put together changes what a pressed
  // switch in state 0 looks like.
  EXPECT_NE(images->GetPressedImage(0), cBasicGraphicsFactory::OffsetImage(images->GetNormalImage(0), 0.95));
  EXPECT_NE(images->GetNormalImage(0), images->GetNormalImage(1));
  // The normal picture of state 1 is the plain cached button for its full id, with no shrinking or
  // darkening.
  EXPECT_EQ(images->GetNormalImage(1), cBasicGraphicsFactory::ButtonPixmap::GetPixmap(size, style + " *State:1*"));
}

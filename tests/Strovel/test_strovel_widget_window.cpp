// The widget library in a real window: widgets found by object name, their geometry and
// sampled pixels checked, and a screenshot saved to be looked at; the control artwork of
// the graphics factory in a QML gallery the same way.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QTest>

#include "FontManager.h"
#include "LabeledComponent.h"
#include "QMLFactoryImageProvider.h"
#include "TextDisplay.h"
#include "TwinTextWidget.h"
#include "VXCCFormat.h"
#include "ValueInterpreterQObject.h"
#include "WidgetWithValue.h"

namespace {

// A slider-like stand-in: a groove with a handle.
class cSliderStandIn : public QWidget {
 public:
  QSize sizeHint() const override { return QSize(30, 120); }

 protected:
  // At 30 by 120 the groove is the rectangle (13, 4, 4, 112) and the handle (2, 54, 26, 12). The
  // handle is filled last because it covers the middle of the groove.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(40, 40, 40));
    painter.fillRect(QRect(width() / 2 - 2, 4, 4, height() - 8), QColor(120, 120, 120));
    painter.fillRect(QRect(2, height() / 2 - 6, width() - 4, 12), QColor(200, 200, 200));
  }
};

class cElidingDisplay : public cTextDisplay {
 public:
  using cTextDisplay::cTextDisplay;
  // Sets the inherited flag directly and asks for no repaint, so call it before the window is
  // shown.
  void SetElide() { mElide = true; }
};

// An unset and an empty variable both select the temporary folder. The folder isn't created here,
// and saving into one that doesn't exist fails the test.
QString ScreenFolder() {
  const QByteArray folder = qgetenv("ZMX_SCREEN_FOLDER");
  return folder.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(folder);
}

// Matches exactly, so a blended edge pixel doesn't count. Both loops include their end because
// QRect's bottom() is top() + height() - 1. The area must lie inside the image.
bool HasColour(const QImage& image, const QRect& area, const QColor& colour) {
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (QColor(image.pixel(x, y)) == colour) return true;
  return false;
}

// The visual descendants named name (repeated items have no object parent).
void Collect(QQuickItem* item, const QString& name, QList<QQuickItem*>& found) {
  // Depth first, parents before their children. The starting item itself isn't compared, a match
  // is still searched for further matches, and results are added to whatever found already holds.
  for (QQuickItem* child : item->childItems()) {
    if (child->objectName() == name) found.append(child);
    Collect(child, name, found);
  }
}

}  // namespace

TEST(WidgetWindow, LibraryWidgetsInAWindow) {
  // Without a real window system the test fails here instead of being skipped.
  ASSERT_NE(QGuiApplication::platformName(), QStringLiteral("offscreen"));
  cFontManager* fonts = cFontManager::Init(1.0f);
  sScaledFont big;
  big.mFont = fonts->BaseFont(15);
  big.mFont.setPixelSize(18);
  const QColor white(255, 255, 255);
  // The style only holds the addresses of big and white. Both are declared before window, so they
  // outlive the widgets that window deletes.
  const sTextStyle style{&big, &white};

  QWidget window;
  window.setObjectName(QStringLiteral("window"));
  window.setStyleSheet(QStringLiteral("background-color: rgb(20, 20, 24);"));
  window.resize(640, 320);

  cVXCCFormat gain(cVXCCFormat::GAIN_OFFSET_DB, cVXCCFormat::ONE_DECIMAL_PLACE, false);
  cVXCCValueInterpreterQObject interpreter(33152, &gain, nullptr);
  // The 4 is the gap and the 0 puts the value above the control, as the geometry checks below
  // expect; the 1 given to the labelled component puts its label below.
  auto* valued = new cWidgetWithValue(new cSliderStandIn, &interpreter, style, 4, 0, &window);
  valued->setObjectName(QStringLiteral("GainWithValue"));
  valued->setGeometry(20, 20, 120, 160);

  auto* stand = new cSliderStandIn;
  auto* labelled = new cLabeledComponent(&window);
  // No object name is set here: the component is later found as "InputTrim" and its label as
  // "InputTrimLabel", both made from this text without its space.
  labelled->SetupWithText(QStringLiteral("Input Trim"), style, stand, 4, 1);
  labelled->setGeometry(160, 20, 120, 160);

  auto* rotated = new cTextDisplay(QStringLiteral("Rotated text"), style, &window);
  rotated->setObjectName(QStringLiteral("Rotated"));
  rotated->SetOrientation(2);
  rotated->SetBackgroundColour(QColor(0, 0, 120));
  rotated->setGeometry(300, 20, 40, 200);

  // The checks only find this display by name; how the cut text looks is left to the screenshot.
  auto* elided = new cElidingDisplay(QStringLiteral("A very long name that cannot fit"), style, &window);
  elided->setObjectName(QStringLiteral("Elided"));
  elided->SetElide();
  elided->SetAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  elided->setGeometry(360, 20, 140, 30);

  // This colour isn't handed to the display. The test expects SetActive(true) to bring it in.
  const QColor active(255, 165, 0);
  auto* activeDisplay = new cTextDisplay(QStringLiteral("ACTIVE"), style, &window);
  activeDisplay->setObjectName(QStringLiteral("Active"));
  activeDisplay->SetBorderColour(QColor(0, 160, 0));
  activeDisplay->SetBackgroundColour(QColor(0, 0, 0));
  activeDisplay->SetBorderWidth(2);
  activeDisplay->SetCornerRadius(6);
  activeDisplay->SetActive(true);
  activeDisplay->setGeometry(360, 70, 140, 40);

  window.show();
  // Child layouts get their geometry when the window is shown, so the position checks must come
  // after this.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

  auto* foundValued = window.findChild<cWidgetWithValue*>(QStringLiteral("GainWithValue"));
  ASSERT_EQ(foundValued, valued);
  // Retried with the event loop running, since the text may arrive through events. The raw 33152
  // must read as 1.5 with one decimal place.
  QTRY_COMPARE(valued->TwinText()->FirstDisplay()->Text(), QStringLiteral("1.5"));
  auto* foundLabelled = window.findChild<cLabeledComponent*>(QStringLiteral("InputTrim"));
  ASSERT_EQ(foundLabelled, labelled);
  auto* trimLabel = window.findChild<cTextDisplay*>(QStringLiteral("InputTrimLabel"));
  ASSERT_NE(trimLabel, nullptr);
  ASSERT_EQ(window.findChild<cTextDisplay*>(QStringLiteral("Rotated")), rotated);
  ASSERT_EQ(window.findChild<cTextDisplay*>(QStringLiteral("Elided")), elided);
  ASSERT_EQ(window.findChild<cTextDisplay*>(QStringLiteral("Active")), activeDisplay);

  // The value sits above its control, the trim label below its control, both centred.
  QWidget* twin = valued->TwinText();
  EXPECT_EQ(twin->y(), 0);
  // Centring without division: the 30 wide control would sit at x 45, and 2 * 45 + 30 = 120.
  EXPECT_EQ(twin->x() * 2 + twin->width(), 120);
  QWidget* valuedControl = valued->layout()->itemAt(1)->widget();
  EXPECT_EQ(valuedControl->y(), twin->height() + 4);
  EXPECT_EQ(valuedControl->geometry().size(), QSize(30, 120));
  EXPECT_EQ(stand->y(), 0);
  // A 160 high parent has its last row at 159.
  EXPECT_EQ(trimLabel->geometry().bottom(), 159);
  EXPECT_EQ(trimLabel->x() * 2 + trimLabel->width(), 120);

  // Grabbed from the screen after the window's paints.
  QImage shot;
  // The comma expression takes a new grab on each try, so shot holds the one that passed. The
  // second area is the rotated display's geometry drawn in by 2 on each side.
  QTRY_VERIFY((shot = window.grab().toImage(),
               HasColour(shot, activeDisplay->geometry(), active) && HasColour(shot, QRect(302, 22, 36, 196), white)));
  // Relative to the display this is (1, 20): inside the 2 pixel border and halfway down, away from
  // the rounded corners. These window positions are used as image pixels, which holds at a device
  // pixel ratio of 1.
  EXPECT_EQ(QColor(shot.pixel(361, 90)), QColor(0, 160, 0));    // border ring
  EXPECT_EQ(QColor(shot.pixel(366, 74)), QColor(0, 0, 0));      // inside the border
  EXPECT_EQ(QColor(shot.pixel(302, 215)), QColor(0, 0, 120));   // rotated display's background

  const QString file = ScreenFolder() + QStringLiteral("/widget_window.png");
  EXPECT_TRUE(shot.save(file));
  std::printf("screenshot: %s\n", qPrintable(file));
}

TEST(WidgetWindow, ControlArtworkGallery) {
  ASSERT_NE(QGuiApplication::platformName(), QStringLiteral("offscreen"));
  cFontManager::Init(1.0f);
  QQuickView view;
  // The engine takes ownership of the provider. It must be registered before setSource, which
  // creates the items that request images from it.
  view.engine()->addImageProvider(QStringLiteral("graphicsfactory"), new cQMLFactoryImageProvider());
  view.setSource(QUrl::fromLocalFile(QString::fromUtf8(ZMX_TEST_QML_FOLDER) + QStringLiteral("/ControlGallery.qml")));
  ASSERT_EQ(view.status(), QQuickView::Ready) << qPrintable(view.errors().value(0).toString());
  QQuickItem* top = view.rootObject();
  const int requests = top->property("requests").toList().size();
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  // Every image has loaded or failed.
  QTRY_COMPARE_WITH_TIMEOUT(top->property("settled").toInt(), requests, 120000);

  QList<QQuickItem*> images;
  Collect(top, QStringLiteral("galleryImage"), images);
  ASSERT_EQ(images.size(), requests);
  QImage shot;
  QTRY_VERIFY(!(shot = view.grabWindow()).isNull());
  // Equal sizes mean one image pixel per scene unit, so the mapped sample points below can index
  // the grab directly.
  ASSERT_EQ(shot.size(), view.size());
  int sampled = 0;
  for (QQuickItem* image : images) {
    const QString id = image->property("source").toString();
    SCOPED_TRACE(qPrintable(id));
    // 1 is Image.Ready in QML; a failed image would also have counted as settled.
    EXPECT_EQ(image->property("status").toInt(), 1);
    EXPECT_EQ(QSize(int(image->implicitWidth()), int(image->implicitHeight())), image->property("expected").toSize());
    const QString colour = image->property("colour").toString();
    // An image with no colour is checked for status and size only.
    if (colour.isEmpty()) continue;
    const QPoint at = image->mapToScene(image->property("sample").toPointF()).toPoint();
    EXPECT_EQ(QColor(shot.pixel(at)), QColor(colour)) << at.x() << "," << at.y();
    ++sampled;
  }
  // Keeps the loop from passing with hardly anything sampled: at least 16 images must name a
  // colour.
  EXPECT_GT(sampled, 15);

  const QString file = ScreenFolder() + QStringLiteral("/control_gallery.png");
  EXPECT_TRUE(shot.save(file));
  std::printf("screenshot: %s\n", qPrintable(file));
}

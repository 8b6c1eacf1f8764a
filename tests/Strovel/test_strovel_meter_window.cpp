// Every meter kind in a real window, fed from a timer on a worker thread: the meters are
// found by object name, their level rows sampled and a screenshot saved to be looked at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <vector>

#include "FontManager.h"
#include "MeterWidget.h"

namespace {

// Feeds meters of kinds 0 to 13 and some special set-ups in one window from a worker thread, then
// checks what was painted. A feeder object on the worker steps the meters through a ramp by direct
// calls, while the GUI thread waits in an event loop and can keep painting. The bars are looked up
// and sampled only after the feeder has signalled its last step and the worker has stopped. The
// final picture goes to a folder named by the environment, or to the temporary folder when that is
// empty.
QString MeterScreenFolder() {
  const QByteArray folder = qgetenv("ZMX_SCREEN_FOLDER");
  return folder.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(folder);
}

// Counts up to a final level on its own thread and tells when it has set it.
class cLevelFeeder : public QObject {
  Q_OBJECT

 public:
  // Keeps plain pointers without owning them, so the meters must live until feeding ends.
  cLevelFeeder(std::vector<cMeterDriverBase*> meters, int finalLevel)
      : mMeters(std::move(meters)), mFinal(finalLevel) {}

 signals:
  void Finished();

 public slots:
  void Start() {
    // Created here and not in the constructor, because Start() runs on the worker and a timer must
    // be started on the thread it belongs to.
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, [this, timer] {
      // Steps 0 to 19 climb by 600 from -10240 to 1160, beyond the final level, which step 20 then
      // sets.
      const int level = mStep < 20 ? -10240 + mStep * 600 : mFinal;
      for (cMeterDriverBase* meter : mMeters) meter->SetLevelAndPeak(level, mFinal + 1024);
      // Emitted after the 21st tick has set its level, so a receiver can rely on the final values.
      if (++mStep > 20) {
        timer->stop();
        emit Finished();
      }
    });
    timer->start(20);
  }

 private:
  std::vector<cMeterDriverBase*> mMeters;
  int mFinal;
  int mStep = 0;
};

}  // namespace

TEST(MeterWindow, EveryKindFedFromAWorker) {
  ASSERT_NE(QGuiApplication::platformName(), QStringLiteral("offscreen"));
  cFontManager::Init(1.0f);
  QWidget window;
  window.setObjectName(QStringLiteral("meters"));
  window.setStyleSheet(QStringLiteral("background-color: rgb(20, 20, 24);"));
  window.resize(900, 260);

  std::vector<cMeterWidget*> meters;
  int x = 10;
  const auto add = [&](int kind, int channel, const char* name, int width) {
    auto* meter = new cMeterWidget(&window);
    meter->SetObjectName(name);
    meter->setGeometry(x, 10, width, 200);
    // 2 is never passed on; it marks a meter that is given no channel.
    if (channel != 2) meter->SetChannel(channel);
    meter->Setup(-10240, 2560, kind, nullptr, 0);
    meter->SetMeterOn(true);
    meters.push_back(meter);
    x += width + 8;
    return meter;
  };
  static const char* const names[] = {"mKind0",  "mKind1",  "mKind2",  "mKind3", "mKind4",
                                      "mKind5",  "mKind6",  "mKind7",  "mKind8", "mKind9",
                                      "mKind10", "mKind11", "mKind12", "mKind13"};
  for (int kind = 0; kind <= 13; ++kind) add(kind, 2, names[kind], 24);
  add(0, 0, "mKind0Left", 14);
  // Takes back the gap added by add(), so the right half touches the left one.
  x -= 8;
  add(0, 1, "mKind0Right", 14);
  add(10, 0, "mKind10Left", 14);
  x -= 8;
  add(10, 1, "mKind10Right", 14);

  static const qint16 thresholds[] = {-7680, -5120, -2560, 0};
  auto* stepped = new cMeterWidget(&window);
  stepped->SetObjectName("mStepped");
  stepped->setGeometry(x, 10, 24, 200);
  stepped->Setup(-10240, 2560, 6, nullptr, 0);
  stepped->SetStepped(4, thresholds, cBasicMeterWidget::eVertical);
  stepped->SetMeterOn(true);
  meters.push_back(stepped);
  x += 32;

  QImage unlit(8, 64, QImage::Format_RGB32);
  unlit.fill(QColor(30, 30, 90));
  QImage lit(8, 64, QImage::Format_RGB32);
  lit.fill(QColor(90, 200, 255));
  const sMeterImages images{unlit, lit, QImage(), QImage()};
  auto* custom = new cMeterWidget(&window);
  custom->SetObjectName("mCustom");
  custom->setGeometry(x, 10, 24, 200);
  custom->Setup(-10240, 2560, 0, &images, 0);
  custom->SetMeterOn(true);
  meters.push_back(custom);

  auto* horizontal = new cMeterWidget(&window);
  horizontal->SetObjectName("mHorizontal");
  horizontal->setGeometry(10, 220, 400, 24);
  horizontal->SetBarAlignment(cBasicMeterWidget::eHorizontal);
  horizontal->Setup(-10240, 2560, 4, nullptr, 0);
  horizontal->SetMeterOn(true);
  meters.push_back(horizontal);

  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

  // -3840 sits half-way between the floor and the ceiling.
  const int finalLevel = -3840;
  QThread worker;
  cLevelFeeder feeder(std::vector<cMeterDriverBase*>(meters.begin(), meters.end()), finalLevel);
  feeder.moveToThread(&worker);
  // Connected before the worker starts, so the signal cannot be missed.
  QSignalSpy finished(&feeder, &cLevelFeeder::Finished);
  worker.start();
  // The queued call runs Start() on the feeder's thread; a direct call would create the timer from
  // the GUI thread.
  QMetaObject::invokeMethod(&feeder, "Start", Qt::QueuedConnection);
  // wait() runs an event loop, which lets the GUI thread paint while levels arrive.
  ASSERT_TRUE(finished.wait(30000));
  worker.quit();
  worker.wait();
  feeder.moveToThread(QThread::currentThread());

  // SetObjectName() drops the leading m from a meter's own name, while the bars are found with it.
  for (const char* name : {"Kind0", "Kind4", "Kind0Right", "Kind10Left", "Stepped", "Custom", "Horizontal"})
    ASSERT_NE(window.findChild<cMeterWidget*>(QString::fromLatin1(name)), nullptr) << name;
  auto* customBar = window.findChild<cBasicMeterWidget*>(QStringLiteral("BasicMeterWidget:mCustom"));
  ASSERT_NE(customBar, nullptr);

  // Custom images: lit below the level, unlit above it, the peak line one row above.
  const int H = customBar->height();
  const int L = customBar->LevelPixels();
  EXPECT_EQ(L, H / 2);
  const QPoint origin = customBar->mapTo(&window, QPoint(0, 0));
  QImage shot;
  // Repaints may still be pending, so this grabs again until the row just below the level's edge
  // is lit; the last grab stays in shot for the later checks.
  QTRY_VERIFY((shot = window.grab().toImage(),
               QColor(shot.pixel(origin + QPoint(4, H - L + 2))) == QColor(90, 200, 255)));
  // On a bar of 200 rows the level ends at row 100 and the peak, 7424 / 12800 * 200 = 116 pixels,
  // is row 84, so row 97 lies clear between them.
  EXPECT_EQ(QColor(shot.pixel(origin + QPoint(4, H - L - 3))), QColor(30, 30, 90));
  EXPECT_EQ(QColor(shot.pixel(origin + QPoint(4, H - customBar->PeakPixels()))), QColor(90, 200, 255));

  // The stepped meter shows two of four steps; the horizontal bar fills from the left.
  auto* steppedBar = window.findChild<cBasicMeterWidget*>(QStringLiteral("BasicMeterWidget:mStepped"));
  ASSERT_NE(steppedBar, nullptr);
  // -3840 is past -7680 and -5120 but not -2560, so two steps are lit.
  EXPECT_EQ(steppedBar->LevelPixels(), steppedBar->height() / 2);
  auto* horizontalBar = window.findChild<cBasicMeterWidget*>(QStringLiteral("BasicMeterWidget:mHorizontal"));
  ASSERT_NE(horizontalBar, nullptr);
  EXPECT_EQ(horizontalBar->LevelPixels(), horizontalBar->width() / 2);
  const QPoint h = horizontalBar->mapTo(&window, QPoint(0, horizontalBar->height() / 2));
  // One sample lies in the lit left half and the other near the right end, so they must differ.
  EXPECT_NE(shot.pixel(h + QPoint(2, 0)), shot.pixel(h + QPoint(horizontalBar->width() - 3, 0)));

  const QString file = MeterScreenFolder() + QStringLiteral("/meter_window.png");
  EXPECT_TRUE(shot.save(file));
  std::printf("screenshot: %s\n", qPrintable(file));
}

#include "test_strovel_meter_window.moc"

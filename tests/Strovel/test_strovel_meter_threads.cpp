// A meter fed from a worker thread while the GUI thread paints it, on the GUI components
// alone, so a thread sanitizer build can make it without the PC application.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <cmath>
#include <thread>

#include "FontManager.h"
#include "MeterWidget.h"

namespace {
QRect Strip(const QSignalSpy& spy, int i) { return spy.at(i).at(0).toRect(); }
}  // namespace

TEST(MeterFeeder, LevelsFromAWorkerWhileThePaintRuns) {
  cFontManager::Init(1.0f);
  cMeterWidget meter;
  meter.resize(12, 130);
  meter.Setup(-10240, 2560, 0, nullptr, 0);
  meter.SetMeterOn(true);
  meter.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&meter));
  QSignalSpy strips(meter.Bar(), &cBasicMeterWidget::UpdateThisRect);
  std::atomic<bool> done{false};
  std::thread feeder([&] {
    for (int i = 0; i < 1000; ++i) meter.SetLevelAndPeak(-10240 + (i * 37) % 12800, -10240 + (i * 53) % 12800);
    meter.SetLevelAndPeak(0, 0);
    done = true;
  });
  while (!done) {
    meter.Bar()->repaint();
    QCoreApplication::processEvents();
  }
  feeder.join();
  QCoreApplication::processEvents();
  ASSERT_GT(strips.count(), 0);
  // Strips across the bar between the changed rows, never the whole bar each time.
  int whole = 0;
  for (int i = 0; i < strips.count(); ++i) {
    const QRect strip = Strip(strips, i);
    EXPECT_EQ(strip.width(), meter.Bar()->width());
    EXPECT_GE(strip.top(), 0);
    EXPECT_LE(strip.bottom(), meter.Bar()->height());
    if (strip.height() > meter.Bar()->height()) ++whole;
  }
  EXPECT_LT(whole, strips.count());
  const int expected = int(std::trunc(10240.0f * (float(meter.MaxPixels()) / 12800.0f)));
  EXPECT_EQ(meter.Bar()->LevelPixels(), expected);
}

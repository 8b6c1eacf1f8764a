// A rotary and a fader set from a worker thread, as drivers do, while the GUI thread paints
// them, and a combo box's driver written from a worker while the combo box stays on its own
// thread; on the GUI components alone, so a thread sanitizer build can make it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <atomic>
#include <QThread>
#include <thread>
#include <vector>

#include "ComboBoxWidget.h"
#include "FaderWidget.h"
#include "RotaryWidget.h"
#include "SwitchWidgetDrivers.h"

TEST(ControlFeeder, PositionsFromAWorkerWhileThePaintRuns) {
  QWidget window;
  auto* rotary = new cRotaryWidget(0, &window);
  auto* fader = new cFaderWidget(0, &window);
  rotary->setGeometry(0, 0, 80, 80);
  fader->setGeometry(100, 0, 40, 300);
  window.resize(160, 320);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  std::atomic<bool> done{false};
  std::thread driver([&] {
    for (int i = 0; i < 2000; ++i) {
      const float position = float((i * 37) % 1001) / 1000.0f;
      rotary->SetPosition(position);
      fader->SetPosition(1.0f - position);
    }
    rotary->SetPosition(0.5f);
    fader->SetPosition(0.5f);
    done = true;
  });
  while (!done) {
    rotary->repaint();
    fader->repaint();
    QCoreApplication::processEvents();
  }
  driver.join();
  QCoreApplication::processEvents();
  // The last values stand, and the next paint turns the knob to them.
  EXPECT_EQ(rotary->Angle(), 179);
  EXPECT_EQ(fader->CapOffset(), 130);
  EXPECT_EQ(fader->GetCapRect().top(), 130);
  rotary->repaint();
  fader->repaint();
}

// Unit values and deltas arrive on the syscall thread; the combo box is selected on its own.
TEST(ComboFeeder, SelectedOnItsOwnThreadWhileAWorkerWrites) {
  cComboBoxWidget combo;
  for (int k = 0; k < 10; ++k) combo.addItem(QString::number(k));
  auto* driver = new cComboBoxSwitchDriverQObject(&combo, nullptr, nullptr);
  std::vector<QThread*> threads;
  QObject::connect(&combo, qOverload<int>(&QComboBox::currentIndexChanged),
                   [&](int) { threads.push_back(QThread::currentThread()); });
  std::atomic<bool> done{false};
  std::thread syscall([&] {
    for (int k = 0; k < 2000; ++k) {
      driver->WriteSwitch(UBYTE(k % 10));
      driver->WriteSwitchDelta(SWORD(k % 7 - 3));
      driver->ReadSwitch();
    }
    driver->WriteSwitch(6);
    done = true;
  });
  while (!done) QCoreApplication::processEvents();
  syscall.join();
  QCoreApplication::processEvents();
  EXPECT_EQ(combo.currentIndex(), 6);
  EXPECT_EQ(driver->ReadSwitch(), 6);
  ASSERT_FALSE(threads.empty());
  for (QThread* t : threads) EXPECT_EQ(t, QThread::currentThread());
}

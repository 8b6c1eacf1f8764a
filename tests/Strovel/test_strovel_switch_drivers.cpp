// Switch controls and combo boxes bound to unit switch parameters, on the real router,
// tick path and system builder.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>
#include <memory>
#include <vector>

#include "BasicSwitchImageFactory.h"
#include "ComboBoxWidget.h"
#include "ExternalControllerManagerBase.h"
#include "FontManager.h"
#include "Support/TestRouter.h"
#include "SwitchWidget.h"
#include "SwitchWidgetDrivers.h"

namespace {

// P carries the switch value in one byte. For combo boxes P + 1 takes signed steps, as from a
// rotary control.
const VX_NET_DATA_SCALE P = PARAMETER_BASE;

// The path returned here matches the name of the recording object in the popup test, which is how
// the links made for a connected control end up there.
class cManager : public cExternalControllerManagerBase {
 public:
  const char* GetObjectPath() const override { return "Hardware Controller"; }
  void ControllerConnected() override {}
  void ControllerDisconnected() override {}
};

// A signed 16-bit value with the high byte first, so -3 becomes 0xFF, 0xFD.
tBytes Delta(int delta) { return tBytes{UBYTE(UWORD(SWORD(delta)) >> 8), UBYTE(delta)}; }

void Fill(QComboBox& combo, int entries) {
  for (int k = 0; k < entries; ++k) combo.addItem(QString::number(k));
}

// Gives each test a real router with a probe, and a switch image factory of its own in the global
// pointer.
class SwitchDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cFontManager::Init(1.0f);
    mPrevious = gSwitchImageFactory;
    gSwitchImageFactory = &mBasic;
  }
  void TearDown() override {
    // Pending deletions run first, while the test's factory is still in place. The old global
    // pointer is put back last, because mBasic dies with the fixture.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    cSwitchImageFactory::DeleteInstance();
    gSwitchImageFactory = mPrevious;
  }
  std::vector<tBytes> Heard(VX_NET_DATA_SCALE parameter) {
    std::vector<tBytes> payloads;
    for (const sRecordedMessage& m : mRouter.Probe()->Received(parameter)) payloads.push_back(m.mPayload);
    return payloads;
  }
  // Connects the probe to the object's switch parameter. After RenewProbes it has to be called
  // again, or Heard would stay empty.
  void Listen(cNetObject* object) { AddSubscriber(object, P, mRouter.Probe(), P); }

  cTestRouter mRouter{true};
  cBasicSwitchImageFactory mBasic;
  cSwitchImageFactoryInterface* mPrevious = nullptr;
};

// ---------------------------------------------------------------- switch controls

TEST_F(SwitchDriverTest, DriverWithoutControlKeepsItsValueAndAlwaysSaysPressed) {
  cSwitchWidgetDriver driver("Switch Driver", nullptr);
  QSignalSpy pressed(&driver, &cSwitchWidgetDriver::Pressed);
  QSignalSpy changed(&driver, &cSwitchWidgetDriver::StateChanged);
  // The same value is written twice: both writes count as a press, but only the first changes the
  // state.
  driver.WriteSwitch(1);
  driver.WriteSwitch(1);
  EXPECT_EQ(driver.ReadSwitch(), 1);
  EXPECT_EQ(pressed.count(), 2);
  EXPECT_EQ(changed.count(), 1);
  driver.SetState(0);
  EXPECT_EQ(driver.ReadSwitch(), 0);
  EXPECT_EQ(pressed.count(), 2) << "SetState says nothing";
}

TEST_F(SwitchDriverTest, SwitchWidgetFollowsTheUnitAndSendsClicks) {
  cSwitchWidget widget;
  widget.resize(60, 30);
  cSwitchControlDriverWrapper wrapper(&widget, "mPolarity Switch");
  // For a switch the leading m of the driver name is dropped in the widget's name. A combo box
  // keeps it.
  EXPECT_EQ(widget.objectName(), "Polarity Switch");
  QSignalSpy pressed(&wrapper, &cSwitchControlDriverWrapper::Pressed);
  cNetObject* object = wrapper.GetDriver()->GetSwitchObject();
  Listen(object);
  RouterTick();
  mRouter.Send(object, P, tBytes{1});
  EXPECT_EQ(widget.GetCurrentState(), 1);
  EXPECT_EQ(pressed.count(), 1);
  RouterTick(2);
  EXPECT_TRUE(Heard(P).empty()) << "the unit's own value is not sent back";
  // The middle of the 60 x 30 widget. The click turns the 1 received from the unit back to 0, and
  // that is the only value sent.
  QTest::mouseClick(&widget, Qt::LeftButton, {}, QPoint(30, 15));
  EXPECT_EQ(widget.GetCurrentState(), 0);
  RouterTick();
  EXPECT_EQ(Heard(P), std::vector<tBytes>{{0}});
}

// Either side may be destroyed first. In both orders the net object's name must be gone at once,
// so that nothing can reach a destroyed control.
TEST_F(SwitchDriverTest, DeletingSwitchOrWrapperUnregistersTheNetObject) {
  for (bool widgetFirst : {true, false}) {
    SCOPED_TRACE(widgetFirst);
    auto widget = std::make_unique<cSwitchWidget>();
    auto wrapper = std::make_unique<cSwitchControlDriverWrapper>(widget.get(), "Switch Driver");
    ASSERT_TRUE(Exists("Switch Driver"));
    if (widgetFirst) {
      widget.reset();  // says AboutToBeDeleted twice
      EXPECT_EQ(wrapper->GetDriver(), nullptr);
      EXPECT_FALSE(Exists("Switch Driver"));
      wrapper.reset();
    } else {
      wrapper.reset();
      EXPECT_FALSE(Exists("Switch Driver"));
      // The widget outlives its wrapper here and still changes state, so it must no longer call
      // into the deleted driver.
      widget->SetState(1);
      RouterTick();
    }
  }
}

// ---------------------------------------------------------------- combo box

TEST_F(SwitchDriverTest, ComboDeltasStepThroughTheEntries) {
  // The position counts 256 per entry and the index is the position divided by 256, rounded down.
  struct sCase {
    int mEntries;
    int mStart;  // a unit value first
    std::vector<int> mDeltas;
    int mPosition, mIndex;
  };
  // The rows agree with a step of 3 x (entries - 1) per delta unit, at most 256. Four entries give
  // 9, so 29 units make 261 and reach entry 1, while one unit down from 768 gives 759 and entry 2.
  // With 87 entries 258 is limited to 256. The position stays between 0 and the start of the last
  // entry, 3 x 256 = 768 for four.
  const std::vector<sCase> cases = {
      {4, 0, {1}, 9, 0},
      {4, 0, std::vector<int>(29, 1), 261, 1},
      {4, 0, {1000}, 768, 3},  // above the highest entry
      {4, 2, {-1000}, 0, 0},   // below the first
      {4, 3, {-1}, 759, 2},
      {100, 0, {1}, 256, 1},   // one delta unit, one entry
      {100, 50, {-3}, 12032, 47},
      {86, 0, {1}, 255, 0},    // 3 x 85 per unit
      {87, 0, {1}, 256, 1},
      {1, 0, {5}, 0, 0},
  };
  for (const sCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mEntries << " entries from " << c.mStart);
    mRouter.RenewProbes();
    cComboBoxWidget combo;
    Fill(combo, c.mEntries);
    auto* driver = new cComboBoxSwitchDriverQObject(&combo, "Combo Driver", nullptr);
    cNetObject* object = driver->GetSwitchObject();
    Listen(object);
    RouterTick();
    mRouter.Send(object, P, tBytes{UBYTE(c.mStart)});
    for (int d : c.mDeltas) mRouter.Send(object, P + 1, Delta(d));
    EXPECT_EQ(driver->GetPosition(), c.mPosition);
    EXPECT_EQ(driver->ReadSwitch(), c.mIndex);
    // The driver already reads the new value above; the combo box is compared only after posted
    // events have run.
    QCoreApplication::processEvents();
    EXPECT_EQ(combo.currentIndex(), c.mIndex);
    RouterTick();
    // Small steps that stay within an entry send nothing, and 29 deltas before one tick give a
    // single message with the final index.
    const bool moved = c.mIndex != c.mStart;
    EXPECT_EQ(Heard(P).size(), moved ? 1u : 0u);
    if (moved) {
      EXPECT_EQ(Heard(P)[0], tBytes{UBYTE(c.mIndex)});
    }
  }
}

// A unit value past the last entry is limited to it: 7 with three entries selects entry 2, at
// position 512.
TEST_F(SwitchDriverTest, ComboFollowsTheUnitAndSendsPickedEntries) {
  struct sCase {
    int mEntries, mUnit, mSelected;
  };
  for (const sCase& c : std::vector<sCase>{{3, 7, 2}, {3, 1, 1}, {5, 255, 4}}) {
    SCOPED_TRACE(c.mUnit);
    mRouter.RenewProbes();
    cComboBoxWidget combo;
    Fill(combo, c.mEntries);
    auto* driver = new cComboBoxSwitchDriverQObject(&combo, "mSource Select", nullptr);
    EXPECT_EQ(combo.objectName(), "mSource Select");
    cNetObject* object = driver->GetSwitchObject();
    Listen(object);
    RouterTick();
    mRouter.Send(object, P, tBytes{UBYTE(c.mUnit)});
    EXPECT_EQ(driver->GetPosition(), c.mSelected * 256);
    QCoreApplication::processEvents();
    EXPECT_EQ(combo.currentIndex(), c.mSelected);
    RouterTick(2);
    // The unit's value is not sent back (a limited one is: the unit learns the entry shown).
    EXPECT_EQ(Heard(P).size(), c.mUnit == c.mSelected ? 0u : 1u);
    // A limited value has already caused one message, so a new probe is used to hear only the
    // entry picked next.
    mRouter.RenewProbes();
    Listen(object);
    combo.setCurrentIndex(0);
    EXPECT_EQ(driver->GetPosition(), 0);
    RouterTick();
    EXPECT_EQ(Heard(P), std::vector<tBytes>{{0}});
  }
}

// An empty combo box has no entry to select, so the driver keeps its last value and position
// instead of following the -1.
TEST_F(SwitchDriverTest, ClearedOrEmptyComboChangesNothing) {
  cComboBoxWidget combo;
  Fill(combo, 3);
  auto* driver = new cComboBoxSwitchDriverQObject(&combo, "Combo Driver", nullptr);
  cNetObject* object = driver->GetSwitchObject();
  mRouter.Send(object, P, tBytes{2});
  QCoreApplication::processEvents();
  combo.clear();  // the combo box says -1
  EXPECT_EQ(driver->ReadSwitch(), 2);
  EXPECT_EQ(driver->GetPosition(), 512);
  // Neither a value nor a step from the unit has an effect without entries; the position stays at
  // 2 x 256 = 512.
  mRouter.Send(object, P, tBytes{1});
  mRouter.Send(object, P + 1, Delta(-5));
  EXPECT_EQ(driver->ReadSwitch(), 2);
  EXPECT_EQ(driver->GetPosition(), 512);
  QCoreApplication::processEvents();
  EXPECT_EQ(combo.currentIndex(), -1);
  // Entries come back: the count follows the model.
  Fill(combo, 2);
  mRouter.Send(object, P, tBytes{9});
  EXPECT_EQ(driver->ReadSwitch(), 1);
}

TEST_F(SwitchDriverTest, ComboPopupHandsTheComboToTheExternalController) {
  // Five parameters, so that P + 4, where the deltas arrive, exists.
  cRecordingObject hardware("Hardware Controller", 5);
  cManager manager;
  cComboBoxWidget combo;
  Fill(combo, 4);
  combo.show();
  auto* driver = new cComboBoxSwitchDriverQObject(&combo, "Combo Driver", &manager);
  // Opening the popup records the combo box in the manager, and the builder run then makes the
  // link. Closing it takes both away again.
  combo.showPopup();
  RunBuilder();
  EXPECT_EQ(manager.Widget(), &combo);
  EXPECT_STREQ(manager.ObjectName(), "Combo Driver");
  EXPECT_EQ(manager.ValueParameter(), P + 1);
  EXPECT_EQ(manager.RangeParameter(), 0);
  EXPECT_EQ(manager.ManagerParameter(), UWORD(cExternalControllerManagerBase::MANAGER_DELTA));
  EXPECT_TRUE(combo.IsConnected());
  EXPECT_TRUE(Informs("Combo Driver", P + 1, "Hardware Controller", P + 4));
  combo.hidePopup();
  RunBuilder();
  EXPECT_EQ(manager.Widget(), nullptr);
  EXPECT_FALSE(combo.IsConnected());
  EXPECT_FALSE(Informs("Combo Driver", P + 1, "Hardware Controller", P + 4));
  // A connected driver going clears the manager's record.
  combo.showPopup();
  EXPECT_EQ(manager.Widget(), &combo);
  // The driver is deleted while the popup is open. The manager must forget it at once, and closing
  // the popup afterwards has to work without a driver.
  delete driver;
  EXPECT_EQ(manager.Widget(), nullptr);
  EXPECT_EQ(manager.ValueParameter(), 0);
  combo.hidePopup();
  RunBuilder();
}

}  // namespace

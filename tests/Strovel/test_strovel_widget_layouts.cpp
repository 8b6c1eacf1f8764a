// The twin-text widget, the labelled-component layout and the widgets built on them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>
#include <QSpacerItem>
#include <QTest>

#include "FontManager.h"
#include "LabeledComponent.h"
#include "TextDisplay.h"
#include "TraceCapture.h"
#include "TwinTextWidget.h"
#include "VXCCFormat.h"
#include "ValueInterpreterQObject.h"
#include "WidgetWithValue.h"

namespace {

// Stands in for a control that can be shown as connected to an external controller.
class cConnectableControl : public QObject {
  Q_OBJECT
 signals:
  // Declared and emitted but given no body: moc generates it, which is why the .moc file is
  // included at the end. ConnectActiveState also accepts a plain QObject, so this signal has to be
  // found at run time by its name and bool parameter.
  void DisplayAsConnected(bool Connected);
};

// Reports its own deletion.
class cWatchedItem : public QSpacerItem {
 public:
  // The flag belongs to the caller and must outlive the item, since the destructor writes through
  // the pointer.
  explicit cWatchedItem(bool* deleted) : QSpacerItem(1, 1), mDeleted(deleted) {}
  ~cWatchedItem() override { *mDeleted = true; }
  bool* mDeleted;
};

// A control of fixed preferred size that may expand.
class cSizedControl : public QWidget {
 public:
  // With the default Fixed policy a widget item's minimum equals the size hint, so the layouts
  // under test see exactly the size passed here.
  explicit cSizedControl(QSize hint, QSizePolicy::Policy horizontal = QSizePolicy::Fixed,
                         QSizePolicy::Policy vertical = QSizePolicy::Fixed)
      : mHint(hint) {
    setSizePolicy(horizontal, vertical);
  }
  QSize sizeHint() const override { return mHint; }
  QSize mHint;
};

// Each test gets a fresh fixture. The style holds pointers to the font and colour members beside
// it, so it is valid only while the fixture lives; widgets made in a test body are gone before
// that.
class WidgetLayouts : public ::testing::Test {
 protected:
  void SetUp() override {
    // A pixel size, unlike a point size, does not change with the screen's resolution.
    mFont.mFont.setPixelSize(12);
    mStyle = {&mFont, &mWhite};
  }
  sScaledFont mFont;
  QColor mWhite{255, 255, 255};
  sTextStyle mStyle;
};

}  // namespace

TEST_F(WidgetLayouts, TwinTextLayoutSizesAndItems) {
  QWidget owner;
  auto* first = new cTextDisplay(QString(), mStyle, &owner);
  auto* second = new cTextDisplay(QString(), mStyle, &owner);
  first->setMinimumSize(30, 12);
  second->setMinimumSize(20, 16);
  auto* layout = new cTwinTextLayout(&owner);
  layout->SetWidgets(first, second, 1);
  layout->setContentsMargins(1, 2, 3, 4);
  // Widths add and the taller item sets the height: 30 + 20 plus margins 1 + 3 gives 54, and 16
  // plus margins 2 + 4 gives 22. The third argument of SetWidgets adds nothing to either.
  EXPECT_EQ(layout->minimumSize(), QSize(54, 22));
  EXPECT_EQ(layout->sizeHint(), QSize(54, 22));
  EXPECT_EQ(layout->expandingDirections(), Qt::Orientations());

  // An index past the end yields null and leaves both items in place.
  EXPECT_EQ(layout->takeAt(2), nullptr);
  EXPECT_EQ(layout->count(), 2);

  // With one item the layout is that item's size; with none only the margins.
  std::unique_ptr<QLayoutItem> taken(layout->takeAt(1));
  // takeAt hands the layout item to the caller, who must delete it; the widget inside still
  // belongs to its parent.
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(taken->widget(), second);
  EXPECT_EQ(layout->count(), 1);
  EXPECT_EQ(layout->itemAt(1), nullptr);
  // The first display alone: 30 + 4 by 12 + 6.
  EXPECT_EQ(layout->minimumSize(), QSize(34, 18));
  std::unique_ptr<QLayoutItem> takenFirst(layout->takeAt(0));
  EXPECT_EQ(layout->minimumSize(), QSize(4, 6));
}

// An item handed to the layout is ignored and deleted (a layout owns what it is given); a
// widget added that way stays usable.
TEST_F(WidgetLayouts, TwinTextLayoutIgnoresAddedWidgets) {
  cTwinTextWidget twin(mStyle, mStyle);
  auto* layout = qobject_cast<cTwinTextLayout*>(twin.layout());
  ASSERT_NE(layout, nullptr);
  bool deleted = false;
  // The flag is already set when addItem returns, so the item is deleted at once and the caller
  // must not use it afterwards.
  layout->addItem(new cWatchedItem(&deleted));
  EXPECT_TRUE(deleted);
  auto* extra = new QWidget(&twin);
  // QLayout::addWidget wraps the widget in an item and passes that to addItem. Only the wrapper
  // goes; the widget keeps its parent and gets no place in the layout.
  layout->addWidget(extra);
  EXPECT_EQ(layout->count(), 2);
  EXPECT_EQ(layout->itemAt(0)->widget(), twin.FirstDisplay());
  EXPECT_EQ(layout->itemAt(1)->widget(), twin.SecondDisplay());
  EXPECT_EQ(extra->parent(), &twin);
}

TEST_F(WidgetLayouts, TwinTextFollowsItsValueSource) {
  cVXCCFormat gain(cVXCCFormat::GAIN_OFFSET_DB, cVXCCFormat::ONE_DECIMAL_PLACE, false);
  cVXCCValueInterpreterQObject interpreter(32768, &gain, nullptr);
  // Attached before the connection, so that the emission caused by ConnectValueSource itself is
  // counted.
  QSignalSpy values(&interpreter, &cValueInterpreterQObject::ValueTextChanged);
  cTwinTextWidget twin(mStyle, mStyle);
  twin.ConnectValueSource(&interpreter);
  ASSERT_EQ(values.count(), 1);  // the current texts at once
  EXPECT_EQ(twin.FirstDisplay()->Text(), values.at(0).at(0).toString());
  EXPECT_EQ(twin.SecondDisplay()->Text(), QStringLiteral(" dB"));

  // 33152 is 384 above the starting 32768, and 384 / 256 = 1.5, the text expected below.
  interpreter.SetRequestedValue(33152);
  QTRY_COMPARE(twin.FirstDisplay()->Text(), QStringLiteral("1.5"));
  EXPECT_EQ(twin.SecondDisplay()->Text(), QStringLiteral(" dB"));

  // Laid out side by side, the value directly before its units.
  twin.resize(200, 40);
  // The widget is not shown, so the resize alone need not have placed the displays yet; activate()
  // does it now.
  twin.layout()->activate();
  EXPECT_EQ(twin.SecondDisplay()->x(), twin.FirstDisplay()->x() + twin.FirstDisplay()->width());
}

TEST_F(WidgetLayouts, TwinTextActiveStateAndPress) {
  cTwinTextWidget twin(mStyle, mStyle);
  cConnectableControl control;
  twin.ConnectActiveState(&control);
  twin.ConnectActiveState(&control);  // unique: still one connection each
  // The spies start after both connect calls, so they see just the two state changes. Each display
  // must report one update for true and one for false.
  QSignalSpy visuals(twin.FirstDisplay(), &cTextDisplay::UpdateVisuals);
  QSignalSpy secondVisuals(twin.SecondDisplay(), &cTextDisplay::UpdateVisuals);
  emit control.DisplayAsConnected(true);
  EXPECT_TRUE(twin.FirstDisplay()->IsActive());
  EXPECT_TRUE(twin.SecondDisplay()->IsActive());
  emit control.DisplayAsConnected(false);
  EXPECT_EQ(visuals.count(), 2);
  EXPECT_EQ(secondVisuals.count(), 2);

  cTraceCapture traces;
  QObject plain;
  plain.setObjectName(QStringLiteral("plain"));
  // A source without the signal is reported by a single trace, although two displays would have
  // been connected.
  twin.ConnectActiveState(&plain);
  EXPECT_EQ(traces.Count("no DisplayAsConnected(bool) signal"), 1);

  QSignalSpy pressed(&twin, &cTwinTextWidget::MousePressed);
  twin.resize(60, 20);
  // Without a position QTest presses the middle of the widget, here within 60 x 20. The event goes
  // to the twin widget itself, not to a display in it.
  QTest::mousePress(&twin, Qt::RightButton);
  EXPECT_EQ(pressed.count(), 0);
  QTest::mousePress(&twin, Qt::LeftButton);
  EXPECT_EQ(pressed.count(), 1);
}

// Position 0 puts the label on top and the component one spacing below it, at 10 + 2 = 12.
// Position 1 puts the component on top and the label against the bottom edge, at 60 - 10 = 50, not
// directly under the component. Both are centred across: (100 - 40) / 2 = 30 and (100 - 30) / 2 =
// 35.
TEST_F(WidgetLayouts, LabelAboveOrBelowTheComponent) {
  struct sCase {
    int position;
    QRect label, component;
  } cases[] = {{0, QRect(30, 0, 40, 10), QRect(35, 12, 30, 20)}, {1, QRect(30, 50, 40, 10), QRect(35, 0, 30, 20)}};
  for (const sCase& c : cases) {
    QWidget owner;
    auto* layout = new cLabeledComponentLayout(2, c.position, &owner);
    auto* label = new QWidget;
    label->setMinimumSize(40, 10);
    auto* component = new cSizedControl(QSize(30, 20));
    layout->SetLabelWidget(label);
    layout->SetComponent(component);
    // The wider of the two, 40, by 10 + 2 + 20 = 32, whichever of them is on top.
    EXPECT_EQ(layout->minimumSize(), QSize(40, 32));
    // Calling setGeometry directly places the widgets at once, without showing the owner or
    // running events.
    layout->setGeometry(QRect(0, 0, 100, 60));
    EXPECT_EQ(label->geometry(), c.label) << c.position;
    EXPECT_EQ(component->geometry(), c.component) << c.position;
  }
}

TEST_F(WidgetLayouts, ComponentGrowsInItsExpandingDirections) {
  using P = QSizePolicy;
  struct sCase {
    P::Policy horizontal, vertical;
    // An expanding direction takes all the room: the full width of 100, or the 60 - 12 = 48 left
    // under the label. A fixed direction keeps the hint, centred across at 35 and starting at 12.
    QRect component;
  } cases[] = {{P::Expanding, P::Fixed, QRect(0, 12, 100, 20)},
               {P::Fixed, P::Expanding, QRect(35, 12, 30, 48)},
               {P::Expanding, P::Expanding, QRect(0, 12, 100, 48)},
               {P::Fixed, P::Fixed, QRect(35, 12, 30, 20)}};
  for (const sCase& c : cases) {
    QWidget owner;
    auto* layout = new cLabeledComponentLayout(2, 0, &owner);
    auto* label = new QWidget;
    label->setMinimumSize(40, 10);
    auto* component = new cSizedControl(QSize(30, 20), c.horizontal, c.vertical);
    layout->SetLabelWidget(label);
    layout->SetComponent(component);
    layout->setGeometry(QRect(0, 0, 100, 60));
    EXPECT_EQ(component->geometry(), c.component);
  }
  // Never shrunk: a component larger than the space overflows it.
  QWidget owner;
  auto* layout = new cLabeledComponentLayout(2, 0, &owner);
  auto* big = new cSizedControl(QSize(150, 80));
  layout->SetComponent(big);
  layout->setGeometry(QRect(5, 5, 100, 60));
  // The oversized component starts at the rectangle's corner. Centring it would have given x = 5 +
  // (100 - 150) / 2 = -20. With no label there is no offset downwards either.
  EXPECT_EQ(big->geometry(), QRect(5, 5, 150, 80));
}

TEST_F(WidgetLayouts, LabelledLayoutWithAnItemMissing) {
  QWidget owner;
  auto* layout = new cLabeledComponentLayout(2, 0, &owner);
  layout->setContentsMargins(1, 2, 3, 4);
  auto* component = new cSizedControl(QSize(30, 20));
  layout->SetComponent(component);
  EXPECT_EQ(layout->minimumSize(), QSize(34, 26));  // no spacing without a label
  layout->setGeometry(QRect(0, 0, 100, 60));
  // Centred between the side margins: 1 + (96 - 30) / 2 = 34, with the top margin 2 as y.
  EXPECT_EQ(component->geometry(), QRect(34, 2, 30, 20));

  EXPECT_EQ(layout->takeAt(2), nullptr);
  EXPECT_EQ(layout->count(), 1);
  // The component is reached at index 1 although count() is 1, so its index does not move up when
  // the label is missing. A loop that stops at count() would not get to it.
  std::unique_ptr<QLayoutItem> taken(layout->takeAt(1));
  EXPECT_EQ(layout->count(), 0);
  auto* label = new QWidget;
  label->setMinimumSize(40, 10);
  layout->SetLabelWidget(label);
  // The label alone, again without spacing: 40 + 4 by 10 + 6.
  EXPECT_EQ(layout->minimumSize(), QSize(44, 16));
  // A second component replaces the first.
  auto* first = new cSizedControl(QSize(10, 10));
  auto* second = new cSizedControl(QSize(20, 20));
  layout->SetComponent(first);
  layout->SetComponent(second);
  EXPECT_EQ(layout->count(), 2);
  EXPECT_EQ(layout->itemAt(1)->widget(), second);
}

TEST_F(WidgetLayouts, LabelledComponentNamesItself) {
  QWidget window;
  auto* control = new cSizedControl(QSize(30, 20));
  // The object name is the label text with its line break and space removed. A control without a
  // name receives the same one, and the label adds "Label" to it, while the shown text keeps the
  // line break.
  auto* labelled = new cLabeledComponent(QStringLiteral("Output\nGain Level"), mStyle, control, &window);
  EXPECT_EQ(labelled->objectName(), QStringLiteral("OutputGainLevel"));
  EXPECT_EQ(control->objectName(), QStringLiteral("OutputGainLevel"));
  auto* label = labelled->findChild<cTextDisplay*>(QStringLiteral("OutputGainLevelLabel"));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->Text(), QStringLiteral("Output\nGain Level"));
  EXPECT_EQ(control->parentWidget(), labelled);

  auto* named = new cSizedControl(QSize(30, 20));
  // A name the control already has is kept; only the wrapper is named after the text.
  named->setObjectName(QStringLiteral("Trim"));
  cLabeledComponent other(QStringLiteral("Trim Level"), mStyle, named);
  EXPECT_EQ(other.objectName(), QStringLiteral("TrimLevel"));
  EXPECT_EQ(named->objectName(), QStringLiteral("Trim"));
}

TEST_F(WidgetLayouts, WrapWithLabelTakesTheComponentsPlace) {
  QWidget window;
  auto* control = new cSizedControl(QSize(30, 20));
  // The wrapper takes over the control's parent and position, so both must be set before wrapping.
  control->setParent(&window);
  control->setGeometry(10, 15, 60, 50);
  cTextDisplay* label = cLabeledComponent::WrapWithLabelFixedSize(control, QStringLiteral("Delay"), mStyle, QSize(40, 30));
  ASSERT_NE(label, nullptr);
  auto* wrapper = qobject_cast<cLabeledComponent*>(control->parentWidget());
  ASSERT_NE(wrapper, nullptr);
  EXPECT_EQ(wrapper->parentWidget(), &window);
  EXPECT_EQ(wrapper->geometry(), QRect(10, 15, 40, 30));  // the size is fixed first
  // The fixed size applies to the control, not to control and label together. The wrapper copied
  // that 40 x 30 in place of the earlier 60 x 50.
  EXPECT_EQ(control->size(), QSize(40, 30));
  EXPECT_EQ(label->objectName(), QStringLiteral("DelayLabel"));
}

TEST_F(WidgetLayouts, WidgetWithValueShowsTheLiveValue) {
  cVXCCFormat gain(cVXCCFormat::GAIN_OFFSET_DB, cVXCCFormat::ONE_DECIMAL_PLACE, false);
  cVXCCValueInterpreterQObject interpreter(32768, &gain, nullptr);
  auto* control = new cSizedControl(QSize(30, 80));
  cWidgetWithValue widget(control, &interpreter, mStyle, 2, 1);
  ASSERT_NE(widget.TwinText(), nullptr);
  // The value text is item 0 and the control item 1 even though the text is drawn below, so the
  // index order says nothing about the order on screen.
  EXPECT_EQ(widget.layout()->itemAt(0)->widget(), widget.TwinText());
  EXPECT_EQ(widget.layout()->itemAt(1)->widget(), control);
  interpreter.SetRequestedValue(33152);
  QTRY_COMPARE(widget.TwinText()->FirstDisplay()->Text(), QStringLiteral("1.5"));
  widget.resize(100, 120);
  widget.layout()->activate();
  EXPECT_EQ(control->y(), 0);  // the value below the control
  // At least, not exactly: the widget is 120 high and the control 80, so spare height may lie
  // between them.
  EXPECT_GE(widget.TwinText()->y(), control->height());
}

#include "test_strovel_widget_layouts.moc"

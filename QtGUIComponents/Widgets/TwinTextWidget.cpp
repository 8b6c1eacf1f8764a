/*
 * Shows two text displays side by side and keeps them laid out together. The widget's style
 * constructor creates both displays and gives them to the layout, whose setGeometry passes the
 * rectangle to cUIUtility::LayoutTwinTextDisplays for the actual placement. Value, units and
 * active state then arrive through signal connections straight to the displays, without passing
 * through the widget. The constructor that takes only a parent creates no displays, so the other
 * methods check for them before use.
 */
#include "TwinTextWidget.h"

#include <QMouseEvent>
#include <QPalette>

#include "TextDisplay.h"
#include "Trace.h"
#include "UIUtility.h"
#include "ValueInterpreterQObject.h"

cTwinTextLayout::cTwinTextLayout(QWidget* parent) : QLayout(parent) { setContentsMargins(0, 0, 0, 0); }

// The layout owns only the two items. Deleting a QWidgetItem leaves its widget alive, and the
// displays belong to their parent widget.
cTwinTextLayout::~cTwinTextLayout() {
  delete mFirstItem;
  delete mSecondItem;
}

// Either widget may be null, which leaves its item null too. The old items go first, as nothing
// else would free them, and invalidate() makes Qt ask for the size again.
void cTwinTextLayout::SetWidgets(cTextDisplay* first, cTextDisplay* second, int placement) {
  delete mFirstItem;
  delete mSecondItem;
  mFirstWidget = first;
  mSecondWidget = second;
  mFirstItem = first ? new QWidgetItem(first) : nullptr;
  mSecondItem = second ? new QWidgetItem(second) : nullptr;
  mPlacement = placement;
  if (first) addChildWidget(first);
  if (second) addChildWidget(second);
  invalidate();
}

void cTwinTextLayout::addItem(QLayoutItem* item) { delete item; }

Qt::Orientations cTwinTextLayout::expandingDirections() const { return {}; }

QSize cTwinTextLayout::minimumSize() const {
  QSize size;
  if (mFirstItem && mSecondItem) {
    const QSize a = mFirstItem->minimumSize(), b = mSecondItem->minimumSize();
    // Widths add up and the taller height wins: 40x20 beside 25x12 needs 65x20, before the margins
    // are added.
    size = QSize(a.width() + b.width(), qMax(a.height(), b.height()));
  } else if (mFirstItem || mSecondItem) {
    size = (mFirstItem ? mFirstItem : mSecondItem)->minimumSize();
  } else {
    size = QSize(0, 0);
  }
  const QMargins m = contentsMargins();
  return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize cTwinTextLayout::sizeHint() const { return minimumSize(); }

void cTwinTextLayout::setGeometry(const QRect& rect) {
  // The base call stores the rectangle that geometry() returns, and FontSizeAdjusterChanged later
  // lays out again in that same rectangle.
  QLayout::setGeometry(rect);
  cUIUtility::LayoutTwinTextDisplays(rect, mFirstWidget, mSecondWidget, mPlacement, false, false);
}

void cTwinTextLayout::FontSizeAdjusterChanged() {
  cUIUtility::LayoutTwinTextDisplays(geometry(), mFirstWidget, mSecondWidget, mPlacement, false, false);
}

QLayoutItem* cTwinTextLayout::itemAt(int index) const {
  if (index == 0) return mFirstItem;
  if (index == 1) return mSecondItem;
  return nullptr;
}

// Ownership of the item passes to the caller. Clearing the member keeps the destructor from
// deleting the item a second time.
QLayoutItem* cTwinTextLayout::takeAt(int index) {
  QLayoutItem* item = itemAt(index);
  if (index == 0) mFirstItem = nullptr;
  if (index == 1) mSecondItem = nullptr;
  return item;
}

int cTwinTextLayout::count() const { return (mFirstItem ? 1 : 0) + (mSecondItem ? 1 : 0); }

cTwinTextWidget::cTwinTextWidget(QWidget* parent) : QWidget(parent) {}

cTwinTextWidget::cTwinTextWidget(const sTextStyle& firstStyle, const sTextStyle& secondStyle, QWidget* parent)
    : QWidget(parent) {
  mFirstDisplay = new cTextDisplay(QString(), firstStyle, this);
  mSecondDisplay = new cTextDisplay(QString(), secondStyle, this);
  auto* layout = new cTwinTextLayout(this);
  layout->SetWidgets(mFirstDisplay, mSecondDisplay, 1);
  QPalette pal = palette();
  pal.setBrush(QPalette::All, QPalette::Window, QBrush(QColor(0, 0, 0, 0)));
  setPalette(pal);
}

void cTwinTextWidget::ConnectValueSource(cValueInterpreterQObject* source) {
  if (!source || !mFirstDisplay) return;
  connect(source, &cValueInterpreterQObject::ValueTextChanged, mFirstDisplay, &cTextDisplay::TextChanged);
  connect(source, &cValueInterpreterQObject::UnitsTextChanged, mSecondDisplay, &cTextDisplay::TextChanged);
  // Must follow both connects, so that whatever this call emits reaches the displays.
  source->UpdateTexts();
}

void cTwinTextWidget::ConnectActiveState(QObject* control) {
  if (!control || !mFirstDisplay) return;
  // The control is a plain QObject and the connections below are made by name, so a missing signal
  // would only show at run time. Qt::UniqueConnection keeps repeated calls from connecting twice.
  if (control->metaObject()->indexOfSignal("DisplayAsConnected(bool)") < 0) {
    ERR_TRACE("%s has no DisplayAsConnected(bool) signal", qPrintable(control->objectName()));
    return;
  }
  connect(control, SIGNAL(DisplayAsConnected(bool)), mFirstDisplay, SLOT(SetActive(bool)), Qt::UniqueConnection);
  connect(control, SIGNAL(DisplayAsConnected(bool)), mSecondDisplay, SLOT(SetActive(bool)), Qt::UniqueConnection);
}

void cTwinTextWidget::SetBackgroundColour(const QColor& colour) {
  if (mFirstDisplay) mFirstDisplay->SetBackgroundColour(colour);
  if (mSecondDisplay) mSecondDisplay->SetBackgroundColour(colour);
}

void cTwinTextWidget::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) emit MousePressed();
}

/*
 * Stacks a label and a component in one widget, with the label at its minimum size and the
 * component in the remaining space. Setup installs the layout and passes it both widgets;
 * SetupWithText first makes the label from a string and derives object names from it. The Wrap
 * functions build such a widget around a control that already has a place in a parent. The layout
 * owns its two layout items, while the widgets belong to their Qt parent.
 */
#include "LabeledComponent.h"

#include "TextDisplay.h"

cLabeledComponentLayout::cLabeledComponentLayout(int spacing, int labelPosition, QWidget* parent)
    : QLayout(parent), mLabelPosition(labelPosition) {
  setSpacing(spacing);
  setContentsMargins(0, 0, 0, 0);
}

cLabeledComponentLayout::~cLabeledComponentLayout() {
  delete mLabelItem;
  delete mComponentItem;
}

// Null removes the label item. Deleting a QWidgetItem does not delete its widget, so a replaced
// label widget stays a child of the parent.
void cLabeledComponentLayout::SetLabelWidget(QWidget* widget) {
  delete mLabelItem;
  mLabelItem = nullptr;
  if (widget) {
    addChildWidget(widget);
    mLabelItem = new QWidgetItem(widget);
  }
  invalidate();
}

void cLabeledComponentLayout::SetComponent(QWidget* widget) {
  // Unlike the label, a component cannot be cleared with null; the current one stays.
  if (!widget) return;
  addChildWidget(widget);
  addItem(new QWidgetItem(widget));
}

void cLabeledComponentLayout::addItem(QLayoutItem* item) {
  delete mComponentItem;
  mComponentItem = item;
  invalidate();
}

Qt::Orientations cLabeledComponentLayout::expandingDirections() const { return {}; }

// The component counts with its size hint, not its minimum, so it is not planned smaller than it
// prefers. Widths take the larger and heights add up: a 40x20 component with a 60x12 label and
// spacing 2 needs 60x34. Spacing counts only when both are present.
QSize cLabeledComponentLayout::minimumSize() const {
  QSize size(0, 0);
  if (mComponentItem) size = mComponentItem->sizeHint();
  if (mLabelItem) {
    const QSize label = mLabelItem->minimumSize();
    size.setWidth(qMax(size.width(), label.width()));
    size.setHeight(size.height() + label.height() + (mComponentItem ? spacing() : 0));
  }
  const QMargins m = contentsMargins();
  return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize cLabeledComponentLayout::sizeHint() const { return minimumSize(); }

// In a 100x50 area without margins, a 60x12 label goes to x 20. With spacing 2 the component gets
// the other 36 pixels if it expands vertically, starting at y 14 under the label, or at y 0 when
// the label is below at y 38.
void cLabeledComponentLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  auto clamp = [](QSize s) { return QSize(qMax(s.width(), -1), qMax(s.height(), -1)); };
  QSize component = mComponentItem ? clamp(mComponentItem->sizeHint()) : QSize(-1, -1);
  const QSize label = mLabelItem ? clamp(mLabelItem->minimumSize()) : QSize(-1, -1);
  const QMargins m = contentsMargins();
  const int X = rect.left() + m.left();
  const int Y = rect.top() + m.top();
  const int W = rect.right() - rect.left() + 1 - m.left() - m.right();
  const int H = rect.bottom() - rect.top() + 1 - m.top() - m.bottom();

  if (mLabelItem) {
    const int top = mLabelPosition == 1 ? Y + H - label.height() : Y;
    // Something wider than the area starts at the left edge instead of being centred to a negative
    // offset.
    const int left = W > label.width() ? X + (W - label.width()) / 2 : X;
    mLabelItem->setGeometry(QRect(left, top, label.width(), label.height()));
  }
  if (!mComponentItem) return;
  const int d = mLabelItem ? label.height() + spacing() : 0;
  const int top = (mLabelItem && mLabelPosition == 0) ? Y + d : Y;
  const Qt::Orientations expanding = mComponentItem->expandingDirections();
  // Expanding only enlarges: the size hint remains the lower limit even if the area is smaller.
  if (expanding & Qt::Horizontal) component.setWidth(qMax(component.width(), W));
  if (expanding & Qt::Vertical) component.setHeight(qMax(component.height(), H - d));
  const int left = W > component.width() ? X + (W - component.width()) / 2 : X;
  mComponentItem->setGeometry(QRect(left, top, component.width(), component.height()));
}

QLayoutItem* cLabeledComponentLayout::itemAt(int index) const {
  if (index == 0) return mLabelItem;
  if (index == 1) return mComponentItem;
  return nullptr;
}

// Ownership passes to the caller, so the slot is cleared to keep the destructor from deleting the
// item.
QLayoutItem* cLabeledComponentLayout::takeAt(int index) {
  QLayoutItem* item = itemAt(index);
  if (index == 0) mLabelItem = nullptr;
  if (index == 1) mComponentItem = nullptr;
  return item;
}

int cLabeledComponentLayout::count() const { return (mLabelItem ? 1 : 0) + (mComponentItem ? 1 : 0); }

cLabeledComponent::cLabeledComponent(QWidget* parent) : QWidget(parent) {}

cLabeledComponent::cLabeledComponent(QWidget* label, QWidget* component, QWidget* parent) : QWidget(parent) {
  Setup(label, component, 2, 0);
}

cLabeledComponent::cLabeledComponent(const QString& text, const sTextStyle& style, QWidget* component,
                                     QWidget* parent)
    : QWidget(parent) {
  SetupWithText(text, style, component, 2, 0);
}

// The widget must not have a layout yet, because QWidget::setLayout does not replace an existing
// one.
QWidget* cLabeledComponent::Setup(QWidget* label, QWidget* component, int spacing, int labelPosition) {
  if (label) label->setObjectName(objectName() + QStringLiteral("Label"));
  auto* layout = new cLabeledComponentLayout(spacing, labelPosition);
  layout->setContentsMargins(0, 0, 0, 0);
  setLayout(layout);
  layout->SetLabelWidget(label);
  layout->SetComponent(component);
  return label;
}

cTextDisplay* cLabeledComponent::SetupWithText(const QString& text, const sTextStyle& style, QWidget* component,
                                               int spacing, int labelPosition) {
  QString name = text;
  // Line breaks and spaces are dropped to form the object name: "Input\nGain" names this widget
  // InputGain, and Setup then names the label InputGainLabel. The name must therefore be set
  // before Setup runs.
  name.remove(QStringLiteral("\n"));
  name.remove(QStringLiteral(" "));
  setObjectName(name);
  if (component && component->objectName().isEmpty()) component->setObjectName(name);
  auto* label = new cTextDisplay(text, style, this);
  Setup(label, component, spacing, labelPosition);
  return label;
}

// The component must not be null. Its parent and geometry are read first, because SetupWithText
// moves it into the wrapper, where its position is relative to the wrapper.
cTextDisplay* cLabeledComponent::WrapWithLabel(QWidget* component, const QString& text, const sTextStyle& style) {
  auto* wrapper = new cLabeledComponent(component->parentWidget());
  wrapper->setGeometry(component->geometry());
  return wrapper->SetupWithText(text, style, component, 2, 0);
}

cTextDisplay* cLabeledComponent::WrapWithLabelFixedSize(QWidget* component, const QString& text,
                                                        const sTextStyle& style, const QSize& size) {
  // Fixed before wrapping, so the wrapper copies the new size.
  component->setFixedSize(size);
  return WrapWithLabel(component, text, style);
}

#pragma once
// A label above or below a control, and the plain widget that holds the two.
#include <QLayout>
#include <QSize>
#include <QWidget>

#include "FontManager.h"

class cTextDisplay;

// Item 0 is the label, item 1 the component; label position 0 = above, 1 = below.
class cLabeledComponentLayout : public QLayout {
  Q_OBJECT

 public:
  cLabeledComponentLayout(int spacing, int labelPosition, QWidget* parent = nullptr);
  ~cLabeledComponentLayout() override;

  void SetLabelWidget(QWidget* widget);
  void SetComponent(QWidget* widget);

  // Replaces the component item.
  void addItem(QLayoutItem* item) override;
  Qt::Orientations expandingDirections() const override;
  QSize minimumSize() const override;
  void setGeometry(const QRect& rect) override;
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  int count() const override;
  QSize sizeHint() const override;

 private:
  int mLabelPosition;
  QLayoutItem* mLabelItem = nullptr;
  QLayoutItem* mComponentItem = nullptr;
};

class cLabeledComponent : public QWidget {
  Q_OBJECT

 public:
  explicit cLabeledComponent(QWidget* parent = nullptr);
  cLabeledComponent(QWidget* label, QWidget* component, QWidget* parent = nullptr);
  cLabeledComponent(const QString& text, const sTextStyle& style, QWidget* component, QWidget* parent = nullptr);

  QWidget* Setup(QWidget* label, QWidget* component, int spacing, int labelPosition);
  cTextDisplay* SetupWithText(const QString& text, const sTextStyle& style, QWidget* component, int spacing,
                              int labelPosition);

  // Puts the component, in its place, into a new labelled component; returns the label.
  static cTextDisplay* WrapWithLabel(QWidget* component, const QString& text, const sTextStyle& style);
  static cTextDisplay* WrapWithLabelFixedSize(QWidget* component, const QString& text, const sTextStyle& style,
                                              const QSize& size);

 protected:
  void paintEvent(QPaintEvent*) override {}
};

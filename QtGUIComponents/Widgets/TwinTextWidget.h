#pragma once
// Two texts side by side, typically a value and its units, each in its own text display.
#include <QLayout>
#include <QWidget>

#include "FontManager.h"

class QLayoutItem;
class cTextDisplay;
class cValueInterpreterQObject;

// Places two widgets with their baselines lined up; holds exactly those two.
class cTwinTextLayout : public QLayout {
  Q_OBJECT

 public:
  explicit cTwinTextLayout(QWidget* parent = nullptr);
  ~cTwinTextLayout() override;

  void SetWidgets(cTextDisplay* first, cTextDisplay* second, int placement);

  // Items are only set through SetWidgets; an item handed in is deleted, its widget untouched.
  void addItem(QLayoutItem* item) override;
  Qt::Orientations expandingDirections() const override;
  QSize minimumSize() const override;
  void setGeometry(const QRect& rect) override;
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  int count() const override;
  QSize sizeHint() const override;

 private slots:
  void FontSizeAdjusterChanged();

 private:
  cTextDisplay* mFirstWidget = nullptr;
  cTextDisplay* mSecondWidget = nullptr;
  QLayoutItem* mFirstItem = nullptr;
  QLayoutItem* mSecondItem = nullptr;
  int mPlacement = 1;
};

class cTwinTextWidget : public QWidget {
  Q_OBJECT

 public:
  explicit cTwinTextWidget(QWidget* parent = nullptr);
  cTwinTextWidget(const sTextStyle& firstStyle, const sTextStyle& secondStyle, QWidget* parent = nullptr);

  // Shows the source's value and units texts, the current ones at once.
  void ConnectValueSource(cValueInterpreterQObject* source);
  // Shows both texts active while the control signals DisplayAsConnected(true).
  void ConnectActiveState(QObject* control);
  void SetBackgroundColour(const QColor& colour);

  cTextDisplay* FirstDisplay() const { return mFirstDisplay; }
  cTextDisplay* SecondDisplay() const { return mSecondDisplay; }

 signals:
  void MousePressed();

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  cTextDisplay* mFirstDisplay = nullptr;
  cTextDisplay* mSecondDisplay = nullptr;
};

/*
 * Declares the switch's interface and the data behind it. Two state numbers run side by side: the
 * inherited current state, which callers set, and the displayed state, which picks label and
 * picture and is one ahead, wrapping to 0, while the next state is shown. The mode flags are
 * independent and are combined when a press, move or release arrives. Pictures and label are both
 * optional, and their pointers are null until set up.
 */
#pragma once
// A push button of up to 256 states: pictures of the shared switch image factory or a
// painted rounded button, a label per state, and state changes on press, on release,
// momentarily or after a held press, by one touch or the left mouse button.
#include <QColor>
#include <QString>
#include <atomic>

#include "FontManager.h"
#include "SwitchControl.h"
#include "SwitchImages.h"

class QTimer;
class cTextDisplay;

class cSwitchWidget : public cSwitchControlWidget {
  Q_OBJECT
  Q_PROPERTY(bool MousePressRedirect READ GetMousePressRedirect WRITE SetMousePressRedirect)
  Q_PROPERTY(bool MouseReleaseRedirect READ GetMouseReleaseRedirect WRITE SetMouseReleaseRedirect)
  Q_PROPERTY(QString LabelText READ GetLabelText WRITE SetLabelText)
  Q_PROPERTY(unsigned int State READ GetStateProperty WRITE SetStateProperty)
  Q_PROPERTY(bool OnOff READ IsOn)

 public:
  explicit cSwitchWidget(QWidget* parent = nullptr);
  ~cSwitchWidget() override;

  QSize sizeHint() const override;

  // State.
  void SetNumberOfStates(UWORD numberOfStates);
  UWORD GetNumberOfStates() const { return mNumberOfStates; }
  UBYTE GetDisplayedState() const { return mDisplayedState; }
  UBYTE GetNextState() const;
  void SetShowNextState(bool on);
  // SetStyle also turns this on for styles that contain MOMENTARY_.
  void SetMomentary(bool on) { mMomentary = on; }
  void SetChangeOnPress(bool on) { mChangeOnPress = on; }
  // Blocks the change on press while the displayed state is not 0.
  void SetOnlyFromOff(bool on) { mOnlyFromOff = on; }
  void SetReadOnly(bool on) { mReadOnly = on; }
  void SetPressAndHold(bool on);
  bool IsPressed() const { return mPressed; }

  // Appearance.
  void SetStyle(const QString& style, bool labelFollowsPress = false);
  void SetSwitchImages(cSwitchImages* images);
  // Null while the widget paints its own button.
  cSwitchImages* GetSwitchImages() const { return mSwitchImages; }
  void SetRotated(bool on);
  void SetMargins(int horizontal, int vertical);
  void SetMargins(int top, int right, int bottom, int left);
  void SetManualOnColour(const QColor& colour);
  void SetPaintingSuppressed(bool on) { mPaintingSuppressed = on; }

  // Label.
  void SetFonts(const sTextStyle& off, const sTextStyle& on, const sTextStyle& disabled);
  void SetFonts(const sTextStyle& off, const sTextStyle& on);
  void SetLabelText(const QString& off, const QString& on);
  void SetLabelX(int x);
  void SetLabelAlignment(int alignment);
  void RefreshLabel();
  cTextDisplay* GetLabel() const { return mLabel; }

  bool GetMousePressRedirect() const { return mMousePressRedirect; }
  bool GetMouseReleaseRedirect() const { return mMouseReleaseRedirect; }
  void SetMousePressRedirect(bool) { mMousePressRedirect = false; }
  void SetMouseReleaseRedirect(bool) { mMouseReleaseRedirect = false; }
  QString GetLabelText() const;
  unsigned int GetStateProperty() const { return mCurrentState; }
  // Keeps the low byte: 258 asks for state 2, which SetState then checks against the number of
  // states.
  void SetStateProperty(unsigned int state) { SetState(UBYTE(state & 0xFF)); }
  bool IsOn() const { return mCurrentState != 0; }

 signals:
  void StateChangedSignal(UBYTE NewState);
  void Pressed();
  void Released();

 public slots:
  // Any thread: the label and the repaint follow on the GUI thread.
  void SetState(UBYTE State) override;
  void SetLabelText(QString Label);

 protected:
  // SetState calls this on its caller's thread after storing both states. An override that doesn't
  // emit StateChangedSignal also stops the label refresh and repaint that hang on it.
  virtual void NotifyStateChanged();

  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void SingleTouchPressEvent(QPoint position) override;
  void SingleTouchMoveEvent(QPoint position) override;
  void SingleTouchReleaseEvent(QPoint position) override;

 private slots:
  void StateChangeReceived();
  void PressAndHoldTimeout();

 private:
  void Press();
  void Release(QPoint position);
  void Move(QPoint position);
  bool IsNear(QPoint position) const;
  void StartHold();
  void StopHold();
  void UpdateSwitchImages();
  void PlaceLabel();
  void Repaint();
  void PaintButton();
  const QString& DisplayedText() const;
  const sTextStyle& DisplayedStyle() const;

  bool mMousePressRedirect = false;
  bool mMouseReleaseRedirect = false;
  // Atomic because SetState may write it on another thread while the GUI thread paints.
  std::atomic<UBYTE> mDisplayedState{0};
  // A UWORD, since the allowed maximum of 256 doesn't fit a UBYTE. Never 0, as it serves as a
  // divisor.
  UWORD mNumberOfStates = 2;
  // When false, the state changes on a release near the widget instead.
  bool mChangeOnPress = true;
  bool mPressed = false;
  bool mReadOnly = false;
  bool mShowNextState = false;
  bool mMomentary = false;
  bool mOnlyFromOff = false;
  bool mPressAndHold = false;
  // Null until press-and-hold is first switched on, then a child of the widget, so Qt deletes it.
  QTimer* mPressAndHoldTimer = nullptr;
  QString mStyle;
  // Not owned: the widget never deletes it, so it has to stay alive while it is set here.
  cSwitchImages* mSwitchImages = nullptr;
  // Set by SetStyle while a parent or a real size is missing, cleared by the next resizeEvent.
  bool mImagesPending = false;
  int mMarginTop = 0;
  int mMarginRight = 0;
  int mMarginBottom = 0;
  int mMarginLeft = 0;
  int mLabelX = 2;
  // Made as a child widget by the first SetFonts, called directly or through SetLabelText.
  cTextDisplay* mLabel = nullptr;
  QString mLabelTextOff;
  QString mLabelTextOn;
  // The styles hold pointers to font and colour, so both must outlive their use here.
  sTextStyle mStyleOff;
  sTextStyle mStyleOn;
  sTextStyle mStyleDisabled;
  bool mLabelFollowsPress = false;
  QColor mManualOnColour{0, 255, 0};
  bool mRotated = false;
  bool mPaintingSuppressed = false;
};

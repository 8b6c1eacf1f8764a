#pragma once
// The base of the continuous controls (rotary, fader): a position from 0.0 to 1.0 moved by
// pointer drags according to a controller type and an integer range, and the state by
// which the control is connected to an external controller and shown with a glow.
#include <QGraphicsDropShadowEffect>
#include <QPointer>
#include <atomic>

#include "SingleTouchWidget.h"
#include "VIDurTypes.h"

class cTextDisplay;

// How a drag moves a control (the driver bound to it writes its own type).
enum eContinuousControllerType : int {
  CC_DELTA = 0,          // accelerated, accumulated or detented steps over the integer range
  CC = 1,                // linear, mCoarseStep units per step
  NON_LINEAR = 2,        // linear, one unit (one table index) per step
  DELAYED_CC_DELTA = 3,  // as CC_DELTA
};

// The integer range, controller type and detents of a control, and the arithmetic that turns
// pointer movement into a new position. Knows nothing of widgets.
class cUserControlSteps {
 public:
  // Stores the range and derives the coarse step (3/256 of the range, 1..256).
  void SetIntRange(UWORD min, UWORD max, bool minIsZero);
  void SetContinuousControllerType(int type) { mContinuousControllerType = type; }
  // Type CC_DELTA with detents of the given pixels and units; 0 pixels or a step of 0 is refused.
  void SetDetents(UWORD pixels, UWORD step, UWORD origin);

  // The integer a position stands for; the bottom is 0 when minIsZero is set.
  static int PositionToInt(float position, int min, int max, bool minIsZero);
  // The position of an integer value; 0 with minIsZero set is the bottom.
  static float IntToPosition(int value, int min, int max, bool minIsZero);
  // A float product as an integer within low..high (NaN gives 0 within them).
  static int TruncToInt(double value, int low, int high);
  // The nearest value origin + k * step, halves away from the origin.
  int SnapToDetent(int value) const { return SnapToGrid(value, mDetentOrigin, mDetentStep); }
  static int SnapToGrid(int value, int origin, int step);
  // The position a movement of (dx, dy) pixels from position leads to (not stored).
  float NewPositionForDelta(float position, int dx, int dy, bool fine, float sensitivity);

  int ContinuousControllerType() const { return mContinuousControllerType; }
  bool IntRangeSet() const { return mIntRangeSet; }
  UWORD MinInt() const { return mMinInt; }
  UWORD MaxInt() const { return mMaxInt; }
  bool MinIsZero() const { return mMinIsZero; }
  UWORD CoarseStep() const { return mCoarseStep; }
  bool DetentMode() const { return mDetentMode; }
  SWORD DeltaAccumulator() const { return mDeltaAccumulator; }

 protected:
  int mContinuousControllerType = CC;
  bool mIntRangeSet = false;
  UWORD mMinInt = 0;
  UWORD mMaxInt = 65535;
  bool mMinIsZero = false;
  UWORD mCoarseStep = 1;
  UWORD mFineRangeLimit = 136;
  UBYTE mMaxPixelsPerUnit = 10;
  SWORD mDeltaAccumulator = 0;
  bool mDetentMode = false;
  UWORD mDetentPixels = 0;
  UWORD mDetentStep = 0;
  UWORD mDetentOrigin = 0;

 private:
  int CurrentInt(float position) const;
  // v with 0 standing for the minimum when mMinIsZero is set, within the range.
  int ClampToRange(long long v) const;
  float StepByUnits(float position, long long k, int direction) const;
  float Accelerated(float position, long long n) const;
  float Accumulating(float position, long long n);
  float Detented(float position, long long d);
};

// Flags of the constructor: bit 0 connectable, bit 1 highlight while touched (without bit 0).
class cUserControl : public cSingleTouchWidget, public cUserControlSteps {
  Q_OBJECT
  Q_PROPERTY(int Position READ GetIntPosSquish WRITE SetCurrentIntPosSquish)
  Q_PROPERTY(bool ControlConnected READ IsConnectedToExternalControl)
  Q_PROPERTY(bool MousePressRedirect READ MousePressRedirect WRITE SetMousePressRedirect)
  Q_PROPERTY(bool MouseReleaseRedirect READ MouseReleaseRedirect WRITE SetMouseReleaseRedirect)

 public:
  explicit cUserControl(int flags, QWidget* parent = nullptr);
  ~cUserControl() override;

  virtual void SetPositionAndNotify(float position) = 0;
  virtual void SetPosition(float position) = 0;
  virtual void SetAppearanceFlag(bool flag);
  // The display of the control's value; none in the base.
  virtual cTextDisplay* GetTextDisplay();
  // Shows or hides the glow as the display state and the glow flag ask.
  virtual void UpdateConnectionHighlight();

  float GetPosition() const { return mPosition.load(); }
  int GetCurrentInt() const { return PositionToInt(mPosition.load(), mMinInt, mMaxInt, mMinIsZero); }
  // The position a pointer movement leads to from the current one (not stored).
  float GetNewFloatForDelta(int dx, int dy, bool fine, float sensitivity) {
    return NewPositionForDelta(mPosition.load(), dx, dy, fine, sensitivity);
  }
  // 0..255 onto 0.0..1.0; values outside trace and are clamped.
  void SetCurrentIntPosSquish(int pos);
  int GetIntPosSquish() const;

  void SetConnectionInhibited(bool inhibited);
  void SetLatchConnection(bool latch) { mLatchConnection = latch; }
  void SetDragDisabled(bool disabled) { mDragDisabled = disabled; }
  void SetDragAlwaysAllowed(bool allowed) { mDragAlwaysAllowed = allowed; }
  void SetGlowEnabled(bool enabled);

  bool IsConnectedToExternalControl() const { return mConnectedToExternalControl; }
  bool IsDisplayedAsConnected() const { return mDisplayedAsConnected; }
  bool IsDragging() const { return mDragging; }
  bool IsConnectable() const { return mConnectable; }
  bool HighlightsOnTouch() const { return mHighlightOnTouch; }
  bool AppearanceFlag() const { return mAppearanceFlag; }
  QGraphicsDropShadowEffect* GlowEffect() const { return mGlowEffect; }
  bool MousePressRedirect() const { return mMousePressRedirect; }
  bool MouseReleaseRedirect() const { return mMouseReleaseRedirect; }
  // Whatever is written, the redirects stay off.
  void SetMousePressRedirect(bool) { mMousePressRedirect = false; }
  void SetMouseReleaseRedirect(bool) { mMouseReleaseRedirect = false; }

 signals:
  void ToggleConnection();
  void ConnectionRequested();
  void DisconnectionRequested();
  void DisplayAsConnected(bool Active);
  void ConnectionChanged(bool ConnectedToExternalControl);
  void PositionChanged(float Position);
  void RequestShow();
  void RequestHide();
  void AboutToBeDeleted();
  void DraggingChanged(bool Dragging);

 public slots:
  void ConnectedToExternalControl();
  void DisconnectedFromExternalControl();
  void SetDisplayAsConnectedToExternalControl(bool Connected);
  void DisplayAsConnectedToExternalControl();
  void DisplayAsDisconnectedFromExternalControl();
  void PublicToggleConnection();
  void PublicRequestConnection();
  void PublicRequestDisconnection();
  void Repaint();

 protected:
  // Press and release of a drag, shared by the subclasses.
  bool DragAllowed() const { return mDragAlwaysAllowed || !mDragDisabled; }
  bool MayToggleConnection() const {
    return mConnectable && !mConnectionInhibited && !(mLatchConnection && mConnectedToExternalControl);
  }
  void StartDrag();
  void EndDrag();
  // Clears the touch highlight after a release.
  void EndTouchHighlight();
  // Control held during the input event being handled.
  bool FineHeld() const { return mFineHeld; }
  void NoteModifiers(QEvent* event);
  bool event(QEvent* event) override;

  std::atomic<float> mPosition{0.0f};
  bool mMousePressRedirect = false;
  bool mMouseReleaseRedirect = false;
  bool mDragging = false;
  bool mConnectedToExternalControl = false;
  bool mDisplayedAsConnected = false;
  bool mConnectionInhibited = false;
  bool mLatchConnection = false;
  bool mDragDisabled = false;
  bool mDragAlwaysAllowed = false;
  bool mAppearanceFlag = false;
  bool mConnectable;
  bool mHighlightOnTouch;
  bool mGlowEnabled = false;
  // Owned by the widget it is installed on.
  QPointer<QGraphicsDropShadowEffect> mGlowEffect;

 private:
  bool mFineHeld = false;
};

/*
 * Turns pointer movement into control positions and keeps a control's connection, glow and drag
 * state. A movement enters NewPositionForDelta, which takes the dominant axis, scales it to steps
 * and lets the controller type choose the kind of motion. The arithmetic runs on integers within
 * the range from SetIntRange and comes back as a position from 0.0 to 1.0, which the caller has to
 * store. The connection slots set their flags first, then refresh the glow, then emit, and they
 * drop repeated calls so that listeners hear of changes only.
 */
#include "UserControl.h"

#include <QGraphicsDropShadowEffect>
#include <QInputEvent>
#include <algorithm>
#include <climits>
#include <cmath>

#include "LabeledComponent.h"
#include "ThemeColours.h"
#include "Trace.h"
#include "UIUtility.h"
#include "UISettings.h"

namespace {

// A float product as an integer: NaN is 0 and the value is brought into the integer range
// before it is truncated.
long long TruncClamped(double value, long long low = INT_MIN, long long high = INT_MAX) {
  if (std::isnan(value)) value = 0.0;
  // Both bounds are tested before the cast, because converting a double that does not fit the
  // integer type is undefined behaviour.
  if (value <= double(low)) return low;
  if (value >= double(high)) return high;
  return static_cast<long long>(value);
}

// Rounds towards minus infinity, unlike the plain cast: -1.5 gives -2, not -1.
long long FloorClamped(double value) { return TruncClamped(std::floor(value)); }

// Replaces only NaN; infinities pass through and are clamped later by TruncClamped.
float Finite(float position) { return std::isnan(position) ? 0.0f : position; }

}  // namespace

void cUserControlSteps::SetIntRange(UWORD min, UWORD max, bool minIsZero) {
  mMinInt = min;
  mMaxInt = max;
  mMinIsZero = minIsZero;
  mIntRangeSet = true;
  const int range = std::max(0, int(max) - int(min));
  // A range of 1023 gives 11.99 + 0.5, so 12 units; 65535 gives 768 and is capped at 256. A
  // reversed range counts as 0 and ends up at 1.
  long long step = TruncClamped(range * 3.0 / 256.0 + 0.5);
  if (step == 0) step = 1;
  if (step > 256) step = 256;
  mCoarseStep = UWORD(step);
}

void cUserControlSteps::SetDetents(UWORD pixels, UWORD step, UWORD origin) {
  if (pixels == 0 || step == 0) {
    ERR_TRACE("Detents need pixels and step above 0");
    return;
  }
  // Detents work only in the delta types, so the type is switched here as well. Setting CC or
  // NON_LINEAR afterwards bypasses them.
  mContinuousControllerType = CC_DELTA;
  mDetentMode = true;
  mDetentPixels = pixels;
  mDetentStep = step;
  mDetentOrigin = origin;
}

int cUserControlSteps::TruncToInt(double value, int low, int high) {
  return int(TruncClamped(value, low, high));
}

int cUserControlSteps::PositionToInt(float position, int min, int max, bool minIsZero) {
  // Beyond these bounds every result is already decided.
  const long long v = TruncClamped(double(max - min) * Finite(position) + 0.5 + min, -1, 65536 * 2);
  // Adding 0.5 before truncation rounds to the nearest unit: 0.5 over 0..127 is 63.5 + 0.5 = 64.
  // With minIsZero the lowest value is reported as 0, whatever min is.
  if (v > max) return max;
  if (v < min) return minIsZero ? 0 : min;
  if (v == min && minIsZero) return 0;
  return int(v);
}

float cUserControlSteps::IntToPosition(int value, int min, int max, bool minIsZero) {
  if (value == 0 && minIsZero) {
    value = std::min(min, max);
  } else {
    value = std::max(value, min);
    value = std::min(value, max);
    if (value == 0 && minIsZero) return 0.0f;
  }
  // An empty range has a single position, and the division below would otherwise be by zero.
  if (min == max) return 0.0f;
  return float(value - min) / float(max - min);
}

int cUserControlSteps::SnapToGrid(int value, int origin, int gridStep) {
  if (gridStep <= 0) return value;
  const long long step = gridStep;
  const long long distance = (long long)value - origin;
  // Doubling the distance rounds to the nearest step without fractions, and negative distances are
  // mirrored. With origin 0 and step 4, 6 gives 16 / 8 = 2 and so 8, while -6 gives -8.
  const long long k = distance >= 0 ? (2 * distance + step) / (2 * step) : -((-2 * distance + step) / (2 * step));
  return int(std::min<long long>(std::max<long long>(origin + k * step, INT_MIN), INT_MAX));
}

// Unlike PositionToInt this returns the real minimum even when mMinIsZero is set. For a range of
// 10..100 the bottom is 10 here, so stepping starts from 10 and not from 0.
int cUserControlSteps::CurrentInt(float position) const {
  long long c = TruncClamped(Finite(position) * double(int(mMaxInt) - int(mMinInt)) + 0.5 + mMinInt);
  c = std::max<long long>(c, mMinInt);
  c = std::min<long long>(c, mMaxInt);
  return int(c);
}

int cUserControlSteps::ClampToRange(long long v) const {
  if (v == 0 && mMinIsZero) v = mMinInt;
  v = std::max<long long>(v, mMinInt);
  v = std::min<long long>(v, mMaxInt);
  return int(v);
}

// The position is not stored, but the delta types keep leftover movement in mDeltaAccumulator, so
// call this once per movement. On equal distances dy is used.
float cUserControlSteps::NewPositionForDelta(float position, int dx, int dy, bool fine, float sensitivity) {
  position = Finite(position);
  const long long d = std::abs((long long)dx) > std::abs((long long)dy) ? dx : dy;
  // Two pixels make one step, and fine mode divides further by the sensitivity: 16 pixels give 8
  // steps, or 2 with a sensitivity of 4.
  long long n = fine ? FloorClamped(double(d) / (2.0 * double(sensitivity))) : FloorClamped(double(d) * 0.5);
  // Flooring turns -1 pixel into -1 step but +1 pixel into 0, so the smallest upward movement is
  // raised to one step.
  if (d > 0 && n == 0) n = 1;

  switch (mContinuousControllerType) {
    case CC:
    case NON_LINEAR: {
      const long long c = CurrentInt(position);
      // With a coarse step of 12, 10 pixels are 5 steps and move 60 units in CC, but 5 units in
      // NON_LINEAR.
      long long v = c + n * (mContinuousControllerType == CC ? mCoarseStep : 1);
      if (v > mMaxInt) {
        v = mMaxInt;
      } else {
        if (v < mMinInt) v = mMinInt;
        if (v == 0 && mMinIsZero) v = mMinInt;
      }
      v = std::min<long long>(std::max<long long>(v, mMinInt), mMaxInt);
      if (mMinInt == mMaxInt || (v == 0 && mMinIsZero)) return 0.0f;
      return float(v - mMinInt) / float(int(mMaxInt) - int(mMinInt));
    }
    case CC_DELTA:
    case DELAYED_CC_DELTA:
      // Must come before the calls below, as Accumulating and Accelerated divide by the range.
      if (mMinInt == mMaxInt) return position;
      // Detents count raw pixels, so neither fine mode nor the sensitivity affects them.
      if (mDetentMode) return Detented(position, d);
      if (int(mMaxInt) - int(mMinInt) < int(mFineRangeLimit)) return Accumulating(position, n);
      return Accelerated(position, n);
    default:
      ERR_TRACE("Unhandled mContinuousControllerType: %d", mContinuousControllerType);
      return position;
  }
}

float cUserControlSteps::StepByUnits(float position, long long k, int direction) const {
  if (direction == 0) return position;
  const long long c = CurrentInt(position);
  long long v;
  if (direction > 0) {
    v = std::max<long long>(std::min<long long>(c + k, mMaxInt), mMinInt);
  } else {
    v = std::min<long long>(std::max<long long>(c - k, mMinInt), mMaxInt);
  }
  if (v == 0 && mMinIsZero) v = mMinInt;
  const float p = IntToPosition(int(v), mMinInt, mMaxInt, mMinIsZero);
  const bool canMove = direction > 0 ? c < mMaxInt : c > mMinInt;
  // When k has rounded to 0 the position could stay put although there is room to move. One unit
  // in the drag's direction is then forced, so a slow drag never sticks.
  if (p == position && canMove)
    return IntToPosition(ClampToRange(c + direction), mMinInt, mMaxInt, mMinIsZero);
  return p;
}

// Up to two steps move one unit each; beyond that f is the fraction of the range to cover, growing
// with speed. Over a range of 65535, 5 steps give 0.001 * 65535 + 0.5, so 66 units.
float cUserControlSteps::Accelerated(float position, long long n) const {
  const long long m = std::abs(n);
  const int direction = n > 0 ? 1 : (n < 0 ? -1 : 0);
  if (m <= 2) return StepByUnits(position, m, direction);
  double f;
  if (m == 3) {
    f = 0.0001;
  } else if (m == 4) {
    f = 0.00033;
  } else if (m == 5) {
    f = 0.001;
  } else if (m == 6) {
    f = 0.0033;
  } else if (m == 7) {
    f = 0.01;
  } else if (m == 8) {
    f = 0.02;
  } else if (m <= 10) {
    f = 0.04;
  } else if (m <= 12) {
    f = 0.06;
  } else {
    // The differences wrap as 8-bit values.
    f = 0.06 + UBYTE(m - 12) * 0.007;
    if (m > 26) f += UBYTE(m - 26) * 0.01;
  }
  const double range = int(mMaxInt) - int(mMinInt);
  const long long k = std::abs(TruncClamped(std::max(double(n) / range, f) * range + 0.5));
  return StepByUnits(position, k, direction);
}

// For small ranges, where one step per unit would be too quick. A range of 20 needs 136 / 20 = 6
// steps per unit, so 7 steps move one unit and leave 1 for the next call.
float cUserControlSteps::Accumulating(float position, long long n) {
  const int range = int(mMaxInt) - int(mMinInt);
  // A reversed range would give no pixels per unit: one is the least.
  const long long u = std::max(1, std::min(int(mMaxPixelsPerUnit), int(mFineRangeLimit) / range));
  const int direction = n > 0 ? 1 : (n < 0 ? -1 : 0);
  long long accumulator = (long long)mDeltaAccumulator + n;
  float result = position;
  if (accumulator >= u) {
    result = StepByUnits(position, accumulator / u, direction);
    accumulator %= u;
  } else if (accumulator <= -u) {
    result = StepByUnits(position, (-accumulator) / u, direction);
    // The remainder keeps its sign, so reversing the drag first uses up what was left over.
    accumulator = -((-accumulator) % u);
  }
  mDeltaAccumulator = SWORD(std::min<long long>(std::max<long long>(accumulator, SHRT_MIN), SHRT_MAX));
  return result;
}

float cUserControlSteps::Detented(float position, long long d) {
  long long accumulator = (long long)mDeltaAccumulator + d;
  const long long pixels = mDetentPixels;
  long long a = 0;
  int direction = 0;
  if (pixels > 0 && accumulator >= pixels) {
    // With 10 pixels per detent, a step of 5 and origin 0, 23 pixels from value 12 add 10 and keep
    // 3 pixels. The 22 reached then snaps to 20.
    a = (accumulator / pixels) * mDetentStep;
    accumulator %= pixels;
    direction = 1;
  } else if (pixels > 0 && accumulator <= -pixels) {
    a = ((-accumulator) / pixels) * mDetentStep;
    accumulator = -((-accumulator) % pixels);
    direction = -1;
  }
  mDeltaAccumulator = SWORD(std::min<long long>(std::max<long long>(accumulator, SHRT_MIN), SHRT_MAX));
  if (direction == 0) return position;
  const long long c = CurrentInt(position);
  // Far beyond either end the snapped value lands on that end all the same.
  const long long w = std::min<long long>(std::max<long long>(c + direction * a, -131072), 131072);
  long long v = SnapToDetent(int(w));
  // The ends can be reached even when they are not on the detent grid.
  if (direction < 0 && v <= mMinInt) v = mMinInt;
  if (direction > 0 && v >= mMaxInt) v = mMaxInt;
  return IntToPosition(ClampToRange(v), mMinInt, mMaxInt, mMinIsZero);
}

// Bit 0 wins over bit 1: flags 3 give a connectable control without the touch highlight.
cUserControl::cUserControl(int flags, QWidget* parent)
    : cSingleTouchWidget(parent), mConnectable((flags & 1) != 0), mHighlightOnTouch((flags & 3) == 2) {
  // Emitting these signals from another thread queues show() and hide() onto the widget's thread.
  connect(this, &cUserControl::RequestShow, this, &QWidget::show);
  connect(this, &cUserControl::RequestHide, this, &QWidget::hide);
}

// The subclass part is already destroyed here, so receivers must not use the object as its derived
// type.
cUserControl::~cUserControl() { emit AboutToBeDeleted(); }

bool cUserControl::event(QEvent* event) {
  // Must run before the base dispatches the event, so that handlers asking FineHeld() see the
  // modifiers of this very event.
  NoteModifiers(event);
  return cSingleTouchWidget::event(event);
}

void cUserControl::NoteModifiers(QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
      mFineHeld = (static_cast<QInputEvent*>(event)->modifiers() & Qt::ControlModifier) != 0;
      break;
    default:
      break;
  }
}

void cUserControl::SetAppearanceFlag(bool flag) {
  mAppearanceFlag = flag;
  UpdateConnectionHighlight();
}

cTextDisplay* cUserControl::GetTextDisplay() {
  ERR_TRACE("GetTextDisplay was not overloaded");
  return nullptr;
}

void cUserControl::UpdateConnectionHighlight() {
  if (mDisplayedAsConnected && mGlowEnabled) {
    // The effect is made on first use and then only switched on and off. QPointer becomes null if
    // the widget carrying it deletes it, and a new one is then made with the theme colour of that
    // moment.
    if (mGlowEffect.isNull()) {
      // Without a theme there is no glow colour, and no glow.
      if (cThemeColours* theme = cThemeColours::Instance()) {
        auto* glow = new QGraphicsDropShadowEffect();
        glow->setColor(theme->tftActiveColour());
        glow->setBlurRadius(20);
        glow->setOffset(0, 0);
        glow->setEnabled(false);
        // A labelled parent carries the effect instead, so the glow surrounds the label as well.
        // setGraphicsEffect takes ownership.
        auto* labelled = qobject_cast<cLabeledComponent*>(parentWidget());
        if (labelled != nullptr)
          labelled->setGraphicsEffect(glow);
        else
          setGraphicsEffect(glow);
        mGlowEffect = glow;
      }
    }
    if (!mGlowEffect.isNull()) mGlowEffect->setEnabled(true);
  } else if (!mGlowEffect.isNull()) {
    mGlowEffect->setEnabled(false);
  }
  cUIUtility::RequestUpdate(this);
}

void cUserControl::SetCurrentIntPosSquish(int pos) {
  if (pos > 255) {
    ERR_TRACE("Pos %d is greater than 255", pos);
    SetPositionAndNotify(1.0f);
  } else if (pos < 0) {
    ERR_TRACE("Pos %d is negative", pos);
    SetPositionAndNotify(0.0f);
  } else {
    SetPositionAndNotify(float(pos) / 255.0f);
  }
}

// Rounds to the nearest, so values written by SetCurrentIntPosSquish read back unchanged if the
// subclass stores them as given: 128 / 255 gives 128 again.
int cUserControl::GetIntPosSquish() const { return int(TruncClamped(double(mPosition.load()) * 255.0 + 0.5)); }

void cUserControl::SetConnectionInhibited(bool inhibited) {
  mConnectionInhibited = inhibited;
  // This only asks for the disconnection; the connected flag changes when
  // DisconnectedFromExternalControl is called.
  if (inhibited && mConnectedToExternalControl) emit DisconnectionRequested();
}

void cUserControl::SetGlowEnabled(bool enabled) {
  mGlowEnabled = enabled;
  cUIUtility::RequestUpdate(this);
}

void cUserControl::ConnectedToExternalControl() {
  if (mConnectedToExternalControl) return;
  // Set before anything is emitted, so receivers already read the new state. DisplayAsConnected
  // comes before ConnectionChanged, here and on disconnection.
  mConnectedToExternalControl = true;
  DisplayAsConnectedToExternalControl();
  emit ConnectionChanged(true);
}

void cUserControl::DisconnectedFromExternalControl() {
  if (!mConnectedToExternalControl) return;
  mConnectedToExternalControl = false;
  // The display state can be switched off separately while connected, and then only
  // ConnectionChanged is emitted.
  if (mDisplayedAsConnected) {
    mDisplayedAsConnected = false;
    UpdateConnectionHighlight();
    emit DisplayAsConnected(false);
  }
  emit ConnectionChanged(false);
}

void cUserControl::SetDisplayAsConnectedToExternalControl(bool Connected) {
  if (Connected)
    DisplayAsConnectedToExternalControl();
  else
    DisplayAsDisconnectedFromExternalControl();
}

void cUserControl::DisplayAsConnectedToExternalControl() {
  if (mDisplayedAsConnected) return;
  // Without a settings object the fixed setting holds: shown.
  cUISettings* settings = cUISettings::Instance();
  if (settings != nullptr && !settings->enableDisplayAsConnected()) return;
  mDisplayedAsConnected = true;
  UpdateConnectionHighlight();
  emit DisplayAsConnected(true);
}

void cUserControl::DisplayAsDisconnectedFromExternalControl() {
  if (!mDisplayedAsConnected) return;
  mDisplayedAsConnected = false;
  UpdateConnectionHighlight();
  emit DisplayAsConnected(false);
}

void cUserControl::PublicToggleConnection() {
  // A latched control can be toggled into a connection but not out of it.
  if (MayToggleConnection()) emit ToggleConnection();
}

void cUserControl::PublicRequestConnection() {
  if (mConnectable && !mConnectionInhibited) emit ConnectionRequested();
}

void cUserControl::PublicRequestDisconnection() {
  // Inhibition is not checked here, so an inhibited control can still be released.
  if (mConnectable) emit DisconnectionRequested();
}

void cUserControl::Repaint() { cUIUtility::RequestUpdate(this); }

void cUserControl::StartDrag() {
  if (mDragging) return;
  mDragging = true;
  emit DraggingChanged(true);
}

void cUserControl::EndDrag() {
  if (!mDragging) return;
  mDragging = false;
  emit DraggingChanged(false);
}

void cUserControl::EndTouchHighlight() {
  // Clears only the display state; the connection itself stays as it is.
  if (!mHighlightOnTouch || !mDisplayedAsConnected) return;
  mDisplayedAsConnected = false;
  UpdateConnectionHighlight();
  emit DisplayAsConnected(false);
}

/*
 * Turns mouse and single-touch input into state changes of a multi-state button and draws the
 * result. Both kinds of input end in Press, Move and Release, which use the mode flags to decide
 * whether SetState runs at once, on release or after the hold timer. SetState stores the current
 * and the shown state and then signals; the widget's own slot answers that signal by refreshing
 * the label and asking for a repaint. Painting reads the shown state, not the current one.
 * Pictures are looked up by size, so a style set early waits for a resize.
 */
#include "SwitchWidget.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QTimer>
#include <cmath>

#include "DrawingUtility.h"
#include "TextDisplay.h"
#include "Trace.h"
#include "UIUtility.h"

namespace {

// The constructor stores this colour's address in the text styles, so it has to outlive the
// widgets.
const QColor kLabelRed(255, 0, 0);
// How far outside the widget a point still counts as on it.
constexpr int kNearMargin = 20;

QPoint Rounded(const QPointF& point) { return QPoint(int(std::lround(point.x())), int(std::lround(point.y()))); }

}  // namespace

cSwitchWidget::cSwitchWidget(QWidget* parent) : cSwitchControlWidget(parent) {
  mStyleOff = {nullptr, &kLabelRed};
  mStyleOn = {nullptr, &kLabelRed};
  mStyleDisabled = {nullptr, &kLabelRed};
  // SetStyle reads 1 by 1 as not laid out yet and puts off fetching pictures.
  resize(1, 1);
  // With the default connection type, a signal emitted on another thread is queued to the widget's
  // thread, which is why SetState touches neither label nor painting itself.
  connect(this, &cSwitchWidget::StateChangedSignal, this, &cSwitchWidget::StateChangeReceived);
}

// Emitted from this destructor's body, while the members declared in this class still exist for
// directly connected receivers.
cSwitchWidget::~cSwitchWidget() { emit AboutToBeDeleted(); }

QSize cSwitchWidget::sizeHint() const { return QSize(40, 20); }

void cSwitchWidget::Repaint() { cUIUtility::RequestUpdate(this); }

// ---- State

void cSwitchWidget::SetState(UBYTE state) {
  const UBYTE current = mCurrentState;
  if (state == current) return;
  if (state < mNumberOfStates) {
    mCurrentState = state;
    // With four states and the next one shown, state 3 displays (3 + 1) % 4 = 0. Both values are
    // stored before the signal, since its receivers may read them.
    mDisplayedState = mShowNextState ? UBYTE((state + 1) % mNumberOfStates) : state;
    NotifyStateChanged();
    return;
  }
  // An out-of-range state changes nothing and sends no signal.
  ERR_TRACE("SwitchValue out of range (%d), mNumberOfStates: %d,  mCurrentState: %d", int(state),
            int(mNumberOfStates), int(current));
  ERR_TRACE("For: %s", objectName().toLocal8Bit().constData());
}

void cSwitchWidget::NotifyStateChanged() { emit StateChangedSignal(mCurrentState); }

void cSwitchWidget::StateChangeReceived() {
  RefreshLabel();
  Repaint();
}

void cSwitchWidget::SetNumberOfStates(UWORD numberOfStates) {
  // 256 itself is accepted: the highest state is then 255, which still fits a UBYTE.
  if (numberOfStates > 256) {
    ERR_TRACE("NumberOfStates must be less that 256, the maximum number of discrete states a UBYTE can have");
    return;
  }
  // Zero would make the modulo in GetNextState divide by zero.
  if (numberOfStates == 0) {
    ERR_TRACE("NumberOfStates must be at least 1");
    return;
  }
  mNumberOfStates = numberOfStates;
}

UBYTE cSwitchWidget::GetNextState() const { return UBYTE((mCurrentState + 1) % mNumberOfStates); }

// Changes only what is shown. The current state stays and StateChangedSignal is not sent, so label
// and repaint are requested here.
void cSwitchWidget::SetShowNextState(bool on) {
  mShowNextState = on;
  mDisplayedState = on ? GetNextState() : UBYTE(mCurrentState);
  RefreshLabel();
  Repaint();
}

void cSwitchWidget::SetPressAndHold(bool on) {
  mPressAndHold = on;
  // The timer is made at the first switch-on and kept afterwards, so repeated calls don't connect
  // the timeout twice.
  if (!on || mPressAndHoldTimer != nullptr) return;
  mPressAndHoldTimer = new QTimer(this);
  // Single shot, so one hold of 1000 ms advances the state once, however long the press goes on.
  mPressAndHoldTimer->setSingleShot(true);
  mPressAndHoldTimer->setInterval(1000);
  connect(mPressAndHoldTimer, &QTimer::timeout, this, &cSwitchWidget::PressAndHoldTimeout);
}

void cSwitchWidget::StartHold() {
  if (mPressAndHoldTimer != nullptr) mPressAndHoldTimer->start();
}

void cSwitchWidget::StopHold() {
  if (mPressAndHoldTimer != nullptr && mPressAndHoldTimer->isActive()) mPressAndHoldTimer->stop();
}

// In only-from-off mode the hold delivers the Pressed signal that Press held back and leaves the
// state alone; otherwise it advances the state.
void cSwitchWidget::PressAndHoldTimeout() {
  if (mOnlyFromOff) {
    emit Pressed();
    return;
  }
  SetState(GetNextState());
  Repaint();
}

// ---- Pointer

void cSwitchWidget::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !isEnabled()) return;
  Press();
}

void cSwitchWidget::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  Release(Rounded(event->position()));
}

void cSwitchWidget::mouseMoveEvent(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton)) return;
  Move(Rounded(event->position()));
}

void cSwitchWidget::SingleTouchPressEvent(QPoint) {
  if (!isEnabled()) return;
  Press();
}

void cSwitchWidget::SingleTouchMoveEvent(QPoint position) { Move(position); }

void cSwitchWidget::SingleTouchReleaseEvent(QPoint position) { Release(position); }

void cSwitchWidget::Press() {
  mPressed = true;
  if (!mReadOnly) {
    if (mMomentary) {
      // A one-state switch gives 1 % 1 = 0, so the request stays in range.
      SetState(UBYTE(1 % mNumberOfStates));
    } else if (mChangeOnPress && !(mOnlyFromOff && mDisplayedState != 0)) {
      if (mPressAndHold)
        StartHold();
      else
        SetState(GetNextState());
    }
  }
  Repaint();
  // Here Pressed waits for the timeout, so a press let go before then sends none.
  if (mOnlyFromOff && mPressAndHold) {
    StartHold();
    return;
  }
  emit Pressed();
}

void cSwitchWidget::Release(QPoint position) {
  // Comes before the enabled check, so that a widget disabled during a press doesn't fire its hold
  // after the release.
  StopHold();
  if (!isEnabled()) return;
  mPressed = false;
  const bool near = IsNear(position);
  if (!mReadOnly) {
    // A momentary switch drops back to 0 wherever the pointer is let go. A change on release needs
    // the pointer near the widget, so dragging away cancels it.
    if (mMomentary)
      SetState(0);
    else if (!mChangeOnPress && near)
      SetState(GetNextState());
  }
  Repaint();
  if (near) emit Released();
}

// Acts only when the pointer crosses the near border. Coming back looks like a new press and
// restarts a hold from zero, but sends no Pressed by itself.
void cSwitchWidget::Move(QPoint position) {
  const bool near = IsNear(position);
  if (near && !mPressed) {
    mPressed = true;
    if (mPressAndHold) StartHold();
  } else if (!near && mPressed) {
    mPressed = false;
    StopHold();
  } else {
    return;
  }
  RefreshLabel();
  Repaint();
}

bool cSwitchWidget::IsNear(QPoint position) const {
  // For a width of 40, x from -20 to 59 counts as near: 39 is the last pixel and 20 the margin.
  return position.x() >= -kNearMargin && position.x() <= width() - 1 + kNearMargin &&
         position.y() >= -kNearMargin && position.y() <= height() - 1 + kNearMargin;
}

// ---- Appearance

void cSwitchWidget::SetStyle(const QString& style, bool labelFollowsPress) {
  mStyle = style;
  mLabelFollowsPress = labelFollowsPress;
  // This only switches the mode on; a style without the marker leaves mMomentary as it was.
  if (style.contains(QLatin1String("MOMENTARY_"))) mMomentary = true;
  const UBYTE states = cSwitchImageFactory::Instance()->GetDefaultNumberOfSwitchStates(style);
  mNumberOfStates = states == 0 ? 1 : states;
  // The size is part of the lookup, so without a parent or a real size it waits for resizeEvent.
  if (parentWidget() != nullptr && size() != QSize(1, 1))
    UpdateSwitchImages();
  else
    mImagesPending = true;
}

void cSwitchWidget::UpdateSwitchImages() {
  // A rotated widget of 20 by 40 asks for the 40 by 20 set, because Paint turns the picture when
  // drawing.
  const QSize area = mRotated ? QSize(height(), width()) : QSize(width(), height());
  mSwitchImages = cSwitchImageFactory::Instance()->GetSwitchImages(area, mStyle);
}

void cSwitchWidget::SetSwitchImages(cSwitchImages* images) {
  mSwitchImages = images;
  // Null goes back to the painted button and keeps the number of states.
  if (images != nullptr) mNumberOfStates = images->GetNumberOfStates() == 0 ? 1 : images->GetNumberOfStates();
  Repaint();
}

void cSwitchWidget::SetRotated(bool on) {
  if (on == mRotated) return;
  mRotated = on;
  UpdateSwitchImages();
  if (mLabel != nullptr) mLabel->SetOrientation(on ? Qt::Vertical : Qt::Horizontal);
  Repaint();
}

// SetMargins(3, 5) becomes top 5, right 3, bottom 5, left 3.
void cSwitchWidget::SetMargins(int horizontal, int vertical) { SetMargins(vertical, horizontal, vertical, horizontal); }

void cSwitchWidget::SetMargins(int top, int right, int bottom, int left) {
  mMarginTop = top;
  mMarginRight = right;
  mMarginBottom = bottom;
  mMarginLeft = left;
  Repaint();
}

void cSwitchWidget::SetManualOnColour(const QColor& colour) {
  mManualOnColour = colour;
  if (mSwitchImages != nullptr)
    ERR_TRACE("SetManualOnColour called but mSwitchImages have been set. Manual painting ignored.");
}

// ---- Label

const QString& cSwitchWidget::DisplayedText() const { return mDisplayedState != 0 ? mLabelTextOn : mLabelTextOff; }

// Disabled wins over the state, which is why changeEvent has to refresh the label.
const sTextStyle& cSwitchWidget::DisplayedStyle() const {
  if (!isEnabled()) return mStyleDisabled;
  return mDisplayedState != 0 ? mStyleOn : mStyleOff;
}

QString cSwitchWidget::GetLabelText() const { return DisplayedText(); }

// Needs an existing label. With mLabelX at 2, a 40 by 20 widget gets a label of 36 by 18 at (2,
// 1).
void cSwitchWidget::PlaceLabel() { mLabel->setGeometry(mLabelX, 1, width() - 4, height() - 2); }

void cSwitchWidget::SetFonts(const sTextStyle& off, const sTextStyle& on, const sTextStyle& disabled) {
  mStyleOff = off;
  mStyleOn = on;
  mStyleDisabled = disabled;
  // Only the first call builds the label; later ones restyle it.
  if (mLabel != nullptr) {
    mLabel->SetTextStyle(DisplayedStyle());
    return;
  }
  mLabel = new cTextDisplay(DisplayedText(), DisplayedStyle(), this);
  if (mRotated) mLabel->SetOrientation(Qt::Vertical);
  PlaceLabel();
  // A child added to a parent that is already visible stays hidden until shown.
  mLabel->show();
}

void cSwitchWidget::SetFonts(const sTextStyle& off, const sTextStyle& on) { SetFonts(off, on, off); }

void cSwitchWidget::SetLabelText(const QString& off, const QString& on) {
  mLabelTextOff = off;
  mLabelTextOn = on;
  if (mLabel != nullptr) {
    mLabel->SetText(DisplayedText());
  } else {
    ERR_TRACE("Call to SetLabelText() for unconstructed label! (use SetFonts() initially). Using default styles "
              "for now.");
    const sTextStyle& standard = cFontManager::Instance()->mStyleDefault;
    SetFonts(standard, standard, standard);
    // Recurses once, as SetFonts has just created the label.
    SetLabelText(off, on);
  }
  if (objectName().isEmpty()) {
    // The off text names a widget that has no name, less line breaks, apostrophes and backslashes:
    // "Cue", a line break and "Mix" give CueMix.
    QString name = mLabelTextOff;
    name.remove(QLatin1Char('\n')).remove(QLatin1Char('\'')).remove(QLatin1Char('\\'));
    cSquishableWidget::SetObjectName(name);
  }
}

void cSwitchWidget::SetLabelText(QString label) { SetLabelText(label, label); }

void cSwitchWidget::SetLabelX(int x) {
  mLabelX = x;
  if (mLabel == nullptr) return;
  PlaceLabel();
  Repaint();
}

void cSwitchWidget::SetLabelAlignment(int alignment) {
  if (mLabel != nullptr) mLabel->SetAlignment(alignment & 0x1FF);
}

void cSwitchWidget::RefreshLabel() {
  if (mLabel == nullptr) return;
  mLabel->SetTextStyle(DisplayedStyle());
  mLabel->SetText(DisplayedText());
  // The pressed label sits one pixel lower; 1 is the y that PlaceLabel uses.
  if (mLabelFollowsPress) mLabel->move(mLabelX, mPressed ? 2 : 1);
}

// ---- Qt events

void cSwitchWidget::resizeEvent(QResizeEvent* event) {
  cSwitchControlWidget::resizeEvent(event);
  if (mLabel != nullptr) PlaceLabel();
  if (mImagesPending) {
    UpdateSwitchImages();
    mImagesPending = false;
  } else if (mSwitchImages != nullptr && !mStyle.isEmpty()) {
    // A new size needs its own set. Pictures given through SetSwitchImages without a style stay as
    // they are.
    UpdateSwitchImages();
  }
}

void cSwitchWidget::changeEvent(QEvent* event) {
  cSwitchControlWidget::changeEvent(event);
  if (event->type() != QEvent::EnabledChange) return;
  RefreshLabel();
  Repaint();
}

void cSwitchWidget::paintEvent(QPaintEvent*) {
  if (mPaintingSuppressed) return;
  if (mSwitchImages != nullptr) {
    const cSwitchImages::eDisplayState look = !isEnabled() ? cSwitchImages::DISPLAY_STATE_DISABLED
                                              : mPressed   ? cSwitchImages::DISPLAY_STATE_PRESSED
                                                           : cSwitchImages::DISPLAY_STATE_NORMAL;
    mSwitchImages->Paint(this, mDisplayedState, look, mMarginTop, mMarginRight, mMarginBottom, mMarginLeft,
                         mRotated);
    return;
  }
  PaintButton();
}

// The button without pictures: a rounded body in the manual colour with a gloss on top.
void cSwitchWidget::PaintButton() {
  // A 40 by 20 widget without margins gives a 38 by 18 button.
  const int w = width() - mMarginLeft - mMarginRight - 2;
  const int h = height() - mMarginTop - mMarginBottom - 2;
  if (w <= 0 || h <= 0) return;
  QColor colour = mManualOnColour;
  colour.setAlpha(255);

  QLinearGradient body;
  // State 0 runs top to bottom in a darkened, half transparent shade; other states run diagonally
  // from the manual colour to half its brightness.
  if (mDisplayedState == 0) {
    body = QLinearGradient(w / 2, 0, w / 2, h);
    QColor dark = colour.darker(450);
    dark.setAlpha(128);
    body.setColorAt(0, dark);
    body.setColorAt(1, dark.darker(500));
  } else {
    body = QLinearGradient(0, 0, w, h);
    body.setColorAt(0, colour);
    body.setColorAt(1, colour.darker(200));
  }
  QLinearGradient gloss(w / 2, 0, w / 2, h / 2);
  gloss.setColorAt(0, QColor(255, 255, 255, 180));
  gloss.setColorAt(1, QColor(255, 255, 255, 90));
  const QColor base = mDisplayedState == 0 ? QColor(0, 0, 0) : QColor(255, 255, 255, 190);

  QPainterPath path;
  // The outline is 3 pixels wide and centred on the path, so an inset of 1.5 keeps it inside the
  // pixmap.
  path.addRoundedRect(QRectF(1.5, 1.5, w - 3, h - 3), h / 5, h / 5, Qt::AbsoluteSize);

  QPixmap button(w, h);
  button.fill(Qt::transparent);
  {
    // The block ends this painter before the pixmap is copied or scaled below.
    QPainter painter(&button);
    cDrawingUtility::SetHighQualityRenderHints(painter);
    painter.fillPath(path, base);
    painter.setPen(QPen(QBrush(Qt::black), 3.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.setBrush(body);
    painter.drawPath(path);
    painter.fillPath(path, gloss);
  }

  QPixmap result = button;
  if (!isEnabled()) {
    QPixmap veil = button;
    {
      QPainter tint(&veil);
      // Source-atop tints only where the button has pixels, so the corners stay transparent.
      tint.setCompositionMode(QPainter::CompositionMode_SourceAtop);
      tint.fillRect(veil.rect(), QColor(50, 50, 50, 180));
    }
    QPainter over(&result);
    over.drawPixmap(0, 0, veil);
  } else if (mPressed) {
    // 38 by 18 shrinks to 36 by 17, and the centring below puts it at (1, 1) in a pixmap of the
    // old size.
    const int sw = int(std::lround(w * 0.95));
    const int sh = int(std::lround(h * 0.95));
    const QPixmap scaled = button.scaled(sw, sh, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    result = QPixmap(w, h);
    result.fill(Qt::transparent);
    QPainter centred(&result);
    centred.drawPixmap(w / 2 - sw / 2, h / 2 - sh / 2, scaled);
  }
  QPainter painter(this);
  painter.drawPixmap(mMarginLeft, mMarginTop, result);
}

/*
 * Provides stateless helpers that the widgets call for repainting, key labels, touch conversion,
 * object paths and the placement of paired texts. Each works only from its arguments, apart from
 * the stacked layout, which also reads gUIScaleFactor. Unexpected input is mostly traced and
 * answered with an empty or null result, so callers have to check what they get back.
 */
#include "UIUtility.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QStringList>
#include <QTouchEvent>
#include <QWidget>

#include "TextDisplay.h"
#include "Trace.h"
#include "UISettings.h"

void cUIUtility::RequestUpdate(QWidget* widget) {
  if (widget == nullptr) return;
  if (!widget->testAttribute(Qt::WA_WState_Visible)) return;
  if (widget->testAttribute(Qt::WA_UpdatesDisabled)) return;
  const QRect& geometry = widget->geometry();
  if (geometry.width() < 0 || geometry.height() < 0) return;
  // Auto connection calls update() directly on the widget's own thread and queues it from any
  // other, since widgets may only be updated on the GUI thread.
  QMetaObject::invokeMethod(widget, "update", Qt::AutoConnection);
}

QString cUIUtility::GetKeyboardButtonLabel(uint key) {
  // Printable ASCII codes are their own label, so 65 gives "A" and 97 gives "a". The named Qt keys
  // lie far above this range.
  if (key >= 32 && key <= 126) return QString(QChar(char16_t(key)));
  switch (key) {
    case Qt::Key_Tab:
      return QCoreApplication::translate("QCoreApplication", "Tab", "Keyboard");
    case Qt::Key_Backspace:
      return QCoreApplication::translate("QCoreApplication", "Backspace", "Keyboard");
    case Qt::Key_Return:
      return QCoreApplication::translate("QCoreApplication", "Return", "Keyboard");
    case Qt::Key_Shift:
      return QCoreApplication::translate("QCoreApplication", "Shift", "Keyboard");
    case Qt::Key_Control:
      return QCoreApplication::translate("QCoreApplication", "Ctrl", "Keyboard");
    case Qt::Key_Alt:
      return QCoreApplication::translate("QCoreApplication", "Alt", "Keyboard");
    case Qt::Key_CapsLock:
      return QCoreApplication::translate("QCoreApplication", "Caps", "Keyboard");
    default:
      ERR_TRACE("%d is an unknown key Id", int(key));
      return QString();
  }
}

// Only the first touch point is used, and without points all positions stay at (0, 0). A null
// event takes the same path as a wrong type.
std::unique_ptr<QMouseEvent> cUIUtility::SynthesiseMouseEvent(QTouchEvent* event) {
  QEvent::Type type = QEvent::None;
  Qt::MouseButton button = Qt::NoButton;
  Qt::MouseButtons buttons = Qt::NoButton;
  switch (event != nullptr ? event->type() : QEvent::None) {
    case QEvent::TouchBegin:
      type = QEvent::MouseButtonPress;
      button = Qt::LeftButton;
      buttons = Qt::LeftButton;
      break;
    case QEvent::TouchUpdate:
      type = QEvent::MouseMove;
      // As in Qt's own mouse events, a move has no causing button but lists the held one, while a
      // release names the button and no longer lists it as held.
      buttons = Qt::LeftButton;
      break;
    case QEvent::TouchEnd:
      type = QEvent::MouseButtonRelease;
      button = Qt::LeftButton;
      break;
    default:
      ERR_TRACE("Not a touch event");
      return nullptr;
  }
  QPointF local, scene, global;
  if (!event->points().isEmpty()) {
    const QEventPoint& point = event->points().first();
    local = point.position();
    scene = point.scenePosition();
    global = point.globalPosition();
  }
  return std::make_unique<QMouseEvent>(type, local, scene, global, button, buttons, event->modifiers(),
                                       QPointingDevice::primaryPointingDevice());
}

QString cUIUtility::PrintObjectParentPath(QObject* object) {
  QStringList names;
  for (QObject* link = object; link != nullptr; link = link->parent()) {
    // An unnamed object still adds an empty part, so the path shows a gap such as "main..knob".
    if (link->objectName().isEmpty()) ERR_TRACE("Invalid Object Path: Empty object name in path");
    names.prepend(link->objectName());
  }
  return names.join(QLatin1Char('.'));
}

// Sizes come from the size hints and the rectangle only positions them, so long texts can reach
// beyond it. Without a first display nothing is placed, not even the second.
void cUIUtility::LayoutTwinTextDisplays(const QRect& rect, cTextDisplay* first, cTextDisplay* second,
                                        int alignment, bool alignTops, bool stacked) {
  if (!first) return;
  // QRect::right() and bottom() are the last pixels inside, hence the + 1.
  const int W = rect.right() - rect.left() + 1;
  const int H = rect.bottom() - rect.top() + 1;
  const QSize hint1 = first->sizeHint();
  const int w1 = qMax(hint1.width(), -1);
  const int h1 = qMax(hint1.height(), -1);
  const int a1 = first->Ascent();
  int w2 = -1, h2 = -1, a2 = 0;
  if (second) {
    const QSize hint2 = second->sizeHint();
    w2 = qMax(hint2.width(), -1);
    h2 = qMax(hint2.height(), -1);
    a2 = second->Ascent();
  }

  int top1, top2;
  if (a2 > a1) {
    top2 = rect.top() + (H - h1) / 2;
    top1 = top2 + a2 - a1;
  } else {
    // The first text is centred vertically and the second is shifted by the difference in ascent.
    // With H 40, h1 24, a1 20 and a2 12, the tops are 8 and 16 and both baselines lie at 28.
    top1 = rect.top() + (H - h1) / 2;
    top2 = alignTops ? top1 : top1 + a1 - a2;
  }

  int left1 = 0, left2 = 0;
  if (alignment != eAlignCentre && alignment != eAlignCentred && alignment != eAlignRight) {
    ERR_TRACE("Unhandled enum value");
    left1 = 0;
    left2 = w1;
  } else if (!stacked) {
    if (alignment == eAlignRight)
      left1 = rect.right() + 1 - w1 - w2;
    else
      left1 = rect.left() + (W - w1 - w2) / 2;
    // The pair is placed as one block. Widths 40 and 20 centred in 100 pixels from 0 start at 20
    // and 60; aligned right they start at 40 and 80.
    left2 = left1 + w1;
  } else {
    // Moves the texts apart by the same distance up and down. With h1 24 and a scale of 1.0, d is
    // 9, which adds 18 pixels between them.
    const int d = h1 / 2 - int(3 * gUIScaleFactor);
    top1 -= d;
    top2 += d;
    if (alignment == eAlignRight) {
      left1 = rect.right() + 1 - w1;
      left2 = rect.right() + 1 - w2;
    } else {
      left1 = rect.left() + (W - w1) / 2;
      left2 = rect.left() + (W - w2) / 2;
    }
  }

  first->setGeometry(left1, top1, w1, h1);
  if (second) second->setGeometry(left2, top2, w2, h2);
}

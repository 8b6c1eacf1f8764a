/*
 * Turns level and peak changes into small repaint requests and paints the bar as a lit and an
 * unlit piece that meet at the level. The setters exchange the atomic values, compute the strip
 * between old and new, and emit UpdateThisRect, which the constructor connects to update. From
 * another thread that connection queues the request for the widget's own thread. Painting reads
 * the atomics afresh, so merged requests still show the latest values.
 */
#include "BasicMeterWidget.h"

#include <QPainter>
#include <algorithm>

#include "Trace.h"

cBasicMeterWidget::cBasicMeterWidget(QWidget* parent) : QWidget(parent) {
  resize(3, 123);
  connect(this, &cBasicMeterWidget::UpdateThisRect, this, qOverload<const QRect&>(&QWidget::update));
}

void cBasicMeterWidget::MeterSuppression(bool) {}

void cBasicMeterWidget::UpdateRect(QRect DirtyRect) { update(DirtyRect); }

int cBasicMeterWidget::GetMaxPixels() const {
  if (mAlignment == eVertical) return height();
  if (mAlignment == eHorizontal) return width();
  ERR_TRACE("Unhandled Alignment: %d", mAlignment);
  return height();
}

// Vertical levels count up from the bottom. With H = 100, lo = 20 and hi = 50 the strip covers
// rows 50 to 80; the extra row takes in a peak line at 20, which is painted on row 80.
QRect cBasicMeterWidget::DirtyStrip(int lo, int hi) const {
  const int W = width();
  const int H = height();
  if (mAlignment == eVertical) return QRect(0, H - hi, W, hi - lo + 1);
  if (mAlignment == eHorizontal) return QRect(lo, 0, hi - lo + 1, H);
  ERR_TRACE("Unhandled Alignment: %d", mAlignment);
  return QRect(0, 0, W, H);
}

void cBasicMeterWidget::RequestStrip(const QRect& strip) {
  // A hidden bar needs no request, as showing it paints it whole.
  if (!isVisible() || !updatesEnabled() || strip.isEmpty()) return;
  emit UpdateThisRect(strip);
}

void cBasicMeterWidget::SetLevelInPixels(int level) {
  // The exchange stores and fetches in one step, so with several callers each compares against the
  // value it really replaced.
  const int old = mLevelPixels.exchange(level);
  if (old == level) return;
  RequestStrip(DirtyStrip(std::min(old, level), std::max(old, level)));
}

void cBasicMeterWidget::SetLevelAndPeakInPixels(int level, int peak) {
  const int oldLevel = mLevelPixels.exchange(level);
  const int oldPeak = mPeakPixels.exchange(peak);
  if (oldLevel == level && oldPeak == peak) return;
  const int lo = std::min({oldLevel, level, oldPeak, peak});
  const int hi = std::max({oldLevel, level, oldPeak, peak});
  QRect strip = DirtyStrip(lo, hi);
  // Filling from the far end the peak line sits mirrored, outside the strip.
  if (!mFillFromStart && oldPeak != peak) {
    if (mAlignment == eVertical)
      strip |= QRect(0, oldPeak, width(), 1) | QRect(0, peak, width(), 1);
    else if (mAlignment == eHorizontal)
      strip |= QRect(width() - oldPeak, 0, 1, height()) | QRect(width() - peak, 0, 1, height());
  }
  RequestStrip(strip);
}

void cBasicMeterWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The same rectangle is target and source, so a pixmap of the bar's size lands in place,
  // unscaled.
  const auto piece = [&painter](const QRect& area, const QPixmap& pixmap) {
    if (area.isEmpty() || pixmap.isNull()) return;
    painter.drawPixmap(area, pixmap, area);
  };
  if (mMeterOff) {
    if (!mUnlitPixmap.isNull()) painter.drawPixmap(0, 0, mUnlitPixmap);
    return;
  }
  const int W = width();
  const int H = height();
  // Read once per paint, so the pieces fit together even if a setter runs meanwhile.
  const int L = mLevelPixels.load();
  const int P = mPeakPixels.load();
  QRect peak;
  switch (mAlignment) {
    case eVertical:
      if (mFillFromStart) {
        // With H = 100 and L = 30, rows 0 to 69 are unlit and 70 to 99 lit.
        piece(QRect(0, 0, W, H - L), mUnlitPixmap);
        piece(QRect(0, H - L, W, L), mLitPixmap);
        peak = QRect(0, H - P, W, 1);
      } else {
        piece(QRect(0, H - L, W, L), mUnlitPixmap);
        piece(QRect(0, 0, W, H - L), mLitPixmap);
        peak = QRect(0, P, W, 1);
      }
      break;
    case eHorizontal:
      if (mFillFromStart) {
        piece(QRect(0, 0, L, H), mLitPixmap);
        piece(QRect(L, 0, W - L, H), mUnlitPixmap);
        peak = QRect(P, 0, 1, H);
      } else {
        piece(QRect(0, 0, L, H), mUnlitPixmap);
        piece(QRect(L, 0, W - L, H), mLitPixmap);
        peak = QRect(W - P, 0, 1, H);
      }
      break;
    default:
      ERR_TRACE("Unhandled Alignment: %d", mAlignment);
      piece(QRect(0, 0, W, H - L), mUnlitPixmap);
      piece(QRect(0, H - L, W, L), mLitPixmap);
      return;
  }
  // Drawn last, over the unlit piece. A peak equal to the level gets no line.
  if (P != L) piece(peak, mLitPixmap);
}

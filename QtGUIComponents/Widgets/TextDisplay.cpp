/*
 * Draws a text with background and border into a cached pixmap and paints that. Setters that can
 * change the text's size go through UpdateLabel, which drops the cached size hints as well; those
 * that change only the look just emit UpdateVisuals. Either way UpdatePixmap marks the pixmap
 * dirty, and the next paint event renders it anew. Size hints are likewise worked out on demand,
 * by measuring the text with the margins and indent that drawing uses.
 */
#include "TextDisplay.h"

#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>

#include "DrawingUtility.h"
#include "UIUtility.h"

cTextDisplay::cTextDisplay(QWidget* parent) : cSquishableWidget(parent) {
  Construct(QString(), cFontManager::Instance()->mStyleDefault);
}

cTextDisplay::cTextDisplay(const QString& text, const sTextStyle& style, QWidget* parent)
    : cSquishableWidget(parent) {
  Construct(text, style);
}

void cTextDisplay::Construct(const QString& text, const sTextStyle& style) {
  mText = text;
  mFont = style.mFont;
  mTextColour = style.mColour;
  setSizePolicy(QSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred, QSizePolicy::Label));
  connect(this, &cTextDisplay::UpdateVisuals, this, &cTextDisplay::UpdatePixmap);
  // Queued, so setVisible runs from the widget's own event loop whichever thread emits, and never
  // before ThreadSafeSetVisible returns.
  connect(this, &cTextDisplay::CallSetVisible, this, &QWidget::setVisible, Qt::QueuedConnection);
}

void cTextDisplay::InvalidateHints() {
  mHintsValid = false;
  // Makes a surrounding layout ask for the hints again.
  updateGeometry();
}

void cTextDisplay::UpdateLabel() {
  InvalidateHints();
  emit UpdateVisuals();
}

void cTextDisplay::SetText(const QString& text) {
  mText = text;
  UpdateLabel();
}

void cTextDisplay::TextChanged(QString text) { SetText(text); }

// Compares pointers, so giving the same style again costs nothing. A new colour alone leaves the
// size hints valid.
void cTextDisplay::SetTextStyle(const sTextStyle& style) {
  if (style.mFont != mFont) {
    mFont = style.mFont;
    mTextColour = style.mColour;
    UpdateLabel();
  } else if (style.mColour != mTextColour) {
    mTextColour = style.mColour;
    emit UpdateVisuals();
  }
}

void cTextDisplay::SetActive(bool active) {
  if (active == mActive) return;
  mActive = active;
  emit UpdateVisuals();
}

void cTextDisplay::SetActiveColour(const QColor& colour) {
  if (colour == mActiveColour) return;
  mActiveColour = colour;
  // An inactive display only stores the colour; SetActive redraws when it comes into use.
  if (mActive) emit UpdateVisuals();
}

void cTextDisplay::SetBackgroundColour(const QColor& colour) {
  mBackgroundColour = colour;
  ApplyOpaqueRule();
  emit UpdateVisuals();
}

void cTextDisplay::SetBorderColour(const QColor& colour) {
  mBorderColour = colour;
  ApplyOpaqueRule();
  emit UpdateVisuals();
}

void cTextDisplay::SetCornerRadius(int radius) {
  mCornerRadius = radius;
  ApplyOpaqueRule();
  emit UpdateVisuals();
}

void cTextDisplay::SetBorderWidth(int width) {
  if (width == mBorderWidth) return;
  mBorderWidth = width;
  emit UpdateVisuals();
}

void cTextDisplay::SetAlignment(int alignment) {
  const quint32 low = quint32(alignment) & 0x1FF;
  if (low == (mAlignment & 0x1FF)) return;
  // Replaces the low nine bits and keeps the rest: from the initial 0x484, an alignment of 0x81
  // gives 0x481.
  mAlignment = (mAlignment & ~quint32(0x1FF)) | low;
  UpdateLabel();
}

void cTextDisplay::SetIndent(SWORD indent) {
  mIndent = indent;
  UpdateLabel();
}

void cTextDisplay::SetOrientation(int orientation) {
  mOrientation = orientation;
  UpdateLabel();
}

void cTextDisplay::SetMargin(int margin) {
  if (margin == mMargin) return;
  mMargin = margin;
  UpdateLabel();
}

void cTextDisplay::ThreadSafeSetVisible(bool visible) { emit CallSetVisible(visible); }

// An opaque fill inside an exactly pure-blue square border lets the widget skip erasing.
void cTextDisplay::ApplyOpaqueRule() {
  if (mBackgroundColour.alpha() == 255 && mBorderColour == QColor(0x0000FF) && mCornerRadius == 0) {
    setStyleSheet(QStringLiteral("background-color: rgb(77, 77, 79);"));
    setAttribute(Qt::WA_OpaquePaintEvent, true);
  } else {
    // The attribute promises that every pixel gets painted, which rounded corners or a translucent
    // fill would break.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
  }
}

// Margins and indent are taken off the width before measuring and added back to the result. With
// margin 3, indent 5, left alignment and no contents margins, a width of 100 leaves 100 - 11 = 89
// for the text.
QSize cTextDisplay::SizeForWidth(int width) const {
  if (minimumWidth() > 0) width = qMax(width, minimumWidth());
  const int align = int(QStyle::visualAlignment(layoutDirection(), Qt::Alignment(int(mAlignment))));
  int hextra = 2 * mMargin;
  int vextra = hextra;
  if (mIndent > 0) {
    if (align & (Qt::AlignLeft | Qt::AlignRight)) hextra += mIndent;
    if (align & (Qt::AlignTop | Qt::AlignBottom)) vextra += mIndent;
  }
  const int flags = align & ~(Qt::AlignHCenter | Qt::AlignVCenter);
  const QMargins margins = contentsMargins();
  // A negative width means no limit and measures in a box 2000 wide.
  const int box = (width < 0 ? 2000 : width) - margins.left() - margins.right() - hextra;
  const QFontMetrics metrics(mFont ? mFont->mFont : font(), const_cast<cTextDisplay*>(this));
  const QRect bounds = metrics.boundingRect(0, 0, box, 2000, flags, mText);
  const QSize result(bounds.width() + hextra + margins.left() + margins.right(),
                     bounds.height() + vextra + margins.top() + margins.bottom());
  return result.expandedTo(minimumSize());
}

void cTextDisplay::EnsureHints() const {
  if (mHintsValid && sizePolicy() == mHintSizePolicy) return;
  // Polishing may still change the widget's font, so it comes before measuring.
  ensurePolished();
  mHintsValid = true;
  mSizeHint = SizeForWidth(-1);
  // The minimum width comes from measuring at 0. The height is the smaller of the free one and the
  // one at 16777215, Qt's largest widget size.
  mMinimumSizeHint = QSize(SizeForWidth(0).width(), qMin(mSizeHint.height(), SizeForWidth(16777215).height()));
  mHintSizePolicy = sizePolicy();
}

QSize cTextDisplay::minimumSizeHint() const {
  EnsureHints();
  return mMinimumSizeHint;
}

QSize cTextDisplay::sizeHint() const {
  if (!mHintsValid) EnsureHints();
  return mSizeHint;
}

int cTextDisplay::heightForWidth(int width) const { return SizeForWidth(width).height(); }

void cTextDisplay::UpdatePixmap() {
  mPixmapDirty = true;
  // With a zero side there is nothing to draw; the flag stays set, and resizeEvent comes back here
  // once the size changes.
  if (width() != 0 && height() != 0) cUIUtility::RequestUpdate(this);
}

void cTextDisplay::resizeEvent(QResizeEvent*) { UpdatePixmap(); }

void cTextDisplay::paintEvent(QPaintEvent*) {
  if (mPixmapDirty) {
    // Cleared before rendering, so that a change made meanwhile marks the pixmap again. Several
    // changes between two paints cost one rendering.
    mPixmapDirty = false;
    mPixmap = RenderPixmap();
  }
  if (mPixmap.isNull()) return;
  QPainter painter(this);
  painter.drawPixmap(0, 0, mPixmap);
}

QRect cTextDisplay::DocumentRect() const {
  QRect rect = contentsRect().adjusted(mMargin, mMargin, -mMargin, -mMargin);
  // The initial indent of -1 adds nothing. A 100 by 20 widget with margin 2, indent 5 and left
  // alignment has its text start at x 7 with a width of 91.
  if (mIndent > 0) {
    const int align = int(QStyle::visualAlignment(layoutDirection(), Qt::Alignment(int(mAlignment))));
    if (align & Qt::AlignLeft) rect.setLeft(rect.left() + mIndent);
    if (align & Qt::AlignRight) rect.setRight(rect.right() - mIndent);
    if (align & Qt::AlignTop) rect.setTop(rect.top() + mIndent);
    if (align & Qt::AlignBottom) rect.setBottom(rect.bottom() - mIndent);
  }
  return rect;
}

namespace {
// A radius of 0 or less gives square corners, which RenderPixmap relies on when the border is
// wider than the corner radius.
void FillRounded(QPainter& painter, const QRectF& rect, int radius, const QColor& colour) {
  QPainterPath path;
  if (radius > 0)
    path.addRoundedRect(rect, radius, radius, Qt::AbsoluteSize);
  else
    path.addRect(rect);
  painter.fillPath(path, colour);
}
}  // namespace

QPixmap cTextDisplay::RenderPixmap() {
  if (width() == 0 || height() == 0) return QPixmap();
  QPixmap pixmap(size());
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  cDrawingUtility::SetHighQualityRenderHints(painter);
  painter.setPen(Qt::NoPen);
  // The border is the full area with the background laid on top, so a translucent background lets
  // the border colour through. Corner radius 8 with border 2 gives an inner radius of 6.
  FillRounded(painter, QRectF(0, 0, width(), height()), mCornerRadius, mBorderColour);
  FillRounded(painter,
              QRectF(mBorderWidth, mBorderWidth, width() - 2 * mBorderWidth, height() - 2 * mBorderWidth),
              mCornerRadius - mBorderWidth, mBackgroundColour);
  if (mText.isEmpty()) return pixmap;

  QFont font = mFont ? mFont->mFont : this->font();
  QRect rect = DocumentRect();
  // 2 is Qt::Vertical. The origin moves to the top right corner and the text runs downwards, so
  // width and height of the rectangle swap: 20 by 100 becomes 100 by 20.
  if (mOrientation == 2) {
    painter.translate(width(), 0);
    painter.rotate(90);
    rect = QRect(0, 0, rect.height(), rect.width());
    // The font here is a copy, so the spacing doesn't reach the shared one.
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.0);
  }
  painter.setFont(font);
  // The active colour goes first, then the style's, then the palette's for a style without one.
  painter.setPen(mActive ? mActiveColour : (mTextColour ? *mTextColour : palette().color(QPalette::WindowText)));
  const int flags =
      int(QStyle::visualAlignment(layoutDirection(), Qt::Alignment(int(mAlignment)))) | mTextFlags;
  if (mElide) {
    // The rectangle's width is the length along the text, also when rotated.
    const QString elided = QFontMetrics(font).elidedText(mText, Qt::ElideRight, rect.width());
    painter.drawText(rect, flags, elided);
  } else {
    painter.drawText(rect, flags, mText);
  }
  return pixmap;
}

QSize cTextDisplay::TextSize() const {
  const QFontMetrics metrics(mFont ? mFont->mFont : font(), const_cast<cTextDisplay*>(this));
  return QSize(metrics.horizontalAdvance(mText), metrics.height());
}

int cTextDisplay::Ascent() const {
  // A display without a style font reports 0, although it draws with the widget's font.
  if (!mFont) return 0;
  mFont->EnsureMetrics();
  return mFont->mAscent;
}

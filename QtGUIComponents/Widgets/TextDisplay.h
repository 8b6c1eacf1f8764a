#pragma once
// A text shown like a plain-text label but drawn through a cached pixmap: style from the font
// table, optional rounded background and border, rotation, elision and an active colour.
#include <QColor>
#include <QPixmap>
#include <QSizePolicy>
#include <QString>

#include "FontManager.h"
#include "SquishableWidget.h"

class cTextDisplay : public cSquishableWidget {
  Q_OBJECT
  Q_PROPERTY(QString Text READ Text WRITE SetText)

 public:
  explicit cTextDisplay(QWidget* parent = nullptr);
  cTextDisplay(const QString& text, const sTextStyle& style, QWidget* parent = nullptr);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  int heightForWidth(int width) const override;

  // A new picture of the widget at its current size; null for a zero width or height.
  virtual QPixmap RenderPixmap();
  virtual void StyleChanged() {}

  const QString& Text() const { return mText; }
  void SetTextStyle(const sTextStyle& style);
  void SetActiveColour(const QColor& colour);
  void SetBackgroundColour(const QColor& colour);
  void SetBorderColour(const QColor& colour);
  void SetCornerRadius(int radius);
  void SetBorderWidth(int width);
  void SetAlignment(int alignment);
  int Alignment() const { return int(mAlignment & 0x1FF); }
  void SetIndent(SWORD indent);
  SWORD Indent() const { return mIndent; }
  void SetOrientation(int orientation);
  void SetMargin(int margin);
  int Margin() const { return mMargin; }
  void SetTextFlags(int flags) { mTextFlags = flags; }
  bool IsActive() const { return mActive; }

  // Advance of the whole text and the font's line height, measured on this widget.
  QSize TextSize() const;
  int Ascent() const;

 signals:
  void UpdateVisuals();
  void CallSetVisible(bool Visible);

 public slots:
  void TextChanged(QString Text);
  void SetText(const QString& Text);
  void SetActive(bool Active);
  void ThreadSafeSetVisible(bool Visible);

 private slots:
  void UpdateLabel();
  void UpdatePixmap();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Construct(const QString& text, const sTextStyle& style);
  void InvalidateHints();
  void ApplyOpaqueRule();
  void EnsureHints() const;
  QSize SizeForWidth(int width) const;
  QRect DocumentRect() const;

  QString mText;
  sScaledFont* mFont = nullptr;
  const QColor* mTextColour = nullptr;
  QColor mActiveColour{255, 165, 0};
  bool mActive = false;
  QColor mBackgroundColour{0, 0, 0, 0};
  QColor mBorderColour{0, 0, 0, 0};
  int mCornerRadius = 0;
  int mBorderWidth = 1;
  QPixmap mPixmap;
  bool mPixmapDirty = false;
  quint32 mAlignment = 0x484;
  SWORD mIndent = -1;
  int mOrientation = 1;
  int mMargin = 0;
  mutable QSize mMinimumSizeHint{-1, -1};
  mutable QSize mSizeHint{-1, -1};
  mutable bool mHintsValid = false;
  mutable QSizePolicy mHintSizePolicy;
  int mTextFlags = 0x1000;

 protected:
  // Set by the controls that show a text elided at the right instead of wrapping it.
  bool mElide = false;
};

#pragma once
// A knob that turns through a fixed arc: vector artwork painted here, or an image set handed
// in by the owner; an optional value arc and an optional indicator line.
#include <QColor>
#include <QImage>
#include <QLineF>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <atomic>
#include <memory>

#include "UserControl.h"

class QPainterPath;
class QRadialGradient;

// Artwork of an image rotary; the caller keeps it alive while the rotary uses it.
struct sRotaryImages {
  QImage mNormalBackground;
  QImage mConnectedBackground;
  QImage mDisabledOverlay;
  QImage mKnob;
  UWORD mNumSteps = 0;
  UWORD mKnobRotationOffset = 0;  // degrees
  UWORD mXInset = 0;
  UWORD mYInset = 0;
  UWORD mDegreesPerStep = 0;  // only the low byte counts
};

class cRotaryWidget : public cUserControl {
  Q_OBJECT

 public:
  enum eStandardRotarySizes : int {
    ROTARY_SIZE_80 = 0,
    ROTARY_SIZE_56 = 1,
    ROTARY_SIZE_40 = 2,
    ROTARY_SIZE_35 = 3,
    ROTARY_SIZE_20 = 4,
  };

  explicit cRotaryWidget(int flags, QWidget* parent = nullptr);
  ~cRotaryWidget() override;

  void SetStandardSize(int size);
  // Switches to image artwork for good; fixSize fixes the widget to the images and insets.
  void SetRotaryImages(const sRotaryImages* images, bool fixSize);
  void SetKnobColour(const QColor& colour);
  void SetIndicatorColour(const QColor& colour);
  // An opaque colour also makes the widget paint opaquely.
  void SetBackgroundColour(const QColor& colour);
  // 0 none, 1 from the minimum, 2 from the centre.
  void SetArcStyle(int style);
  void SetArcInset(float inset);
  void SetIndicatorPosition(float position);

  void SetPosition(float position) override;
  void SetPositionAndNotify(float position) override;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

  int Angle() const { return mAngle.load(); }
  int MinAngle() const { return mMinAngle; }
  int MaxAngle() const { return mMaxAngle; }
  int AngleSpan() const { return mAngleSpan; }
  int IndicatorAngle() const { return mIndicatorAngle; }
  QLineF IndicatorLine() const { return mIndicatorLine; }
  float KnobRadius() const { return mKnobRadius; }
  float KnobDiameter() const { return mKnobDiameter; }
  float XInset() const { return mXInset; }
  float YInset() const { return mYInset; }
  QRect KnobRect() const { return mKnobRect; }
  bool ArcEnabled() const { return mArcEnabled; }
  int ArcStart() const { return mArcStart; }
  // The value arc's span in degrees; positive runs anticlockwise.
  int ArcSpan() const { return mMinAngle - mAngle.load() + mArcCentreOffset; }
  bool UsesImages() const { return mRotaryImages != nullptr; }

 signals:
  void RequestPixmapUpdate();
  void Pressed();

 protected:
  virtual void RotaryHook() {}
  virtual void CreateImagePixmaps();
  virtual void CreateRotatedKnob();

  bool event(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

  void SingleTouchPressEvent(QPoint position) override;
  void SingleTouchMoveEvent(QPoint position) override;
  void SingleTouchReleaseEvent(QPoint position) override;

 private slots:
  void CreateRotary();

 private:
  void ComputeGeometry();
  void ComputeIndicatorLine();
  void BuildVectorKnob();
  // The angle of a position on the knob's steps.
  int AngleOf(float position) const;

  QPoint mLastPoint;
  // Written by drivers' threads through SetPosition, read when painting.
  std::atomic<int> mAngle{45};
  int mMinAngle = 45;
  int mMaxAngle = 315;
  UBYTE mDegreesPerStep = 2;
  std::atomic<bool> mKnobPixmapValid{false};
  // Normal background, connected background, disabled overlay.
  std::unique_ptr<QPixmap[]> mImagePixmaps;
  const sRotaryImages* mRotaryImages = nullptr;
  UWORD mNumSteps = 135;
  int mIndicatorAngle = 0;
  QLineF mIndicatorLine;
  float mPointerWidth = 3.0f;
  QPixmap mKnobPixmap;
  std::unique_ptr<QRadialGradient> mHighlightGradient;
  std::unique_ptr<QPainterPath> mHighlightPath;
  std::unique_ptr<QPainterPath> mOutlinePath;
  QPixmap mRotatedKnobPixmap;
  QColor mKnobColour{70, 70, 70, 190};
  QColor mIndicatorColour{255, 255, 255};
  QRect mKnobRect;
  int mArcStyle = 0;
  bool mArcEnabled = false;
  int mArcStart = 0;
  int mArcCentreOffset = 0;
  float mArcInset = 1.5f;
  QPoint mSavedCursorPos;
  int mAngleSpan = 270;
  QColor mBackgroundColour;
  bool mFillBackground = false;
  float mKnobDiameter = 0.0f;
  float mKnobRadius = 0.0f;
  float mYInset = 0.0f;
  float mXInset = 0.0f;
};

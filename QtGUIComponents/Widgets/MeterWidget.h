#pragma once
// The framed level meter: levels in network units (1/256 dB, -32767 for minus infinity),
// mapped linearly between a floor and a ceiling or in fixed steps onto its bar, with
// artwork from the graphics factory or from the owner's images.
#include <QImage>
#include <QPixmap>
#include <QString>
#include <QtGlobal>
#include <atomic>

#include "BasicMeterWidget.h"
#include "SquishableWidget.h"

// What a meter's feeder calls; may be called from the feeder's own thread.
class cMeterDriverBase {
 public:
  virtual ~cMeterDriverBase() = default;
  virtual void SetLevelAndPeak(int level, int peak) = 0;
  virtual void SetActive(bool active) = 0;
  virtual void SetObjectName(const char* name) = 0;
  virtual bool IsSpecialMeterType() = 0;

 protected:
  bool mSetUp = false;
};

// The owner's pictures for a meter bar; the alternative pair is shown while inactive.
struct sMeterImages {
  QImage mUnlit;
  QImage mLit;
  QImage mAltUnlit;
  QImage mAltLit;
};

class cMeterWidgetBase : public cSquishableWidget, public cMeterDriverBase {
  Q_OBJECT

 public:
  explicit cMeterWidgetBase(QWidget* parent = nullptr);
  ~cMeterWidgetBase() override;

  using cSquishableWidget::SetObjectName;
  void SetObjectName(const char* name) override;

 signals:
  void AboutToBeDeleted();
};

class cMeterWidget : public cMeterWidgetBase {
  Q_OBJECT
  Q_PROPERTY(int MeterLevel READ MeterLevel)

 public:
  explicit cMeterWidget(QWidget* parent = nullptr);
  ~cMeterWidget() override;

  using cSquishableWidget::SetObjectName;
  void SetObjectName(const char* name) override;
  virtual void SetMeterOn(bool on);
  virtual void Setup(short floor, short ceiling, int kind, const sMeterImages* images, short offset);
  void SetLevelAndPeak(int level, int peak) override;
  void SetActive(bool active) override;
  bool IsSpecialMeterType() override;

  void SetHideScale(bool hide);
  void SetNumericalScale(bool numerical);
  // thresholds: count values, kept by the caller.
  void SetStepped(UBYTE count, const qint16* thresholds, int alignment);
  void SetBarAlignment(int alignment);
  void SetScale();
  void SetRange(short floor, short ceiling);
  void SetChannel(int channel);

  int MeterLevel() const { return mLevel.load(); }
  cBasicMeterWidget* Bar() const { return mBar; }
  int MaxPixels() const { return mMaxPixels; }
  int BarMargin() const { return mBarMargin; }
  bool ShowScale() const { return mShowScale; }

  QSize minimumSizeHint() const override;
  QSize sizeHint() const override;

  // Stateless level mapping.
  static int LevelToPixelsFloor(int level, float pixelsPerUnit, int floor);
  static float LevelToPixelsF(int level, float pixelsPerUnit, int floor);
  static float LevelToPixelsClamped(int level, float pixelsPerUnit, int floor, int ceiling, float maxPixels);
  static int PixelsToLevelCeil(float pixels, float pixelsPerUnit, int floor);

 signals:
  void RequestPixmapUpdate();

 protected slots:
  virtual void UpdatePixmaps();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void UpdateMeter();
  void CreatePixmapsFromImages();
  void GetPixmapsFromGraphicsFactory();
  void SetBackgroundStyle();

  cBasicMeterWidget* mBar;
  int mBarMargin = 0;
  bool mStepped = false;
  UBYTE mNumSteps = 12;
  const qint16* mStepThresholds = nullptr;
  float mPixelsPerStep = 0.0f;
  int mChannel = 2;
  std::atomic<qint16> mLevel{-32767};
  std::atomic<qint16> mPeak{-32767};
  float mPixelsPerUnit = 0.0f;
  const sMeterImages* mImages = nullptr;
  int mMeterStyle = 0;
  bool mShowScale = true;
  bool mLineScale = true;
  bool mActive = true;
  QPixmap mBackgroundPixmap;
  int mMaxPixels = 0;
  qint16 mCeiling = 0;
  qint16 mFloor = 0;
  QString mStyleName;
  qint16 mOffset = 0;
};

#pragma once
// A meter bar: an unlit and a lit pixmap of the bar's size, the lit one shown up to a
// level with a one-pixel peak line. Levels are in pixels and may be set from any thread;
// only the strip that changed is repainted.
#include <QPixmap>
#include <QRect>
#include <QWidget>
#include <atomic>

class cBasicMeterWidget : public QWidget {
  Q_OBJECT
  friend class cMeterWidget;

 public:
  enum eAlignment { eVertical = 0, eHorizontal = 1 };

  explicit cBasicMeterWidget(QWidget* parent = nullptr);

  // The bar's length in pixels along its alignment.
  int GetMaxPixels() const;
  void SetLevelInPixels(int level);
  void SetLevelAndPeakInPixels(int level, int peak);

  int LevelPixels() const { return mLevelPixels.load(); }
  int PeakPixels() const { return mPeakPixels.load(); }
  int Alignment() const { return mAlignment; }
  bool FillFromStart() const { return mFillFromStart; }
  const QPixmap& UnlitPixmap() const { return mUnlitPixmap; }
  const QPixmap& LitPixmap() const { return mLitPixmap; }

 signals:
  void UpdateThisRect(QRect DirtyRect);

 private slots:
  void MeterSuppression(bool Suppress);
  void UpdateRect(QRect DirtyRect);

 protected:
  void paintEvent(QPaintEvent* event) override;
  // The strip between two sets of pixel values; the whole bar for an unknown alignment.
  QRect DirtyStrip(int lo, int hi) const;
  void RequestStrip(const QRect& strip);

  std::atomic<int> mLevelPixels{0};
  std::atomic<int> mPeakPixels{0};
  QPixmap mUnlitPixmap;
  QPixmap mLitPixmap;
  bool mFillFromStart = true;
  int mAlignment = eVertical;
  bool mMeterOff = true;
};
